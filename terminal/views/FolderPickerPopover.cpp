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

    auto *scroll = new QScrollArea(this);
    scroll->setFixedHeight(320);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_listLayout->setAlignment(Qt::AlignTop);
    scroll->setWidget(m_list);
    layout->addWidget(scroll);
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

    connect(m_search, &QLineEdit::textChanged, this, &FolderPickerPopover::rebuildList);
    rebuildList();
}

QWidget *FolderPickerPopover::makeRow(const QString &symbol, const QString &text, const QString &path)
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

void FolderPickerPopover::rebuildList()
{
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        // Hidden at once: the old rows must not show through the new list until they go.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QString search = m_search->text();
    const bool homeShown = TerminalFolders::matchesSearch(m_home, search, m_home);
    if (homeShown) {
        m_listLayout->addWidget(makeRow(QStringLiteral("house"), QStringLiteral("Home (~)"), m_home));
        m_listLayout->addWidget(new Divider(m_list));
    }
    const QStringList shown = TerminalFolders::filtered(m_candidates, search);
    for (const QString &path : shown)
        m_listLayout->addWidget(makeRow(QStringLiteral("folder"), TerminalFolders::homeForm(path, m_home), path));
    if (shown.isEmpty() && !homeShown) {
        auto *none = new QLabel(QStringLiteral("Sin coincidencias"), m_list);
        none->setObjectName(QStringLiteral("noMatches"));
        QFont font = none->font();
        font.setPixelSize(11);
        none->setFont(font);
        none->setForegroundRole(QPalette::PlaceholderText);
        none->setContentsMargins(12, 12, 12, 12);
        m_listLayout->addWidget(none);
    }
}

QStringList FolderPickerPopover::listedPaths() const
{
    QStringList paths;
    for (int i = 0; i < m_listLayout->count(); ++i) {
        if (QWidget *widget = m_listLayout->itemAt(i)->widget(); widget && widget->property("folderPath").isValid())
            paths << widget->property("folderPath").toString();
    }
    return paths;
}

bool FolderPickerPopover::showsNoMatches() const
{
    for (int i = 0; i < m_listLayout->count(); ++i) {
        if (QWidget *widget = m_listLayout->itemAt(i)->widget(); widget && widget->objectName() == u"noMatches")
            return true;
    }
    return false;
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
