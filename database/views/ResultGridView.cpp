#include "database/views/ResultGridView.h"

#include "database/views/ResultGridModel.h"
#include "ui/BaseStyle.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

QColor secondary(const QPalette &palette, qreal opacity)
{
    return BaseStyle::withOpacity(palette.color(QPalette::Text), BaseStyle::secondaryOpacity * opacity);
}

QFont gridFont(bool bold)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(11);
    f.setBold(bold);
    return f;
}

// A 0.5 px border inside `r`. Filled as four edges: stroking a translucent pen this thin
// takes the raster engine's slow path (a hundred times the cost, most of a frame for a
// screenful of cells). The pixels are the stroke's: an edge never thinner than one device
// pixel, and one that a 0.5 px line only partly covers drawn with that share of the colour.
void strokeBorder(QPainter *p, const QRect &r, QColor color)
{
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const qreal width = std::max(0.5, 1.0 / dpr);
    color.setAlphaF(float(color.alphaF() * std::min(1.0, 0.5 * dpr)));
    const QRectF f(r);
    p->fillRect(QRectF(f.left(), f.top(), f.width(), width), color);
    p->fillRect(QRectF(f.left(), f.bottom() - width, f.width(), width), color);
    p->fillRect(QRectF(f.left(), f.top() + width, width, f.height() - 2 * width), color);
    p->fillRect(QRectF(f.right() - width, f.top() + width, width, f.height() - 2 * width), color);
}

// The header row's look, shared by the header view and nothing else: the shade, bold type and
// the stronger border of the column names.
void paintHeaderCell(QPainter *p, const QRect &r, const QPalette &pal, const QString &text, int column)
{
    p->fillRect(r, secondary(pal, 0.18));
    strokeBorder(p, r, secondary(pal, 0.25));
    p->setPen(secondary(pal, 1.0));
    p->setFont(gridFont(true));
    const QRect textRect = r.adjusted(6, 0, -6, 0);
    const Qt::Alignment align = column == 0 ? (Qt::AlignRight | Qt::AlignVCenter) : (Qt::AlignLeft | Qt::AlignVCenter);
    p->drawText(textRect, int(align) | Qt::TextSingleLine,
                p->fontMetrics().elidedText(ResultGridModel::prefix(text, std::max(64, textRect.width())), Qt::ElideRight,
                                            textRect.width()));
}

// The column names, drawn as the grid's header row.
class GridHeader : public QHeaderView {
public:
    GridHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    void paintSection(QPainter *p, const QRect &rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        p->save();
        p->fillRect(rect, palette().color(QPalette::Base));
        if (model() && model()->headerData(logicalIndex, Qt::Horizontal).isValid())
            paintHeaderCell(p, rect, palette(), model()->headerData(logicalIndex, Qt::Horizontal).toString(), logicalIndex);
        p->restore();
    }
};

// Paints each cell itself: 6 px inner padding, one line cut with an ellipsis, the stripe of
// every second row, a thin border, and the keyboard's current cell.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.column() > 0 && !index.data(ResultGridModel::DimmedRole).isValid())
            return; // this row has no cell here
        const QPalette &pal = option.palette;
        const QRect r = option.rect;
        // Rows 2, 4, … (counted from 1) carry the tint.
        if (index.row() % 2 == 1)
            p->fillRect(r, secondary(pal, 0.06));
        strokeBorder(p, r, secondary(pal, 0.12));
        const bool dimmed = index.data(ResultGridModel::DimmedRole).toBool();
        p->setPen(dimmed ? secondary(pal, 1.0) : pal.color(QPalette::Text));
        p->setFont(gridFont(false));
        const QRect textRect = r.adjusted(6, 0, -6, 0);
        const Qt::Alignment align = index.column() == 0 ? (Qt::AlignRight | Qt::AlignVCenter) : (Qt::AlignLeft | Qt::AlignVCenter);
        p->drawText(textRect, int(align) | Qt::TextSingleLine,
                    shownText(p->fontMetrics(), index.data().toString(), textRect.width()));
        if (option.state & QStyle::State_HasFocus) {
            p->save();
            p->setPen(QPen(BaseStyle::focusRing(), 2));
            p->setBrush(Qt::NoBrush);
            p->drawRect(QRectF(r).adjusted(1, 1, -1, -1));
            p->restore();
        }
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QFontMetrics fm(gridFont(false));
        const QString text = ResultGridModel::prefix(index.data().toString(), measuredLength);
        return QSize(fm.horizontalAdvance(text) + 12, std::max(fm.height(), option.rect.height()));
    }

private:
    // How much of a cell's text its width is measured from: wider than any column is made.
    static constexpr qsizetype measuredLength = 1000;

    // The text as the cell shows it: one line cut at the end. Laying out a long text costs its
    // whole length, so only a prefix of one character per pixel is laid out, which fills the
    // cell unless it is mostly zero-width marks; a text longer than that ends in the ellipsis.
    static QString shownText(const QFontMetrics &fm, const QString &text, int width)
    {
        const qsizetype room = std::max(64, width);
        // Drawn on one line, a line break shows as a space; measured as one too, or the text
        // is taken for narrower than it is drawn and its end, ellipsis included, is clipped.
        QString shown = ResultGridModel::prefix(text, room);
        shown.replace(QLatin1Char('\r'), QLatin1Char(' '));
        shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return fm.elidedText(shown, Qt::ElideRight, width);
    }
};

} // namespace

ResultGridView::ResultGridView(const QueryResult &result, int columnWidth, int rowHeight, int rowNumberWidth,
                               QWidget *parent)
    : QTableView(parent), m_model(new ResultGridModel(result, this)), m_rowNumberWidth(rowNumberWidth)
{
    setModel(m_model);
    setItemDelegate(new CellDelegate(this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A stop of Tab whose arrows walk the cells (Tab itself goes on to the next control).
    setFocusPolicy(Qt::StrongFocus);
    setTabKeyNavigation(false);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFont(gridFont(false));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setMinimumSectionSize(1);
    // The column names are the header view's, so that assistive technology reads them as the
    // columns' headers; it stays at the top as the rows scroll.
    auto *header = new GridHeader(this);
    setHorizontalHeader(header);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setMinimumSectionSize(1);
    header->setDefaultSectionSize(columnWidth);
    header->setFixedHeight(rowHeight);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->resizeSection(0, rowNumberWidth);
    header->show();
    QPalette pal = palette();
    QColor behind(0, 0, 0);
    behind.setAlphaF(0.15f);
    pal.setColor(QPalette::Base, behind);
    setPalette(pal);
}

void ResultGridView::setResult(const QueryResult &result)
{
    m_model->setResult(result);
    // A reset lays the columns out anew at the default width.
    horizontalHeader()->resizeSection(0, m_rowNumberWidth);
    scrollToTop();
    horizontalScrollBar()->setValue(0);
}

QList<QAction *> ResultGridView::actionsAt(const QPoint &pos)
{
    const QModelIndex index = indexAt(pos);
    const auto tsv = index.isValid() ? m_model->rowAsTSV(index.row()) : std::nullopt;
    if (!tsv)
        return {};
    auto *copy = new QAction(QStringLiteral("Copiar fila como TSV"), this);
    connect(copy, &QAction::triggered, this, [text = *tsv] {
        QClipboard *clipboard = QApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    });
    return {copy};
}

void ResultGridView::contextMenuEvent(QContextMenuEvent *event)
{
    // From the keyboard (Menu, Shift+F10), the menu of the current cell's row.
    QPoint pos = event->pos();
    QPoint globalPos = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard && currentIndex().isValid()) {
        const QRect cell = visualRect(currentIndex());
        pos = cell.center();
        globalPos = viewport()->mapToGlobal(cell.bottomLeft());
    }
    const QList<QAction *> actions = actionsAt(pos);
    if (actions.isEmpty())
        return;
    QMenu menu(this);
    menu.addActions(actions);
    menu.exec(globalPos);
    qDeleteAll(actions);
}
