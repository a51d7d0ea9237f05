#include "database/DBStore.h"
#include "database/views/DBResultPane.h"
#include "database/views/DBView.h"
#include "database/views/ResultGridModel.h"
#include "database/views/ResultGridView.h"

#include "FakeSqlcmd.h"
#include "TempHome.h"

#include <QAccessible>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace {

// sqlcmd's form of a result: names, a rule, rows, the count line.
QByteArray toolResult(const QList<QByteArrayList> &rows, int columns)
{
    const QByteArray sep(1, char(MSSQLClient::separator));
    QByteArrayList names, rules;
    for (int c = 0; c < columns; ++c) {
        names << "c" + QByteArray::number(c);
        rules << "--";
    }
    QByteArray out = names.join(sep) + '\n' + rules.join(sep) + '\n';
    for (const QByteArrayList &row : rows)
        out += row.join(sep) + '\n';
    return out + "\n(" + QByteArray::number(rows.size()) + " rows affected)\n";
}

// `count` rows of `columns` cells, each `tag` and its position.
QByteArray taggedResult(const QByteArray &tag, int count, int columns)
{
    QList<QByteArrayList> rows;
    for (int r = 0; r < count; ++r) {
        QByteArrayList cells;
        for (int c = 0; c < columns; ++c)
            cells << tag + QByteArray::number(r) + "." + QByteArray::number(c);
        rows << cells;
    }
    return toolResult(rows, columns);
}

class ResultPaneTest : public ::testing::Test {
protected:
    TempHome home;
    FakeSqlcmd tool;
    DBStore store;
    std::unique_ptr<DBView> view;

    void SetUp() override
    {
        DBInstance p = mssqlProfile();
        p.database.clear(); // no schema to load: every run of the tool is a query
        store.addInstance(p);
        DBService::Options options;
        options.mssql = tool.config();
        view = std::make_unique<DBView>(&store, nullptr, nullptr, options);
        view->resize(1000, 700);
        view->show();
    }
    void TearDown() override
    {
        view.reset();
        QAccessible::setActive(false);
    }

    QStackedWidget *stack() const { return qobject_cast<QStackedWidget *>(view->resultBody()->parentWidget()); }
    QList<QWidget *> pages() const
    {
        QList<QWidget *> all;
        for (int i = 0; i < stack()->count(); ++i)
            all << stack()->widget(i);
        return all;
    }
    // Starts a query, checks that only the progress shows while it runs, and waits for its end.
    void run(const QByteArray &out, const QByteArray &err, int code)
    {
        tool.reply(out, err, code);
        view->runQuery(QStringLiteral("select * from t"));
        ASSERT_TRUE(view->service().running());
        ASSERT_TRUE(view->resultBody()->findChild<QWidget *>(QStringLiteral("queryProgress")));
        ASSERT_TRUE(waitUntil([&] { return !view->service().running(); }, 20000));
        QCoreApplication::processEvents();
    }
};

TEST_F(ResultPaneTest, EachStateIsShownInTheSameWidgets)
{
    auto *placeholder = qobject_cast<QLabel *>(view->resultBody());
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->text(), QStringLiteral("Ejecutá una consulta para ver resultados aquí."));
    const QList<QWidget *> before = pages();
    ResultGridView *grid = view->resultGrid();
    QAbstractItemModel *model = grid->model();

    // A result: the grid, numbered from the top-left, its first column at its own width.
    run(taggedResult("a", 300, 3), {}, 0);
    ASSERT_EQ(view->resultBody(), grid);
    EXPECT_EQ(model->rowCount(), 300);
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("a0.0"));
    EXPECT_TRUE(view->statisticsLabel()->text().endsWith(QStringLiteral(" · (300 rows affected)")));
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());

    // A failure: the error text alone, without statistics.
    run({}, "Msg 208, Level 16, State 1, Line 1\nInvalid object name 'nope'.", 1);
    auto *error = view->resultBody()->findChild<QLabel *>(QStringLiteral("queryErrorText"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->text().contains(QStringLiteral("Invalid object name 'nope'.")));
    EXPECT_FALSE(view->statisticsLabel()->isVisible());

    // A statement without columns: its notice.
    run("\n(4 rows affected)\n", {}, 0);
    auto *message = qobject_cast<QLabel *>(view->resultBody());
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), QStringLiteral("(4 rows affected)"));

    // The next result: the same grid and model with the new rows, from the start again.
    run(taggedResult("b", 40, 2), {}, 0);
    ASSERT_EQ(view->resultBody(), grid);
    EXPECT_EQ(grid->model(), model);
    EXPECT_EQ(model->rowCount(), 40);
    EXPECT_EQ(model->columnCount(), 3);
    EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("b0.0"));
    EXPECT_EQ(model->index(39, 2).data().toString(), QStringLiteral("b39.1"));
    EXPECT_EQ(grid->verticalScrollBar()->value(), 0);
    EXPECT_EQ(grid->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(grid->horizontalHeader()->sectionSize(0), 50);
    EXPECT_EQ(grid->horizontalHeader()->sectionSize(1), 180);
    EXPECT_TRUE(view->statisticsLabel()->text().endsWith(QStringLiteral(" · (40 rows affected)")));

    EXPECT_EQ(pages(), before) << "no page of the pane was made anew";
    EXPECT_EQ(placeholder, message);
}

TEST_F(ResultPaneTest, AGridAScreenReaderHasReadTakesTheNextResult)
{
    run(taggedResult("a", 200, 20), {}, 0);
    ResultGridView *grid = view->resultGrid();
    ASSERT_EQ(view->resultBody(), grid);

    // The offscreen platform has no accessibility bridge; reading through the interfaces as a
    // client would makes Qt create and cache one per cell all the same.
    QAccessible::setActive(true);
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(grid);
    ASSERT_TRUE(table && table->tableInterface());
    for (int row = 0; row < 200; ++row) {
        for (int column = 0; column <= 20; ++column)
            ASSERT_TRUE(table->tableInterface()->cellAt(row, column));
    }
    EXPECT_EQ(table->tableInterface()->cellAt(0, 1)->text(QAccessible::Name), QStringLiteral("a0.0"));

    // Without an active client Qt does not pass the reset on to the cached cells, so only the
    // table itself is compared here: the same interface, the new shape, every cell readable.
    run(taggedResult("b", 10, 2), {}, 0);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(grid), table);
    EXPECT_EQ(table->tableInterface()->rowCount(), 10);
    EXPECT_EQ(table->tableInterface()->columnCount(), 3);
    for (int row = 0; row < 10; ++row) {
        for (int column = 0; column <= 2; ++column) {
            QAccessibleInterface *cell = table->tableInterface()->cellAt(row, column);
            ASSERT_TRUE(cell);
            (void)cell->text(QAccessible::Name);
        }
    }
}

TEST_F(ResultPaneTest, WhatTabStopsAtInEachStateHasAName)
{
    // The pages Tab reaches (the grid, the scrollable error text) say what they are.
    const auto unnamedStops = [&] {
        QStringList unnamed;
        for (QWidget *w : view->resultPane()->findChildren<QWidget *>()) {
            if (!w->isVisible() || (w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus)
                continue;
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(w);
            if (!node || node->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << QString::fromLatin1(w->metaObject()->className());
        }
        return unnamed;
    };
    run(taggedResult("a", 3, 2), {}, 0);
    EXPECT_EQ(unnamedStops(), QStringList());
    run({}, "Msg 208, Level 16, State 1, Line 1\nInvalid object name 'nope'.", 1);
    EXPECT_EQ(unnamedStops(), QStringList());
}

} // namespace
