#pragma once

#include "ui/Accessibility.h"

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

// Records the accessibility events the program's own helpers send while it lives (the offscreen
// platform has no bridge, so Qt's own events are dropped before anyone sees them).
class AccessibleEvents {
public:
    struct Event {
        QAccessible::Event type;
        QPointer<QObject> object;
        int child = -1;
        QAccessible::Role role = QAccessible::NoRole;
        QString name;
        QAccessible::State changed; // for a state change
        QAccessible::State state;   // the object's state when it was sent
    };

    AccessibleEvents()
    {
        s_events.clear();
        Accessibility::setEventObserver(&record);
    }
    ~AccessibleEvents()
    {
        Accessibility::setEventObserver({});
        s_events.clear();
    }
    AccessibleEvents(const AccessibleEvents &) = delete;
    AccessibleEvents &operator=(const AccessibleEvents &) = delete;

    const QList<Event> &all() const { return s_events; }
    void clear() { s_events.clear(); }
    QList<Event> of(QAccessible::Event type) const
    {
        QList<Event> found;
        for (const Event &e : s_events) {
            if (e.type == type)
                found << e;
        }
        return found;
    }
    // Whether an event of `type` was sent for an object named `name`.
    bool has(QAccessible::Event type, const QString &name) const
    {
        for (const Event &e : s_events) {
            if (e.type == type && e.name == name)
                return true;
        }
        return false;
    }

    // What was announced (a notification object shown with the text as its name), in order.
    QStringList announcements() const
    {
        QStringList said;
        for (const Event &e : s_events) {
            if (e.type == QAccessible::ObjectShow && e.role == QAccessible::Notification)
                said << e.name;
        }
        return said;
    }
    bool announced(const QString &text) const { return announcements().contains(text); }

private:
    static void record(QAccessibleEvent *event)
    {
        Event e{event->type(), event->object(), event->child(), QAccessible::NoRole, {}, {}, {}};
        QAccessibleInterface *iface = event->type() == QAccessible::ObjectDestroyed ? nullptr : event->accessibleInterface();
        if (iface) {
            e.role = iface->role();
            e.name = iface->text(QAccessible::Name);
            e.state = iface->state();
        }
        if (event->type() == QAccessible::StateChanged)
            e.changed = static_cast<QAccessibleStateChangeEvent *>(event)->changedStates();
        s_events << e;
    }

    static inline QList<Event> s_events;
};
