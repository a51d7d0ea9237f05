#include "platform/views/TerminalScreen.h"

#include "platform/views/TerminalCellWidths.h"
#include "platform/views/TerminalPalette.h"
#include "platform/views/TerminalHistory.h"
#include "platform/views/TerminalOutputPatcher.h"
#include "platform/views/TerminalPen.h"
#include "platform/views/TerminalRawRows.h"

#include <vterm.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
extern const VTermScreenCallbacks screenCallbacks;
extern const VTermScreenCallbacks pushingCallbacks;
} // namespace

struct TerminalScreen::Impl {
    TerminalScreen *owner = nullptr;
    VTerm *vt = nullptr;
    VTermState *state = nullptr;
    VTermScreen *screen = nullptr;
    int rows = 24;
    int columns = 80;
    TerminalHistory history;
    qint64 dropped = 0;
    bool altScreen = false;
    bool cursorVisible = true;
    bool reverseScreen = false;
    int mouseMode = 0;
    TerminalOutputPatcher patcher;
    bool dirty = false;
    VTermPos cursor{0, 0};
    QColor foreground{235, 235, 235};
    QColor background{26, 26, 31};

    explicit Impl(int limit) : history(limit) {}

    // libvterm 0.1.4 does not say which rows wrapped. We learn it from its state layer: a glyph
    // that lands at the start of a row right after one that filled the row above, with no
    // cursor movement of the program's own in between, is a wrap. Our table sits in front of
    // the screen's own state callbacks and hands every call on to them.
    const VTermStateCallbacks *inner = nullptr;
    void *innerData = nullptr;
    std::vector<uint8_t> wraps[2]; // per row of the primary and the alternate screen
    struct {
        bool valid = false;
        int row = 0;
        int end = 0; // one past the last column the glyph covered
    } pending;
    int pushIndex = 0;            // rows pushed into the history during one scroll or resize
    std::vector<uint8_t> popped;  // wrap flags of lines taken back from the history, newest first

    std::vector<uint8_t> &flags() { return wraps[altScreen ? 1 : 0]; }

    void markDirty() { dirty = true; }
    void flushChanged()
    {
        if (!dirty)
            return;
        dirty = false;
        if (owner->onChanged)
            owner->onChanged();
    }

    // Screen callbacks.
    static int damage(VTermRect, void *user)
    {
        static_cast<Impl *>(user)->markDirty();
        return 1;
    }
    static int moveCursor(VTermPos pos, VTermPos, int visible, void *user)
    {
        auto *d = static_cast<Impl *>(user);
        d->cursor = pos;
        d->cursorVisible = visible;
        d->markDirty();
        return 1;
    }
    static int setTermProp(VTermProp prop, VTermValue *value, void *user)
    {
        auto *d = static_cast<Impl *>(user);
        switch (prop) {
        case VTERM_PROP_ALTSCREEN:
            d->altScreen = value->boolean;
            d->pending.valid = false;
            if (d->altScreen)
                std::fill(d->wraps[1].begin(), d->wraps[1].end(), 0);
            break;
        case VTERM_PROP_CURSORVISIBLE:
            d->cursorVisible = value->boolean;
            break;
        case VTERM_PROP_REVERSE:
            d->reverseScreen = value->boolean;
            break;
        case VTERM_PROP_MOUSE:
            d->mouseMode = value->number;
            break;
        case VTERM_PROP_TITLE:
            if (d->owner->onTitle && value->string)
                d->owner->onTitle(QString::fromUtf8(value->string));
            break;
        default:
            break;
        }
        d->markDirty();
        return 1;
    }
    static int bell(void *user)
    {
        auto *d = static_cast<Impl *>(user);
        if (d->owner->onBell)
            d->owner->onBell();
        return 1;
    }
    // Takes a row of the screen into the history, before libvterm scrolls it away.
    void pushRow(int row)
    {
        const std::vector<uint8_t> &primary = wraps[0];
        const bool wrapsToNext = row < int(primary.size()) && primary[size_t(row)];
        bool droppedOne;
        if (const int used = TerminalRawRows::plainRow(screen, rows, columns, row, reverseScreen, scratchText); used >= 0) {
            droppedOne = history.pushPlain(scratchText, used, wrapsToNext);
        } else {
            scratchCells.resize(size_t(columns));
            for (int column = 0; column < columns; ++column)
                screenCell(row, column, scratchCells[size_t(column)]);
            droppedOne = history.push(columns, scratchCells.data(), wrapsToNext);
        }
        if (droppedOne)
            ++dropped;
    }

    std::string scratchText;
    std::vector<VTermScreenCell> scratchCells;

    static int pushLine(int cols, const VTermScreenCell *cells, void *user)
    {
        auto *d = static_cast<Impl *>(user);
        const std::vector<uint8_t> &primary = d->wraps[0];
        const int row = d->pushIndex++;
        const bool wraps = row < int(primary.size()) && primary[size_t(row)];
        if (d->reverseScreen) {
            // libvterm hands the cells over as it shows them, turned round on a reverse screen;
            // the history keeps their own look (see screenCell).
            d->scratchCells.assign(cells, cells + cols);
            for (VTermScreenCell &cell : d->scratchCells)
                cell.attrs.reverse = !cell.attrs.reverse;
            cells = d->scratchCells.data();
        }
        if (d->history.push(cols, cells, wraps))
            ++d->dropped;
        return 1;
    }
    static int popLine(int cols, VTermScreenCell *cells, void *user)
    {
        auto *d = static_cast<Impl *>(user);
        bool wraps = false;
        if (!d->history.popNewest(cols, cells, d->blankCell(), &wraps))
            return 0;
        d->popped.push_back(wraps);
        return 1;
    }

    // State callbacks in front of the screen's.
    static int sPutGlyph(VTermGlyphInfo *info, VTermPos pos, void *user)
    {
        auto *d = static_cast<Impl *>(user);
        std::vector<uint8_t> &f = d->flags();
        // A wide character that does not fit in the last cell also wraps, leaving that cell empty.
        if (d->pending.valid && pos.col == 0 && pos.row == d->pending.row + 1 &&
            (d->pending.end >= d->columns || info->width == 2)) {
            if (d->pending.row >= 0 && d->pending.row < int(f.size()))
                f[size_t(d->pending.row)] = 1;
            else if (d->pending.row == -1 && !d->altScreen) // the wrapped row has just gone into history
                d->history.setNewestWrapsToNext(true);
        }
        d->pending.valid = false;
        if (pos.col + info->width >= d->columns - 1 && pos.row < int(f.size())) {
            f[size_t(pos.row)] = 0;
            d->pending = {true, pos.row, pos.col + info->width};
        }
        return d->inner->putglyph ? d->inner->putglyph(info, pos, d->innerData) : 0;
    }
    static int sMoveCursor(VTermPos pos, VTermPos oldpos, int visible, void *user)
    {
        auto *d = static_cast<Impl *>(user);
        // Only the position a filled row leaves the cursor at keeps a wrap possible.
        if (d->pending.valid && (pos.row != d->pending.row || pos.col != d->columns - 1))
            d->pending.valid = false;
        return d->inner->movecursor ? d->inner->movecursor(pos, oldpos, visible, d->innerData) : 0;
    }
    static int sScrollRect(VTermRect rect, int downward, int rightward, void *user)
    {
        auto *d = static_cast<Impl *>(user);
        d->pushIndex = 0;
        // The rows libvterm would hand to its scroll-back: a scroll of the whole width from the
        // top row of the primary screen that keeps some rows (a larger one only erases).
        if (!d->altScreen && rect.start_row == 0 && rect.start_col == 0 && rect.end_col == d->columns &&
            rightward == 0 && downward > 0 && downward < rect.end_row - rect.start_row) {
            for (int row = 0; row < downward; ++row)
                d->pushRow(row);
        }
        const int result = d->inner->scrollrect ? d->inner->scrollrect(rect, downward, rightward, d->innerData) : 0;
        std::vector<uint8_t> &f = d->flags();
        if (rect.start_col == 0 && rect.end_col == d->columns && rightward == 0 && downward != 0 &&
            rect.end_row <= int(f.size())) {
            const int top = rect.start_row, bottom = rect.end_row;
            // Runs once per line of output that scrolls: moved as a block.
            uint8_t *flags = f.data();
            const int moved = qMax(0, bottom - top - qAbs(downward));
            if (downward > 0) {
                std::memmove(flags + top, flags + top + downward, size_t(moved));
                std::memset(flags + top + moved, 0, size_t(bottom - top - moved));
            } else {
                std::memmove(flags + top - downward, flags + top, size_t(moved));
                std::memset(flags + top, 0, size_t(bottom - top - moved));
            }
            if (d->pending.valid && d->pending.row >= top && d->pending.row < bottom) {
                d->pending.row -= downward;
                const bool intoHistory = top == 0 && d->pending.row == -1 && !d->altScreen;
                if (d->pending.row >= bottom || (d->pending.row < top && !intoHistory))
                    d->pending.valid = false;
            }
        }
        return result;
    }
    static int sMoveRect(VTermRect dest, VTermRect src, void *user)
    {
        auto *d = static_cast<Impl *>(user);
        std::vector<uint8_t> &f = d->flags();
        if (src.start_col == 0 && src.end_col == d->columns && src.end_row <= int(f.size()) &&
            dest.start_row + (src.end_row - src.start_row) <= int(f.size())) {
            const std::vector<uint8_t> moved(f.begin() + src.start_row, f.begin() + src.end_row);
            std::copy(moved.begin(), moved.end(), f.begin() + dest.start_row);
        }
        return d->inner->moverect ? d->inner->moverect(dest, src, d->innerData) : 0;
    }
    static int sErase(VTermRect rect, int selective, void *user)
    {
        auto *d = static_cast<Impl *>(user);
        std::vector<uint8_t> &f = d->flags();
        if (rect.end_col >= d->columns) {
            for (int row = qMax(0, rect.start_row); row < rect.end_row && row < int(f.size()); ++row)
                f[size_t(row)] = 0;
            if (d->pending.row >= rect.start_row && d->pending.row < rect.end_row)
                d->pending.valid = false;
        }
        return d->inner->erase ? d->inner->erase(rect, selective, d->innerData) : 0;
    }
    static int sInitPen(void *user)
    {
        auto *d = static_cast<Impl *>(user);
        return d->inner->initpen ? d->inner->initpen(d->innerData) : 0;
    }
    static int sSetPenAttr(VTermAttr attr, VTermValue *value, void *user)
    {
        auto *d = static_cast<Impl *>(user);
        return d->inner->setpenattr ? d->inner->setpenattr(attr, value, d->innerData) : 0;
    }
    static int sSetTermProp(VTermProp prop, VTermValue *value, void *user)
    {
        auto *d = static_cast<Impl *>(user);
        return d->inner->settermprop ? d->inner->settermprop(prop, value, d->innerData) : 0;
    }
    static int sBell(void *user)
    {
        auto *d = static_cast<Impl *>(user);
        return d->inner->bell ? d->inner->bell(d->innerData) : 0;
    }
    static int sResize(int rows, int cols, VTermPos *delta, void *user)
    {
        auto *d = static_cast<Impl *>(user);
        d->pushIndex = 0;
        d->popped.clear();
        vterm_screen_set_callbacks(d->screen, &pushingCallbacks, d);
        const int result = d->inner->resize ? d->inner->resize(rows, cols, delta, d->innerData) : 0;
        vterm_screen_set_callbacks(d->screen, &screenCallbacks, d);
        const bool sameWidth = cols == d->columns;
        const int shift = delta ? delta->row : 0;
        for (int buffer = 0; buffer < 2; ++buffer) {
            std::vector<uint8_t> resized(size_t(rows), 0);
            // Rows cut or padded to a new width no longer end where the text wrapped.
            if (sameWidth && buffer == (d->altScreen ? 1 : 0)) {
                const std::vector<uint8_t> &old = d->wraps[buffer];
                for (int row = 0; row < int(old.size()); ++row) {
                    if (row + shift >= 0 && row + shift < rows)
                        resized[size_t(row + shift)] = old[size_t(row)];
                }
                for (int i = 0; i < int(d->popped.size()); ++i) {
                    if (shift - 1 - i >= 0 && shift - 1 - i < rows)
                        resized[size_t(shift - 1 - i)] = d->popped[size_t(i)];
                }
            }
            d->wraps[buffer] = std::move(resized);
        }
        d->pending.valid = false;
        return result;
    }
    static int sSetLineInfo(int row, const VTermLineInfo *newInfo, const VTermLineInfo *oldInfo, void *user)
    {
        auto *d = static_cast<Impl *>(user);
        return d->inner->setlineinfo ? d->inner->setlineinfo(row, newInfo, oldInfo, d->innerData) : 0;
    }

    void answerString(std::string_view content, std::string_view terminator) const
    {
        const QByteArray answer = TerminalPalette::answer(content, terminator, foreground, background, reverseScreen);
        if (!answer.isEmpty() && owner->onOutput)
            owner->onOutput(answer);
    }

    // The lines of the history go, as if they had been dropped: positions in the lines that
    // remain keep their meaning.
    void clearScrollback()
    {
        dropped += history.size();
        history.clear();
        markDirty();
    }

    // The alternate screen's saved cursor: its position and pen (libvterm keeps one saved cursor
    // for both screens, which stays the normal screen's).
    struct {
        VTermPos pos{0, 0};
        std::string pen = "0";
    } alternateSaved;

    void saveAlternateCursor()
    {
        vterm_state_get_cursorpos(state, &alternateSaved.pos);
        alternateSaved.pen = TerminalPen::restoring(state);
    }

    // The pen as xterm reports it, faint and concealed text as the program set them.
    void reportPen(bool faint, bool concealed) const
    {
        reply("\x1bP1$r" + TerminalPen::report(state, faint, concealed) + "m\x1b\\");
    }

    void reply(std::string_view bytes) const
    {
        if (owner->onOutput)
            owner->onOutput(QByteArray(bytes.data(), qsizetype(bytes.size())));
    }

    // In origin mode, the row cursor positions count from: the scroll region's top as libvterm
    // takes it from what the program set (`top` from 0, `bottom` from 1, -1 for none).
    int originRow(int top, int bottom) const
    {
        if (bottom < 0 || bottom > rows)
            bottom = rows;
        top = qBound(0, top, rows);
        return bottom <= top ? 0 : top;
    }

    std::string restoreAlternateCursor(int top, int bottom) const
    {
        const int row = qMax(0, alternateSaved.pos.row - originRow(top, bottom));
        return "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(alternateSaved.pos.col + 1) + "H\x1b[" +
               alternateSaved.pen + 'm';
    }

    // The cursor report as xterm gives it: in origin mode the row counts from the scroll region's top.
    void reportCursor(int top, int bottom, bool decPrivate) const
    {
        top = originRow(top, bottom);
        VTermPos pos;
        vterm_state_get_cursorpos(state, &pos);
        reply(std::string(decPrivate ? "\x1b[?" : "\x1b[") + std::to_string(pos.row - top + 1) + ';' +
              std::to_string(pos.col + 1) + (decPrivate ? ";1R" : "R"));
    }

    static void output(const char *bytes, size_t len, void *user)
    {
        auto *d = static_cast<Impl *>(user);
        if (d->owner->onOutput)
            d->owner->onOutput(QByteArray(bytes, qsizetype(len)));
    }

    void installWrapTracking()
    {
        // The state keeps its VTerm, then its callback table, then that table's data. The
        // layout is checked against what the public calls report before it is relied on;
        // without it nothing is known about wraps and every row ends its line.
        struct Head {
            VTerm *vt;
            const VTermStateCallbacks *callbacks;
            void *data;
        } head;
        std::memcpy(&head, state, sizeof head);
        if (head.vt != vt || !head.callbacks || head.data != vterm_state_get_cbdata(state))
            return;
        inner = head.callbacks;
        innerData = head.data;
        static const VTermStateCallbacks table = {
            &sPutGlyph, &sMoveCursor, &sScrollRect,  &sMoveRect, &sErase,       &sInitPen,
            &sSetPenAttr, &sSetTermProp, &sBell, &sResize,  &sSetLineInfo,
        };
        vterm_state_set_callbacks(state, &table, this);
    }

    // libvterm's own palette is not xterm's beyond the first 16 colours (and cannot be set
    // there), so indexed colours are looked up here.
    QColor toColor(VTermColor color, bool bold = false) const
    {
        if (VTERM_COLOR_IS_INDEXED(&color))
            return xtermColor(bold && color.indexed.idx < 8 ? color.indexed.idx + 8 : color.indexed.idx);
        vterm_screen_convert_color_to_rgb(screen, &color);
        return QColor(color.rgb.red, color.rgb.green, color.rgb.blue);
    }

    void applyDefaultColors()
    {
        VTermColor fg, bg;
        vterm_color_rgb(&fg, uint8_t(foreground.red()), uint8_t(foreground.green()), uint8_t(foreground.blue()));
        vterm_color_rgb(&bg, uint8_t(background.red()), uint8_t(background.green()), uint8_t(background.blue()));
        vterm_state_set_default_colors(state, &fg, &bg);
    }

    VTermScreenCell blankCell() const
    {
        VTermScreenCell blank{};
        blank.width = 1;
        vterm_state_get_default_colors(state, &blank.fg, &blank.bg);
        return blank;
    }

    // A cell of the screen as the program wrote it. libvterm turns every cell's reverse attribute
    // round on a reverse screen; here the screen's default colours are swapped instead (see
    // toCell), as xterm does, so that coloured text keeps its colours and the history keeps
    // the cells' own attributes.
    bool screenCell(int row, int column, VTermScreenCell &cell) const
    {
        if (!vterm_screen_get_cell(screen, VTermPos{row, column}, &cell))
            return false;
        if (reverseScreen)
            cell.attrs.reverse = !cell.attrs.reverse;
        return true;
    }

    // The raw cells of a line of history or screen, `columns` of them.
    void rawLine(int line, std::vector<VTermScreenCell> &cells) const
    {
        cells.resize(size_t(columns));
        const VTermScreenCell blank = blankCell();
        const int history = this->history.size();
        if (line < 0 || line >= history + rows) {
            std::fill(cells.begin(), cells.end(), blank);
        } else if (line < history) {
            this->history.read(line, columns, cells.data(), blank);
        } else {
            for (int column = 0; column < columns; ++column) {
                if (!screenCell(line - history, column, cells[size_t(column)]))
                    cells[size_t(column)] = blank;
            }
        }
    }

    // The characters of a cell as the program wrote them (stand-ins for libvterm's widths
    // turned back), with their count.
    static int programsCharacters(const VTermScreenCell &raw, uint32_t *out)
    {
        int n = 0;
        bool standIn = false;
        while (n < VTERM_MAX_CHARS_PER_CELL && raw.chars[n]) {
            standIn = standIn || raw.chars[n] >= TerminalCellWidths::firstStandIn;
            out[n] = raw.chars[n];
            ++n;
        }
        return standIn ? TerminalCellWidths::table().restore(raw.chars, n, out) : n;
    }

    Cell toCell(const VTermScreenCell &raw) const
    {
        Cell out;
        out.foreground = reverseScreen ? background : foreground;
        if (reverseScreen)
            out.background = foreground;
        if (raw.chars[0] != 0 && raw.chars[0] != uint32_t(-1)) {
            uint32_t chars[VTERM_MAX_CHARS_PER_CELL];
            const int n = programsCharacters(raw, chars);
            out.text = QString::fromUcs4(reinterpret_cast<const char32_t *>(chars), n);
        }
        out.width = raw.width;
        out.bold = raw.attrs.bold;
        out.italic = raw.attrs.italic;
        out.underline = raw.attrs.underline != 0;
        out.reverse = raw.attrs.reverse;
        out.strike = raw.attrs.strike;
        out.dim = raw.attrs.font & TerminalOutputPatcher::faintFont;
        out.concealed = raw.attrs.font & TerminalOutputPatcher::concealedFont;
        out.doubleWidth = raw.attrs.dwl;
        out.doubleHeight = int(raw.attrs.dhl);
        if (!VTERM_COLOR_IS_DEFAULT_FG(&raw.fg))
            out.foreground = toColor(raw.fg, raw.attrs.bold);
        if (!VTERM_COLOR_IS_DEFAULT_BG(&raw.bg))
            out.background = toColor(raw.bg);
        return out;
    }
};

namespace {
// Rows scrolled off by the program's output are taken into the history by sScrollRect; libvterm
// itself hands rows over only while the screen is resized (or when our state callbacks could not
// be put in front of its own).
const VTermScreenCallbacks screenCallbacks = {
    &TerminalScreen::Impl::damage, nullptr, &TerminalScreen::Impl::moveCursor, &TerminalScreen::Impl::setTermProp,
    &TerminalScreen::Impl::bell,   nullptr, nullptr,                           &TerminalScreen::Impl::popLine,
};
const VTermScreenCallbacks pushingCallbacks = {
    &TerminalScreen::Impl::damage, nullptr, &TerminalScreen::Impl::moveCursor, &TerminalScreen::Impl::setTermProp,
    &TerminalScreen::Impl::bell,   nullptr, &TerminalScreen::Impl::pushLine,   &TerminalScreen::Impl::popLine,
};

void appendUcs4(QString &out, uint32_t c)
{
    if (c < 0x10000) {
        out += QChar(char16_t(c));
    } else if (c <= 0x10FFFF) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(QChar::ReplacementCharacter);
    }
}

VTermModifier modifiers(int mods)
{
    return static_cast<VTermModifier>(mods & VTERM_ALL_MODS_MASK);
}
} // namespace

TerminalScreen::TerminalScreen(int rows, int columns, int scrollbackLimit)
    : d(std::make_unique<Impl>(scrollbackLimit))
{
    d->owner = this;
    TerminalCellWidths::prepare();
    d->rows = qMax(1, rows);
    d->columns = qMax(1, columns);
    d->wraps[0].assign(size_t(d->rows), 0);
    d->wraps[1].assign(size_t(d->rows), 0);
    d->patcher.onString = [impl = d.get()](std::string_view content, std::string_view terminator) {
        impl->answerString(content, terminator);
    };
    d->patcher.onClearScrollback = [impl = d.get()] { impl->clearScrollback(); };
    d->patcher.onSaveCursor = [impl = d.get()] { impl->saveAlternateCursor(); };
    d->patcher.onRestoreCursor = [impl = d.get()](int top, int bottom) { return impl->restoreAlternateCursor(top, bottom); };
    d->patcher.onCursorReport = [impl = d.get()](int top, int bottom, bool decPrivate) {
        impl->reportCursor(top, bottom, decPrivate);
    };
    d->patcher.onPenReport = [impl = d.get()](bool faint, bool concealed) { impl->reportPen(faint, concealed); };
    d->patcher.onReply = [impl = d.get()](std::string_view bytes) { impl->reply(bytes); };
    d->vt = vterm_new(d->rows, d->columns);
    vterm_set_utf8(d->vt, 1);
    vterm_output_set_callback(d->vt, &Impl::output, d.get());
    d->state = vterm_obtain_state(d->vt);
    d->screen = vterm_obtain_screen(d->vt);
    vterm_screen_set_callbacks(d->screen, &screenCallbacks, d.get());
    vterm_screen_set_damage_merge(d->screen, VTERM_DAMAGE_SCROLL);
    // The alternate screen (a screenful of cells) is made when a program first asks for it.
    d->patcher.onAlternateScreen = [impl = d.get()] { vterm_screen_enable_altscreen(impl->screen, 1); };
    d->installWrapTracking();
    if (!d->inner)
        vterm_screen_set_callbacks(d->screen, &pushingCallbacks, d.get());
    vterm_screen_reset(d->screen, 1);
    d->applyDefaultColors();
}

TerminalScreen::~TerminalScreen()
{
    vterm_free(d->vt);
}

int TerminalScreen::rows() const { return d->rows; }
int TerminalScreen::columns() const { return d->columns; }
int TerminalScreen::scrollbackLines() const { return d->history.size(); }
qint64 TerminalScreen::droppedLines() const { return d->dropped; }
bool TerminalScreen::altScreen() const { return d->altScreen; }
bool TerminalScreen::cursorVisible() const { return d->cursorVisible; }
bool TerminalScreen::reverseScreen() const { return d->reverseScreen; }
int TerminalScreen::mouseMode() const { return d->mouseMode; }
int TerminalScreen::cursorRow() const { return d->cursor.row; }
int TerminalScreen::cursorColumn() const { return d->cursor.col; }
std::size_t TerminalScreen::historyBytes() const { return d->history.reservedBytes(); }

void TerminalScreen::write(const QByteArray &bytes)
{
    d->patcher.feed(std::string_view(bytes.constData(), size_t(bytes.size())),
                    [this](std::string_view part) { vterm_input_write(d->vt, part.data(), part.size()); });
    vterm_screen_flush_damage(d->screen);
    // One notice per chunk of output, however many cells and cursor moves it made.
    d->flushChanged();
}

void TerminalScreen::resize(int rows, int columns)
{
    rows = qMax(1, rows);
    columns = qMax(1, columns);
    if (rows == d->rows && columns == d->columns)
        return;
    d->rows = rows;
    // The wrap tracking compares the new width with the old one while libvterm resizes.
    vterm_set_size(d->vt, rows, columns);
    d->columns = columns;
    vterm_screen_flush_damage(d->screen);
    d->markDirty();
    d->flushChanged();
}

void TerminalScreen::setDefaultColors(const QColor &foreground, const QColor &background)
{
    d->foreground = foreground;
    d->background = background;
    d->applyDefaultColors();
    d->markDirty();
    d->flushChanged();
}

QList<TerminalScreen::Cell> TerminalScreen::lineCells(int line) const
{
    thread_local std::vector<VTermScreenCell> raw;
    d->rawLine(line, raw);
    QList<Cell> cells;
    cells.reserve(d->columns);
    for (const VTermScreenCell &cell : raw)
        cells.append(d->toCell(cell));
    return cells;
}

TerminalScreen::Cell TerminalScreen::cell(int line, int column) const
{
    if (column < 0 || column >= d->columns) {
        Cell out;
        out.foreground = d->foreground;
        return out;
    }
    return lineCells(line).at(column);
}

bool TerminalScreen::wrapsToNext(int line) const
{
    const int history = d->history.size();
    if (line < 0)
        return false;
    if (line < history)
        return d->history.wrapsToNext(line);
    const std::vector<uint8_t> &f = d->wraps[d->altScreen ? 1 : 0];
    const int row = line - history;
    return row < d->rows - 1 && row < int(f.size()) && f[size_t(row)];
}

QString TerminalScreen::lineText(int line) const
{
    QString text = this->text(line, 0, line, d->columns);
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

QString TerminalScreen::text(int fromLine, int fromColumn, int toLine, int toColumn) const
{
    thread_local std::vector<VTermScreenCell> raw;
    QString out;
    for (int line = fromLine; line <= toLine; ++line) {
        d->rawLine(line, raw);
        const int first = qMax(0, line == fromLine ? fromColumn : 0);
        const int last = line == toLine ? qMin(toColumn, d->columns) : d->columns;
        const bool runsOn = line < toLine && wrapsToNext(line);
        qsizetype kept = out.size(); // end of the text before its trailing blanks
        for (int column = first; column < last; ++column) {
            const VTermScreenCell &cell = raw[size_t(column)];
            if (cell.chars[0] == uint32_t(-1))
                continue; // a wide character's right half
            if (cell.chars[0] == 0) {
                // Cells nothing was written to read as spaces between text; the empty cell a
                // wide character left when it wrapped is nothing at all.
                if (!(runsOn && column == d->columns - 1))
                    out += QLatin1Char(' ');
                continue;
            }
            uint32_t chars[VTERM_MAX_CHARS_PER_CELL];
            const int n = Impl::programsCharacters(cell, chars);
            for (int i = 0; i < n; ++i)
                appendUcs4(out, chars[i]);
            if (cell.chars[0] != ' ' || cell.chars[1] != 0)
                kept = out.size();
        }
        // Spaces the program wrote where the row wrapped are part of the text.
        if (runsOn)
            continue;
        out.truncate(kept);
        if (line < toLine)
            out += QLatin1Char('\n');
    }
    return out;
}

void TerminalScreen::keyboardKey(int vtermKey, int vtermModifiers)
{
    vterm_keyboard_key(d->vt, static_cast<VTermKey>(vtermKey), modifiers(vtermModifiers));
}

void TerminalScreen::keyboardChar(uint ucs4, int vtermModifiers)
{
    vterm_keyboard_unichar(d->vt, ucs4, modifiers(vtermModifiers));
}

namespace {
// What the emulation sends for a key, taken instead of sent. libvterm keeps the keypad and
// cursor key modes to itself; its own encoding of a key tells them.
QByteArray encodedKey(VTerm *vt, VTermKey key, VTermModifier mods, void (*restore)(const char *, size_t, void *),
                      void *restoreData)
{
    QByteArray bytes;
    vterm_output_set_callback(
        vt, [](const char *s, size_t len, void *user) { static_cast<QByteArray *>(user)->append(s, qsizetype(len)); },
        &bytes);
    vterm_keyboard_key(vt, key, mods);
    vterm_output_set_callback(vt, restore, restoreData);
    return bytes;
}
} // namespace

void TerminalScreen::keypadKey(char applicationFinal, const QString &numeric, int vtermModifiers)
{
    const VTermModifier mods = modifiers(vtermModifiers);
    if (applicationFinal == 'E') {
        // "Begin" is sent as Home is, with its own final byte: CSI or SS3 by the cursor key mode.
        QByteArray bytes = encodedKey(d->vt, VTERM_KEY_HOME, mods, &Impl::output, d.get());
        if (bytes.endsWith('H'))
            bytes.back() = 'E';
        keyboardBytes(bytes);
        return;
    }
    if (encodedKey(d->vt, VTERM_KEY_KP_PLUS, VTERM_MOD_NONE, &Impl::output, d.get()) == "\x1bOk") {
        // The application keypad, modifiers as xterm gives them: SS3, 1 + the modifier bits, the final.
        QByteArray bytes("\x1bO");
        if (mods != VTERM_MOD_NONE)
            bytes += char('1' + mods);
        keyboardBytes(bytes + applicationFinal);
        return;
    }
    // The numeric keypad: Enter is Return (CR also with Shift or Ctrl), the others their character.
    if (numeric == QStringLiteral("\r"))
        keyboardKey(VTERM_KEY_ENTER, mods & VTERM_MOD_ALT);
    else
        for (const char32_t c : numeric.toUcs4())
            keyboardChar(uint(c), mods & VTERM_MOD_ALT);
}

void TerminalScreen::keyboardBytes(const QByteArray &bytes)
{
    if (onOutput)
        onOutput(bytes);
}

void TerminalScreen::mouseMove(int row, int column, int vtermModifiers)
{
    vterm_mouse_move(d->vt, row, column, modifiers(vtermModifiers));
}

void TerminalScreen::mouseButton(int button, bool pressed, int vtermModifiers)
{
    vterm_mouse_button(d->vt, button, pressed, modifiers(vtermModifiers));
}

void TerminalScreen::paste(const QByteArray &utf8)
{
    // Bytes of UTF-8 below 0x80 are always whole characters, so the bytes can be sifted as they
    // are. Controls go before line ends are joined, so that "\r<NUL>\n" is one Return.
    QByteArray kept;
    kept.reserve(utf8.size());
    for (const char c : utf8) {
        const uchar b = uchar(c);
        if (b >= 0x20 ? b != 0x7f : (b == '\t' || b == '\r' || b == '\n'))
            kept += c;
    }
    kept.replace("\r\n", "\r");
    kept.replace('\n', '\r');
    vterm_keyboard_start_paste(d->vt);
    if (d->owner->onOutput)
        d->owner->onOutput(kept);
    vterm_keyboard_end_paste(d->vt);
}
