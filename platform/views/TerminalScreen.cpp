#include "platform/views/TerminalScreen.h"

#include <vterm.h>

#include <deque>
#include <vector>

struct TerminalScreen::Impl {
    TerminalScreen *owner = nullptr;
    VTerm *vt = nullptr;
    VTermScreen *screen = nullptr;
    int rows = 24;
    int columns = 80;
    int limit = 10000;
    qint64 dropped = 0;
    bool altScreen = false;
    bool cursorVisible = true;
    int mouseMode = 0;
    VTermPos cursor{0, 0};
    std::deque<std::vector<VTermScreenCell>> scrollback;
    QColor foreground{235, 235, 235};
    QColor background{26, 26, 31};

    static int damage(VTermRect, void *user)
    {
        static_cast<Impl *>(user)->owner->changed();
        return 1;
    }
    static int moveCursor(VTermPos pos, VTermPos, int visible, void *user)
    {
        auto *d = static_cast<Impl *>(user);
        d->cursor = pos;
        d->cursorVisible = visible;
        d->owner->changed();
        return 1;
    }
    static int setTermProp(VTermProp prop, VTermValue *value, void *user)
    {
        auto *d = static_cast<Impl *>(user);
        switch (prop) {
        case VTERM_PROP_ALTSCREEN:
            d->altScreen = value->boolean;
            break;
        case VTERM_PROP_CURSORVISIBLE:
            d->cursorVisible = value->boolean;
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
        d->owner->changed();
        return 1;
    }
    static int bell(void *user)
    {
        auto *d = static_cast<Impl *>(user);
        if (d->owner->onBell)
            d->owner->onBell();
        return 1;
    }
    static int pushLine(int cols, const VTermScreenCell *cells, void *user)
    {
        auto *d = static_cast<Impl *>(user);
        if (d->limit <= 0)
            return 1;
        // Trailing blanks take no room in the history.
        int used = cols;
        while (used > 0 && cells[used - 1].chars[0] == 0 && VTERM_COLOR_IS_DEFAULT_BG(&cells[used - 1].bg))
            --used;
        d->scrollback.emplace_back(cells, cells + used);
        if (int(d->scrollback.size()) > d->limit) {
            d->scrollback.pop_front();
            ++d->dropped;
        }
        return 1;
    }
    static int popLine(int cols, VTermScreenCell *cells, void *user)
    {
        auto *d = static_cast<Impl *>(user);
        if (d->scrollback.empty())
            return 0;
        const std::vector<VTermScreenCell> &line = d->scrollback.back();
        VTermScreenCell blank{};
        blank.width = 1;
        vterm_state_get_default_colors(vterm_obtain_state(d->vt), &blank.fg, &blank.bg);
        for (int c = 0; c < cols; ++c)
            cells[c] = c < int(line.size()) ? line[size_t(c)] : blank;
        d->scrollback.pop_back();
        return 1;
    }

    static void output(const char *bytes, size_t len, void *user)
    {
        auto *d = static_cast<Impl *>(user);
        if (d->owner->onOutput)
            d->owner->onOutput(QByteArray(bytes, qsizetype(len)));
    }

    QColor toColor(VTermColor color) const
    {
        vterm_screen_convert_color_to_rgb(screen, &color);
        return QColor(color.rgb.red, color.rgb.green, color.rgb.blue);
    }

    void applyDefaultColors()
    {
        VTermColor fg, bg;
        vterm_color_rgb(&fg, uint8_t(foreground.red()), uint8_t(foreground.green()), uint8_t(foreground.blue()));
        vterm_color_rgb(&bg, uint8_t(background.red()), uint8_t(background.green()), uint8_t(background.blue()));
        vterm_state_set_default_colors(vterm_obtain_state(vt), &fg, &bg);
    }
};

namespace {
const VTermScreenCallbacks screenCallbacks = {
    &TerminalScreen::Impl::damage,    nullptr, &TerminalScreen::Impl::moveCursor, &TerminalScreen::Impl::setTermProp,
    &TerminalScreen::Impl::bell,      nullptr, &TerminalScreen::Impl::pushLine,   &TerminalScreen::Impl::popLine,
};

VTermModifier modifiers(int mods)
{
    return static_cast<VTermModifier>(mods & VTERM_ALL_MODS_MASK);
}
} // namespace

TerminalScreen::TerminalScreen(int rows, int columns, int scrollbackLimit) : d(std::make_unique<Impl>())
{
    d->owner = this;
    d->rows = qMax(1, rows);
    d->columns = qMax(1, columns);
    d->limit = scrollbackLimit;
    d->vt = vterm_new(d->rows, d->columns);
    vterm_set_utf8(d->vt, 1);
    vterm_output_set_callback(d->vt, &Impl::output, d.get());
    d->screen = vterm_obtain_screen(d->vt);
    vterm_screen_set_callbacks(d->screen, &screenCallbacks, d.get());
    vterm_screen_set_damage_merge(d->screen, VTERM_DAMAGE_SCROLL);
    vterm_screen_enable_altscreen(d->screen, 1);
    vterm_screen_reset(d->screen, 1);
    d->applyDefaultColors();
}

TerminalScreen::~TerminalScreen()
{
    vterm_free(d->vt);
}

int TerminalScreen::rows() const { return d->rows; }
int TerminalScreen::columns() const { return d->columns; }
int TerminalScreen::scrollbackLines() const { return int(d->scrollback.size()); }
qint64 TerminalScreen::droppedLines() const { return d->dropped; }
bool TerminalScreen::altScreen() const { return d->altScreen; }
bool TerminalScreen::cursorVisible() const { return d->cursorVisible; }
int TerminalScreen::mouseMode() const { return d->mouseMode; }
int TerminalScreen::cursorRow() const { return d->cursor.row; }
int TerminalScreen::cursorColumn() const { return d->cursor.col; }

void TerminalScreen::changed()
{
    if (onChanged)
        onChanged();
}

void TerminalScreen::write(const QByteArray &bytes)
{
    vterm_input_write(d->vt, bytes.constData(), size_t(bytes.size()));
    vterm_screen_flush_damage(d->screen);
}

void TerminalScreen::resize(int rows, int columns)
{
    rows = qMax(1, rows);
    columns = qMax(1, columns);
    if (rows == d->rows && columns == d->columns)
        return;
    d->rows = rows;
    d->columns = columns;
    vterm_set_size(d->vt, rows, columns);
    vterm_screen_flush_damage(d->screen);
    changed();
}

void TerminalScreen::setDefaultColors(const QColor &foreground, const QColor &background)
{
    d->foreground = foreground;
    d->background = background;
    d->applyDefaultColors();
    changed();
}

TerminalScreen::Cell TerminalScreen::cell(int line, int column) const
{
    Cell out;
    out.foreground = d->foreground;
    if (line < 0 || column < 0 || column >= d->columns || line >= totalLines())
        return out;
    VTermScreenCell raw{};
    if (line < scrollbackLines()) {
        const auto &stored = d->scrollback[size_t(line)];
        if (column >= int(stored.size()))
            return out;
        raw = stored[size_t(column)];
    } else if (!vterm_screen_get_cell(d->screen, VTermPos{line - scrollbackLines(), column}, &raw)) {
        return out;
    }
    if (raw.chars[0] != 0 && raw.chars[0] != uint32_t(-1)) {
        int n = 0;
        while (n < VTERM_MAX_CHARS_PER_CELL && raw.chars[n])
            ++n;
        out.text = QString::fromUcs4(reinterpret_cast<const char32_t *>(raw.chars), n);
    }
    out.width = raw.width;
    out.bold = raw.attrs.bold;
    out.italic = raw.attrs.italic;
    out.underline = raw.attrs.underline != 0;
    out.reverse = raw.attrs.reverse;
    out.strike = raw.attrs.strike;
    if (!VTERM_COLOR_IS_DEFAULT_FG(&raw.fg))
        out.foreground = d->toColor(raw.fg);
    if (!VTERM_COLOR_IS_DEFAULT_BG(&raw.bg))
        out.background = d->toColor(raw.bg);
    return out;
}

QString TerminalScreen::lineText(int line) const
{
    return text(line, 0, line, d->columns);
}

QString TerminalScreen::text(int fromLine, int fromColumn, int toLine, int toColumn) const
{
    QStringList lines;
    for (int line = fromLine; line <= toLine; ++line) {
        const int first = line == fromLine ? fromColumn : 0;
        const int last = line == toLine ? qMin(toColumn, d->columns) : d->columns;
        QString text;
        for (int column = qMax(0, first); column < last; ++column) {
            const Cell c = cell(line, column);
            if (c.text.isEmpty()) {
                // A wide character's right half adds nothing; a blank is a space.
                if (column > 0 && cell(line, column - 1).width == 2)
                    continue;
                text += QLatin1Char(' ');
            } else {
                text += c.text;
            }
        }
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        lines << text;
    }
    return lines.join(QLatin1Char('\n'));
}

void TerminalScreen::keyboardKey(int vtermKey, int vtermModifiers)
{
    vterm_keyboard_key(d->vt, static_cast<VTermKey>(vtermKey), modifiers(vtermModifiers));
}

void TerminalScreen::keyboardChar(uint ucs4, int vtermModifiers)
{
    vterm_keyboard_unichar(d->vt, ucs4, modifiers(vtermModifiers));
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
    vterm_keyboard_start_paste(d->vt);
    if (onOutput)
        onOutput(utf8);
    vterm_keyboard_end_paste(d->vt);
}
