#pragma once

// The steps of a launch and of a quit, in the order main() runs them:
//
//   shareMallocArenas();                before any thread starts
//   describeApplication();              names, before anything reads them
//   limitPaintHelpers();                before the first paint
//   loadQtTranslations();               Qt's own texts in the UI's language
//   (single-instance check)             a later launch exits here, leaving the logs alone
//   applicationWillFinishLaunching();   launch log first, then the working folder becomes "/"
//   quitOnTerminationSignals();         `kill` quits like the menu does
//   (windows)
//   applicationDidFinishLaunching();
//   afterFirstExpose(...);              what the first window does not need, then
//                                       releaseLaunchMemory()
//   (event loop)
//   finishChangingRuns(...);            Git runs that change a repository end first
//   retryFailedSaves(...);              documents whose last save failed are saved once more
//   keepUnsavedCopies(...);             and when that fails too, kept where they can be written
//   reportUnsavedDocuments(...);        documents that could not be written are named
//   finishLaunchLog();                  bounded wait for the queued lines
#include <QByteArray>
#include <QStringList>

#include <functional>

namespace AppStartup {

// The program's threads (the launch log's writer, the display's reader, Qt's painting helpers,
// the Git workers) allocate little, but glibc gives each thread that does its own malloc arena
// of at least a few pages, which it never returns. Two arenas serve them all. Call first in
// main(), before any thread starts.
void shareMallocArenas();

// Qt's raster painting hands a fill of many spans (a rounded button, a circle) to the global
// thread pool in pieces, which by default grows to one thread per core: the window's first paint
// starts up to that many threads to fill shapes a few dozen pixels wide. Two helpers keep large
// fills parallel. (Nothing of ours runs long on the global pool: freeing a result's block.)
// Needs no application object.
void limitPaintHelpers();

// Hands the memory the launch used only for a while (decoded images, the helper sweep's reads
// of /proc, layouts) back to the system: freed memory inside the heap otherwise stays resident.
void releaseLaunchMemory();

// The web engine's sandbox cannot run as root, where Chromium refuses to start with it on: the
// Chromium flags (QTWEBENGINE_CHROMIUM_FLAGS's value) with `--no-sandbox` added, unless one of
// their arguments already is that switch. Chromium's own switch, since Qt's variable for it
// (QTWEBENGINE_DISABLE_SANDBOX) would also have Qt say so on the terminal.
QByteArray withoutSandbox(const QByteArray &chromiumFlags);

// The application's name and version.
void describeApplication();

// Installs Qt's own translations for the UI's language (Spanish), so its file dialogs and the
// text fields' context menus read like the rest of the program. Returns whether they were found
// (the Debian package qt6-translations-l10n holds them); without them Qt's texts stay English.
bool loadQtTranslations();

// Starts the launch log (rotation, header, crash handlers) before anything else is logged, then
// changes the working folder to "/": the folder the program happened to be started from must
// never be where a Git run given an empty repository path acts.
void applicationWillFinishLaunching();

// SIGTERM, SIGINT and SIGHUP ask the event loop to quit, so the program ends through its normal
// quit path. A second signal while that is under way ends the program at once. Needs the
// application object.
void quitOnTerminationSignals();

// Whether the quit under way came from one of those signals (nobody may be there to answer a
// question).
bool quitRequestedBySignal();

// The launch is complete: the windows exist.
void applicationDidFinishLaunching();

// Runs `work` once, right after the program's first window has been exposed (mapped and drawn):
// what no window needs in order to come up waits until one is up; then releases the launch's
// memory. Needs the application object.
void afterFirstExpose(std::function<void()> work);

// After the event loop has returned (the windows are gone): keeps handling events until
// `pending` (what still runs, one text each) is empty, after a launch-log line naming it. Each
// such run ends as its own rules say (see AppState::beginQuit); reads were abandoned when the
// quit began.
void finishChangingRuns(const std::function<QStringList()> &pending);

// A document of a store, as the quit sees it.
struct Document {
    QString fileName;                     // "notes.json"
    std::function<QString()> saveFailure; // the store's failure text, empty once saved
    std::function<void()> save;           // writes the store's whole document again
    // Keeps what the failed save could not write in the first of the folders that takes it.
    std::function<QString(const QStringList &folders)> keepUnsavedCopy;
};

// Saves once more each document whose last save failed; returns the file names of those that
// still could not be saved, in the order given.
QStringList retryFailedSaves(const QList<Document> &documents);

// At the very end of a quit: every document whose last save still failed is kept as a copy in
// the first of `folders` that takes it (the launch log names each copy); returns the copies.
QStringList keepUnsavedCopies(const QList<Document> &documents, const QStringList &folders);

// One launch-log line per document whose last save failed (its failure text; empty texts are
// documents that are saved), so that a quit with unsaved changes is on record.
void reportUnsavedDocuments(const QStringList &failures);

// Waits at most one second for the log lines still queued. Runs after the event loop has
// returned, so lines logged while the application was about to quit are written too.
void finishLaunchLog();

} // namespace AppStartup
