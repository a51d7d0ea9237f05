#include "ui/Accessibility.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

const char *const roleProperty = "corvenmoorAccessibleRole";
const char *const selectedProperty = "corvenmoorAccessibleSelected";

class RoleAccessible : public QAccessibleWidget {
public:
    RoleAccessible(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // A property, not a call into the widget: a screen reader may ask while it is being destroyed.
        const QVariant selected = widget()->property(selectedProperty);
        if (selected.isValid()) {
            s.selectable = true;
            s.selected = selected.toBool();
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

void setRole(QWidget *widget, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(roleProperty, int(role));
}

void setSelected(QWidget *widget, bool selected)
{
    const QVariant before = widget->property(selectedProperty);
    widget->setProperty(selectedProperty, selected);
    if (before.isValid() && before.toBool() != selected && QAccessible::isActive()) {
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(widget, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void setHelp(QWidget *widget, const QString &help)
{
    widget->setToolTip(help);
    widget->setAccessibleName(help);
}

} // namespace Accessibility
