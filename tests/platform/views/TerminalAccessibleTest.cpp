#include "platform/views/TerminalAccessible.h"
#include "platform/views/TerminalScreen.h"
#include "platform/views/TerminalView.h"

#include "TempHome.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QAccessibleTextInterface *textOf(TerminalView &view)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
    return accessible ? accessible->textInterface() : nullptr;
}

TEST(TerminalAccessibleTest, TheTerminalIsReadAsTextWithItsCaret)
{
    TerminalView view;
    view.setAccessibleName(QStringLiteral("Terminal"));
    view.resize(500, 300);
    view.show();
    view.screen().write("hello   \r\n\r\n\xe6\x97\xa5\xe6\x9c\xac wide\r\n$ ");
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Terminal);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Terminal"));
    QAccessibleTextInterface *text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    // A line per row, no trailing blanks but the one the prompt leaves before the cursor.
    const QString expected = QStringLiteral("hello\n\n日本 wide\n$ ");
    EXPECT_EQ(text->text(0, -1), expected);
    EXPECT_EQ(text->characterCount(), expected.size());
    EXPECT_EQ(text->cursorPosition(), expected.size());
    // A character's place on the screen: "w" is in column 5, after two wide characters.
    const QRect w = text->characterRect(int(expected.indexOf(u'w')));
    EXPECT_EQ(w, QRect(view.mapToGlobal(view.grid().cellRect(2, 5).topLeft()), view.grid().cellRect(2, 5).size()));
    EXPECT_EQ(text->offsetAtPoint(w.center()), expected.indexOf(u'w'));

    // Moving the cursor back within the line moves the caret.
    view.screen().write("ls\x1b[2D");
    EXPECT_EQ(text->text(0, -1), expected + QStringLiteral("ls"));
    EXPECT_EQ(text->cursorPosition(), expected.size());

    // Scrolled back, the lines in view are the text.
    for (int i = 0; i < 100; ++i)
        view.screen().write(QByteArray::number(i) + "\r\n");
    view.setScrollOffset(view.screen().scrollbackLines());
    EXPECT_TRUE(text->text(0, -1).startsWith(QStringLiteral("hello\n\n"))) << text->text(0, -1).toStdString();
}

TEST(TerminalAccessibleTest, NewOutputIsAnnouncedAsChangesThatAddUpToTheText)
{
    TerminalView view;
    view.resize(500, 300);
    view.show();
    QAccessibleTextInterface *text = textOf(view);
    ASSERT_NE(text, nullptr);

    // What a screen reader would know, kept by applying every event it is sent.
    QString knownText;
    int knownCaret = -1;
    int eventCount = 0;
    QString *known = &knownText;
    int *caret = &knownCaret;
    int *events = &eventCount;
    TerminalAccessible::setListener([=](QAccessibleEvent *event) {
        switch (event->type()) {
        case QAccessible::TextInserted: {
            auto *e = static_cast<QAccessibleTextInsertEvent *>(event);
            known->insert(e->changePosition(), e->textInserted());
            ++*events;
            break;
        }
        case QAccessible::TextRemoved: {
            auto *e = static_cast<QAccessibleTextRemoveEvent *>(event);
            EXPECT_EQ(known->mid(e->changePosition(), e->textRemoved().size()), e->textRemoved());
            known->remove(e->changePosition(), e->textRemoved().size());
            ++*events;
            break;
        }
        case QAccessible::TextUpdated: {
            auto *e = static_cast<QAccessibleTextUpdateEvent *>(event);
            EXPECT_EQ(known->mid(e->changePosition(), e->textRemoved().size()), e->textRemoved());
            known->replace(e->changePosition(), e->textRemoved().size(), e->textInserted());
            ++*events;
            break;
        }
        case QAccessible::TextCaretMoved:
            *caret = static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition();
            break;
        default:
            break;
        }
    });

    auto toldAll = [&] { return knownText == text->text(0, -1) && knownCaret == text->cursorPosition(); };
    view.screen().write("$ echo hi\r\nhi\r\n$ ");
    EXPECT_TRUE(waitUntil(toldAll)) << knownText.toStdString();
    EXPECT_EQ(knownText, QStringLiteral("$ echo hi\nhi\n$ "));

    // A flood of output that scrolls the screen many times over is told as a few changes.
    eventCount = 0;
    for (int i = 0; i < 2000; ++i)
        view.screen().write("line " + QByteArray::number(i) + "\r\n");
    view.screen().write("$ ");
    EXPECT_TRUE(waitUntil(toldAll)) << knownText.toStdString();
    EXPECT_LE(eventCount, 4);
    EXPECT_TRUE(knownText.endsWith(QStringLiteral("line 1999\n$ ")));

    // A line that changes in place (a progress counter) and the cursor moving on its own.
    view.screen().write("\r\x1b[K50%");
    EXPECT_TRUE(waitUntil(toldAll)) << knownText.toStdString();
    view.screen().write("\x1b[2D");
    EXPECT_TRUE(waitUntil(toldAll)) << knownText.toStdString();

    TerminalAccessible::setListener({});
}

TEST(TerminalAccessibleTest, TheCaretIsAtTheCursorOnTheEmptyRowUnderOutput)
{
    if (!QFile::exists(QStringLiteral("/bin/bash")))
        GTEST_SKIP() << "no bash";
    TerminalView view;
    view.resize(500, 300);
    view.show();
    TempHome home;
    ASSERT_TRUE(view.startProcess(QStringLiteral("/bin/bash"), {QStringLiteral("--norc"), QStringLiteral("--noprofile")},
                                  {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TERM=xterm-256color"),
                                   QStringLiteral("PS1=$ "), QStringLiteral("HOME=") + home.home()},
                                  QString()));
    QAccessibleTextInterface *text = textOf(view);
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(waitUntil([&] { return text->text(0, -1).startsWith(QStringLiteral("$ ")); }));
    view.send("clear; echo hello; echo world; cat\r");
    // As the screen shows it: the two lines, then the cursor's empty row with the caret on it.
    EXPECT_TRUE(waitUntil([&] { return text->text(0, -1) == QStringLiteral("hello\nworld\n"); }))
        << text->text(0, -1).toStdString();
    EXPECT_EQ(text->cursorPosition(), 12);
    view.terminateProcess();
}

} // namespace
