#include "app/MainTab.h"
#include "app/WindowTracker.h"
#include "app/views/AppDelegate.h"
#include "app/views/MainContainer.h"
#include "app/views/MenuBarRoot.h"
#include "app/views/TrayPresence.h"
#include "git/AppState.h"
#include "notes/NotesStore.h"
#include "notes/views/NoteEditor.h"
#include "notes/views/NotesRegistration.h"
#include "notes/views/NotesView.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"
#include "platform/views/TrayPanelWindow.h"
#include "statuspages/StatusPagesStore.h"
#include "ui/Accessibility.h"

#include "TempHome.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString describe(QWidget *w)
{
    if (!w)
        return QStringLiteral("(nothing)");
    return QStringLiteral("%1 \"%2\" in %3")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), w->window()->objectName());
}

// Types as the user does: into whatever has the focus, or nowhere.
void type(const QString &text)
{
    for (const QChar c : text) {
        if (QWidget *target = QApplication::focusWidget())
            QTest::keyClick(target, c.toLatin1());
    }
    QCoreApplication::processEvents();
}

// The program with its notes tab shown and one note open, its tray panel tracking the window.
class WindowComebackTest : public ::testing::Test {
protected:
    WindowComebackTest()
    {
        Accessibility::installKeyboardConventions();
        registerNotesViews(services.tabs, &notes);
        defaults.setValue(QStringLiteral("Corvenmoor.activeTab"), QStringLiteral("notas"));
        const NoteFolder folder = notes.createFolder(QStringLiteral("Trabajo"));
        notes.createNote(folder.id);
        delegate = std::make_unique<AppDelegate>(services);
        delegate->tray()->trackWindows();
    }
    ~WindowComebackTest() override { delegate.reset(); }

    static QPlainTextEdit *noteText(QWidget *window)
    {
        auto *view = window->findChild<NotesView *>();
        return view && view->editor() ? view->editor()->contentEditor() : nullptr;
    }
    static bool activeWith(QWidget *window, QWidget *focus)
    {
        return waitUntil([&] {
            return window->isVisible() && !window->isMinimized() && QApplication::activeWindow() == window
                && QApplication::focusWidget() == focus;
        });
    }

    TempHome home;
    UserDefaults defaults{home.configHome() + QStringLiteral("/test.conf")};
    Updater updater;
    AppState state;
    StatusPagesStore pages;
    NotesStore notes;
    ShellServices services{&state, &pages, &defaults, &updater};
    std::unique_ptr<AppDelegate> delegate;
};

// A note edited in the main window, the window minimised, the same note edited in the tray panel,
// then the panel's pin: the main window comes back with the keyboard in its editor, where the next
// key lands after the panel's text.
TEST_F(WindowComebackTest, ThePinAfterAPanelEditGivesTheKeyboardBackToTheNoteEditor)
{
    MainWindow *main = delegate->showMainWindow();
    QPlainTextEdit *mainText = noteText(main);
    ASSERT_TRUE(mainText);
    mainText->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(activeWith(main, mainText));
    type(QStringLiteral("uno "));

    main->showMinimized();
    ASSERT_TRUE(waitUntil([&] { return !WindowTracker::shared().mainWindowVisible(); }));
    delegate->tray()->togglePanel();
    TrayPanelWindow *panel = delegate->tray()->panel();
    QPlainTextEdit *panelText = noteText(panel);
    ASSERT_TRUE(panelText);
    panelText->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(activeWith(panel, panelText));
    panelText->moveCursor(QTextCursor::End);
    type(QStringLiteral("dos "));
    ASSERT_TRUE(waitUntil([&] { return notes.selectedNote() && notes.selectedNote()->content == "uno dos "; }));

    auto *root = qobject_cast<MenuBarRoot *>(panel->content());
    ASSERT_TRUE(root && root->pinButton());
    root->pinButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !panel->isVisible() && WindowTracker::shared().mainWindowVisible(); }));
    // Whatever comes after the pin (the forward step 0.1 s later) leaves the keyboard there.
    QTest::qWait(300);
    mainText = noteText(main);
    ASSERT_TRUE(activeWith(main, mainText)) << describe(QApplication::focusWidget()).toStdString();
    type(QStringLiteral("tres"));
    EXPECT_TRUE(mainText->toPlainText().endsWith(QStringLiteral("tres"))) << mainText->toPlainText().toStdString();
}

// Coming back by any way (a second launch, "Abrir ventana", un-minimising) finds the keyboard
// where it was left; a control gone meanwhile hands it to the nearest one of its area.
TEST_F(WindowComebackTest, EveryWayBackFindsTheKeyboardWhereItWasLeft)
{
    MainWindow *main = delegate->showMainWindow();
    QPlainTextEdit *mainText = noteText(main);
    ASSERT_TRUE(mainText);
    mainText->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(activeWith(main, mainText));
    for (const char *how : {"second launch", "Abrir ventana", "un-minimising"}) {
        SCOPED_TRACE(how);
        main->showMinimized();
        ASSERT_TRUE(waitUntil([&] { return main->isMinimized(); }));
        if (QByteArray(how) == "second launch")
            delegate->handleReopen();
        else if (QByteArray(how) == "Abrir ventana")
            delegate->openMainWindow();
        else
            main->showNormal();
        EXPECT_TRUE(activeWith(main, mainText)) << describe(QApplication::focusWidget()).toStdString();
    }

    // The note deleted from the panel while the window was away: its editor is gone, and the
    // keyboard comes back to the notes view, not to nothing.
    main->showMinimized();
    ASSERT_TRUE(waitUntil([&] { return main->isMinimized(); }));
    const Note note = *notes.selectedNote();
    notes.deleteNote(note.id, notes.selectedFolder()->id);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delegate->handleReopen();
    auto *view = main->findChild<NotesView *>();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == main && QApplication::focusWidget(); }))
        << describe(QApplication::focusWidget()).toStdString();
    EXPECT_TRUE(view->isAncestorOf(QApplication::focusWidget())) << describe(QApplication::focusWidget()).toStdString();
}

} // namespace
