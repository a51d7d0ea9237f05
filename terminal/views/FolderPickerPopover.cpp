#include "terminal/views/FolderPickerPopover.h"

#include "ui/Accessibility.h"
#include "ui/Divider.h"
#include "ui/ListKeys.h"
#include "ui/SymbolIcon.h"
#include "terminal/TerminalFolders.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int pickerWidth = 460;

// A borderless row whose whole area is clickable, lit while the pointer is over it or it has the
// focus. The arrow keys are the list's (see FolderPickerPopover::moveInList).
class FolderRow : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    std::function<bool(QWidget *, int)> onArrow;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (onArrow && event->modifiers() == Qt::NoModifier && onArrow(this, event->key())) {
            event->accept();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    bool event(QEvent *event) override
    {
        // Lit or no longer lit.
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            update();
            break;
        default:
            break;
        }
        return QAbstractButton::event(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!underMouse() && !hasFocus())
            return;
        QPainter painter(this);
        QColor color = palette().color(QPalette::Highlight);
        color.setAlphaF(0.18f);
        painter.fillRect(rect(), color);
    }
};

QLabel *iconLabel(const QString &symbol, int size, int frameWidth, QWidget *parent)
{
    auto *label = new QLabel(parent);
    const QColor secondary = parent->palette().color(QPalette::PlaceholderText);
    label->setPixmap(SymbolIcon::icon(symbol, size, secondary).pixmap(size, size));
    label->setFixedWidth(frameWidth);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}
} // namespace

FolderPickerPopover::FolderPickerPopover(QStringList candidates, std::function<void(const QString &)> onSelect,
                                         std::function<void()> onPickOther, QWidget *parent)
    : QFrame(parent), m_candidates(std::move(candidates)), m_onSelect(std::move(onSelect)),
      m_onPickOther(std::move(onPickOther)), m_home(QDir::homePath())
{
    setObjectName(QStringLiteral("folderPickerPopover"));
    // A panel over its window rather than a popup window of its own: assistive technology sees a
    // popup window in no tree, while this one is part of the window's.
    Accessibility::setRole(this, QAccessible::Dialog);
    setAccessibleName(QStringLiteral("Elegir carpeta"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(pickerWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *searchRow = new QWidget(this);
    auto *searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(10, 8, 10, 8);
    searchLayout->setSpacing(6);
    searchLayout->addWidget(iconLabel(QStringLiteral("magnifyingglass"), 12, 16, searchRow));
    m_search = new QLineEdit(searchRow);
    m_search->setPlaceholderText(QStringLiteral("Buscar carpeta..."));
    m_search->setAccessibleName(m_search->placeholderText());
    m_search->setFrame(false);
    searchLayout->addWidget(m_search, 1);
    layout->addWidget(searchRow);
    layout->addWidget(new Divider(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFixedHeight(320);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The list is one stop of Tab, on its current row; the arrows move within it.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setAccessibleName(QStringLiteral("Carpetas"));
    m_list = new QWidget(m_scroll);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_listLayout->setAlignment(Qt::AlignTop);
    m_scroll->setWidget(m_list);
    layout->addWidget(m_scroll);
    layout->addWidget(new Divider(this));

    auto *other = new FolderRow(this);
    m_other = other;
    other->setObjectName(QStringLiteral("pickOtherFolder"));
    other->setAccessibleName(QStringLiteral("Elegir otra carpeta..."));
    auto *otherLayout = new QHBoxLayout(other);
    otherLayout->setContentsMargins(12, 8, 12, 8);
    otherLayout->setSpacing(4);
    otherLayout->addWidget(iconLabel(QStringLiteral("folder.badge.plus"), 13, 16, other));
    auto *otherText = new QLabel(QStringLiteral("Elegir otra carpeta..."), other);
    otherText->setAttribute(Qt::WA_TransparentForMouseEvents);
    otherLayout->addWidget(otherText, 1);
    connect(other, &QAbstractButton::clicked, this, [this] {
        if (m_onPickOther)
            m_onPickOther();
    });
    layout->addWidget(other);

    // The list: the home row and its divider, the candidates' rows, "Sin coincidencias".
    m_homeRow = makeRow(QStringLiteral("house"), QStringLiteral("Home (~)"), m_home);
    m_listLayout->addWidget(m_homeRow);
    m_homeDivider = new Divider(m_list);
    m_listLayout->addWidget(m_homeDivider);
    m_noMatches = new QLabel(QStringLiteral("Sin coincidencias"), m_list);
    m_noMatches->setObjectName(QStringLiteral("noMatches"));
    QFont font = m_noMatches->font();
    font.setPixelSize(11);
    m_noMatches->setFont(font);
    m_noMatches->setForegroundRole(QPalette::PlaceholderText);
    m_noMatches->setContentsMargins(12, 12, 12, 12);
    m_listLayout->addWidget(m_noMatches);

    connect(m_search, &QLineEdit::textChanged, this, &FolderPickerPopover::applySearch);
    setCandidates(m_candidates);
}

QAbstractButton *FolderPickerPopover::makeRow(const QString &symbol, const QString &text, const QString &path)
{
    auto *row = new FolderRow(m_list);
    row->setProperty("folderPath", path);
    row->setToolTip(path);
    // Read by what it shows in full (the label may be cut in the middle).
    row->setAccessibleName(text);
    row->onArrow = [this](QWidget *from, int key) { return moveInList(from, key); };
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(12, 5, 12, 5);
    rowLayout->setSpacing(8);
    rowLayout->addWidget(iconLabel(symbol, 11, 16, row), 0, Qt::AlignVCenter);
    auto *label = new QLabel(row);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    // One line, cut in the middle so both the start and the folder's own name stay visible.
    const int available = pickerWidth - 24 - 16 - 8 - 20;
    label->setText(QFontMetrics(font).elidedText(text, Qt::ElideMiddle, available));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    rowLayout->addWidget(label, 0, Qt::AlignVCenter);
    rowLayout->addStretch(1);
    connect(row, &QAbstractButton::clicked, this, [this, path] {
        if (m_onSelect)
            m_onSelect(path);
    });
    return row;
}

void FolderPickerPopover::setCandidates(const QStringList &candidates)
{
    m_candidates = candidates;
    QHash<QString, QAbstractButton *> kept;
    for (const QString &path : m_candidates) {
        QAbstractButton *row = m_rows.take(path);
        if (!row)
            row = makeRow(QStringLiteral("folder"), TerminalFolders::homeForm(path, m_home), path);
        kept.insert(path, row);
    }
    for (QAbstractButton *gone : std::as_const(m_rows)) {
        m_listLayout->removeWidget(gone);
        delete gone;
    }
    m_rows = kept;
    // Candidates' rows sit between the home divider and "Sin coincidencias", in their order;
    // moving a row in the layout keeps the widget.
    int at = m_listLayout->indexOf(m_homeDivider) + 1;
    for (const QString &path : m_candidates) {
        QAbstractButton *row = m_rows.value(path);
        if (m_listLayout->indexOf(row) != at) {
            m_listLayout->removeWidget(row);
            m_listLayout->insertWidget(at, row);
        }
        ++at;
    }
    applySearch();
}

void FolderPickerPopover::applySearch()
{
    const QString search = m_search->text();
    const bool homeShown = TerminalFolders::matchesSearch(m_home, search, m_home);
    m_homeRow->setVisible(homeShown);
    m_homeDivider->setVisible(homeShown);
    const QStringList shown = TerminalFolders::filtered(m_candidates, search);
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        it.value()->setVisible(shown.contains(it.key()));
    m_noMatches->setVisible(shown.isEmpty() && !homeShown);
}

QAbstractButton *FolderPickerPopover::rowFor(const QString &path) const
{
    if (QAbstractButton *row = m_rows.value(path))
        return row;
    return path == m_home ? m_homeRow : nullptr;
}

QStringList FolderPickerPopover::listedPaths() const
{
    QStringList paths;
    for (const QWidget *row : shownRows())
        paths << row->property("folderPath").toString();
    return paths;
}

bool FolderPickerPopover::showsNoMatches() const
{
    return !m_noMatches->isHidden();
}

void FolderPickerPopover::popUp(QWidget *anchor)
{
    m_search->clear();
    m_current = nullptr;
    resize(width(), sizeHint().height());
    if (QWidget *over = parentWidget(); over && anchor) {
        // Below the anchor, inside the widget it lies over.
        QPoint below = anchor->mapTo(over, QPoint(0, anchor->height()));
        below.setX(qBound(0, below.x(), qMax(0, over->width() - width())));
        below.setY(qBound(0, below.y(), qMax(0, over->height() - height())));
        move(below);
    }
    show();
    raise();
    qApp->installEventFilter(this);
    m_search->setFocus(Qt::PopupFocusReason);
}

// Installed on the application while the picker is shown.
bool FolderPickerPopover::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (watched == m_search && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down &&
            static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier)
            return moveInList(m_search, Qt::Key_Down);
        break;
    case QEvent::FocusIn: {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !isVisible())
            break;
        if (widget->property("folderPath").isValid() && isAncestorOf(widget)) {
            m_current = widget;
            m_scroll->ensureWidgetVisible(m_current, 0, 0);
        } else if (widget != this && !isAncestorOf(widget) && widget->window() == window()) {
            if (static_cast<QFocusEvent *>(event)->reason() != Qt::MouseFocusReason) {
                close(); // the keyboard went elsewhere in the window (a tab switch, say)
            } else {
                // A click gives the focus before its press comes here: the press closes the
                // picker and is kept from the widget (a program in the terminal would take it
                // for a click of its own). Focus given by the wheel has no press to follow it.
                QTimer::singleShot(0, this, [this] {
                    if (isVisible() && !isAncestorOf(QApplication::focusWidget()))
                        close();
                });
            }
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        // A press anywhere else only closes the picker, as a popup's would (a press on the
        // folder button must not open it again at once).
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!isVisible() || !widget || widget == this || isAncestorOf(widget))
            break;
        const bool sameWindow = widget->window() == window();
        close();
        return sameWindow;
    }
    case QEvent::WindowDeactivate:
        if (watched == window() && isVisible())
            close();
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

bool FolderPickerPopover::event(QEvent *event)
{
    // Escape is the picker's while it has the focus, before a shortcut of the window takes it.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QFrame::event(event);
}

void FolderPickerPopover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

bool FolderPickerPopover::focusNextPrevChild(bool next)
{
    // Tab goes round the search field, the list (on its current row) and "Elegir otra carpeta...".
    const QList<QWidget *> rows = shownRows();
    QWidget *row = m_current && rows.contains(m_current) ? m_current.data() : (rows.isEmpty() ? nullptr : rows.first());
    QList<QWidget *> chain{m_search};
    if (row)
        chain << row;
    chain << m_other;
    QWidget *focus = QApplication::focusWidget();
    qsizetype at = chain.indexOf(focus);
    if (at < 0 && focus && rows.contains(focus))
        at = 1;
    at = at < 0 ? 0 : (at + (next ? 1 : chain.size() - 1)) % chain.size();
    chain.at(at)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QList<QWidget *> FolderPickerPopover::shownRows() const
{
    QList<QWidget *> rows;
    for (int i = 0; i < m_listLayout->count(); ++i) {
        QWidget *widget = m_listLayout->itemAt(i)->widget();
        if (widget && !widget->isHidden() && widget->property("folderPath").isValid())
            rows << widget;
    }
    return rows;
}

bool FolderPickerPopover::moveInList(QWidget *from, int key)
{
    const QList<QWidget *> rows = shownRows();
    if (rows.isEmpty())
        return false;
    const qsizetype at = rows.indexOf(from);
    if (at == 0 && key == Qt::Key_Up) {
        m_search->setFocus(Qt::OtherFocusReason);
        return true;
    }
    const std::optional<qsizetype> to = ListKeys::target(at, rows.size(), key);
    if (!to)
        return false;
    rows.at(*to)->setFocus(Qt::OtherFocusReason);
    return true;
}

void FolderPickerPopover::hideEvent(QHideEvent *event)
{
    qApp->removeEventFilter(this);
    QFrame::hideEvent(event);
    Q_EMIT closed();
}
