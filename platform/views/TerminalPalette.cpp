/*
 * Maps xterm palette indexes to colours and builds replies to OSC colour queries. The reply reads
 * its numbers from the query string and formats each colour as 16-bit hex components.
 */
#include "platform/views/TerminalPalette.h"

#include <QList>

namespace TerminalPalette {

QColor xtermColor(int index)
{
    static constexpr QRgb named[16] = {
        qRgb(0, 0, 0),       qRgb(205, 0, 0),   qRgb(0, 205, 0),   qRgb(205, 205, 0),
        qRgb(0, 0, 238),     qRgb(205, 0, 205), qRgb(0, 205, 205), qRgb(229, 229, 229),
        qRgb(127, 127, 127), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(92, 92, 255),   qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
    };
    // Out-of-range indexes clamp, so -5 reads as 0 and 300 as 255.
    index = qBound(0, index, 255);
    if (index < 16)
        return QColor(named[index]);
    if (index < 232) {
        auto level = [](int step) { return step == 0 ? 0 : 55 + 40 * step; };
        const int cube = index - 16;
        // Index 196 gives cube 180, with steps 5, 0 and 0, so the colour is (255, 0, 0).
        return QColor(level(cube / 36), level(cube / 6 % 6), level(cube % 6));
    }
    // Index 232 is grey 8 and index 255 is grey 238.
    const int grey = 8 + 10 * (index - 232);
    return QColor(grey, grey, grey);
}

QByteArray answer(std::string_view content, std::string_view terminator, const QColor &foreground,
                  const QColor &background, bool reverseScreen)
{
    QList<QByteArray> items = QByteArray(content.data(), qsizetype(content.size())).split(';');
    bool ok = false;
    const int code = items.isEmpty() ? -1 : items.takeFirst().toInt(&ok);
    // A missing or non-numeric code gives an empty answer.
    if (!ok)
        return {};
    auto rgb = [](const QColor &c) {
        QByteArray out("rgb:");
        for (const int part : {c.red(), c.green(), c.blue()})
            out += QByteArray::number(part * 257, 16).rightJustified(4, '0') + '/';
        out.chop(1);
        return out;
    };
    const QByteArray end(terminator.data(), qsizetype(terminator.size()));
    QByteArray reply;
    if (code == 4) {
        // Fields come in index and "?" pairs; a pair with a bad index or anything other than "?"
        // is skipped.
        for (qsizetype i = 0; i + 1 < items.size(); i += 2) {
            const int index = items.at(i).toInt(&ok);
            if (ok && index >= 0 && index < 256 && items.at(i + 1) == "?")
                reply += "\x1b]4;" + QByteArray::number(index) + ';' + rgb(xtermColor(index)) + end;
        }
    } else if (code >= 10 && code < 20) {
        for (qsizetype i = 0; i < items.size(); ++i) {
            // The i-th field after the code asks for colour code + i, so "10;?;?" queries 10 and
            // 11.
            const int which = code + int(i);
            if (items.at(i) != "?" || (which != 10 && which != 11))
                continue;
            // A reverse screen draws each default colour in the other's place.
            const QColor &color = (which == 10) != reverseScreen ? foreground : background;
            reply += "\x1b]" + QByteArray::number(which) + ';' + rgb(color) + end;
        }
    }
    return reply;
}

} // namespace TerminalPalette
