#include "database/views/CompletionPopup.h"

#include <QFontDatabase>
#include <QListWidget>
#include <QVBoxLayout>

namespace {

// The list never has the keyboard, yet QListView tells assistive technology that its current
// row took the focus whenever that row changes, focused or not: a screen reader would leave the
// editor at every key and read rows that the next key removes. The editor says the current
// suggestion itself, without moving the focus.
class SuggestionList : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override
    {
        QAbstractItemView::currentChanged(current, previous);
    }
};

} // namespace

// A tool-tip window: never activated by the window system, so the editor keeps the keyboard.
CompletionPopup::CompletionPopup(QWidget *parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::StyledPanel);
    setObjectName(QStringLiteral("completionPopup"));
    setAccessibleName(QStringLiteral("Sugerencias"));
    auto *layout = new QVBoxLayout(this);
    // The list stands 4 px inside the popup's edges, frame included.
    const int inset = std::max(0, 4 - frameWidth());
    layout->setContentsMargins(inset, inset, inset, inset);
    // The popup's height is set from the number of matches; no minimum may override it.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    m_list = new SuggestionList(this);
    m_list->setAccessibleName(QStringLiteral("Sugerencias"));
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    m_list->setMinimumSize(0, 0);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setUniformItemSizes(true);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    m_list->setFont(font);
    // Only the editor's keys accept a completion; a click just moves the selection.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_list);
    resize(width, 200);
}

void CompletionPopup::present(const QStringList &matches, const QPoint &topLeft)
{
    m_matches = matches;
    m_list->clear();
    for (const QString &m : matches) {
        auto *item = new QListWidgetItem(m, m_list);
        item->setSizeHint(QSize(width - 8, rowHeight));
    }
    if (!matches.isEmpty())
        m_list->setCurrentRow(0);
    const int height = std::min(rowHeight * int(std::max<qsizetype>(matches.size(), 1)) + 8, maxHeight);
    setGeometry(topLeft.x(), topLeft.y(), width, height);
    if (!isVisible())
        show();
}

void CompletionPopup::moveSelection(int delta)
{
    if (m_matches.isEmpty())
        return;
    const int count = int(m_matches.size());
    int row = m_list->currentRow() + delta;
    if (row < 0)
        row = count - 1;
    else if (row >= count)
        row = 0;
    m_list->setCurrentRow(row);
    m_list->scrollToItem(m_list->item(row));
}

std::optional<QString> CompletionPopup::selectedCompletion() const
{
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_matches.size() || !m_list->item(row)->isSelected())
        return std::nullopt;
    return m_matches.at(row);
}
