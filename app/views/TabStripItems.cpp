/*
 * The widgets that make up the tab strip's items. A shared base paints the rounded item, turns a
 * left click released inside it, Return, Enter or Space into one tapped() signal, moves the focus
 * to a neighbouring item with the arrow keys, Home and End, and shows the menu its subclass
 * builds. The owner pushes state in through setActive and setMarking. Both refresh the accessible
 * selection through showSelected, and setActive also runs the subclass's activeChanged hook before
 * repainting. A page item picks a power button or a Flutter mark once, from the page's isFlutter
 * flag, so setPage only refreshes the name, colours and power icon.
 */
#include "app/views/TabStripItems.h"

#include "ui/ShellStyle.h"
#include "ui/SymbolIcon.h"
#include "ui/MenuStyle.h"
#include "ui/Accessibility.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>

namespace {

// Icons let mouse events through, so a press on an icon lands on the item and counts toward its
// tap.
QLabel *symbolLabel(const QString &symbol, int size, const QColor &color, QWidget *parent)
{
    auto *label = SymbolIcon::label(symbol, size, color, parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

TabItemBase::TabItemBase(QWidget *parent) : QWidget(parent)
{
    // Read as a page tab, selected while it is the active tab.
    Accessibility::setRole(this, QAccessible::PageTab);
    // The accessibility press action emits the same tapped() as a click or a key, so every way of
    // activating the item reaches one handler.
    Accessibility::setPressAction(this, [this] { Q_EMIT tapped(); });
    // Like a tab bar's tabs: reached by Tab, while a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(32);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TabItemBase::setActive(bool active)
{
    // An unchanged value returns early, so the font reset and the repaint happen only on a real
    // change; setMarking has no such check and always refreshes.
    if (active == m_active)
        return;
    m_active = active;
    showSelected();
    activeChanged();
    update();
}

void TabItemBase::setMarking(Marking marking)
{
    m_marking = marking;
    showSelected();
    update();
}

void TabItemBase::showSelected()
{
    // In reorder mode the tab picked for a swap is the chosen one; otherwise the active tab.
    Accessibility::setSelected(this, m_marking == Marking::None ? m_active : m_marking == Marking::Selected);
    // Candidate reports not selected and gets the "Espacio la elige" hint, Selected reports
    // selected, and None clears the description and reports selection from m_active.
    setAccessibleDescription(m_marking == Marking::None ? QString()
                             : m_marking == Marking::Selected
                                 ? QStringLiteral("Elegida para intercambiar: Espacio la suelta, otra pestaña la intercambia")
                                 : QStringLiteral("Espacio la elige para intercambiarla"));
}

void TabItemBase::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    // The active background is filled first, so the focus ring and the marking outline are drawn
    // over it.
    if (m_active)
        p.fillPath(shape, ShellStyle::accent(this, 0.18));
    if (Accessibility::showsFocus(this))
        Accessibility::paintFocusRing(p, this, QRectF(rect()), 6);
    if (m_marking == Marking::None)
        return;
    const bool selected = m_marking == Marking::Selected;
    // Selected gets a solid 2 px outline at full accent; Candidate gets a dashed 1.2 px outline in
    // the 0.6 accent.
    const qreal width = selected ? 2.0 : 1.2;
    QPen pen(ShellStyle::accent(this, selected ? 1.0 : 0.6), width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    // With width 1.2 the pattern is 4/1.2 ≈ 3.33 and 3/1.2 = 2.5 units, which the pen scales back
    // to 4 and 3 pixels.
    if (!selected) {
        // Dash lengths are in units of the pen width: 4 drawn, 3 left out.
        pen.setDashPattern({4 / width, 3 / width});
        pen.setDashOffset(0);
    }
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so insetting by half the width keeps the whole line inside
    // rect(). The radius shrinks by the same amount to follow the 6 px background corners: width 2
    // gives inset 1 and radius 5.
    const qreal inset = width / 2;
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 6 - inset, 6 - inset);
}

void TabItemBase::mousePressEvent(QMouseEvent *event)
{
    // Every press is accepted so it does not reach the parent, but only a left press arms the tap.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void TabItemBase::mouseReleaseEvent(QMouseEvent *event)
{
    // Press and release must both use the left button and the release must land inside the item;
    // dragging out before releasing cancels the tap.
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (tap)
        Q_EMIT tapped();
}

void TabItemBase::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Keypad Enter carries KeypadModifier and still taps, but any other modifier (Shift+Space,
        // say) goes on to QWidget's handling.
        if (event->modifiers() & ~Qt::KeypadModifier)
            break;
        event->accept();
        // A held key presses once: in reorder mode each press picks or drops the tab.
        if (!event->isAutoRepeat())
            Q_EMIT tapped();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        // Navigation keys with any modifier, the keypad's included, go on to QWidget's handling.
        if (event->modifiers() != Qt::NoModifier)
            break;
        // When stripNeighbour returns nullptr, the key falls through to QWidget::keyPressEvent
        // below.
        if (QWidget *target = stripNeighbour(event->key())) {
            target->setFocus(Qt::TabFocusReason);
            // Tab scrolls the row to what it reaches (the scroll area sees to that); an arrow
            // does it here.
            for (QWidget *w = target->parentWidget(); w; w = w->parentWidget()) {
                // Only the nearest enclosing scroll area scrolls; zero margins bring the target
                // just into view.
                if (auto *area = qobject_cast<QScrollArea *>(w)) {
                    area->ensureWidgetVisible(target, 0, 0);
                    break;
                }
            }
            event->accept();
            return;
        }
        break;
    case Qt::Key_Menu:
        event->accept();
        {
            // The Menu key has no pointer position, so the menu opens at the item's bottom-left
            // corner; WA_DeleteOnClose frees it once it closes.
            QMenu *menu = makeContextMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(mapToGlobal(rect().bottomLeft()));
        }
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

QWidget *TabItemBase::stripNeighbour(int key) const
{
    // The strip's other focusable items (a page's power control among them).
    const QWidget *strip = parentWidget();
    // Hidden items (such as "Listo" outside reorder mode), disabled ones and ones that take no Tab
    // focus are passed over.
    return Accessibility::rowNeighbour(this, key, [strip](const QWidget *w) {
        return w->isVisibleTo(strip) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
    });
}

void TabItemBase::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Repaints so paintEvent can add or drop the focus ring.
    update();
}

void TabItemBase::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void TabItemBase::contextMenuEvent(QContextMenuEvent *event)
{
    // Parented to the item, so the tray panel knows the menu is its own and stays open.
    QMenu *menu = makeContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

MainTabItem::MainTabItem(MainTab tab, bool active, bool reorderMode, QWidget *parent)
    : TabItemBase(parent), m_tab(tab), m_reorderMode(reorderMode)
{
    setObjectName(MainTabs::rawValue(tab));
    // Set directly rather than through setActive, which would run activeChanged before m_title
    // exists; activeChanged runs below once the label is built.
    m_active = active;
    Accessibility::setSelected(this, active);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(6);
    m_icon = symbolLabel(MainTabs::symbol(tab), 12, ShellStyle::primary(this), this);
    m_title = new QLabel(MainTabs::title(tab), this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    activeChanged();
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    layout->addWidget(m_title, 0, Qt::AlignVCenter);
    setAccessibleName(MainTabs::title(tab));
}

void MainTabItem::activeChanged()
{
    m_title->setFont(ShellStyle::font(this, 13, m_active ? QFont::DemiBold : QFont::Normal));
}

QString MainTabItem::title() const
{
    return m_title->text();
}

QMenu *MainTabItem::makeContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // The menu is built anew for each showing, so its label follows the mode set last through
    // setReorderMode.
    menu->addAction(m_reorderMode ? QStringLiteral("Salir de reordenar") : QStringLiteral("Reordenar pestañas"),
                    this, &MainTabItem::toggleReorderRequested);
    return menu;
}

PageTabItem::PageTabItem(const StatusPage &page, bool active, QWidget *parent) : TabItemBase(parent), m_page(page)
{
    setObjectName(MainTabs::pagePrefix + page.id);
    // Set directly, since m_name does not exist yet; showPage applies the matching font at the end
    // of the constructor.
    m_active = active;
    Accessibility::setSelected(this, active);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(6);
    if (page.isFlutter) {
        m_flutter = symbolLabel(QStringLiteral("f.circle.fill"), 13, QColor(0, 190, 230), this);
        m_flutter->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        Accessibility::setHelp(m_flutter, QStringLiteral("Página Flutter — siempre activa"));
        layout->addWidget(m_flutter, 0, Qt::AlignVCenter);
    } else {
        m_power = new QToolButton(this);
        m_power->setObjectName(QStringLiteral("powerButton"));
        m_power->setAutoRaise(true);
        // Reached by Tab after its tab: a separate control with a name of its own. A click gives
        // no focus, so the style sheet's focus border means the keyboard.
        m_power->setFocusPolicy(Qt::TabFocus);
        m_power->setFixedSize(15, 15);
        m_power->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"
                                              " QToolButton:focus { border: 2px solid %1; border-radius: 7px; }")
                                   .arg(ShellStyle::css(BaseStyle::focusRing())));
        m_power->setIconSize(QSize(13, 13));
        connect(m_power, &QToolButton::clicked, this, &PageTabItem::togglePowerRequested);
        layout->addWidget(m_power, 0, Qt::AlignVCenter);
    }
    m_globe = new QLabel(this);
    m_globe->setFixedSize(11, 11);
    m_globe->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_globe, 0, Qt::AlignVCenter);
    m_name = new QLabel(this);
    m_name->setTextFormat(Qt::PlainText);
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_name, 0, Qt::AlignVCenter);
    showPage();
}

void PageTabItem::setPage(const StatusPage &page)
{
    // Comparison uses StatusPage's equality; an identical page skips every icon, palette and
    // accessible-name update.
    if (page == m_page)
        return;
    m_page = page;
    showPage();
}

void PageTabItem::activeChanged()
{
    m_name->setFont(ShellStyle::font(this, 13, m_active ? QFont::DemiBold : QFont::Normal));
}

void PageTabItem::showPage()
{
    const bool on = m_page.enabled;
    if (m_power) {
        // A page that is on gets a filled green power icon; one that is off gets a hollow, dimmed
        // icon.
        const QColor color = on ? QColor(52, 199, 89) : ShellStyle::secondary(this, 0.5);
        m_power->setIcon(SymbolIcon::icon(on ? QStringLiteral("power.circle.fill") : QStringLiteral("power.circle"),
                                          13, color));
        Accessibility::setHelp(m_power, on ? QStringLiteral("Apagar página (libera RAM)") : QStringLiteral("Encender página"));
    }
    // Rendered at the widget's device pixel ratio so the 11 px globe stays sharp on high-density
    // screens; it dims to 0.4 when the page is off.
    m_globe->setPixmap(SymbolIcon::pixmap(QStringLiteral("globe"), 11, ShellStyle::secondary(this, on ? 1.0 : 0.4),
                                          devicePixelRatioF()));
    m_name->setText(m_page.name);
    // Reapplies the name font for the current active state, because the constructor sets m_active
    // directly and never calls activeChanged itself.
    activeChanged();
    QPalette pal = m_name->palette();
    pal.setColor(QPalette::WindowText, on ? ShellStyle::primary(this) : ShellStyle::secondary(this));
    m_name->setPalette(pal);
    setAccessibleName(m_page.name);
}

QMenu *PageTabItem::makeContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // A Flutter page has no power button and no power action, so its menu offers only "Eliminar".
    if (!m_page.isFlutter) {
        menu->addAction(m_page.enabled ? QStringLiteral("Apagar") : QStringLiteral("Encender"), this,
                        &PageTabItem::togglePowerRequested);
        menu->addSeparator();
    }
    // Whether the page was active is taken now, when the menu is built.
    const bool wasActive = m_active;
    QAction *remove =
        menu->addAction(QStringLiteral("Eliminar"), this, [this, wasActive] { Q_EMIT removeRequested(wasActive); });
    MenuStyle::markDestructive(remove);
    // The keyboard leaves the tab for its neighbour before the menu closes, not after.
    Accessibility::focusOnBeforeRemoval(menu, remove, this);
    return menu;
}

DoneButton::DoneButton(QWidget *parent) : QPushButton(QStringLiteral("Listo"), parent)
{
    setObjectName(QStringLiteral("doneButton"));
    // Reached by Tab; a click gives no focus, so the style sheet's focus border means the keyboard.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    const QFont f = ShellStyle::font(this, 11, QFont::DemiBold);
    setFont(f);
    // The height is the font's line height plus the 4 px top and bottom padding, and the radius is
    // half of it for round ends; a 14 px line height gives 22 px and radius 11.
    const int height = QFontMetrics(f).height() + 8;
    setFixedHeight(height);
    // The focus style trades 2 px of padding for the 2 px border (2px 8px plus border equals 4px
    // 10px), so the text does not move when focus arrives.
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: %2px;"
                                 " padding: 4px 10px; }"
                                 " QPushButton:focus { border: 2px solid white; padding: 2px 8px; }")
                      .arg(ShellStyle::css(ShellStyle::accent(this)))
                      .arg(height / 2));
}
