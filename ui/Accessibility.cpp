#include "ui/Accessibility.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

namespace {

const char *const roleProperty = "corvenmoorAccessibleRole";

// Carries a widget's selection test, and goes with the widget.
class SelectionTest : public QObject {
public:
    SelectionTest(std::function<bool()> test, QObject *parent) : QObject(parent), test(std::move(test))
    {
        setObjectName(QStringLiteral("corvenmoorAccessibleSelection"));
    }
    std::function<bool()> test;
};

class RoleAccessible : public QAccessibleWidget {
public:
    RoleAccessible(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (const auto *selection = widget()->findChild<SelectionTest *>(
                QStringLiteral("corvenmoorAccessibleSelection"), Qt::FindDirectChildrenOnly)) {
            s.selectable = true;
            s.selected = selection->test && selection->test();
        }
        return s;
    }
};

QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(roleProperty);
    if (!role.isValid())
        return nullptr;
    return new RoleAccessible(static_cast<QWidget *>(object), QAccessible::Role(role.toInt()));
}

} // namespace

namespace Accessibility {

void setRole(QWidget *widget, QAccessible::Role role, std::function<bool()> selected)
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(roleProperty, int(role));
    if (selected)
        new SelectionTest(std::move(selected), widget);
}

} // namespace Accessibility
