#include "platform/views/TerminalRawRows.h"

#include "platform/views/TerminalHistory.h"

#include <vterm.h>

#include <cstring>

namespace TerminalRawRows {

namespace {
// Lines leave the screen at the rate the program prints them, so taking each one into the
// history has to cost little next to libvterm's own work. Asking libvterm for every cell of the
// line costs a call and a full cell copy per column; instead the cells are read where libvterm
// keeps them. That layout is private to libvterm, so it is checked once against what the public
// calls report (on a small terminal of our own) and per terminal against its size and buffers
// before it is relied on; where it does not match, lines are taken cell by cell through the
// public call.
struct RawCell {
    uint32_t chars[VTERM_MAX_CHARS_PER_CELL];
    uint32_t pen[3]; // colours and attributes, compared as a whole
};
static_assert(sizeof(RawCell) == 36);

struct RawScreen {
    VTerm *vt;
    VTermState *state;
    const VTermScreenCallbacks *callbacks;
    void *callbackData;
    int damageMerge;
    VTermRect damaged;
    VTermRect pendingScroll;
    int pendingDownward;
    int pendingRightward;
    int rows;
    int columns;
    unsigned globalReverse;
    RawCell *buffers[2];
    RawCell *buffer;
};

RawScreen rawHead(const VTermScreen *screen)
{
    RawScreen head;
    std::memcpy(&head, static_cast<const void *>(screen), sizeof head);
    return head;
}

bool samePen(const RawCell &a, const RawCell &b)
{
    return a.pen[0] == b.pen[0] && a.pen[1] == b.pen[1] && a.pen[2] == b.pen[2];
}

// Whether the cells of the primary screen's rows can be read directly.
bool rawCellsReadable()
{
    static const bool readable = [] {
        constexpr int rows = 3, columns = 12;
        VTerm *vt = vterm_new(rows, columns);
        vterm_set_utf8(vt, 1);
        VTermScreen *screen = vterm_obtain_screen(vt);
        int marker = 0;
        static const VTermScreenCallbacks none = {};
        vterm_screen_set_callbacks(screen, &none, &marker);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        const char text[] = "abcdefghijkl\x1b[1mmno\x1b[0mpqrs\xc3\xa9\xe6\x97\xa5z\r\nABC";
        vterm_input_write(vt, text, sizeof text - 1);
        const RawScreen head = rawHead(screen);
        bool ok = head.vt == vt && head.state == vterm_obtain_state(vt) && head.callbacks == &none &&
                  head.callbackData == &marker && head.rows == rows && head.columns == columns &&
                  head.buffers[0] && head.buffers[1] && head.buffer == head.buffers[0];
        for (int row = 0; ok && row < rows; ++row) {
            for (int column = 0; ok && column < columns; ++column) {
                VTermScreenCell cell;
                vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
                ok = cell.chars[0] == head.buffer[row * columns + column].chars[0];
            }
        }
        // Cells written with one pen share their pen's bytes, a bold one differs.
        ok = ok && samePen(head.buffer[0], head.buffer[11]) && samePen(head.buffer[0], head.buffer[16]) &&
             !samePen(head.buffer[0], head.buffer[12]);
        vterm_free(vt);
        return ok;
    }();
    return readable;
}
} // namespace

int plainRow(VTermScreen *screen, int rows, int columns, int row, bool reverseScreen, std::string &text)
{
    if (!rawCellsReadable())
        return -1;
    const RawScreen head = rawHead(screen);
    if (head.rows != rows || head.columns != columns || head.buffer != head.buffers[0] || row < 0 || row >= rows)
        return -1;
    VTermScreenCell first;
    vterm_screen_get_cell(screen, VTermPos{row, 0}, &first);
    const VTermScreenCellAttrs &a = first.attrs;
    // On a reverse screen libvterm reports reverse turned round: a cell of its own in reverse
    // video then reads as not reversed.
    if (!VTERM_COLOR_IS_DEFAULT_FG(&first.fg) || !VTERM_COLOR_IS_DEFAULT_BG(&first.bg) || a.bold || a.underline ||
        a.italic || a.blink || bool(a.reverse) != reverseScreen || a.strike || a.font || a.dwl || a.dhl)
        return -1;
    const RawCell *cells = head.buffer + std::size_t(row) * std::size_t(columns);
    const RawCell &look = cells[0];
    int used = columns;
    while (used > 0 && cells[used - 1].chars[0] == 0) {
        if (!samePen(cells[used - 1], look))
            return -1;
        --used;
    }
    // ASCII is written straight into room made for it; anything else goes through the encoder.
    text.resize(size_t(used));
    char *out = text.data();
    int column = 0;
    for (; column < used; ++column) {
        const RawCell &cell = cells[column];
        const uint32_t c = cell.chars[0];
        if (c == 0 || c >= 0x80 || cell.chars[1] != 0 || !samePen(cell, look))
            break;
        out[column] = char(c);
    }
    if (column == used)
        return used;
    text.resize(size_t(column));
    for (; column < used; ++column) {
        const RawCell &cell = cells[column];
        const uint32_t c = cell.chars[0];
        if (c == 0 || c == uint32_t(-1) || cell.chars[1] != 0 || !samePen(cell, look))
            return -1;
        TerminalHistory::appendUtf8(text, c);
    }
    return used;
}

} // namespace TerminalRawRows
