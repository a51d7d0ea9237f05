#include "terminal/views/FolderPickerPopover.h"

#include "ui/Divider.h"
#include "ui/SymbolIcon.h"
#include "terminal/TerminalFolders.h"

#include <QAbstractButton>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int pickerWidth = 460;

// A borderless row whose whole area is clickable, lit while the pointer is over it.
class FolderRow : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!underMouse() && !hasFocus())
            return;
        QPainter painter(this);
        QColor color = palette().color(QPalette::Highlight);
        color.setAlphaF(0.18f);
        painter.fillRect(rect(), color);
    }
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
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
    : QFrame(parent, Qt::Popup), m_candidates(std::move(candidates)), m_onSelect(std::move(onSelect)),
      m_onPickOther(std::move(onPickOther)), m_home(QDir::homePath())
{
    setObjectName(QStringLiteral("folderPickerPopover"));
    // A click outside only closes the picker: a click on the folder button must not open it
    // again right away.
    setAttribute(Qt::WA_NoMouseReplay);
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
    m_list = new QWidget(m_scroll);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_listLayout->setAlignment(Qt::AlignTop);
    m_scroll->setWidget(m_list);
    layout->addWidget(m_scroll);
    layout->addWidget(new Divider(this));

    auto *other = new FolderRow(this);
    other->setObjectName(QStringLiteral("pickOtherFolder"));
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
    for (int i = 0; i < m_listLayout->count(); ++i) {
        QWidget *widget = m_listLayout->itemAt(i)->widget();
        if (widget && !widget->isHidden() && widget->property("folderPath").isValid())
            paths << widget->property("folderPath").toString();
    }
    return paths;
}

bool FolderPickerPopover::showsNoMatches() const
{
    return !m_noMatches->isHidden();
}

void FolderPickerPopover::popUp(QWidget *anchor)
{
    m_search->clear();
    if (anchor) {
        const QPoint below = anchor->mapToGlobal(QPoint(0, anchor->height()));
        move(below);
    }
    show();
    m_search->setFocus(Qt::PopupFocusReason);
}

void FolderPickerPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    Q_EMIT closed();
}
