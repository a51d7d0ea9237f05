#include "git/views/StationTab.h"

#include "git/AppState.h"
#include "git/StationStore.h"
#include "git/views/RemovingMenuEntry.h"
#include "git/views/StationTabModel.h"
#include "ui/ViewStyle.h"
#include "ui/MenuStyle.h"
#include "ui/Accessibility.h"

#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <limits>

namespace {
constexpr int kPadH = 10;
constexpr int kPadV = 4;
constexpr int kBar = 2;
} // namespace

StationTab::StationTab(AppState *app, const Station &station, bool isActive, QWidget *parent)
    : QWidget(parent), m_app(app), m_station(station), m_active(isActive)
{
    // Read as a page tab, selected while its station is the active one.
    Accessibility::setRole(this, QAccessible::PageTab);
    Accessibility::setSelected(this, isActive);
    setAccessibleName(station.name);
    Accessibility::setPressAction(this, [this] {
        if (!m_renaming)
            m_app->switchStation(m_station.id);
    });
    // Like a tab bar's tabs: reached by Tab, while a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setFont(ViewStyle::font(11));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setCursor(Qt::PointingHandCursor);

    m_renameRow = new QWidget(this);
    auto *row = new QHBoxLayout(m_renameRow);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(4);
    m_field = new QLineEdit(m_renameRow);
    m_field->setMaxLength(std::numeric_limits<int>::max()); // a long name is renamed whole, never cut
    m_field->setPlaceholderText(QStringLiteral("Nombre"));
    m_field->setAccessibleName(QStringLiteral("Nombre de la estación"));
    m_field->setFont(ViewStyle::font(11));
    m_field->setFixedWidth(110);
    m_field->installEventFilter(this);
    m_confirm = new QToolButton(m_renameRow);
    m_confirm->setText(QStringLiteral("✓"));
    m_confirm->setAutoRaise(true);
    m_confirm->setFont(ViewStyle::font(11));
    m_cancel = new QToolButton(m_renameRow);
    m_cancel->setText(QStringLiteral("✕"));
    m_cancel->setAutoRaise(true);
    m_cancel->setFont(ViewStyle::font(11));
    ViewStyle::setTextColor(m_cancel, ViewStyle::secondary());
    m_confirm->setAccessibleName(QStringLiteral("Confirmar"));
    m_cancel->setAccessibleName(QStringLiteral("Cancelar"));
    row->addWidget(m_field, 0, Qt::AlignVCenter);
    row->addWidget(m_confirm, 0, Qt::AlignVCenter);
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    m_renameRow->hide();

    connect(m_field, &QLineEdit::returnPressed, this, &StationTab::confirmRename);
    connect(m_confirm, &QToolButton::clicked, this, &StationTab::confirmRename);
    connect(m_cancel, &QToolButton::clicked, this, &StationTab::cancelRename);
}

void StationTab::setStation(const Station &station, bool isActive)
{
    const bool resize = station.name != m_station.name;
    const bool switched = isActive != m_active;
    m_station = station;
    m_active = isActive;
    Accessibility::setSelected(this, isActive);
    if (switched)
        announceSelection();
    setAccessibleName(station.name);
    if (resize)
        updateGeometry();
    update();
}

void StationTab::announceSelection()
{
    // Screen readers on Linux hear of a tab chosen or left through a selection event (the bridge
    // passes no selected-state change on by itself): the tab's selected state and its strip's
    // selection changed.
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(this, m_active ? QAccessible::SelectionAdd : QAccessible::SelectionRemove);
    QAccessible::updateAccessibility(&event);
}

QSize StationTab::sizeHint() const
{
    if (m_renaming)
        return m_renameRow->sizeHint();
    const QFontMetricsF fm(font());
    return {int(std::ceil(fm.horizontalAdvance(m_station.name))) + 2 * kPadH, int(std::ceil(fm.height())) + 2 * kPadV};
}

void StationTab::setRenaming(bool renaming)
{
    if (m_renaming == renaming)
        return;
    m_renaming = renaming;
    m_renameRow->setVisible(renaming);
    placeRenameRow();
    setCursor(renaming ? Qt::ArrowCursor : Qt::PointingHandCursor);
    updateGeometry();
    update();
}

void StationTab::placeRenameRow()
{
    if (!m_renaming)
        return;
    const QSize hint = m_renameRow->sizeHint();
    m_renameRow->setGeometry(0, std::max(0, (height() - hint.height()) / 2), std::max(width(), hint.width()),
                             hint.height());
}

void StationTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeRenameRow();
}

void StationTab::beginRename()
{
    m_field->setText(m_station.name);
    setRenaming(true);
    // Give the field the focus once it is on screen.
    QPointer<StationTab> self(this);
    QTimer::singleShot(50, this, [self] {
        if (self && self->m_renaming)
            self->m_field->setFocus(Qt::OtherFocusReason);
    });
}

void StationTab::confirmRename()
{
    if (!m_renaming)
        return;
    const std::optional<QString> name = StationTabModel::confirmedName(m_field->text());
    // The new name is published (and the tab renamed) before the focus comes back to the tab, so
    // that the tab is read by it rather than by the old name and then a change.
    if (name)
        m_app->stationStore()->renameStation(m_station.id, *name);
    leaveRenaming();
}

void StationTab::cancelRename()
{
    leaveRenaming();
}

void StationTab::leaveRenaming()
{
    // The focus was in the rename row: it goes back to this tab rather than on along the window
    // to whatever follows the hidden field.
    // Moved before the field hides, so that nothing else is focused (and read) on the way.
    if (m_renameRow->isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
    setRenaming(false);
}

QMenu *StationTab::createContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->addAction(QStringLiteral("Renombrar"), this, &StationTab::beginRename);

    QMenu *widths = menu->addMenu(QStringLiteral("Repos en paralelo (Pull/Push/Fetch)"));
    const QString id = m_station.id;
    QPointer<AppState> app(m_app);
    for (const StationTabModel::ConcurrencyItem &item : StationTabModel::concurrencyItems(m_station.concurrency)) {
        QAction *action = widths->addAction(item.title);
        // Only the chosen width carries the check mark; the others show no symbol at all.
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        const qint64 value = item.value;
        connect(action, &QAction::triggered, menu, [app, id, value] {
            if (app)
                app->stationStore()->setStationConcurrency(id, value);
        });
    }

    if (StationTabModel::offersDelete(m_app->stationStore()->data().stations.size())) {
        menu->addSeparator();
        QAction *remove = MenuStyle::markDestructive(menu->addAction(QStringLiteral("Eliminar")));
        // The strip drops this tab as soon as the store publishes, so nothing below may
        // touch the tab itself.
        connect(remove, &QAction::triggered, menu, [app, id] {
            if (!app)
                return;
            app->stationStore()->deleteStation(id);
            app->refresh();
        });
        RemovingMenuEntry::install(menu, remove);
    }
    return menu;
}

void StationTab::paintEvent(QPaintEvent *)
{
    if (m_renaming)
        return;
    QPainter p(this);
    p.setOpacity(m_active ? 1.0 : 0.5);
    const QFontMetrics fm = fontMetrics();
    const int textHeight = fm.height() + 2 * kPadV;
    const QRect padded(0, (height() - textHeight) / 2, width(), textHeight);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(padded.adjusted(kPadH, kPadV, -kPadH, -kPadV),
               Qt::AlignCenter | Qt::TextSingleLine, m_station.name);
    if (m_active)
        p.fillRect(QRect(padded.left(), padded.bottom() + 1 - kBar, padded.width(), kBar), ViewStyle::accent());
    if (Accessibility::showsFocus(this)) {
        p.setOpacity(1.0);
        Accessibility::paintFocusRing(p, this, QRectF(padded), 4);
    }
}

void StationTab::keyPressEvent(QKeyEvent *event)
{
    if (!m_renaming && Accessibility::opensContextMenu(event)) {
        event->accept();
        Accessibility::popupWithFirstItem(createContextMenu(this), mapToGlobal(QPoint(0, height())));
        return;
    }
    if (!m_renaming && !(event->modifiers() & ~Qt::KeypadModifier)) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            event->accept();
            m_app->switchStation(m_station.id);
            return;
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
            if (QWidget *next = neighbour(event->key())) {
                event->accept();
                next->setFocus(Qt::TabFocusReason);
                return;
            }
            break;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

QWidget *StationTab::neighbour(int key) const
{
    const QWidget *strip = parentWidget();
    QWidget *next = Accessibility::rowNeighbour(this, key, [strip](const QWidget *w) {
        return qobject_cast<const StationTab *>(w) && w->isVisibleTo(strip);
    });
    return next != this ? next : nullptr;
}

void StationTab::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void StationTab::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void StationTab::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_renaming && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_app->switchStation(m_station.id);
    QWidget::mouseReleaseEvent(event);
}

void StationTab::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_renaming)
        return;
    QMenu *menu = createContextMenu(this);
    if (event->reason() == QContextMenuEvent::Keyboard) {
        Accessibility::popupWithFirstItem(menu, mapToGlobal(QPoint(0, height())));
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool StationTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        cancelRename();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
