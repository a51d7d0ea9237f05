#include "platform/views/TaskbarHint.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstring>
#include <vector>

namespace {

const char *const skipProperty = "corvenmoorSkipTaskbar";

struct Atoms {
    xcb_atom_t state = XCB_ATOM_NONE;
    xcb_atom_t skipTaskbar = XCB_ATOM_NONE;
    xcb_atom_t skipPager = XCB_ATOM_NONE;
};

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

const Atoms &atoms(xcb_connection_t *c)
{
    // One display connection per process.
    static const Atoms a{intern(c, "_NET_WM_STATE"), intern(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                         intern(c, "_NET_WM_STATE_SKIP_PAGER")};
    return a;
}

// A window that is not mapped owns its _NET_WM_STATE: the states are written into the property,
// keeping the others there (the toolkit merges its own into it when it maps the window).
void writeProperty(xcb_connection_t *c, xcb_window_t window, bool skip)
{
    const Atoms &a = atoms(c);
    std::vector<xcb_atom_t> states;
    const xcb_get_property_cookie_t cookie = xcb_get_property(c, 0, window, a.state, XCB_ATOM_ATOM, 0, 1024);
    if (xcb_get_property_reply_t *reply = xcb_get_property_reply(c, cookie, nullptr)) {
        if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
            const auto *value = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            states.assign(value, value + xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t)));
        }
        free(reply);
    }
    std::erase_if(states, [&](xcb_atom_t s) { return s == a.skipTaskbar || s == a.skipPager; });
    if (skip) {
        states.push_back(a.skipTaskbar);
        states.push_back(a.skipPager);
    }
    if (states.empty())
        xcb_delete_property(c, window, a.state);
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, a.state, XCB_ATOM_ATOM, 32, uint32_t(states.size()),
                            states.data());
    xcb_flush(c);
}

// A mapped window's states belong to the window manager: it is asked to change them.
void askWindowManager(xcb_connection_t *c, xcb_window_t window, bool skip)
{
    const Atoms &a = atoms(c);
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = a.state;
    event.data.data32[0] = skip ? 1 : 0; // _NET_WM_STATE_ADD : _NET_WM_STATE_REMOVE
    event.data.data32[1] = a.skipTaskbar;
    event.data.data32[2] = a.skipPager;
    event.data.data32[3] = 1; // a normal application asks
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
}

void apply(QWidget *window, bool mapped)
{
    xcb_connection_t *c = x11Connection();
    if (!c || !window->internalWinId())
        return; // not on X11, or no native window yet: applied when it is shown
    const bool skip = TaskbarHint::skipsTaskbar(window);
    const auto id = xcb_window_t(window->internalWinId());
    if (mapped)
        askWindowManager(c, id, skip);
    else
        writeProperty(c, id, skip);
}

// Shows happen before the native window is mapped: the states go in with it. A window that Qt
// makes anew while it is shown (it does so when a GL-drawn child, a web page, first comes into
// a window drawn without GL) gets a new native window without a Show: the states go into that
// one as it is made, and the window manager is asked again once it is mapped.
class ReapplyOnShow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Show && !event->spontaneous()) {
            apply(window, false);
        } else if (event->type() == QEvent::WinIdChange && window->internalWinId()) {
            apply(window, false);
            QPointer<QWidget> guard(window);
            QMetaObject::invokeMethod(
                this,
                [guard] {
                    if (guard && guard->isVisible())
                        apply(guard, true);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

namespace TaskbarHint {

void setSkipTaskbar(QWidget *window, bool skip)
{
    if (!window)
        return;
    const bool known = window->property(skipProperty).isValid();
    if (known && skipsTaskbar(window) == skip)
        return;
    window->setProperty(skipProperty, skip);
    if (!known) {
        auto *filter = new ReapplyOnShow(window);
        window->installEventFilter(filter);
    }
    apply(window, window->isVisible());
}

bool skipsTaskbar(const QWidget *window)
{
    return window && window->property(skipProperty).toBool();
}

} // namespace TaskbarHint
