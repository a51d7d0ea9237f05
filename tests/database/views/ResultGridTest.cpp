#include "database/views/ResultGridModel.h"
#include "database/views/ResultGridView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>

#include <gtest/gtest.h>

namespace {

QueryResult sample()
{
    QueryResult r;
    r.columns = {"id", "name", "note"};
    r.rows = {{"1", "a", ""}, {"2", "NULL", "null"}, {"3"}, {"4", "b", "c", "extra"}};
    r.rowCount = r.rows.size();
    return r;
}

} // namespace

TEST(ResultGrid, CellsAreNumberedDimmedAndKeepTheirRowLength)
{
    ResultGridModel model(sample());
    EXPECT_EQ(model.columnCount(), 5) << "number column + widest row";
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("#"));
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("note"));
    EXPECT_EQ(model.headerData(4, Qt::Horizontal).toString(), QString()) << "an extra cell has no header";
    struct Case {
        int row, column;
        QVariant shown;
        QVariant dimmed;
    };
    const Case cases[] = {
        {0, 0, QStringLiteral("1"), QVariant()},
        {3, 0, QStringLiteral("4"), QVariant()},
        {0, 3, QStringLiteral("\u00B7"), true},       // empty cell
        {1, 2, QStringLiteral("NULL"), true},         // NULL
        {1, 3, QStringLiteral("null"), false},        // just a word
        {2, 2, QVariant(), QVariant()},               // past a short row's end: no cell
        {3, 4, QStringLiteral("extra"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        const QModelIndex index = model.index(c.row, c.column);
        EXPECT_EQ(model.data(index), c.shown);
        EXPECT_EQ(model.data(index, ResultGridModel::DimmedRole), c.dimmed);
    }
}

TEST(ResultGrid, CopiesRowsAndResultsAsTabSeparatedTextUnchanged)
{
    ResultGridModel model(sample());
    EXPECT_EQ(model.rowAsTSV(0), QStringLiteral("1\ta\t"));
    EXPECT_EQ(model.rowAsTSV(1), QStringLiteral("2\tNULL\tnull"));
    EXPECT_EQ(ResultGridModel::resultAsTSV({"id", "name"}, {{"1", "a"}, {"2", "b"}}), QStringLiteral("id\tname\n1\ta\n2\tb"));
    EXPECT_EQ(ResultGridModel::resultAsTSV({"x"}, {{"a\tb"}, {"c\nd"}}), QStringLiteral("x\na\tb\nc\nd"));
    EXPECT_EQ(ResultGridModel::resultAsTSV({"x"}, {}), QStringLiteral("x"));

    // The grid's context menu: one copy item on a data row, none on the header or below the rows.
    ResultGridView grid(sample(), 180, 24, 50);
    grid.resize(900, 300);
    grid.show();
    EXPECT_EQ(grid.horizontalHeader()->sectionSize(0), 50);
    EXPECT_EQ(grid.horizontalHeader()->sectionSize(1), 180);
    EXPECT_EQ(grid.rowHeight(0), 24);
    const QList<QAction *> actions = grid.actionsAt(grid.visualRect(grid.model()->index(1, 2)).center());
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Copiar fila como TSV"));
    actions[0]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("2\tNULL\tnull"));
    EXPECT_TRUE(grid.actionsAt(QPoint(10, 280)).isEmpty());
}
