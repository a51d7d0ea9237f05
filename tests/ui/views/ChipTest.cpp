#include "ui/BaseStyle.h"
#include "ui/Chip.h"
#include "ui/PillButton.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

// A row that counts the clicks that reach it.
class ClickRow : public QWidget {
public:
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++clicks; }
};

QStringList accessibleChildren(QWidget *widget, QAccessible::Role role)
{
    QStringList names;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    for (int i = 0; iface && i < iface->childCount(); ++i) {
        QAccessibleInterface *child = iface->child(i);
        if (child && child->role() == role && !child->state().invisible)
            names << child->text(QAccessible::Name);
    }
    return names;
}

} // namespace

// A chip only informs: screen readers hear its text, not a button; a hidden "0" badge is not
// there for them at all; and a click on it is a click on the row below.
TEST(Chip, IsStaticTextThatLetsClicksThroughWhileAPillButtonIsAButton)
{
    ClickRow row;
    auto *layout = new QHBoxLayout(&row);
    auto *pill = new Chip(QStringLiteral("↓ Bajar (2)"), PillLook::tinted(Qt::magenta, BaseStyle::small(), 3, {}), &row);
    auto *badge = new Chip(QStringLiteral("0"), PillLook::countBadge(BaseStyle::small()), &row);
    auto *action = new PillButton(QStringLiteral("↑ Subir (1)"), PillLook::tinted(Qt::cyan, BaseStyle::body(), 4, {}), &row);
    layout->addWidget(pill);
    layout->addWidget(badge);
    layout->addWidget(action);
    badge->hide();
    row.resize(400, 40);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));

    EXPECT_EQ(accessibleChildren(&row, QAccessible::StaticText), QStringList{QStringLiteral("↓ Bajar (2)")});
    EXPECT_EQ(accessibleChildren(&row, QAccessible::Button), QStringList{QStringLiteral("↑ Subir (1)")});

    QTest::mouseClick(pill, Qt::LeftButton, {}, pill->rect().center());
    EXPECT_EQ(row.clicks, 1);
    QSignalSpy clicked(action, &QAbstractButton::clicked);
    QTest::mouseClick(action, Qt::LeftButton, {}, action->rect().center());
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(row.clicks, 1);
}
