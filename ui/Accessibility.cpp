#include "ui/Accessibility.h"

#include "ui/BaseStyle.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace {

const char *const roleProperty = "corvenmoorAccessibleRole";
const char *const selectedProperty = "corvenmoorAccessibleSelected";
const char *const expandedProperty = "corvenmoorAccessibleExpanded";
const char *const pressName = "corvenmoorAccessiblePress";

// Holds a widget's press action as its child, so it goes with the widget.
class PressHandler : public QObject {
public:
    PressHandler(std::function<void()> press, QObject *parent) : QObject(parent), m_press(std::move(press))
    {
        setObjectName(QString::fromLatin1(pressName));
    }
    void press() const
    {
        if (m_press)
            m_press();
    }

private:
    std::function<void()> m_press;
};

const PressHandler *pressHandler(const QObject *object)
{
    for (QObject *child : object->children()) {
        if (child->objectName() == QLatin1String(pressName))
            return static_cast<const PressHandler *>(child);
    }
    return nullptr;
}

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
        const QVariant expanded = widget()->property(expandedProperty);
        if (expanded.isValid()) {
            s.expandable = true;
            s.expanded = expanded.toBool();
            s.collapsed = !expanded.toBool();
        }
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (pressHandler(widget()) && widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction()) {
            if (const PressHandler *handler = pressHandler(widget()); handler && widget()->isEnabled())
                handler->press();
            return;
        }
        QAccessibleWidget::doAction(actionName);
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

void announceState(QWidget *widget, const char *property, bool value, QAccessible::State changed)
{
    const QVariant before = widget->property(property);
    widget->setProperty(property, value);
    if (before.isValid() && before.toBool() != value && QAccessible::isActive()) {
        QAccessibleStateChangeEvent event(widget, changed);
        QAccessible::updateAccessibility(&event);
    }
}

class ScrollBarNamer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish) {
            if (auto *bar = qobject_cast<QScrollBar *>(watched); bar && bar->accessibleName().isEmpty())
                bar->setAccessibleName(bar->orientation() == Qt::Vertical ? QStringLiteral("Desplazamiento vertical")
                                                                          : QStringLiteral("Desplazamiento horizontal"));
        }
        return false;
    }
};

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
    QAccessible::State changed;
    changed.selected = true;
    announceState(widget, selectedProperty, selected, changed);
}

void setExpanded(QWidget *widget, bool expanded)
{
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    announceState(widget, expandedProperty, expanded, changed);
}

void setPressAction(QWidget *widget, std::function<void()> press)
{
    delete pressHandler(widget);
    new PressHandler(std::move(press), widget);
}

void setHelp(QWidget *widget, const QString &help)
{
    widget->setToolTip(help);
    widget->setAccessibleName(help);
}

void nameByLabel(QLabel *label, QWidget *field)
{
    label->setBuddy(field);
    QString name = label->text();
    name.remove(QLatin1Char('&'));
    name = name.trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    field->setAccessibleName(name);
}

bool showsFocus(const QWidget *widget)
{
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paintFocusRing(QPainter &painter, const QWidget *widget, const QRectF &rect, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Lighter than the accent fill of an active tab, so the ring shows on it too.
    Q_UNUSED(widget);
    QPen pen(BaseStyle::focusRing(), 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), std::max<qreal>(0, radius - 1), std::max<qreal>(0, radius - 1));
    painter.restore();
}

void nameScrollBars()
{
    QCoreApplication *app = QCoreApplication::instance();
    const char *const installed = "corvenmoorNamesScrollBars";
    if (!app || app->property(installed).toBool())
        return;
    app->setProperty(installed, true);
    app->installEventFilter(new ScrollBarNamer(app));
}

QWidget *rowNeighbour(const QWidget *from, int key, const std::function<bool(const QWidget *)> &along)
{
    QWidget *row = from->parentWidget();
    if (!row)
        return nullptr;
    QList<QWidget *> items;
    for (QWidget *w : row->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (along(w))
            items << w;
    }
    std::sort(items.begin(), items.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
    const qsizetype at = items.indexOf(const_cast<QWidget *>(from));
    if (at < 0)
        return nullptr;
    switch (key) {
    case Qt::Key_Home:
        return items.first();
    case Qt::Key_End:
        return items.last();
    case Qt::Key_Left:
        return at > 0 ? items.at(at - 1) : nullptr;
    case Qt::Key_Right:
        return at + 1 < items.size() ? items.at(at + 1) : nullptr;
    default:
        return nullptr;
    }
}

} // namespace Accessibility
