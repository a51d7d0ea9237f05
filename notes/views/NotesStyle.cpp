/*
 * Builds labels shown as plain text, in a given font and colour.
 */
#include "notes/views/NotesStyle.h"

#include <QLabel>

namespace NotesStyle {

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

} // namespace NotesStyle
