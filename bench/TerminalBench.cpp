// The terminal against bare libvterm, and the memory its history takes.
//
// Throughput: the real widget (offscreen, 154 x 45 cells) runs `seq 1000000` and `cat` of a
// 50 MB file of 76-character lines on its pty, from start until the program has ended and all
// of its output is on the screen; bare libvterm is fed the same bytes (with the pty's CR LF)
// with no drawing. Median of three runs each. Memory: RssAnon of this process after 100,000
// lines of 150 characters went through the widget. The widget runs again with a stand-in for a
// screen reader that hears every change the terminal announces.
//
//   bench_terminal [--throughput-only | --memory-only | --widget-only | --listened-only | --emulation-only]
//
// The last three run each case once, through the widget (without or with the screen reader) or
// through the emulation alone, for a profiler.

#include "platform/ProcSelf.h"
#include "platform/views/TerminalAccessible.h"
#include "platform/views/TerminalView.h"
#include "BenchSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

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
    if (!args.contains(QStringLiteral("--throughput-only")) && only == Only::Nothing)
        memory();
    if (!args.contains(QStringLiteral("--memory-only")))
        throughput(only);
    return 0;
}
