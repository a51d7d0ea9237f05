// A note of 100,000 short lines (about 1 MB) in the note editor against a plain QPlainTextEdit
// holding the same text, side by side in one run:
//   typing   main-thread CPU time of one character typed at the end (and, for information, in the
//            middle), key to paint; batches of characters in alternating pairs (which editor goes
//            first swaps every round), the median of the per-pair ratios; the note's debounced
//            save is carried out between batches and timed apart
//   memory   RssAnon of a fresh process holding the note open in the notes view, after typing and
//            its save, against a fresh process holding the plain editor (median of alternating runs)
// Prints both figures beside their goal (1.2x) and exits 2 past either, 1 when it cannot measure.
//
//   bench_note_editor [--rounds N]
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise, in a temporary home.

#include "BenchSupport.h"

#include "notes/NotesStore.h"
#include "notes/views/NoteEditor.h"
#include "notes/views/NotesView.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr double goal = 1.2;
constexpr int lines = 100000;
constexpr int keysPerBatch = 20;

QString noteText()
{
    QString text;
    text.reserve(lines * 11);
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("line %1\n").arg(i, 5, 10, QLatin1Char('0'));
    return text;
}

// notes.json in the program's data folder under `home`, with the one note open.
bool writeNotebook(const QString &home)
{
    const QString folder = home + QStringLiteral("/.local/share/MirrowdaleNative");
    QDir().mkpath(folder);
    const QJsonObject note{{QStringLiteral("id"), QStringLiteral("big")},
                           {QStringLiteral("title"), QStringLiteral("Big")},
                           {QStringLiteral("content"), noteText()},
                           {QStringLiteral("created"), QStringLiteral("2024-01-01T00:00:00Z")},
                           {QStringLiteral("modified"), QStringLiteral("2024-01-01T00:00:00Z")}};
    const QJsonObject doc{
        {QStringLiteral("version"), 1},
        {QStringLiteral("selectedFolderId"), QStringLiteral("g")},
        {QStringLiteral("selectedNoteId"), QStringLiteral("big")},
        {QStringLiteral("folders"),
         QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("g")},
                                {QStringLiteral("name"), QStringLiteral("Globales")},
                                {QStringLiteral("order"), 0},
                                {QStringLiteral("isGlobal"), true},
                                {QStringLiteral("notes"), QJsonArray{note}}}}}};
    QFile file(folder + QStringLiteral("/notes.json"));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(doc).toJson()) > 0;
}

// Counts the paints of an editor's viewport, so a keystroke is measured up to its paint.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *viewport) { viewport->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Types one character at the end and runs the loop until the editor has painted it; false when
// no paint came.
bool typeOne(QPlainTextEdit *editor, PaintCounter &counter)
{
    const int before = counter.paints;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(editor, &press);
    QApplication::sendEvent(editor, &release);
    QElapsedTimer waited;
    waited.start();
    while (counter.paints == before) {
        QCoreApplication::processEvents();
        if (counter.paints != before)
            break;
        if (waited.elapsed() > 1000)
            return false;
        QThread::usleep(200); // waiting costs the thread no CPU time
    }
    QCoreApplication::processEvents();
    return true;
}

// One editor under test: where to type, what counts its paints, and what follows a batch.
struct Subject {
    QPlainTextEdit *editor = nullptr;
    std::unique_ptr<PaintCounter> counter;
    std::function<void()> afterBatch;
};

// Main-thread CPU ms per key over one batch typed at the start of line `line` (the end when -1),
// or a negative value when a key was not painted.
double batch(Subject &s, int line)
{
    if (line < 0) {
        s.editor->moveCursor(QTextCursor::End);
    } else {
        QTextCursor cursor = s.editor->textCursor();
        cursor.setPosition(s.editor->document()->findBlockByNumber(line).position());
        s.editor->setTextCursor(cursor);
    }
    const double start = bench::threadCpuMs();
    for (int k = 0; k < keysPerBatch; ++k) {
        if (!typeOne(s.editor, *s.counter))
            return -1;
    }
    return (bench::threadCpuMs() - start) / keysPerBatch;
}

struct Typing {
    double noteMs = 0, plainMs = 0; // per key, medians
    double ratio = 0; // median of the per-pair ratios
};

// Alternating pairs of batches at `line` (see batch); nullopt when a key was not painted.
std::optional<Typing> compareTyping(Subject &plain, Subject &note, int rounds, int line)
{
    std::vector<double> plainMs, noteMs, ratios;
    for (int round = -2; round < rounds; ++round) { // two rounds to warm up
        Subject *order[2] = {&plain, &note};
        if (round % 2 != 0)
            std::swap(order[0], order[1]);
        double perKey[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            perKey[i] = batch(*order[i], line);
            order[i]->afterBatch();
            if (perKey[i] <= 0)
                return std::nullopt;
        }
        if (round < 0)
            continue;
        const bool plainFirst = order[0] == &plain;
        plainMs.push_back(perKey[plainFirst ? 0 : 1]);
        noteMs.push_back(perKey[plainFirst ? 1 : 0]);
        ratios.push_back(noteMs.back() / plainMs.back());
    }
    return Typing{bench::median(noteMs), bench::median(plainMs), bench::median(ratios)};
}

std::unique_ptr<QPlainTextEdit> plainEditor()
{
    auto editor = std::make_unique<QPlainTextEdit>();
    editor->setPlainText(noteText());
    editor->resize(700, 600);
    editor->show();
    editor->setFocus();
    return editor;
}

// A child process: one editor, opened, typed in and (the note) saved; prints its RssAnon in KiB.
// The note's notebook is in `home`, written by the parent, so that nothing but opening it counts.
int memoryChild(const QString &which, const QString &home, int argc, char **argv)
{
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UserDefaults::resetSharedForTesting(home + QStringLiteral("/.config/bench.conf"));
    std::unique_ptr<QPlainTextEdit> plain;
    std::unique_ptr<NotesStore> store;
    std::unique_ptr<NotesView> view;
    QPlainTextEdit *editor = nullptr;
    if (which == QLatin1String("note")) {
        store = std::make_unique<NotesStore>();
        view = std::make_unique<NotesView>(store.get(), ResizableSplit::Axis::horizontal);
        view->resize(1000, 600);
        view->show();
        QCoreApplication::processEvents();
        editor = view->editor() ? view->editor()->contentEditor() : nullptr;
    } else {
        plain = plainEditor();
        editor = plain.get();
    }
    if (!editor || editor->document()->blockCount() < lines)
        return 1;
    PaintCounter counter(editor->viewport());
    editor->moveCursor(QTextCursor::End);
    for (int k = 0; k < keysPerBatch; ++k) {
        if (!typeOne(editor, counter))
            return 1;
    }
    if (view)
        view->editor()->flushPendingSave();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    std::printf("%lld\n", static_cast<long long>(bench::rssAnonKiB()));
    return 0;
}

// RssAnon in KiB of a child holding `which`, or -1.
qint64 childRssAnon(const QString &which, const QString &home)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory"), which, home});
    if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return -1;
    bool ok = false;
    const qint64 kib = child.readAllStandardOutput().trimmed().toLongLong(&ok);
    return ok && kib > 0 ? kib : -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--memory") == 0)
        return memoryChild(QString::fromLatin1(argv[2]), QString::fromLocal8Bit(argv[3]), argc, argv);
    int rounds = 21;
    if (argc >= 3 && std::strcmp(argv[1], "--rounds") == 0)
        rounds = std::max(3, std::atoi(argv[2]));

    QTemporaryDir home;
    bench::useTemporaryHome(home);
    if (!writeNotebook(home.path())) {
        std::fprintf(stderr, "could not write the notebook under %s\n", qPrintable(home.path()));
        return 1;
    }
    QApplication app(argc, argv);
    UserDefaults::resetSharedForTesting(home.path() + QStringLiteral("/.config/bench.conf"));

    const auto plainOwned = plainEditor();
    NotesStore store;
    NotesView view(&store, ResizableSplit::Axis::horizontal);
    view.resize(1000, 600);
    view.show();
    QCoreApplication::processEvents();
    NoteEditor *noteEditor = view.editor();
    if (!noteEditor || noteEditor->contentEditor()->document()->blockCount() < lines) {
        std::fprintf(stderr, "the note was not opened\n");
        return 1;
    }

    Subject plain{plainOwned.get(), std::make_unique<PaintCounter>(plainOwned->viewport()), [] {}};
    std::vector<double> saves;
    Subject note{noteEditor->contentEditor(), std::make_unique<PaintCounter>(noteEditor->contentEditor()->viewport()),
                 [&] {
                     const double start = bench::threadCpuMs();
                     noteEditor->flushPendingSave();
                     saves.push_back(bench::threadCpuMs() - start);
                 }};
    const std::optional<Typing> atEnd = compareTyping(plain, note, rounds, -1);
    const std::optional<Typing> inMiddle = atEnd ? compareTyping(plain, note, rounds, lines / 2) : std::nullopt;
    if (!inMiddle) {
        std::fprintf(stderr, "a typed character was not painted\n");
        return 1;
    }
    std::printf("note editor: one character typed at the end of %d lines: %.3f ms main-thread CPU against "
                "%.3f ms for a plain editor: %.2fx (median of %d alternating pairs of %d keys; goal %.1fx)\n",
                lines, atEnd->noteMs, atEnd->plainMs, atEnd->ratio, rounds, keysPerBatch, goal);
    std::printf("note editor:   typed in the middle of the note instead: %.3f ms against %.3f ms: %.2fx\n",
                inMiddle->noteMs, inMiddle->plainMs, inMiddle->ratio);
    std::printf("note editor:   its debounced save of the whole notebook: %.1f ms (median, not part of the "
                "figure)\n",
                bench::median(saves));

    QTemporaryDir childHome; // a notebook of its own, as written
    if (!writeNotebook(childHome.path())) {
        std::fprintf(stderr, "could not write the notebook under %s\n", qPrintable(childHome.path()));
        return 1;
    }
    std::vector<double> plainKiB, noteKiB;
    for (int run = 0; run < 3; ++run) {
        const bool noteFirst = run % 2 != 0;
        for (const bool isNote : {noteFirst, !noteFirst}) {
            const qint64 kib = childRssAnon(isNote ? QStringLiteral("note") : QStringLiteral("plain"), childHome.path());
            if (kib < 0) {
                std::fprintf(stderr, "a memory child failed\n");
                return 1;
            }
            (isNote ? noteKiB : plainKiB).push_back(double(kib));
        }
    }
    const double memoryRatio = bench::median(noteKiB) / bench::median(plainKiB);
    std::printf("note editor: RssAnon with the note open, typed in and saved: %.1f MB against %.1f MB for a plain "
                "editor: %.2fx (median of 3 fresh processes each; goal %.1fx)\n",
                bench::median(noteKiB) / 1024, bench::median(plainKiB) / 1024, memoryRatio, goal);
    return atEnd->ratio > goal || memoryRatio > goal ? 2 : 0;
}
