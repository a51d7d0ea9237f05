/*
 * Shows a horizontal row of tabs that can be scrolled by chevron buttons, with the scroll bars
 * hidden. The TabRow functions are pure: given the ordered ids and each visible item's rectangle
 * in viewport coordinates, they decide whether each chevron is enabled, which index counts as
 * first visible and where a scroll step lands. ScrollableTabRow gathers those rectangles from live
 * widgets, animates the horizontal scroll bar's value to scroll, and keeps the content sized to at
 * least the viewport through event filters on the viewport and the content. revealItem is deferred
 * through the event queue and, while hidden, until the next show.
 */
#include "app/views/ScrollableTabRow.h"

#include "ui/ShellStyle.h"
#include "ui/Accessibility.h"

#include <QEvent>
#include <QLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

namespace TabRow {

namespace {
const QRectF *frameOf(const Frames &frames, const QString &id)
{
    auto it = frames.constFind(id);
    return it == frames.constEnd() ? nullptr : &it.value();
}
} // namespace

// A tolerance of 4 px: a first item whose left edge is at -3 still counts as the start. An empty
// list, or a first item with no frame, counts as being at the start.
bool isAtStart(const QStringList &ids, const Frames &frames)
{
    if (ids.isEmpty() || frames.isEmpty())
        return true;
    const QRectF *first = frameOf(frames, ids.first());
    return !first || first->left() >= -4;
}

bool isAtEnd(const QStringList &ids, const Frames &frames, qreal visibleWidth)
{
    if (ids.isEmpty() || frames.isEmpty())
        return true;
    const QRectF *last = frameOf(frames, ids.last());
    // Mirrors isAtStart with the same 4 px slack past the right edge of the viewport.
    return !last || last->right() <= visibleWidth + 4;
}

bool overflows(const QStringList &ids, const Frames &frames, qreal visibleWidth)
{
    if (ids.isEmpty() || frames.isEmpty())
        return false;
    const QRectF *first = frameOf(frames, ids.first());
    const QRectF *last = frameOf(frames, ids.last());
    if (!first || !last)
        return false;
    // Measures the span from the first item's left edge to the last item's right edge. For
    // example, a span of 501 in a 500-wide view does not overflow, because the 1 px slack absorbs
    // rounding.
    return (last->right() - first->left()) > visibleWidth + 1;
}

bool canScrollBack(const QStringList &ids, const Frames &frames, qreal visibleWidth)
{
    return overflows(ids, frames, visibleWidth) && !isAtStart(ids, frames);
}

bool canScrollForward(const QStringList &ids, const Frames &frames, qreal visibleWidth)
{
    return overflows(ids, frames, visibleWidth) && !isAtEnd(ids, frames, visibleWidth);
}

int firstVisibleIndex(const QStringList &ids, const Frames &frames)
{
    // Picks the item whose left edge lies furthest right while still at or before 4 px, which is
    // the item at the viewport's left edge. For example, with lefts -120, -30, 2 and 90 it picks
    // index 2. With no such item it picks 0.
    int best = -1;
    qreal bestX = 0;
    for (int i = 0; i < ids.size(); ++i) {
        const QRectF *frame = frameOf(frames, ids.at(i));
        if (!frame || frame->left() > 4)
            continue;
        // A strict comparison, so an earlier id wins a tie.
        if (best < 0 || frame->left() > bestX) {
            best = i;
            bestX = frame->left();
        }
    }
    return best < 0 ? 0 : best;
}

std::optional<int> scrollTarget(const QStringList &ids, const Frames &frames, int step)
{
    if (ids.isEmpty())
        return std::nullopt;
    const int current = firstVisibleIndex(ids, frames);
    // Clamped into the list: with 10 ids, current 8 and step 3, the target is 9. A target equal to
    // the current index, including any step of 0, gives no scroll.
    int target = current + step;
    if (target > ids.size() - 1)
        target = int(ids.size()) - 1;
    if (target < 0)
        target = 0;
    if (target == current)
        return std::nullopt;
    return target;
}

QString backHelp(bool enabled, int step)
{
    // The text names the full step even when fewer tabs remain in that direction.
    return enabled ? QStringLiteral("Atrás %1 pestañas").arg(step) : QStringLiteral("Estás al inicio");
}

QString forwardHelp(bool enabled, int step)
{
    return enabled ? QStringLiteral("Adelante %1 pestañas").arg(step) : QStringLiteral("Estás al final");
}

} // namespace TabRow

ChevronButton::ChevronButton(const QString &symbol, QWidget *parent) : QToolButton(parent), m_symbol(symbol)
{
    setFixedSize(26, 26);
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
}

void ChevronButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool on = isEnabled();
    QColor glyph = ShellStyle::primary(this);
    // A disabled chevron has a faint glyph at alpha 0.28 and a lighter fill.
    glyph.setAlphaF(on ? 1.0f : 0.28f);
    ShellStyle::paintCircleLabel(p, this, on ? 0.1 : 0.04, on ? 0.2 : 0.08, m_symbol, 12, glyph);
    if (Accessibility::showsFocus(this))
        Accessibility::paintFocusRing(p, this, QRectF(rect()), width() / 2.0);
}

ScrollableTabRow::ScrollableTabRow(int stepSize, QWidget *parent) : QWidget(parent), m_step(stepSize)
{
    setFixedHeight(36);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    m_back = new ChevronButton(QStringLiteral("chevron.left"), this);
    m_forward = new ChevronButton(QStringLiteral("chevron.right"), this);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The area itself is nothing to act on: the Tab chain goes from the chevron into the items.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content is sized by fitContent rather than by the area, so it can be wider than the
    // view.
    m_scroll->setWidgetResizable(false);
    m_scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_scroll->setFixedHeight(36);
    // The header's background shows through. (A style sheet would do it too, but it would be
    // applied to every tab of the strip inside the area, each one polished and kept with its rules.)
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Resizes of the viewport are caught here so the content can be refitted.
    m_scroll->viewport()->installEventFilter(this);

    // In screen order for assistive technology, which lists children in stacking order.
    m_scroll->raise();
    // Raising the area and then the forward chevron leaves the stacking order back, tabs, forward.
    m_forward->raise();
    layout->addWidget(m_back, 0, Qt::AlignVCenter);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(m_forward, 0, Qt::AlignVCenter);

    // The scroll bar is hidden but its value still drives the scroll, so animating the value
    // animates the view.
    m_animation = new QPropertyAnimation(m_scroll->horizontalScrollBar(), "value", this);
    m_animation->setDuration(250);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);


    connect(m_back, &QToolButton::clicked, this, [this] { scrollBy(-m_step); });
    connect(m_forward, &QToolButton::clicked, this, [this] { scrollBy(m_step); });
    QScrollBar *bar = m_scroll->horizontalScrollBar();
    // Any scroll change or range change re-evaluates both chevrons.
    connect(bar, &QScrollBar::valueChanged, this, &ScrollableTabRow::updateButtons);
    connect(bar, &QScrollBar::rangeChanged, this, &ScrollableTabRow::updateButtons);
    updateButtons();
}

void ScrollableTabRow::setContent(QWidget *content)
{
    // The old content stops being watched before the area disposes of it.
    if (m_content)
        m_content->removeEventFilter(this);
    m_content = content;
    m_scroll->setWidget(content); // deletes the previous content
    if (content) {
        content->setAutoFillBackground(false);
        content->installEventFilter(this);
    }
    fitContent();
}

void ScrollableTabRow::setItems(const QStringList &ids, const QHash<QString, QWidget *> &items)
{
    m_ids = ids;
    // Replaces the whole mapping; an item missing from `items` no longer gets a frame, so it is
    // ignored by every TabRow query.
    m_items.clear();
    for (auto it = items.constBegin(); it != items.constEnd(); ++it)
        m_items.insert(it.key(), it.value());
    fitContent();
}

qreal ScrollableTabRow::visibleWidth() const
{
    return m_scroll->viewport()->width();
}

TabRow::Frames ScrollableTabRow::frames() const
{
    TabRow::Frames frames;
    QWidget *viewport = m_scroll->viewport();
    for (auto it = m_items.constBegin(); it != m_items.constEnd(); ++it) {
        QWidget *item = it.value();
        // Hidden items get no frame, so the TabRow functions treat a hidden first or last item as
        // absent.
        if (!item || !item->isVisibleTo(viewport))
            continue;
        const QPoint topLeft = item->mapTo(viewport, QPoint(0, 0));
        frames.insert(it.key(), QRectF(topLeft, QSizeF(item->size())));
    }
    return frames;
}

void ScrollableTabRow::scrollBy(int step)
{
    m_pendingReveal.clear(); // the user's own scrolling wins
    const auto target = TabRow::scrollTarget(m_ids, frames(), step);
    if (!target)
        return;
    // The target index comes from scrollTarget, which clamps it into m_ids.
    QWidget *item = m_items.value(m_ids.at(*target));
    if (!item || !m_content)
        return;
    QScrollBar *bar = m_scroll->horizontalScrollBar();
    // The item's position within the content is the scroll value that puts it at the left edge,
    // clamped to the bar's range. For example, with content 900 wide and view 500 the maximum is
    // 400, so an item at 700 scrolls only to 400.
    const int x = std::clamp(item->mapTo(m_content, QPoint(0, 0)).x(), bar->minimum(), bar->maximum());
    m_animation->stop();
    m_animation->setStartValue(bar->value());
    m_animation->setEndValue(x);
    m_animation->start();
    ++m_animationsStarted;
}

void ScrollableTabRow::revealItem(const QString &id)
{
    m_pendingReveal = id;
    // After the change that asked for it has been laid out completely.
    QMetaObject::invokeMethod(this, &ScrollableTabRow::applyReveal, Qt::QueuedConnection);
}

void ScrollableTabRow::applyReveal()
{
    // An empty id or a hidden row returns before the id is cleared, so the request waits for
    // showEvent.
    if (m_pendingReveal.isEmpty() || !isVisible())
        return; // shown later: the show event reveals it
    QWidget *item = m_items.value(m_pendingReveal);
    m_pendingReveal.clear();
    if (!item || !m_content || !item->isVisibleTo(m_content))
        return;
    // Positions are made current before anything is measured, since the change that asked for the
    // reveal may not be laid out yet.
    if (QLayout *layout = m_content->layout())
        layout->activate();
    fitContent();
    const QRect inView(item->mapTo(m_scroll->viewport(), QPoint(0, 0)), item->size());
    // An item already entirely inside the view causes no scroll.
    if (m_scroll->viewport()->rect().contains(inView))
        return;
    m_animation->stop();
    // A running chevron animation is stopped first so it cannot carry the view away again; zero
    // margins scroll only as far as needed.
    m_scroll->ensureWidgetVisible(item, 0, 0);
}

void ScrollableTabRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_pendingReveal.isEmpty())
        QMetaObject::invokeMethod(this, &ScrollableTabRow::applyReveal, Qt::QueuedConnection);
}

void ScrollableTabRow::fitContent()
{
    if (m_content) {
        // At least the viewport's width, so a short row fills it. For example, a hint of 300 in a
        // 500-wide view gives 500, a scroll range of 0 and both chevrons off.
        const int wanted = std::max(m_content->sizeHint().width(), m_scroll->viewport()->width());
        m_content->resize(wanted, m_scroll->viewport()->height());
    }
    updateButtons();
}

bool ScrollableTabRow::eventFilter(QObject *watched, QEvent *event)
{
    // A layout request may change the content's hint, so it refits. A move or resize of the
    // content, which scrolling also causes, only re-evaluates the chevrons.
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        fitContent();
    else if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        fitContent();
    else if (watched == m_content && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        updateButtons();
    // Events are observed, never consumed.
    return QWidget::eventFilter(watched, event);
}

void ScrollableTabRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitContent();
}

void ScrollableTabRow::updateButtons()
{
    const TabRow::Frames now = frames();
    const qreal width = visibleWidth();
    const bool back = TabRow::canScrollBack(m_ids, now, width);
    const bool forward = TabRow::canScrollForward(m_ids, now, width);
    m_back->setEnabled(back);
    m_forward->setEnabled(forward);
    Accessibility::setHelp(m_back, TabRow::backHelp(back, m_step));
    Accessibility::setHelp(m_forward, TabRow::forwardHelp(forward, m_step));
    // Repainted explicitly because the glyph and fill are drawn from isEnabled().
    m_back->update();
    m_forward->update();
}
