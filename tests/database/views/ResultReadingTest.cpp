#include "database/DBStore.h"
#include "database/MSSQLClient.h"
#include "database/views/DBResultPane.h"
#include "database/views/DBView.h"
#include "database/views/ResultGridView.h"
#include "database/views/SQLEditor.h"
#include "ui/Accessibility.h"

#include "AccessibleEvents.h"
#include "FakeSqlcmd.h"
#include "PgTestServer.h"
#include "SidebarClicks.h"
#include "TempHome.h"
#include "TestProfiles.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The result pane as a keyboard and screen-reader user meets it, over a fake sqlcmd.
class ResultReading : public ::testing::Test {
protected:
    TempHome home;
    FakeSqlcmd tool;
    DBStore store;
    std::unique_ptr<DBView> view;

    void SetUp() override
    {
        Accessibility::installKeyboardConventions();
        DBInstance p = mssqlProfile();
        p.database.clear();
        store.addInstance(p);
        DBService::Options options;
        options.mssql = tool.config();
        view = std::make_unique<DBView>(&store, nullptr, nullptr, options);
        view->resize(1000, 700);
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }
    void run(const QByteArray &out, const QByteArray &err, int code)
    {
        tool.reply(out, err, code);
        view->runQuery(QStringLiteral("select * from t"));
        ASSERT_TRUE(waitUntil([&] { return !view->service().running(); }, 20000));
        QCoreApplication::processEvents();
    }
};

// sqlcmd's form of a result with the columns id and label and two rows.
QByteArray twoRows()
{
    const QByteArray sep(1, char(MSSQLClient::separator));
    return "id" + sep + "label\n--" + sep + "--\n1" + sep + "a\n2" + sep + "b\n\n(2 rows affected)\n";
}

} // namespace

// The grid is reached from the editor with Tab and with Ctrl+Tab; the arrows walk its cells; a
// screen reader finds the column names as the columns' headers and only the result's rows as rows.
TEST_F(ResultReading, TheGridTakesTheFocusAndReadsAsATableWithNamedColumns)
{
    run(twoRows(), {}, 0);
    ResultGridView *grid = view->resultGrid();
    ASSERT_EQ(view->resultBody(), grid);

    // Ctrl+Tab leaves the editor (where Tab types a tab); the pane's header and then the grid follow.
    view->editor()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view->editor(), Qt::Key_Tab, Qt::ControlModifier);
    QStringList passed;
    for (int i = 0; i < 6 && QApplication::focusWidget() != grid; ++i) {
        passed << QApplication::focusWidget()->metaObject()->className() + QStringLiteral(" ")
                + QApplication::focusWidget()->accessibleName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), grid) << passed.join(", ").toStdString();
    EXPECT_LE(passed.size(), 1) << "at most the header's copy button between: " << passed.join(", ").toStdString();
    ASSERT_TRUE(grid->currentIndex().isValid());
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_EQ(grid->currentIndex().column(), 2);
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_EQ(grid->currentIndex().data().toString(), QStringLiteral("b"));

    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(grid);
    ASSERT_TRUE(table && table->tableInterface());
    EXPECT_EQ(table->tableInterface()->rowCount(), 2) << "the header row is not data";
    EXPECT_EQ(table->tableInterface()->columnCount(), 3);
    QStringList headers;
    for (int column = 0; column < 3; ++column) {
        QAccessibleInterface *cell = table->tableInterface()->cellAt(0, column);
        ASSERT_TRUE(cell && cell->tableCellInterface());
        const QList<QAccessibleInterface *> header = cell->tableCellInterface()->columnHeaderCells();
        ASSERT_EQ(header.size(), 1);
        headers << header.first()->text(QAccessible::Name);
    }
    EXPECT_EQ(headers, (QStringList{"#", "id", "label"}));
    EXPECT_EQ(table->tableInterface()->cellAt(0, 2)->text(QAccessible::Name), QStringLiteral("a"));
    EXPECT_EQ(table->tableInterface()->cellAt(1, 1)->text(QAccessible::Name), QStringLiteral("2"));
}

// The result line and a query's error are announced as they appear; the focus stays put.
TEST_F(ResultReading, TheResultLineAndAnErrorAreAnnounced)
{
    AccessibleEvents events;
    view->editor()->setFocus();
    run(twoRows(), {}, 0);
    const auto shown = events.of(QAccessible::ObjectShow);
    ASSERT_EQ(shown.size(), 1) << "said once";
    EXPECT_EQ(shown.last().role, QAccessible::Notification);
    ASSERT_TRUE(view->service().lastResult());
    EXPECT_EQ(shown.last().name, QStringLiteral("Resultado ") + DBResultPane::statisticsText(*view->service().lastResult()));
    EXPECT_EQ(QApplication::focusWidget(), view->editor());

    events.clear();
    run({}, "Msg 208, Level 16, State 1, Server x, Line 1\nInvalid object name 't'.\n", 1);
    const auto error = events.of(QAccessible::ObjectShow);
    ASSERT_EQ(error.size(), 1) << "said once";
    EXPECT_TRUE(error.last().name.startsWith(QStringLiteral("Error en la consulta"))) << error.last().name.toStdString();
    EXPECT_TRUE(error.last().name.contains(QStringLiteral("Invalid object name"))) << error.last().name.toStdString();
    EXPECT_EQ(QApplication::focusWidget(), view->editor());
}

// "Cancelar" says the cancel, once, never the result shown before it; the cancelled tool's own
// end afterwards says nothing more. The next run says its own outcome.
TEST_F(ResultReading, ACancelIsAnnouncedAsTheCancelOnce)
{
    run(twoRows(), {}, 0);
    AccessibleEvents events;
    view->editor()->setPlainText(QStringLiteral("WAITFOR DELAY '00:01'"));
    QTest::mouseClick(view->runButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tool.sleeping(); }, 20000));
    QTest::mouseClick(view->runButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(events.announcements(), QStringList{DBService::cancelledText()});
    ASSERT_TRUE(waitUntil([&] { return view->service().lastError() != DBService::cancelledText(); }, 20000));
    settle();
    EXPECT_EQ(events.announcements(), QStringList{DBService::cancelledText()});

    events.clear();
    run({}, "Msg 208, Level 16, State 1, Server x, Line 1\nInvalid object name 't'.\n", 1);
    ASSERT_EQ(events.announcements().size(), 1);
    EXPECT_EQ(events.announcements().first(), *view->service().lastError());
}

// The same on a real PostgreSQL server, where the cancel reaches the server: SELECT 1, then a
// sleep that "Cancelar" stops.
TEST(ResultReadingPostgres, ACancelIsAnnouncedAsTheCancelOnce)
{
    REQUIRE_PG();
    TempHome home;
    DBStore store;
    store.addInstance(PgTestServer::instance().profile());
    DBView view(&store);
    view.resize(1000, 700);
    view.show();
    settle();
    AccessibleEvents events;
    view.runQuery(QStringLiteral("SELECT 1"));
    ASSERT_TRUE(waitUntil([&] { return !view.service().running(); }, 20000));
    settle();
    ASSERT_EQ(events.announcements(), QStringList{QStringLiteral("Resultado ") + DBResultPane::statisticsText(*view.service().lastResult())});

    events.clear();
    view.editor()->setPlainText(QStringLiteral("SELECT pg_sleep(30)"));
    QTest::mouseClick(view.runButton(), Qt::LeftButton);
    ASSERT_TRUE(view.service().running());
    QTest::qWait(300); // the statement reaches the server
    QTest::mouseClick(view.runButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(events.announcements(), QStringList{DBService::cancelledText()});
    ASSERT_TRUE(waitUntil([&] { return view.service().lastError() != DBService::cancelledText(); }, 20000));
    settle();
    EXPECT_EQ(events.announcements(), QStringList{DBService::cancelledText()});
}
