/*
 * Paints one change row from model roles as a coloured status letter, then the file name, then its
 * folder in smaller secondary text. All rows share one height derived from the three fonts. The
 * layout constants are pixel offsets from the row's left and right edges.
 */
#include "git/views/ChangeRowDelegate.h"

#include "git/views/ChangeListModel.h"
#include "git/views/RepoRowModel.h"
#include "ui/ViewStyle.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLeft = 44;
constexpr int kRight = 12;
constexpr int kLetterWidth = 16;
constexpr int kSpacing = 6;

QFont letterFont() { return ViewStyle::font(11, QFont::DemiBold); }
QFont nameFont() { return ViewStyle::font(12); }
QFont folderFont() { return ViewStyle::font(10); }

int advance(const QFont &font, const QString &text)
{
    // Rounded up, so a text that measures 40.2 px takes 41, and the fit check and the layout use
    // the same whole-pixel widths.
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// elidedText measures in fractions and may cut a text that the rounded width says fits.
QString fitted(const QFont &font, const QString &text, Qt::TextElideMode mode, int width)
{
    // A zero or negative width leaves nothing to draw.
    if (width <= 0)
        return QString();
    if (advance(font, text) <= width)
        return text;
    return QFontMetrics(font).elidedText(text, mode, width);
}

} // namespace

int ChangeRowDelegate::rowHeight()
{
    const int line = std::max({QFontMetrics(nameFont()).height(), QFontMetrics(letterFont()).height(),
                               QFontMetrics(folderFont()).height()});
    // The tallest of the three fonts, plus 1 px above, 1 px below and a 1 px gap, matching paint's
    // adjusted(0, 1, 0, -2). A tallest line of 16 px gives 19.
    return line + 2 + 1;
}

QSize ChangeRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Width comes from the view's option, so each row spans the whole viewport.
    return QSize(option.rect.width(), rowHeight());
}

void ChangeRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The line sits between 1 px above and 1 px below it; the last pixel is the gap.
    const QRect line = option.rect.adjusted(0, 1, 0, -2);
    const QString status = index.data(ChangeListModel::StatusRole).toString();
    const QString name = index.data(ChangeListModel::NameRole).toString();
    const QString folder = index.data(ChangeListModel::FolderRole).toString();
    p->save();

    int x = option.rect.left() + kLeft;
    // rect.right() is the last pixel inside the rect, so adding 1 gives the exclusive right edge.
    const int right = option.rect.right() + 1 - kRight;
    const QColor letterColor = RepoRowModel::statusLetterColor(status);
    p->setFont(letterFont());
    // Letters with no assigned colour return an invalid QColor and fall back to the secondary
    // colour.
    p->setPen(letterColor.isValid() ? letterColor : ViewStyle::secondary());
    p->drawText(QRect(x, line.top(), kLetterWidth, line.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                fitted(letterFont(), status, Qt::ElideRight, kLetterWidth));
    x += kLetterWidth + kSpacing;

    // The name keeps its whole width while the folder can give way, and gives way itself only
    // when the folder would be left with less than half the room.
    const int room = std::max(0, right - x);
    const int nameWidth = advance(nameFont(), name);
    const int folderWidth = folder.isEmpty() ? 0 : advance(folderFont(), folder);
    int nameRoom = nameWidth;
    if (nameWidth + (folder.isEmpty() ? 0 : kSpacing + folderWidth) > room)
        nameRoom = folder.isEmpty() ? room : std::min(nameWidth, std::max(room / 2, room - kSpacing - folderWidth));
    p->setFont(nameFont());
    p->setPen(ViewStyle::primary());
    p->drawText(QRect(x, line.top(), nameRoom, line.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                fitted(nameFont(), name, Qt::ElideRight, nameRoom));
    x += nameRoom + kSpacing;

    // When the name has taken all the room up to the right edge, the folder is not drawn at all.
    if (!folder.isEmpty() && x < right) {
        p->setFont(folderFont());
        p->setPen(ViewStyle::secondary());
        p->drawText(QRect(x, line.top(), right - x, line.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    fitted(folderFont(), folder, Qt::ElideMiddle, right - x));
    }
    p->restore();
}
