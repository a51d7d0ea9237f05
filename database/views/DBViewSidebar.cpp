/*
 * Defines the sidebar's row type, its model, its painting and its list view. Each DBSidebarRow has
 * a kind and a key that stays the same when the rows are rebuilt, and DBSidebarModel merges each
 * new row list by that key. The delegate paints profile, database, empty and no-databases rows;
 * form, loading and error rows get a one-pixel height and are left to the widget that follows.
 * DBSidebarList keeps the keyboard cursor on navigable rows and turns presses and keys into the
 * onPress and onMenu callbacks. It also registers accessibility interfaces for rows when first
 * asked for them, keyed by row key, and drops or updates them as the model changes.
 */
#include "database/views/DBViewSidebar.h"

#include "ui/Accessibility.h"

#include "ui/Palette.h"
#include "ui/SystemColors.h"
#include "ui/SymbolIcon.h"
#include "database/views/DBSidebarAccessible.h"
#include "database/views/DBStyle.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSet>
#include <QTextDocument>

namespace {

using Kind = DBSidebarRow::Kind;

// Lower-cased engine name, host, and the database when one is set. Example: a profile on host db1
// with database app gives "<engine> · db1/app"; without a database it stops after the host.
QString subtitle(const DBInstance &p)
{
    QString s = DBInstance::displayName(p.engine).toLower() + QStringLiteral(" · ") + p.host;
    if (!p.database.isEmpty())
        s += u'/' + p.database;
    return s;
}

const QString emptyText = QStringLiteral("No hay instancias. Tocá + para agregar la primera.");
const QString noDatabasesText = QStringLiteral("Sin bases visibles");

} // namespace

// Each kind has its own prefix, so a profile's row, its edit form, loading line, error and
// databases never share a key. Database keys add a newline and the name, which keeps the databases
// of one profile apart.
QString DBSidebarRow::key() const
{
    switch (kind) {
    case Kind::CreateForm:
        return QStringLiteral("create");
    case Kind::Empty:
        return QStringLiteral("empty");
    case Kind::Instance:
        return QStringLiteral("instance:") + instance.id;
    case Kind::EditForm:
        return QStringLiteral("edit:") + instance.id;
    case Kind::Loading:
        return QStringLiteral("loading:") + instance.id;
    case Kind::ListError:
        return QStringLiteral("error:") + instance.id;
    case Kind::NoDatabases:
        return QStringLiteral("none:") + instance.id;
    case Kind::Database:
        return QStringLiteral("db:") + instance.id + u'\n' + text;
    }
    // Reached only for a kind value outside the enumeration; the empty key matches no real row.
    return {};
}

// Form, loading and error rows list nothing here, since their widgets show their text.
QStringList DBSidebarRow::shownTexts() const
{
    switch (kind) {
    case Kind::Instance:
        return {instance.name, subtitle(instance)};
    case Kind::Database:
        return {text};
    case Kind::Empty:
        return {emptyText};
    case Kind::NoDatabases:
        return {noDatabasesText};
    default:
        return {};
    }
}

// Rows the keyboard cursor may stand on. Forms and the loading line are left out; a listing error
// is included, so Return or Space can press it.
bool DBSidebarRow::navigable() const
{
    return kind == Kind::Instance || kind == Kind::Database || kind == Kind::NoDatabases || kind == Kind::Empty
        || kind == Kind::ListError;
}

// ---------------------------------------------------------------------------------------------

QVariant DBSidebarModel::data(const QModelIndex &index, int role) const
{
    // Out-of-range and invalid indexes give an empty QVariant instead of reading past m_rows.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const DBSidebarRow &r = m_rows.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (r.kind) {
        case Kind::Instance:
            // A screen reader hears the name followed by the subtitle, while the display text is
            // the name alone.
            return role == Qt::DisplayRole ? r.instance.name : r.instance.name + QStringLiteral(", ") + subtitle(r.instance);
        case Kind::Database:
        case Kind::ListError:
            return r.text;
        case Kind::Empty:
            return emptyText;
        case Kind::NoDatabases:
            return noDatabasesText;
        case Kind::Loading:
            return QStringLiteral("Cargando bases...");
        case Kind::CreateForm:
        case Kind::EditForm:
            return {};
        }
    }
    if (role == Qt::ToolTipRole && r.kind == Kind::Instance)
        return Qt::convertFromPlainText(r.instance.name + u'\n' + subtitle(r.instance));
    return {};
}

// A linear scan by key; -1 means no row has that key.
int DBSidebarModel::indexOfKey(const QString &key) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).key() == key)
            return i;
    }
    return -1;
}

void DBSidebarModel::setRows(const QList<DBSidebarRow> &rows)
{
    // The key function lets the merge match old and new rows by identity instead of by position.
    mergeRows(rows, [](const DBSidebarRow &row) { return row.key(); });
}

// ---------------------------------------------------------------------------------------------

DBSidebarDelegate::DBSidebarDelegate(QAbstractItemView *view) : QStyledItemDelegate(view), m_view(view) {}

QPixmap DBSidebarDelegate::glyph(const QString &symbol, int size, const QColor &color) const
{
    // The symbol table keeps each tinted pixmap in Qt's pixmap cache.
    return SymbolIcon::pixmap(symbol, size, color, m_view->devicePixelRatioF());
}

// The same box serves painting and hit-testing, so a press lands where the chevron is drawn.
// Example: a 40-pixel row at top 0 has centre y 19, so the box is 22×22 at (left + 8, 9).
QRect DBSidebarDelegate::chevronRect(const QRect &row)
{
    return QRect(row.left() + 8, row.center().y() - 10, 22, 22);
}

QSize DBSidebarDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = static_cast<const DBSidebarModel *>(index.model());
    const DBSidebarRow &r = model->row(index.row());
    const int width = m_view->viewport()->width();
    // A row with an index widget takes the widget's height at the viewport width, using
    // heightForWidth when the widget supports it and never less than its minimum size hint.
    if (QWidget *w = m_view->indexWidget(index)) {
        const int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
        return QSize(width, std::max(h, w->minimumSizeHint().height()));
    }
    const QWidget *widget = option.widget ? option.widget : m_view;
    switch (r.kind) {
    case Kind::Instance: {
        const int name = QFontMetrics(DBStyle::font(widget, 12, QFont::DemiBold)).height();
        const int sub = QFontMetrics(DBStyle::font(widget, 9)).height();
        // Example: a 15-pixel name line and an 11-pixel subtitle give 15 + 1 + 11 = 27, so the row
        // is 10 + max(22, 27) = 37 pixels tall.
        return QSize(width, 10 + std::max(22, name + 1 + sub));
    }
    case Kind::Database:
        return QSize(width, 6 + std::max(10, QFontMetrics(DBStyle::font(widget, 11, QFont::DemiBold)).height()));
    case Kind::NoDatabases:
        return QSize(width, 8 + QFontMetrics(DBStyle::font(widget, 10)).height());
    case Kind::Empty: {
        const QFontMetrics fm(DBStyle::font(widget, 11));
        // The text wraps inside the 12-pixel margins that paint uses on each side, and the width
        // is kept at least 1. The tall box only leaves room for the wrapped lines.
        const QRect text = fm.boundingRect(QRect(0, 0, std::max(1, width - 24), 10000), Qt::TextWordWrap, emptyText);
        return QSize(width, 24 + text.height());
    }
    case Kind::CreateForm:
    case Kind::EditForm:
    case Kind::Loading:
    case Kind::ListError:
        return QSize(width, 1); // its widget comes right after the row
    }
    return QSize(width, 1);
}

void DBSidebarDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = static_cast<const DBSidebarModel *>(index.model());
    const DBSidebarRow &r = model->row(index.row());
    const QWidget *widget = option.widget ? option.widget : m_view;
    const QRect rect = option.rect;
    // Saving here and restoring at the end keeps the clip, font, pen and antialiasing set for this
    // row from reaching the next one.
    p->save();
    p->setClipRect(rect);
    auto drawText = [&](const QRect &box, const QString &text, const QFont &font, const QColor &color,
                        Qt::TextElideMode elide) {
        p->setFont(font);
        p->setPen(color);
        // The text is elided to the box width, so it always stays on one line.
        const QString shown = QFontMetrics(font).elidedText(text, elide, box.width());
        p->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    };
    switch (r.kind) {
    case Kind::Instance: {
        if (r.selected)
            p->fillRect(rect, DBStyle::accent(widget, 0.15));
        const QColor secondary = DBStyle::secondary(widget);
        const QRect chevron = chevronRect(rect);
        const QPixmap chev = glyph(r.expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 11,
                                   secondary);
        // Offsetting by 5 pixels each way centres the 11-pixel glyph on the chevron box.
        p->drawPixmap(chevron.center() - QPoint(5, 5), chev);
        // QRect::right() is left + width - 1, hence the + 1. Example: with the row at left 0 the
        // chevron spans 8..29, the mark goes at 34, the engine glyph at 50 and the text starts at
        // 65.
        int x = chevron.right() + 1 + 4;
        const QPixmap mark = glyph(r.selected ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle"), 12,
                                   r.selected ? DBStyle::accent(widget) : secondary);
        p->drawPixmap(x, rect.center().y() - 6, mark);
        x += 12 + 4;
        const bool postgres = r.instance.engine == DBInstance::Engine::postgres;
        const QPixmap engine = glyph(postgres ? QStringLiteral("cylinder.split.1x2") : QStringLiteral("server.rack"), 11,
                                     postgres ? Palette::blue() : SystemColors::orange());
        p->drawPixmap(x, rect.center().y() - 5, engine);
        x += 11 + 4;
        const QFont nameFont = DBStyle::font(widget, 12, r.selected ? QFont::DemiBold : QFont::Normal);
        const QFont subFont = DBStyle::font(widget, 9);
        const int nameH = QFontMetrics(nameFont).height();
        const int subH = QFontMetrics(subFont).height();
        // The name and subtitle lines, with a 1-pixel gap, are centred together on the row's
        // middle.
        const int top = rect.center().y() - (nameH + 1 + subH) / 2;
        // A row too narrow for text gets width 0, and eliding then shows nothing.
        const int textWidth = std::max(0, rect.right() - 8 - x);
        drawText(QRect(x, top, textWidth, nameH), r.instance.name, nameFont, widget->palette().color(QPalette::WindowText),
                 Qt::ElideRight);
        drawText(QRect(x, top + nameH + 1, textWidth, subH), subtitle(r.instance), subFont, secondary, Qt::ElideMiddle);
        break;
    }
    case Kind::Database: {
        if (r.selected)
            p->fillRect(rect, DBStyle::accent(widget, 0.1));
        // Database rows are indented 32 pixels from the row's left edge.
        int x = rect.left() + 32;
        const int cy = rect.center().y();
        p->drawPixmap(x, cy - 5,
                      glyph(r.selected ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle"), 10,
                            r.selected ? DBStyle::accent(widget) : DBStyle::secondary(widget, 0.6)));
        x += 10 + 6;
        p->drawPixmap(x, cy - 5, glyph(QStringLiteral("tablecells"), 10, DBStyle::secondary(widget)));
        x += 10 + 6;
        drawText(QRect(x, rect.top() + 3, std::max(0, rect.right() - 8 - x), rect.height() - 6), r.text,
                 DBStyle::font(widget, 11, r.selected ? QFont::DemiBold : QFont::Normal),
                 widget->palette().color(QPalette::WindowText), Qt::ElideRight);
        break;
    }
    case Kind::NoDatabases:
        drawText(rect.adjusted(32, 4, 0, -4), noDatabasesText, DBStyle::font(widget, 10), DBStyle::secondary(widget),
                 Qt::ElideRight);
        break;
    case Kind::Empty:
        p->setFont(DBStyle::font(widget, 11));
        p->setPen(DBStyle::secondary(widget));
        p->drawText(rect.adjusted(12, 12, -12, -12), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, emptyText);
        break;
    case Kind::CreateForm:
    case Kind::EditForm:
    case Kind::Loading:
    case Kind::ListError:
        break; // the row's widget draws it
    }
    // The ring is drawn only on rows the cursor may stand on, so a form, loading or error row
    // shows none.
    if ((option.state & QStyle::State_HasFocus) && r.navigable()) {
        // The keyboard's cursor: a ring in the focus colour, drawn inside the row.
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(DBStyle::focusRing(widget), 2));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(QRectF(rect).adjusted(2, 1, -2, -1), 4, 4);
    }
    p->restore();
}

// ---------------------------------------------------------------------------------------------

DBSidebarRowWidget::DBSidebarRowWidget(QAccessible::Role role, QWidget *parent) : QWidget(parent), m_role(role)
{
    DBSidebarAccessible::install();
}

// ---------------------------------------------------------------------------------------------

DBSidebarList::DBSidebarList(QWidget *parent) : TapListView(parent)
{
    DBSidebarAccessible::install();
    setObjectName(QStringLiteral("dbSidebarList"));
    setAccessibleName(QStringLiteral("Instancias"));
    // Scrolling by pixels suits rows of different heights, and Adjust lays the rows out again when
    // the view is resized.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

DBSidebarList::~DBSidebarList()
{
    // Deletes every interface this list registered, since the registry holds them by id.
    for (const QAccessible::Id id : std::as_const(m_accessibleRows))
        QAccessible::deleteAccessibleInterface(id);
}

const DBSidebarRow *DBSidebarList::rowAt(int row) const
{
    // The model is taken to be a DBSidebarModel. Out-of-range rows, negative ones included, give
    // null, which also ends the walk in nextNavigable.
    const auto *m = static_cast<const DBSidebarModel *>(model());
    if (!m || row < 0 || row >= m->rowCount())
        return nullptr;
    return &m->row(row);
}

int DBSidebarList::rowOfKey(const QString &key) const
{
    const auto *m = static_cast<const DBSidebarModel *>(model());
    return m ? m->indexOfKey(key) : -1;
}

void DBSidebarList::setCurrentKey(const QString &key)
{
    const int row = rowOfKey(key);
    // An unknown key leaves the cursor where it is.
    if (row >= 0)
        setCurrentIndex(model()->index(row, 0));
}

void DBSidebarList::keepCursorOnNavigableRow()
{
    // A removed row hands the cursor to the row above it, which may be a form or a listing
    // error, and the last one removed leaves no cursor: the keys and a screen reader would
    // have no row to start from.
    if (!hasFocus() || !model())
        return;
    const QModelIndex current = currentIndex();
    const DBSidebarRow *row = current.isValid() ? rowAt(current.row()) : nullptr;
    if (row && row->navigable())
        return;
    // The search goes above the current row first, then downward from it, then from the top.
    // Example: rows [profile, edit form] with the cursor on the form searches up from row 1 and
    // finds row 0.
    int to = current.isValid() ? nextNavigable(current.row(), -1) : -1;
    if (to < 0)
        to = nextNavigable(current.isValid() ? current.row() : 0, 1);
    if (to < 0)
        to = nextNavigable(0, 1);
    if (to >= 0)
        setCurrentIndex(model()->index(to, 0));
}

void DBSidebarList::rowPressed(const QModelIndex &index, const QPoint &pos)
{
    const DBSidebarRow row = static_cast<const DBSidebarModel *>(model())->row(index.row());
    if (row.navigable()) {
        // The keyboard goes on from the row last pressed; a press never scrolls the list.
        const bool scrolls = hasAutoScroll();
        setAutoScroll(false);
        setCurrentIndex(index);
        setAutoScroll(scrolls);
    }
    if (!onPress)
        return;
    // Only a profile row has a chevron, so onChevron is false for every other kind.
    const bool onChevron = row.kind == DBSidebarRow::Kind::Instance
        && DBSidebarDelegate::chevronRect(visualRect(index)).contains(pos);
    onPress(row, onChevron);
}

void DBSidebarList::rowMenuRequested(const QModelIndex &index, const QPoint &globalPos)
{
    const DBSidebarRow row = static_cast<const DBSidebarModel *>(model())->row(index.row());
    // The menu exists only for profile rows; other kinds ignore the request.
    if (onMenu && row.kind == DBSidebarRow::Kind::Instance)
        onMenu(row, globalPos);
}

void DBSidebarList::openMenu(int row)
{
    const DBSidebarRow *r = rowAt(row);
    if (!r || r->kind != DBSidebarRow::Kind::Instance || !onMenu)
        return;
    const QModelIndex index = model()->index(row, 0);
    scrollTo(index);
    const QRect rect = visualRect(index);
    // The menu opens under the row, 30 pixels in, mapped from viewport coordinates to the screen.
    onMenu(*r, viewport()->mapToGlobal(QPoint(rect.left() + 30, rect.bottom())));
}

void DBSidebarList::contextMenuEvent(QContextMenuEvent *event)
{
    // A menu asked for from the keyboard opens for the current row, and a mouse request goes to
    // the base class.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        openMenu(currentIndex().row());
        return;
    }
    TapListView::contextMenuEvent(event);
}

int DBSidebarList::nextNavigable(int from, int step) const
{
    // Starts at `from` itself and stops as soon as rowAt gives null, past either end, so -1 means
    // no navigable row from there in that direction.
    for (int row = from; const DBSidebarRow *r = rowAt(row); row += step) {
        if (r->navigable())
            return row;
    }
    return -1;
}

QModelIndex DBSidebarList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const int count = model() ? model()->rowCount() : 0;
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    int row = -1;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        // With no current row, Up starts from the last row.
        row = current < 0 ? nextNavigable(count - 1, -1) : nextNavigable(current - 1, -1);
        break;
    case MoveDown:
    case MoveNext:
        // With no current row, current + 1 is 0, so Down starts at the top.
        row = nextNavigable(current + 1, 1);
        break;
    case MoveHome:
        row = nextNavigable(0, 1);
        break;
    case MoveEnd:
        row = nextNavigable(count - 1, -1);
        break;
    case MovePageUp:
    case MovePageDown: {
        // Page moves use the base class's distance, then snap to the nearest navigable row in the
        // direction of travel, or in the other direction if there is none.
        const QModelIndex paged = TapListView::moveCursor(action, modifiers);
        const int step = action == MovePageUp ? -1 : 1;
        row = paged.isValid() ? nextNavigable(paged.row(), step) : -1;
        if (row < 0 && paged.isValid())
            row = nextNavigable(paged.row(), -step);
        break;
    }
    default:
        break;
    }
    // When no row qualifies, the cursor stays where it is.
    return row < 0 ? currentIndex() : model()->index(row, 0);
}

void DBSidebarList::keyPressEvent(QKeyEvent *event)
{
    using Kind = DBSidebarRow::Kind;
    const int current = currentIndex().row();
    const DBSidebarRow *row = currentIndex().isValid() ? rowAt(current) : nullptr;
    // The keypad flag is ignored so keypad keys act like the main ones, and Shift is dropped for +
    // and -.
    Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Minus)
        mods &= ~Qt::ShiftModifier; // typed with Shift on many layouts
    if (row && mods == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // These keys are accepted even when nothing is pressed, so the base class never acts
            // on them.
            if (onPress && (row->kind == Kind::Instance || row->kind == Kind::Database || row->kind == Kind::ListError))
                onPress(*row, false);
            event->accept();
            return;
        case Qt::Key_Right:
        case Qt::Key_Plus:
            // Right or + on a collapsed profile expands it through a chevron press. On an expanded
            // profile it steps onto the row just below, but only when that row is navigable and is
            // not another profile.
            if (row->kind == Kind::Instance) {
                if (!row->expanded) {
                    if (onPress)
                        onPress(*row, true);
                } else if (const DBSidebarRow *next = rowAt(current + 1);
                           next && next->navigable() && next->kind != Kind::Instance) {
                    setCurrentIndex(model()->index(current + 1, 0));
                }
            }
            event->accept();
            return;
        case Qt::Key_Left:
        case Qt::Key_Minus:
            // Left or - collapses an expanded profile; on a database, no-databases or error row it
            // moves the cursor up to the row of its profile.
            if (row->kind == Kind::Instance) {
                if (row->expanded && onPress)
                    onPress(*row, true);
            } else if (row->kind == Kind::Database || row->kind == Kind::NoDatabases || row->kind == Kind::ListError) {
                setCurrentKey(QStringLiteral("instance:") + row->instance.id);
            }
            event->accept();
            return;
        case Qt::Key_Menu:
            openMenu(current);
            event->accept();
            return;
        default:
            break;
        }
    }
    // Shift+F10 opens the menu as the menu key does.
    if (row && mods == Qt::ShiftModifier && event->key() == Qt::Key_F10) {
        openMenu(current);
        event->accept();
        return;
    }
    TapListView::keyPressEvent(event);
}

void DBSidebarList::focusInEvent(QFocusEvent *event)
{
    // The cursor starts on the selected profile, else on the first row it can stand on (a
    // click puts it on the row clicked).
    const QPersistentModelIndex before = currentIndex();
    const DBSidebarRow *row = currentIndex().isValid() ? rowAt(currentIndex().row()) : nullptr;
    // A focus gained by a click is left alone, because rowPressed has already made the clicked row
    // current.
    if ((!row || !row->navigable()) && event->reason() != Qt::MouseFocusReason) {
        int start = -1;
        const auto *m = static_cast<const DBSidebarModel *>(model());
        // The loop stops at the first selected profile.
        for (int i = 0; m && i < m->rowCount() && start < 0; ++i) {
            if (m->row(i).kind == DBSidebarRow::Kind::Instance && m->row(i).selected)
                start = i;
        }
        if (start < 0)
            start = nextNavigable(0, 1);
        if (start >= 0)
            setCurrentIndex(model()->index(start, 0));
    }
    TapListView::focusInEvent(event);
    // A row made current here was told as the focus already, by the list itself.
    if (QAccessible::isActive() && currentIndex().isValid() && currentIndex() == before) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(currentIndex().row());
        QAccessible::updateAccessibility(&focus);
    }
}

QAccessibleInterface *DBSidebarList::accessibleRow(int row)
{
    const DBSidebarRow *r = rowAt(row);
    if (!r)
        return nullptr;
    // A row shown by a widget is exposed through the widget's own interface.
    if (QWidget *w = indexWidget(model()->index(row, 0)))
        return QAccessible::queryAccessibleInterface(w);
    const QString key = r->key();
    // The registry entry may already be gone, in which case a fresh interface is registered under
    // the same key.
    if (const auto it = m_accessibleRows.constFind(key); it != m_accessibleRows.cend()) {
        if (QAccessibleInterface *iface = QAccessible::accessibleInterface(*it))
            return iface;
    }
    // The model signals are connected when the first interface is registered, and UniqueConnection
    // keeps later empty-map moments from connecting them twice.
    if (m_accessibleRows.isEmpty()) {
        // Items of rows that went away are dropped when the rows change.
        connect(model(), &QAbstractItemModel::rowsRemoved, this, &DBSidebarList::forgetAccessibleRows,
                Qt::UniqueConnection);
        connect(model(), &QAbstractItemModel::modelReset, this, &DBSidebarList::forgetAccessibleRows,
                Qt::UniqueConnection);
        connect(model(), &QAbstractItemModel::dataChanged, this, &DBSidebarList::announceRowStates,
                Qt::UniqueConnection);
    }
    QAccessibleInterface *iface = DBSidebarAccessible::rowInterface(this, key);
    m_accessibleRows.insert(key, QAccessible::registerAccessibleInterface(iface));
    // The states are recorded when the row is first exposed, so later changes are compared against
    // what the screen reader was shown.
    m_announcedStates.insert(key, RowStates{r->selected, r->expanded});
    return iface;
}

void DBSidebarList::announceRowStates(const QModelIndex &first, const QModelIndex &last)
{
    // A row changes in place when it is selected, expanded or chosen: a screen reader that has
    // met the row is told which of its states changed.
    for (int row = first.row(); row <= last.row(); ++row) {
        const DBSidebarRow *r = rowAt(row);
        const auto it = r ? m_accessibleRows.constFind(r->key()) : m_accessibleRows.cend();
        QAccessibleInterface *iface = it != m_accessibleRows.cend() ? QAccessible::accessibleInterface(*it) : nullptr;
        if (!iface)
            continue;
        const RowStates now{r->selected, r->expanded};
        // A key with no recorded states defaults to the current ones, so it announces nothing.
        const RowStates before = m_announcedStates.value(r->key(), now);
        m_announcedStates.insert(r->key(), now);
        if (before.selected != now.selected)
            Accessibility::selectedChanged(iface);
        if (before.expanded != now.expanded)
            Accessibility::expandedChanged(iface, now.expanded);
    }
}

void DBSidebarList::forgetAccessibleRows()
{
    for (auto it = m_accessibleRows.begin(); it != m_accessibleRows.end();) {
        // Entries whose key still names a row are kept; the others are deleted from the registry
        // and from the recorded states.
        if (rowOfKey(it.key()) >= 0) {
            ++it;
            continue;
        }
        QAccessible::deleteAccessibleInterface(it.value());
        m_announcedStates.remove(it.key());
        it = m_accessibleRows.erase(it);
    }
}

void DBSidebarList::resizeEvent(QResizeEvent *event)
{
    TapListView::resizeEvent(event);
    // Every row is as wide as the viewport, but a top-to-bottom list lays its rows out again
    // only when its height changes: when the scroll bar comes or goes, an open form would keep
    // its old width and reach under the bar.
    if (event->size().width() != event->oldSize().width())
        scheduleDelayedItemsLayout();
}
