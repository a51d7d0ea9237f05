// The terminal against bare libvterm, and the memory its history takes.
//
// Throughput: the real widget (offscreen, 154 x 45 cells) runs `seq 1000000` and `cat` of a
// 50 MB file of 76-character lines on its pty, from start until the program has ended and all
// of its output is on the screen; bare libvterm is fed the same bytes (with the pty's CR LF)
// with no drawing. Median of three runs each. Memory: RssAnon of this process after 100,000
// lines of 150 characters went through the widget. The widget runs again with a stand-in for a
// screen reader that hears every change the terminal announces.
//
// Newer emoji (ones libvterm counts one cell wide, the system two, so each goes through a
// stand-in): `cat` of 10 MB of them in the widget against the same `cat` in xterm 154 x 45 on a
// virtual X server this bench starts, each timed by the shell around `cat` (which ends once the
// terminal has taken in all of it); median of five alternating pairs. Exits 2 when the widget
// takes longer than xterm, 1 when xterm or Xvfb cannot be run.
//
//   bench_terminal [--throughput-only | --memory-only | --widget-only | --listened-only | --emulation-only |
//                   --emoji-only]
//
// The last three run each case once, through the widget (without or with the screen reader) or
// through the emulation alone, for a profiler.

#include "platform/ProcSelf.h"
#include "platform/views/TerminalAccessible.h"
#include "platform/views/TerminalCellWidths.h"
#include "platform/views/TerminalView.h"
#include "BenchSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <vector>

#include <clocale>
#include <locale.h>

using bench::median;

namespace {

constexpr int benchRows = 45;
constexpr int benchColumns = 154;

// What the program writes, as the terminal receives it through a pty (LF becomes CR LF).
QByteArray asReceived(const QByteArray &output)
{
    QByteArray bytes = output;
    bytes.replace("\n", "\r\n");
    return bytes;
}

// libvterm alone, with the terminal's screen settings and no callbacks; with `history`, a
// scroll-back callback that keeps nothing, which makes libvterm collect every line leaving the
// screen (what a terminal pays that takes its history from libvterm's own hand-over).
double bareLibvterm(const QByteArray &bytes, bool history)
{
    QElapsedTimer timer;
    timer.start();
    VTerm *vt = vterm_new(benchRows, benchColumns);
    vterm_set_utf8(vt, 1);
    VTermScreen *screen = vterm_obtain_screen(vt);
    static const VTermScreenCallbacks keepNothing = {
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        [](int, const VTermScreenCell *, void *) { return 1; }, nullptr,
    };
    if (history)
        vterm_screen_set_callbacks(screen, &keepNothing, nullptr);
    // The screen settings the terminal uses: damage merged up to whole scrolls, an alternate screen.
    vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCROLL);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    // Fed in the pieces a pty read gives.
    constexpr qsizetype piece = 16384;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        vterm_input_write(vt, bytes.constData() + at, size_t(qMin(piece, bytes.size() - at)));
        vterm_screen_flush_damage(screen);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    vterm_free(vt);
    return seconds;
}

// Our emulation and history without the pty and without drawing.
double emulationAlone(const QByteArray &bytes)
{
    QElapsedTimer timer;
    timer.start();
    TerminalScreen screen(benchRows, benchColumns);
    constexpr qsizetype piece = 16384;
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        screen.write(QByteArray::fromRawData(bytes.constData() + at, qMin(piece, bytes.size() - at)));
    return timer.nsecsElapsed() / 1e9;
}

void sizeToGrid(TerminalView &view)
{
    const TerminalGrid &grid = view.grid();
    int width = int(grid.x(benchColumns)) + 2 * TerminalGrid::margin + 24;
    int height = 2 * TerminalGrid::margin + benchRows * grid.cellHeight;
    view.resize(width, height);
    // The scroll bar's width is the style's: correct until the grid is exactly right.
    for (int i = 0; i < 50 && view.screen().columns() != benchColumns; ++i) {
        width += view.screen().columns() < benchColumns ? 1 : -1;
        view.resize(width, height);
    }
}

// With `listening`, a stand-in for a screen reader takes every text change the terminal
// announces and reads the whole text again, as one does on each change.
double widgetRun(const QString &command, const QString &folder, bool listening = false)
{
    TerminalView view;
    if (listening) {
        TerminalAccessible::setListener([&view](QAccessibleEvent *) {
            if (QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view))
                accessible->textInterface()->text(0, -1);
        });
    }
    sizeToGrid(view);
    view.show();
    QEventLoop loop;
    QObject::connect(&view, &TerminalView::processFinished, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    if (!view.startProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command},
                           {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TERM=xterm-256color")}, folder)) {
        std::fprintf(stderr, "bench_terminal: could not start %s\n", qPrintable(command));
        std::exit(1);
    }
    loop.exec();
    // The last screen is drawn before the run counts as done.
    view.repaint();
    const double seconds = timer.nsecsElapsed() / 1e9;
    TerminalAccessible::setListener({});
    return seconds;
}

enum class Only { Nothing, Widget, Listened, Emulation };

void throughput(Only only)
{
    QTemporaryDir dir;
    QProcess seq;
    seq.start(QStringLiteral("seq"), {QStringLiteral("1000000")});
    seq.waitForFinished(-1);
    const QByteArray seqBytes = asReceived(seq.readAllStandardOutput());

    QByteArray file;
    const QByteArray line = QByteArray("The quick brown fox jumps over the lazy dog; pack my box with five dozen ")
                                .leftJustified(76, '.') +
                            '\n';
    while (file.size() < 50 * 1024 * 1024)
        file += line;
    QFile out(dir.filePath(QStringLiteral("lines.txt")));
    out.open(QIODevice::WriteOnly);
    out.write(file);
    out.close();
    const QByteArray fileBytes = asReceived(file);

    struct Case {
        const char *name;
        QString command;
        const QByteArray &bytes;
    };
    const Case cases[] = {
        {"seq 1000000", QStringLiteral("seq 1000000"), seqBytes},
        {"cat 50 MB of 76-character lines", QStringLiteral("cat lines.txt"), fileBytes},
    };
    for (const Case &c : cases) {
        if (only == Only::Widget || only == Only::Listened) {
            std::printf("%-34s terminal %.3f s\n", c.name, widgetRun(c.command, dir.path(), only == Only::Listened));
            continue;
        }
        if (only == Only::Emulation) {
            std::printf("%-34s emulation alone %.3f s\n", c.name, emulationAlone(c.bytes));
            continue;
        }
        std::vector<double> widget, listened, bare, bareWithHistory, emulation;
        for (int run = 0; run < 3; ++run) {
            widget.push_back(widgetRun(c.command, dir.path()));
            listened.push_back(widgetRun(c.command, dir.path(), true));
            bare.push_back(bareLibvterm(c.bytes, false));
            bareWithHistory.push_back(bareLibvterm(c.bytes, true));
            emulation.push_back(emulationAlone(c.bytes));
        }
        std::printf("%-34s terminal %.3f s   bare libvterm %.3f s   ratio %.2f   (goal <= 1.15)\n", c.name,
                    median(widget), median(bare), median(widget) / median(bare));
        std::printf("%-34s bare libvterm handing out its history %.3f s: ratio %.2f; our emulation and history "
                    "alone (no pty, no drawing) %.3f s: ratio %.2f\n",
                    "", median(bareWithHistory), median(widget) / median(bareWithHistory), median(emulation),
                    median(emulation) / median(bare));
        std::printf("%-34s with a screen reader told of every change %.3f s: ratio %.2f   (goal <= 1.10)\n", "",
                    median(listened), median(listened) / median(bare));
    }
}

// The shell command that times `cat` of a file in nanoseconds into another file.
QString timedCat(const QString &file, const QString &timeFile)
{
    return QStringLiteral("t0=$(date +%s%N); cat '%1'; t1=$(date +%s%N); echo $((t1 - t0)) > '%2'")
        .arg(file, timeFile);
}

std::optional<double> secondsIn(const QString &timeFile)
{
    QFile f(timeFile);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const qint64 ns = f.readAll().trimmed().toLongLong(&ok);
    f.close();
    f.remove();
    return ok ? std::optional<double>(ns / 1e9) : std::nullopt;
}

// A virtual X server of this bench's own, for xterm; ended with the bench.
class VirtualDisplay {
public:
    bool start()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return false;
        for (int number = 90; number < 140; ++number) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            m_server.start(xvfb, {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"), QStringLiteral("0"),
                                  QStringLiteral("1600x1200x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            m_server.waitForStarted();
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
            for (int i = 0; i < 100 && m_server.state() == QProcess::Running && !QFile::exists(socket); ++i)
                QThread::msleep(50);
            if (m_server.state() == QProcess::Running && QFile::exists(socket)) {
                m_name = QStringLiteral(":%1").arg(number);
                return true;
            }
            m_server.kill();
            m_server.waitForFinished();
        }
        return false;
    }
    ~VirtualDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(3000))
                m_server.kill();
            m_server.waitForFinished();
        }
    }
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

std::optional<double> xtermCat(const QString &display, const QString &file, const QString &timeFile)
{
    QProcess xterm;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    xterm.setProcessEnvironment(env);
    xterm.start(QStringLiteral("xterm"), {QStringLiteral("-u8"), QStringLiteral("-geometry"), QStringLiteral("%1x%2").arg(benchColumns).arg(benchRows),
                                          QStringLiteral("-e"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                          timedCat(file, timeFile)});
    if (!xterm.waitForFinished(600000) || xterm.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return secondsIn(timeFile);
}

// Lines of newer emoji, each of which needs a stand-in, 70 to a line (140 cells).
QByteArray emojiLines(qsizetype size)
{
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    const locale_t previous = uselocale(utf8);
    QList<char32_t> emoji;
    for (char32_t c = 0x1F90C; c < 0x1FA00; ++c) {
        if (::wcwidth(wchar_t(c)) == 2 && TerminalCellWidths::table().needsStandIn(uint32_t(c)))
            emoji << c;
    }
    uselocale(previous);
    freelocale(utf8);
    QByteArray bytes;
    if (emoji.isEmpty())
        return bytes;
    for (qsizetype n = 0; bytes.size() < size; ++n) {
        bytes += QString::fromUcs4(&emoji[n % emoji.size()], 1).toUtf8();
        if (n % 70 == 69)
            bytes += '\n';
    }
    return bytes;
}

// The widget against xterm on 10 MB of emoji: the bench's exit code (2 past xterm's time, 1 when
// it cannot be measured).
int emojiAgainstXterm(Only only)
{
    QTemporaryDir dir;
    const QByteArray emoji = emojiLines(10 * 1024 * 1024);
    const QString file = dir.filePath(QStringLiteral("emoji.txt"));
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(emoji);
    out.close();
    const QString timeFile = dir.filePath(QStringLiteral("time"));
    const char *name = "cat 10 MB of newer emoji";
    auto widget = [&]() -> std::optional<double> {
        widgetRun(timedCat(file, timeFile), dir.path());
        return secondsIn(timeFile);
    };
    if (only == Only::Emulation) {
        std::printf("%-34s emulation alone %.3f s\n", name, emulationAlone(asReceived(emoji)));
        return 0;
    }
    if (only != Only::Nothing) {
        if (const auto seconds = widget())
            std::printf("%-34s terminal %.3f s\n", name, *seconds);
        return 0;
    }
    VirtualDisplay display;
    if (emoji.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty() || !display.start()) {
        std::printf("%-34s cannot measure: xterm and Xvfb are needed\n", name);
        return 1;
    }
    std::vector<double> ours, xterms;
    for (int run = 0; run < 5; ++run) {
        const auto a = widget();
        const auto b = xtermCat(display.name(), file, timeFile);
        if (!a || !b) {
            std::printf("%-34s cannot measure: a run gave no time\n", name);
            return 1;
        }
        ours.push_back(*a);
        xterms.push_back(*b);
    }
    const double ratio = median(ours) / median(xterms);
    std::printf("%-34s terminal %.3f s   xterm %.3f s   ratio %.2f   (goal <= 1.00)\n", name, median(ours),
                median(xterms), ratio);
    return ratio <= 1.0 ? 0 : 2;
}

double megabytes(quint64 bytes)
{
    return bytes / (1024.0 * 1024.0);
}

void memory()
{
    const quint64 before = ProcSelf::footprintBytes().value_or(0);
    TerminalView view;
    sizeToGrid(view);
    view.show();
    QByteArray chunk;
    for (int i = 0; i < 100000; ++i) {
        chunk += QByteArray::number(i).rightJustified(8, '0') + ' ' + QByteArray(141, char('a' + i % 26)) + "\r\n";
        if (chunk.size() > 16384) {
            view.screen().write(chunk);
            chunk.clear();
        }
    }
    view.screen().write(chunk);
    QApplication::processEvents();
    const quint64 after = ProcSelf::footprintBytes().value_or(0);
    const int kept = view.screen().scrollbackLines();
    std::printf("RssAnon after 100,000 lines of 150 characters: %.1f MB   (goal < 40 MB; %.1f MB before the "
                "terminal, growth %.1f MB)\n",
                megabytes(after), megabytes(before), megabytes(after - before));
    std::printf("history: %d lines in %.2f MB, %.2f bytes per stored character   (goal <= 4)\n", kept,
                megabytes(view.screen().historyBytes()),
                double(view.screen().historyBytes()) / (double(kept) * 150));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Memory first, before the throughput runs have grown the heap.
    const Only only = args.contains(QStringLiteral("--widget-only"))      ? Only::Widget
                      : args.contains(QStringLiteral("--listened-only"))  ? Only::Listened
                      : args.contains(QStringLiteral("--emulation-only")) ? Only::Emulation
                                                                          : Only::Nothing;
    if (args.contains(QStringLiteral("--emoji-only")))
        return emojiAgainstXterm(only);
    if (!args.contains(QStringLiteral("--throughput-only")) && only == Only::Nothing)
        memory();
    if (args.contains(QStringLiteral("--memory-only")))
        return 0;
    throughput(only);
    return emojiAgainstXterm(only);
}
