#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class UserDefaults;

// Two panes side by side (horizontal, primary leading) or stacked (vertical, primary on
// top) with an 8 px handle between them. The primary size is remembered as a double under
// `storageKey` and written only when a drag ends; layout clamps for display but never
// writes, so a stored size too large for the current space comes back once there is room.
// Deliberately not QSplitter: its clamping, continuous writes and collapsible panes differ.
class ResizableSplit : public QWidget {
    Q_OBJECT
public:
    enum class Axis { horizontal, vertical };

    static constexpr int handleThickness = 8;

    // The display clamp, as pure functions of the offered length.
    static double upperBound(double total, double minPrimary, double minSecondary);
    static double shownSize(double total, double current, double minPrimary, double minSecondary);
    static Qt::Orientation orientation(Axis axis);
    static Qt::CursorShape cursorShape(Axis axis);

    // Takes ownership of both panes. `defaults` is for tests; null means UserDefaults::shared().
    ResizableSplit(Axis axis, const QString &storageKey, double defaultSize, double minPrimary,
                   double minSecondary, QWidget *primary, QWidget *secondary,
                   QWidget *parent = nullptr, UserDefaults *defaults = nullptr);

    Axis axis() const { return m_axis; }
    QString storageKey() const { return m_storageKey; }
    double persistedSize() const;
    std::optional<double> liveSize() const { return m_liveSize; }
    double currentSize() const { return m_liveSize ? *m_liveSize : persistedSize(); }
    // The primary length given at the last layout.
    double shownPrimarySize() const { return m_shown; }

    QWidget *primary() const { return m_primary; }
    QWidget *secondary() const { return m_secondary; }
    QWidget *handle() const { return m_handle; }

    // One change of a drag: `translation` along the axis since the drag began.
    void dragChanged(double translation);
    // The end of a drag: stores the live size, if any, and returns to idle.
    void dragEnded();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Handle;
    void relayout();
    double totalLength() const;

    Axis m_axis;
    QString m_storageKey;
    double m_defaultSize;
    double m_minPrimary;
    double m_minSecondary;
    UserDefaults *m_defaults;
    QPointer<QWidget> m_primary;
    QPointer<QWidget> m_secondary;
    QWidget *m_handle = nullptr;
    std::optional<double> m_liveSize;
    std::optional<double> m_dragAnchor;
    double m_lastUpper = 0;
    double m_shown = 0;
};
