#include "ui/ResizableSplit.h"

#include "platform/UserDefaults.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

// The handle: an 8 px hit area with a 1 px line in its middle. Translation is measured in
// global coordinates because the handle itself moves under the pointer while dragging.
class ResizableSplit::Handle : public QWidget {
public:
    explicit Handle(ResizableSplit *split) : QWidget(split), m_split(split)
    {
        setCursor(cursorShape(split->axis()));
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.1f);
        if (m_split->axis() == Axis::horizontal)
            painter.fillRect(QRect(width() / 2, 0, 1, height()), line);
        else
            painter.fillRect(QRect(0, height() / 2, width(), 1), line);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        m_pressed = true;
        m_dragging = false;
        m_start = event->globalPosition();
        event->accept();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_pressed)
            return QWidget::mouseMoveEvent(event);
        const QPointF delta = event->globalPosition() - m_start;
        // A drag begins after 1 px of movement, far below the platform's drag distance.
        if (!m_dragging && std::hypot(delta.x(), delta.y()) < 1.0)
            return;
        m_dragging = true;
        m_split->dragChanged(m_split->axis() == Axis::horizontal ? delta.x() : delta.y());
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (!m_pressed || event->button() != Qt::LeftButton)
            return QWidget::mouseReleaseEvent(event);
        m_pressed = false;
        if (m_dragging)
            m_split->dragEnded();
        m_dragging = false;
        event->accept();
    }

private:
    ResizableSplit *m_split;
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_start;
};

double ResizableSplit::upperBound(double total, double minPrimary, double minSecondary)
{
    // 1 px, not the handle's 8, is kept free: at the bound the secondary pane gets 7 px
    // less than its minimum, and that is intended.
    const double upper = total - minSecondary - 1;
    return upper < minPrimary ? minPrimary : upper;
}

double ResizableSplit::shownSize(double total, double current, double minPrimary,
                                 double minSecondary)
{
    return std::max(minPrimary, std::min(upperBound(total, minPrimary, minSecondary), current));
}

Qt::Orientation ResizableSplit::orientation(Axis axis)
{
    return axis == Axis::horizontal ? Qt::Horizontal : Qt::Vertical;
}

Qt::CursorShape ResizableSplit::cursorShape(Axis axis)
{
    return axis == Axis::horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

ResizableSplit::ResizableSplit(Axis axis, const QString &storageKey, double defaultSize,
                               double minPrimary, double minSecondary, QWidget *primary,
                               QWidget *secondary, QWidget *parent, UserDefaults *defaults)
    : QWidget(parent),
      m_axis(axis),
      m_storageKey(storageKey),
      m_defaultSize(defaultSize),
      m_minPrimary(minPrimary),
      m_minSecondary(minSecondary),
      m_defaults(defaults ? defaults : &UserDefaults::shared()),
      m_primary(primary ? primary : new QWidget),
      m_secondary(secondary ? secondary : new QWidget)
{
    m_primary->setParent(this);
    m_secondary->setParent(this);
    m_handle = new Handle(this);
    m_handle->raise();
    m_lastUpper = m_minPrimary;
    // Two splits on one key stay in step: a drag that ends in one relayouts the other.
    connect(m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == m_storageKey && !m_liveSize)
            relayout();
    });
    relayout();
}

double ResizableSplit::persistedSize() const
{
    return m_defaults->doubleValue(m_storageKey, m_defaultSize);
}

double ResizableSplit::totalLength() const
{
    return m_axis == Axis::horizontal ? width() : height();
}

void ResizableSplit::dragChanged(double translation)
{
    if (!m_dragAnchor)
        m_dragAnchor = currentSize();
    // The bound from the last layout, as the user sees it while dragging.
    m_liveSize = std::max(m_minPrimary, std::min(m_lastUpper, *m_dragAnchor + translation));
    relayout();
}

void ResizableSplit::dragEnded()
{
    const std::optional<double> live = m_liveSize;
    m_liveSize.reset();
    m_dragAnchor.reset();
    if (live)
        m_defaults->setValue(m_storageKey, *live);
    relayout();
}

void ResizableSplit::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void ResizableSplit::relayout()
{
    if (!m_primary || !m_secondary)
        return;
    const double total = totalLength();
    m_lastUpper = upperBound(total, m_minPrimary, m_minSecondary);
    m_shown = shownSize(total, currentSize(), m_minPrimary, m_minSecondary);
    const int shown = int(std::lround(m_shown));
    // When the space is smaller than the primary minimum plus the handle, the secondary
    // pane gets no room and the widgets are clipped by the split's own bounds.
    const int rest = std::max(0, int(total) - shown - handleThickness);
    if (m_axis == Axis::horizontal) {
        m_primary->setGeometry(0, 0, shown, height());
        m_handle->setGeometry(shown, 0, handleThickness, height());
        m_secondary->setGeometry(shown + handleThickness, 0, rest, height());
    } else {
        m_primary->setGeometry(0, 0, width(), shown);
        m_handle->setGeometry(0, shown, width(), handleThickness);
        m_secondary->setGeometry(0, shown + handleThickness, width(), rest);
    }
}

QSize ResizableSplit::sizeHint() const
{
    const QSize second = m_secondary ? m_secondary->sizeHint() : QSize();
    const int primary = int(std::lround(std::max(m_minPrimary, currentSize())));
    const int along = primary + handleThickness + int(std::lround(m_minSecondary));
    if (m_axis == Axis::horizontal)
        return QSize(along, second.height());
    return QSize(second.width(), along);
}

QSize ResizableSplit::minimumSizeHint() const
{
    const int along = int(std::lround(m_minPrimary)) + handleThickness;
    return m_axis == Axis::horizontal ? QSize(along, 0) : QSize(0, along);
}
