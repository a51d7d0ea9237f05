#include "NotesViewFixture.h"

#include "BlockedFolder.h"
#include "ui/Accessibility.h"
#include "ui/BaseStyle.h"
#include "ui/SaveFailureLabel.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include <cstdio>

// Another program (a sync tool, the user's editor) adds a note to notes.json while a note is
// open here. The next keystroke's save keeps that version under a name of its own before the
// notebook in memory is written, and the view names the copy.
TEST_F(NotesViewFixture, AnOutsideEditIsKeptAsideAndTheViewSaysSo)
{
    openNotebook();
    auto view = makeView();
    auto *notice = view->findChild<QLabel *>(QStringLiteral("saveFailure"));
    ASSERT_NE(notice, nullptr);

    const QString path = home.dataFolder() + QStringLiteral("/notes.json");
    QByteArray outside = readFileBytes(path);
    const QByteArray added = R"({"id": "z", "title": "Desde el móvil", "content": "zz",
        "created": "2024-02-01T00:00:00Z", "modified": "2024-02-01T00:00:00Z"},)";
    outside.insert(outside.indexOf(R"({"id": "a")"), added);
    ASSERT_TRUE(writeFileBytes(path + QStringLiteral(".sync"), outside));
    ASSERT_EQ(std::rename(QFile::encodeName(path + QStringLiteral(".sync")).constData(),
                          QFile::encodeName(path).constData()),
              0);

    QPlainTextEdit *editor = view->editor()->contentEditor();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, "!");
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));

    const QStringList kept =
        QDir(home.dataFolder()).entryList({QStringLiteral("notes.json.outside-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFileBytes(home.dataFolder() + QLatin1Char('/') + kept.first()), outside);
    EXPECT_EQ(notice->text(),
              QStringLiteral("notes.json cambió fuera del programa: esa versión se guardó como ") + kept.first());
    EXPECT_TRUE(readFileBytes(path).contains("aa!"));
    EXPECT_TRUE(store->saveFailure().isEmpty());

    // The next save that keeps nothing ends the notice.
    QTest::keyClicks(editor, "?");
    ASSERT_TRUE(waitUntil([&] { return !notice->isVisible(); }));
    EXPECT_TRUE(readFileBytes(path).contains("aa!?"));

    // Closed from the keyboard, the notice goes and the keyboard goes on to a control still shown.
    Accessibility::installKeyboardConventions(); // as the program does at start
    ASSERT_TRUE(writeFileBytes(path, readFileBytes(path) + "\n"));
    QTest::keyClicks(editor, "-");
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));
    auto *label = view->findChild<SaveFailureLabel *>();
    ASSERT_NE(label, nullptr);
    QToolButton *close = label->closeButton();
    ASSERT_TRUE(close->isVisible());
    EXPECT_EQ(close->accessibleName(), "Cerrar aviso");
    EXPECT_TRUE(close->focusPolicy() & Qt::TabFocus);
    close->setFocus(Qt::TabFocusReason);
    QTest::keyClick(close, Qt::Key_Space);
    EXPECT_FALSE(notice->isVisible());
    EXPECT_FALSE(store->documentNotice().isEmpty());
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus->isVisible());
    EXPECT_FALSE(label->isAncestorOf(focus));
    EXPECT_TRUE(view->isAncestorOf(focus));

    // A failure is never closed: it has no close control.
    auto blocked = std::make_unique<BlockedFolder>(home.dataFolder());
    QTest::keyClicks(editor, "+");
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));
    EXPECT_TRUE(notice->text().startsWith("No se pudo guardar notes.json: "));
    EXPECT_FALSE(close->isVisible());
}
