#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

// The frameless window that hangs from the tray icon: a fixed 640 × 760 tool window placed
// next to the icon (in a screen corner when the tray host does not say where the icon is). It hides itself when the focus moves to a window that is neither the
// panel nor something opened from it, like a menu-bar panel does.
class TrayPanelWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize panelSize{640, 760};
    static inline const char *roleProperty = "corvenmoorRole";
    static inline const char *roleValue = "menuBarPanel";

    explicit TrayPanelWindow(QWidget *parent = nullptr);

    // The panel's content; the panel owns it.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    // Shows the panel placed for the icon's rectangle (empty when unknown) and activates it.
    void showForIcon(const QRect &iconGeometry);
    void toggleForIcon(const QRect &iconGeometry);

    // Where the panel goes: below an icon at the top of the screen, above one at the bottom,
    // kept inside the available area. Without an icon rectangle, the screen corner nearest to
    // the pointer (top right when the pointer is elsewhere).
    static QPoint placement(const QRect &iconGeometry, const QPoint &pointer, const QRect &available,
                            const QSize &size = panelSize);
    // Whether a widget is the panel or lives in a window opened from it.
    static bool belongsToPanel(const QWidget *widget);

Q_SIGNALS:
    // Every time the panel comes on screen.
    void appeared();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // Escape that no control inside wanted closes the panel, as it closes a menu.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void focusWindowChanged();

    QWidget *m_content = nullptr;
    bool m_hadFocus = false;
    QElapsedTimer m_sinceHidden;
};
