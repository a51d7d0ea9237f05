/*
 * Reads the current pen from libvterm's state and writes it as SGR parameters. report follows
 * xterm's reply order, with colon sub-parameters and faint and concealed taken from the caller.
 * restoring emits semicolon forms that a later SGR can replay. Both use helpers where a failed
 * query counts as off, zero or absent.
 */
#include "platform/views/TerminalPen.h"

#include <vterm.h>

namespace TerminalPen {

namespace {
bool on(VTermState *state, VTermAttr attr)
{
    VTermValue value;
    // A failed query reads as off.
    return vterm_state_get_penattr(state, attr, &value) && value.boolean;
}

int underline(VTermState *state)
{
    VTermValue value;
    return vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &value) ? value.number : 0;
}

// The colour, unless it is the default one.
bool color(VTermState *state, bool foreground, VTermColor &out)
{
    VTermValue value;
    if (!vterm_state_get_penattr(state, foreground ? VTERM_ATTR_FOREGROUND : VTERM_ATTR_BACKGROUND, &value))
        return false;
    out = value.color;
    // A default colour returns false, so no colour parameter is emitted for it.
    return foreground ? !VTERM_COLOR_IS_DEFAULT_FG(&out) : !VTERM_COLOR_IS_DEFAULT_BG(&out);
}

std::string rgb(const VTermColor &c, char separator)
{
    return std::to_string(c.rgb.red) + separator + std::to_string(c.rgb.green) + separator +
           std::to_string(c.rgb.blue);
}
} // namespace

std::string report(VTermState *state, bool faint, bool concealed)
{
    std::string pen = "0";
    const int lines = underline(state);
    auto add = [&](bool set, const char *code) {
        if (set)
            (pen += ';') += code;
    };
    add(on(state, VTERM_ATTR_BOLD), "1");
    // Curly underline is reported as plain 4, since the report has no separate code for it.
    add(lines == VTERM_UNDERLINE_SINGLE || lines == VTERM_UNDERLINE_CURLY, "4");
    add(on(state, VTERM_ATTR_BLINK), "5");
    add(on(state, VTERM_ATTR_REVERSE), "7");
    add(concealed, "8");
    add(faint, "2");
    add(on(state, VTERM_ATTR_ITALIC), "3");
    add(on(state, VTERM_ATTR_STRIKE), "9");
    add(lines == VTERM_UNDERLINE_DOUBLE, "21");
    for (const bool foreground : {true, false}) {
        VTermColor c;
        if (!color(state, foreground, c))
            continue;
        if (VTERM_COLOR_IS_INDEXED(&c)) {
            const int index = c.indexed.idx;
            if (index < 8)
                pen += ';' + std::to_string((foreground ? 30 : 40) + index);
            else if (index < 16)
                pen += ';' + std::to_string((foreground ? 90 : 100) + index - 8);
            else
                pen += (foreground ? ";38:5:" : ";48:5:") + std::to_string(index);
        } else {
            // The empty field between 2 and the components is the colour-space slot, so red reads
            // ";38:2::255:0:0".
            pen += (foreground ? ";38:2::" : ";48:2::") + rgb(c, ':');
        }
    }
    return pen;
}

std::string restoring(VTermState *state)
{
    std::string pen = "0";
    auto add = [&](bool set, const char *code) {
        if (set)
            (pen += ';') += code;
    };
    add(on(state, VTERM_ATTR_BOLD), "1");
    add(on(state, VTERM_ATTR_ITALIC), "3");
    add(on(state, VTERM_ATTR_BLINK), "5");
    add(on(state, VTERM_ATTR_REVERSE), "7");
    add(on(state, VTERM_ATTR_STRIKE), "9");
    if (const int lines = underline(state); lines > 0)
        pen += lines == VTERM_UNDERLINE_SINGLE ? ";4" : lines == VTERM_UNDERLINE_DOUBLE ? ";21" : ";4:3";
    for (const bool foreground : {true, false}) {
        VTermColor c;
        if (!color(state, foreground, c))
            continue;
        if (VTERM_COLOR_IS_INDEXED(&c))
            pen += (foreground ? ";38;5;" : ";48;5;") + std::to_string(c.indexed.idx);
        else
            pen += (foreground ? ";38;2;" : ";48;2;") + rgb(c, ';');
    }
    return pen;
}

} // namespace TerminalPen
