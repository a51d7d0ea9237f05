#include "ui/KeyedListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct Item {
    QString id;
    QString text;
    bool operator==(const Item &) const = default;
};

class ItemModel : public KeyedListModel<Item> {
public:
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? m_rows.at(index.row()).text : QVariant();
    }
    void set(const QList<Item> &items) { mergeRows(items, [](const Item &item) { return item.id; }); }
};

// "a1 b1" → items a and b with text "1".
QList<Item> items(const QString &spec)
{
    QList<Item> out;
    for (const QString &word : spec.split(u' ', Qt::SkipEmptyParts))
        out.append(Item{word.left(1), word.mid(1)});
    return out;
}

// Collects what Qt's model tester reports while it lives: each announced insertion, removal and
// move must match what the model then holds.
class ModelTesterReports {
public:
    ModelTesterReports() : m_previous(qInstallMessageHandler(&ModelTesterReports::handle)) { s_reports.clear(); }
    ~ModelTesterReports() { qInstallMessageHandler(m_previous); }
    QStringList reports() const { return s_reports; }

private:
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (context.category && QByteArray(context.category) == "qt.modeltest")
            s_reports.append(message);
    }
    static inline QStringList s_reports;
    QtMessageHandler m_previous;
};

} // namespace

TEST(KeyedListModel, MergesByIdentityWithoutResettingAndEndsAsTheNewList)
{
    struct Case {
        const char *before, *after;
        bool reset;    // whether the view loses everything
        int changed;   // rows repainted in place
    };
    const Case cases[] = {
        {"a1 b1 c1", "a1 b2 c1", false, 1},   // an edit repaints that row only
        {"a1 b1 c1", "a1 c1", false, 0},      // a removal
        {"a1 c1", "a1 b1 c1", false, 0},      // an insertion in the middle
        {"a1 b1 c1", "c1 a1 b1", false, 0},   // a reorder moves rows
        {"a1 b1 c1", "c2 d1 a1", false, 1},   // all at once
        {"a1 b1", "", true, 0},               // to nothing
        {"", "a1 b1", true, 0},               // from nothing
        {"a1 b1", "a1 a2 b1", true, 0},       // a repeated identity is shown as it is
    };
    for (const Case &c : cases) {
        ItemModel model;
        model.set(items(QString::fromLatin1(c.before)));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        ModelTesterReports reported;
        {
            QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
            model.set(items(QString::fromLatin1(c.after)));
        }
        EXPECT_EQ(reported.reports(), QStringList()) << c.before << " → " << c.after;
        EXPECT_EQ(model.rows(), items(QString::fromLatin1(c.after))) << c.before << " → " << c.after;
        EXPECT_EQ(!resets.isEmpty(), c.reset) << c.before << " → " << c.after;
        EXPECT_EQ(changes.size(), c.changed) << c.before << " → " << c.after;
    }
}

TEST(KeyedListModel, ARowKeepsItsPersistentIndexAcrossMovesAndInsertions)
{
    ItemModel model;
    model.set(items("a1 b1 c1"));
    const QPersistentModelIndex c = model.index(2);
    model.set(items("c1 x1 a1"));
    ASSERT_TRUE(c.isValid());
    EXPECT_EQ(c.row(), 0);
    EXPECT_EQ(c.data().toString(), QStringLiteral("1"));
}
