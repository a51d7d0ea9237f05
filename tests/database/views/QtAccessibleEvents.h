#pragma once

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>

// Qt's platform classes behind QAccessible::isActive(), which Qt's own tests switch on through
// its private headers (not installed here): only the exported members used below are declared.
class QPlatformAccessibility {
public:
    void setActive(bool active);
};
class QPlatformIntegration {
public:
    QPlatformAccessibility *accessibility() const;
};
class QGuiApplicationPrivate {
public:
    static QPlatformIntegration *platform_integration;
};

// Records what Qt's widgets themselves tell assistive technology (a list view's current row sent
// as the focus, a text edit's caret), as a screen reader's bridge would receive it. Qt sends
// these only while its accessibility is active, which it never is on the offscreen platform of the
// tests: QAccessible::setActive() only informs observers, and an update handler alone sees
// nothing. So the recorder switches the platform's accessibility on while it lives.
class QtAccessibleEvents {
public:
    struct Event {
        QAccessible::Event type;
        QPointer<QObject> object;
        QString name; // of the child the event is about, else of the object
    };

    QtAccessibleEvents()
    {
        s_events.clear();
        m_previous = QAccessible::installUpdateHandler(&record);
        platform()->setActive(true);
    }
    ~QtAccessibleEvents()
    {
        platform()->setActive(false);
        QAccessible::installUpdateHandler(m_previous);
        s_events.clear();
    }
    QtAccessibleEvents(const QtAccessibleEvents &) = delete;
    QtAccessibleEvents &operator=(const QtAccessibleEvents &) = delete;

    // Whether Qt really sends its events now (a recorder that records nothing proves nothing).
    static bool active() { return QAccessible::isActive(); }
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

private:
    static QPlatformAccessibility *platform()
    {
        return QGuiApplicationPrivate::platform_integration->accessibility();
    }
    static void record(QAccessibleEvent *event)
    {
        Event e{event->type(), event->object(), {}};
        QAccessibleInterface *iface = event->type() == QAccessible::ObjectDestroyed ? nullptr : event->accessibleInterface();
        if (iface && iface->isValid())
            e.name = iface->text(QAccessible::Name);
        s_events << e;
    }

    QAccessible::UpdateHandler m_previous = nullptr;
    static inline QList<Event> s_events;
};
