#pragma once

#include <QByteArray>
#include <QColor>

#include <string_view>

// xterm's colours: its 256-colour palette, and its answers to a program's colour queries.
namespace TerminalPalette {

// xterm's default colour for an index of its 256-colour palette: the 16 named colours, the
// 6×6×6 cube with levels 0, 95, 135, 175, 215 and 255, then 24 greys from 8 in steps of 10.
QColor xtermColor(int index);

// The answer to the OSC string `content` (what stood between "ESC ]" and `terminator`), empty
// when it asks nothing: OSC 10 and 11 (with further "?"s for the colours after them) give the
// default foreground and background as drawn (swapped on a reverse screen), OSC 4 the palette
// entries asked for, each in a reply of its own that ends as the query did.
QByteArray answer(std::string_view content, std::string_view terminator, const QColor &foreground,
                  const QColor &background, bool reverseScreen);

} // namespace TerminalPalette
