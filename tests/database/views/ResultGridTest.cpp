/*
 * Tests how ResultGridModel lays a QueryResult out as a table and how ResultGridView shows it. The
 * model puts a row-number column before the data, dims empty and NULL cells, and gives tooltips
 * and accessible text that show markup as plain text. It cuts that help text short for long cells,
 * and it copies rows and whole results as tab-separated text. The view is checked for its column
 * widths, row heights and context-menu copy action, and for drawing each cell on one line.
 * sample() supplies ragged rows that reach each of these paths.
 */
#include "database/views/ResultGridModel.h"
#include "database/views/ResultGridView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QScrollBar>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// Four rows of uneven length: a full row with an empty note, a row holding "NULL" and the plain
// word "null", a one-cell row, and a four-cell row with one cell more than there are column names.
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
    QueryResult r = sample();
    r.columns = {"id", "", "note"};
    ResultGridModel model(r);
    // 5 comes from one number column plus the four cells of the widest row, not from the three
    // names.
    EXPECT_EQ(model.columnCount(), 5) << "number column + widest row";
    EXPECT_EQ(model.rowCount(), 4) << "the four data rows; the column names are the header";
    const QVariantList headers = {model.headerData(0, Qt::Horizontal), model.headerData(1, Qt::Horizontal),
                                  model.headerData(2, Qt::Horizontal), model.headerData(3, Qt::Horizontal),
                                  model.headerData(4, Qt::Horizontal)};
    // An empty name stays empty; an extra cell has no header.
    EXPECT_EQ(headers, (QVariantList{QStringLiteral("#"), QStringLiteral("id"), QString(), QStringLiteral("note"), QVariant()}));
    // shown is what the display role returns and dimmed is what DimmedRole returns; an invalid
    // QVariant means the role gives nothing.
    struct Case {
        int row, column;
        QVariant shown;
        QVariant dimmed;
    };
    // Columns are model columns, so data cell k sits in column k+1. {0, 3} is the empty note of
    // row "1", shown as a middle dot and dimmed. {2, 2} asks for the second cell of the one-cell
    // row "3", so nothing comes back.
    const Case cases[] = {
        {0, 0, QStringLiteral("1"), QVariant()},      // data rows are numbered from 1
        {3, 0, QStringLiteral("4"), QVariant()},
        {0, 3, QStringLiteral("\u00B7"), true},       // empty cell
        {1, 2, QStringLiteral("NULL"), true},         // NULL
        {1, 3, QStringLiteral("null"), false},        // just a word
        {2, 2, QVariant(), QVariant()},               // past a short row's end: no cell
        {3, 4, QStringLiteral("extra"), false},
    };
    for (const Case &c : cases) {
        // All cases share the same two expectations, so the coordinates label any failure.
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        const QModelIndex index = model.index(c.row, c.column);
        EXPECT_EQ(model.data(index), c.shown);
        EXPECT_EQ(model.data(index, ResultGridModel::DimmedRole), c.dimmed);
    }
}

// The tooltip is HTML. Parsing it with QTextDocument and reading the plain text must give back the
// raw name or cell, so the tags and the img element count as literal characters. Column 1 is used
// because column 0 is the number column.
TEST(ResultGrid, ToolTipsShowMarkupAsText)
{
    QueryResult r;
    r.columns = {"<i>col</i>"};
    r.rows = {{"<b>x</b> & <img src=\"/etc/passwd\">"}};
    const ResultGridModel model(r);
    for (const bool header : {true, false}) {
        QTextDocument shown;
        shown.setHtml((header ? model.headerData(1, Qt::Horizontal, Qt::ToolTipRole)
                              : model.data(model.index(0, 1), Qt::ToolTipRole))
                          .toString());
        EXPECT_EQ(shown.toPlainText(), header ? r.columns[0] : r.rows[0][0]);
    }
}

TEST(ResultGrid, CopiesRowsAndResultsAsTabSeparatedTextUnchanged)
{
    ResultGridModel model(sample());
    // The empty note leaves a trailing tab, and "NULL" is copied as stored, not replaced.
    EXPECT_EQ(model.rowAsTSV(0), QStringLiteral("1\ta\t"));
    EXPECT_EQ(model.rowAsTSV(1), QStringLiteral("2\tNULL\tnull"));
    // Row 4 is past the four rows, so there is no text at all, not an empty string.
    EXPECT_EQ(model.rowAsTSV(4), std::nullopt) << "past the rows";
    // The header line comes first and lines are joined with newlines, with no trailing newline.
    EXPECT_EQ(ResultGridModel::resultAsTSV({"id", "name"}, {{"1", "a"}, {"2", "b"}}), QStringLiteral("id\tname\n1\ta\n2\tb"));
    // Tabs and newlines inside cells are not escaped, so the copied text is the cell unchanged.
    EXPECT_EQ(ResultGridModel::resultAsTSV({"x"}, {{"a\tb"}, {"c\nd"}}), QStringLiteral("x\na\tb\nc\nd"));
    // With no rows only the header line remains.
    EXPECT_EQ(ResultGridModel::resultAsTSV({"x"}, {}), QStringLiteral("x"));

    // The grid's context menu: one copy item on a data row, none below the rows.
    ResultGridView grid(sample(), 180, 24, 50);
    grid.resize(900, 300);
    grid.show();
    EXPECT_EQ(grid.horizontalHeader()->sectionSize(0), 50);
    EXPECT_EQ(grid.horizontalHeader()->sectionSize(1), 180);
    EXPECT_EQ(grid.rowHeight(0), 24);
    EXPECT_EQ(grid.rowHeight(1), 24);
    EXPECT_TRUE(grid.horizontalHeader()->isVisible()) << "the column names";
    EXPECT_EQ(grid.horizontalHeader()->height(), 24);
    // Points at the centre of model cell (1, 2), which is inside the second data row, so the copy
    // action must copy that row.
    const QList<QAction *> actions = grid.actionsAt(grid.visualRect(grid.model()->index(1, 2)).center());
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Copiar fila como TSV"));
    actions[0]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("2\tNULL\tnull"));
    // Four 24-pixel rows under a 24-pixel header end at y = 120, so y = 280 hits no row and gets
    // no menu.
    EXPECT_TRUE(grid.actionsAt(QPoint(10, 280)).isEmpty());
}

// The x padding ends one unit before helpLength, so the emoji's two UTF-16 units sit at helpLength
// - 1 and helpLength. The expected help drops the whole pair before the ellipsis instead of
// keeping half of it. The y's pad the cell to 1,000,000 units.
TEST(ResultGrid, AMegabyteCellIsCopiedWholeAndShownFromItsBeginning)
{
    // An emoji (a surrogate pair) straddles the point where the help text stops.
    QString big = QString(ResultGridModel::helpLength - 1, QLatin1Char('x')) + QStringLiteral("😀");
    big += QString(1000000 - big.size(), QLatin1Char('y'));
    QueryResult r;
    r.columns = {"body", "id"};
    r.rows = {{big, "1"}};
    ResultGridModel model(r);
    // Column 1 is the "body" cell, the first data column.
    const QModelIndex cell = model.index(0, 1);
    const QString expectedHelp = QString(ResultGridModel::helpLength - 1, QLatin1Char('x')) + QStringLiteral("…");

    QTextDocument help;
    help.setHtml(model.data(cell, Qt::ToolTipRole).toString());
    EXPECT_EQ(help.toPlainText(), expectedHelp);
    EXPECT_EQ(model.data(cell, Qt::AccessibleTextRole).toString(), expectedHelp);
    EXPECT_EQ(model.rowAsTSV(0), big + QStringLiteral("\t1"));
    EXPECT_EQ(ResultGridModel::resultAsTSV(r.columns, r.rows), QStringLiteral("body\tid\n") + big + QStringLiteral("\t1"));
    // A short cell's help is its whole text, and its accessible name its shown text.
    EXPECT_EQ(model.data(model.index(0, 2), Qt::AccessibleTextRole), QVariant());
    // prefix keeps a string of at most n units as it is; "abcd" with n = 3 becomes "abc" plus an
    // ellipsis.
    EXPECT_EQ(ResultGridModel::prefix(QStringLiteral("abc"), 3), QStringLiteral("abc"));
    EXPECT_EQ(ResultGridModel::prefix(QStringLiteral("abcd"), 3), QStringLiteral("abc…"));

    // Measuring the column takes a prefix, not the megabyte: a width of a few screens at most.
    ResultGridView grid(r, 180, 24, 50);
    grid.resize(900, 300);
    grid.show();
    QCoreApplication::processEvents();
    // The delegate's width for the megabyte cell must be wider than the 180-pixel column but below
    // 20000, so only a prefix was measured.
    QStyleOptionViewItem option;
    option.rect = grid.visualRect(grid.model()->index(0, 1));
    const int measured = grid.itemDelegate()->sizeHint(option, grid.model()->index(0, 1)).width();
    EXPECT_GT(measured, 180);
    EXPECT_LT(measured, 20000);
}

// The lambda builds a one-cell grid for the given text and grabs that cell's pixels. Two texts
// count as drawn alike when their images are equal.
TEST(ResultGrid, ACellWithLineBreaksIsDrawnOnOneLineAndCutWithAnEllipsis)
{
    // Drawn on one line, each break shows as a space: the cell looks like the same text with
    // spaces, ellipsis included, whether the text is short or a megabyte.
    const auto drawn = [](const QString &cell) {
        QueryResult r;
        r.columns = {"text"};
        r.rows = {{cell}};
        ResultGridView grid(r, 180, 24, 50);
        grid.resize(400, 100);
        grid.show();
        QCoreApplication::processEvents();
        return grid.viewport()->grab(grid.visualRect(grid.model()->index(0, 1))).toImage();
    };
    // 6 lines fit in the cell, while 100000 lines make a text long enough to need the ellipsis
    // cut.
    for (const int lines : {6, 100000}) {
        QStringList words;
        for (int i = 0; i < lines; ++i)
            words << QStringLiteral("line %1").arg(i);
        EXPECT_EQ(drawn(words.join(u'\n')), drawn(words.join(u' '))) << lines;
        // Each of \r and \n shows as its own space, so "\r\n" must look like two spaces.
        EXPECT_EQ(drawn(words.join(QStringLiteral("\r\n"))), drawn(words.join(QStringLiteral("  ")))) << lines;
    }
}
