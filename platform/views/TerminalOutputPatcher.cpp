#include "platform/views/TerminalOutputPatcher.h"

#include "platform/views/TerminalCellWidths.h"

#include <QtGlobal>

#include <cstdint>
#include <cstring>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
constexpr char esc = 0x1b;
// The parameters libvterm 0.1.4 has room for in a control sequence, less one.
constexpr int maxLibvtermSeparators = 15;

// The first ESC or byte of a multi-byte character at or after `i`; `size` when there is none.
size_t nextSpecial(const char *data, size_t i, size_t size)
{
#ifdef __SSE2__
    const __m128i escapes = _mm_set1_epi8(esc);
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        // The top bit of each byte that is ESC or 0x80 and above.
        if (const int mask = _mm_movemask_epi8(_mm_or_si128(bytes, _mm_cmpeq_epi8(bytes, escapes))))
            return i + size_t(__builtin_ctz(unsigned(mask)));
    }
#endif
    while (i < size && static_cast<unsigned char>(data[i]) < 0x80 && data[i] != esc)
        ++i;
    return i;
}

// The length of the UTF-8 sequence a byte starts, 0 for a byte that starts none.
size_t utf8Length(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

bool isContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The code point of a whole sequence of `length` bytes, or -1 where it is not valid UTF-8.
int64_t decodeUtf8(const char *bytes, size_t length)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    uint32_t c = b[0] & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((b[k] & 0xC0) != 0x80)
            return -1;
        c = (c << 6) | (b[k] & 0x3F);
    }
    static constexpr uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
        return -1;
    return c;
}
} // namespace

std::string_view TerminalOutputPatcher::standInFor(const char *bytes, size_t length)
{
    const int64_t c = decodeUtf8(bytes, length);
    if (c < 0)
        return {};
    if (!m_widths)
        m_widths = &TerminalCellWidths::table();
    if (!m_widths->needsStandIn(uint32_t(c)))
        return {};
    m_standIn.clear();
    m_widths->appendStandIn(uint32_t(c), m_standIn);
    return m_standIn;
}

void TerminalOutputPatcher::startCsi()
{
    m_state = State::Csi;
    m_leader = 0;
    m_valid = true;
    m_started = false;
    m_count = 1;
    m_separators = 0;
    m_parameters.fill(-1);
    m_subParameters.fill(false);
    m_csiIntermediate = 0;
}

bool TerminalOutputPatcher::save()
{
    m_saved[m_alternate ? 1 : 0] = {m_charsets, m_faint, m_concealed, m_origin, true};
    if (!m_alternate)
        return true;
    m_after = After::SaveCursor;
    return false;
}

bool TerminalOutputPatcher::restore(std::string &extra)
{
    const Saved &saved = m_saved[m_alternate ? 1 : 0];
    const char *originMode = saved.origin ? "\x1b[?6h" : "\x1b[?6l";
    if (!saved.valid) {
        // Nothing saved since the start or a reset, which libvterm's own save outlives: as in
        // xterm, origin mode ends and the cursor goes home with a plain pen.
        extra += "\x1b[?6l\x1b[H\x1b[m";
    } else if (m_alternate) {
        // Origin mode first: setting it homes the cursor, and the position counts from it.
        if (saved.origin != m_origin)
            extra += originMode;
        if (onRestoreCursor)
            extra += saved.origin ? onRestoreCursor(m_regionTop - 1, m_regionBottom) : onRestoreCursor(0, -1);
    } else if (saved.origin != m_origin) {
        // libvterm has put the cursor back; origin mode goes back without moving it (setting the
        // mode homes the cursor): the cursor is saved again around the change.
        extra += std::string("\x1b" "7") + originMode + "\x1b" "8";
    }
    m_origin = saved.valid && saved.origin;
    const Charsets charsets = saved.valid ? saved.charsets : Charsets{};
    for (const std::string &designation : charsets.designated)
        (extra += esc) += designation;
    static constexpr const char *shifts[] = {"\x0f", "\x0e", "\x1bn", "\x1bo"};
    extra += shifts[charsets.shifted];
    m_charsets = charsets;
    applyPen(saved.faint, saved.concealed, extra);
    return !m_alternate && saved.valid;
}

void TerminalOutputPatcher::applyPen(bool faint, bool concealed, std::string &extra)
{
    m_faint = faint;
    m_concealed = concealed;
    extra += "\x1b[1" + std::to_string(fontFor(faint, concealed)) + 'm';
}

bool TerminalOutputPatcher::finishEscape(char final, std::string &extra)
{
    if (m_intermediates.empty()) {
        switch (final) {
        case '7':
            return !save();
        case '8':
            return !restore(extra);
        case 'c': // a full reset
            m_charsets = Charsets{};
            m_saved = {};
            m_alternate = false;
            m_faint = m_concealed = false;
            m_origin = false;
            m_insert = m_newline = false;
            m_regionTop = 1;
            m_regionBottom = -1;
            m_leftRightMargins = false;
            break;
        case 'n':
            m_charsets.shifted = 2;
            break;
        case 'o':
            m_charsets.shifted = 3;
            break;
        default:
            break;
        }
        return false;
    }
    // ESC ( F designates G0, ) and - G1, * and . G2, + and / G3.
    static constexpr std::string_view sets[4] = {"(", ")-", "*.", "+/"};
    for (int g = 0; g < 4; ++g) {
        if (sets[g].find(m_intermediates.front()) != std::string_view::npos)
            m_charsets.designated[size_t(g)] = m_intermediates + final;
    }
    return false;
}

bool TerminalOutputPatcher::finishCsi(char final, std::string &extra)
{
    if (final == 'b' && !m_leader && !m_csiIntermediate && !m_repeatAllowed)
        return true; // nothing printed just before: no glyph to repeat
    if (m_csiIntermediate == '!' && final == 'p' && !m_leader) { // a soft reset
        m_charsets = Charsets{};
        m_faint = m_concealed = false;
        // xterm's also leaves origin mode and resets the pen, both of which libvterm's keeps, and
        // forgets the saved cursor. Leaving origin mode homes the cursor in libvterm, a soft reset
        // leaves it where it is: it is saved around the change. On the alternate screen
        // libvterm's saved cursor is the normal screen's, so the receiver saves it there.
        if (m_origin && m_alternate) {
            m_after = After::LeaveOriginOnAlternateScreen;
        } else {
            if (m_origin)
                extra += "\x1b" "7\x1b[?6l\x1b" "8";
            extra += "\x1b[m";
        }
        m_origin = false;
        m_insert = false;
        m_saved[m_alternate ? 1 : 0] = {};
        return false;
    }
    const int count = m_started ? m_count : 0;
    if (m_csiIntermediate == '$' && final == 'p' && (m_leader == 0 || m_leader == '?') && count == 1 &&
        m_parameters[0] >= 0 && !m_subParameters[0]) {
        if (!answerModeRequest(m_leader == '?', m_parameters[0]))
            return false;
        m_after = After::Reply;
        return true;
    }
    if (!m_valid)
        return false;
    if (m_leader == 0 && count == 0 && ((final == 's' && !m_leftRightMargins) || final == 'u')) {
        // Save and restore the cursor as ESC 7 and ESC 8 do (libvterm would set margins and
        // home the cursor for CSI s); in left-right margin mode CSI s sets the margins.
        if (final == 'u') {
            std::string restored;
            if (restore(restored))
                extra += "\x1b" "8";
            extra += restored;
        } else if (save()) {
            extra += "\x1b" "7";
        }
        return true;
    }
    if (final == 'n' && (m_leader == 0 || m_leader == '?') && count == 1 && m_parameters[0] == 6 && onCursorReport) {
        m_after = m_leader ? After::PrivateCursorReport : After::CursorReport;
        return true;
    }
    if (m_leader == 0 && final == 'J' && count == 1 && m_parameters[0] == 3) {
        m_after = After::ClearScrollback;
        return false;
    }
    if (m_leader == 0 && (final == 'h' || final == 'l')) {
        for (int i = 0; i < count; ++i) {
            const int mode = m_parameters[size_t(i)];
            if (mode < 0 || m_subParameters[size_t(i)])
                continue;
            // As with DEC modes, libvterm applies only the first.
            if (i > 0)
                extra += "\x1b[" + std::to_string(mode) + final;
            if (mode == 4)
                m_insert = final == 'h';
            else if (mode == 20)
                m_newline = final == 'h';
        }
        return false;
    }
    if (m_leader == 0 && final == 'r') {
        m_regionTop = count >= 1 && m_parameters[0] > 0 ? m_parameters[0] : 1;
        m_regionBottom = count >= 2 && m_parameters[1] > 0 ? m_parameters[1] : -1;
        return false;
    }
    if (m_leader == '?' && (final == 'h' || final == 'l')) {
        bool replaced = false;
        for (int i = 0; i < count; ++i) {
            const int mode = m_parameters[size_t(i)];
            if (mode < 0 || m_subParameters[size_t(i)])
                continue;
            // The alternate screen's 1048 is done here alone: libvterm's one saved cursor stays
            // the normal screen's.
            const bool alternatesOwn = mode == 1048 && m_alternate;
            // libvterm has applied the first mode itself.
            if (i == 0)
                replaced = alternatesOwn;
            else if (!alternatesOwn)
                extra += "\x1b[?" + std::to_string(mode) + final;
            const bool set = final == 'h';
            if (set && (mode == 47 || mode == 1047 || mode == 1049) && onAlternateScreen)
                onAlternateScreen();
            if (mode == 69) {
                m_leftRightMargins = set;
            } else if (mode == 6) {
                m_origin = set;
            } else if (mode == 1049 && set != m_alternate) {
                // The normal screen's cursor is saved before the switch and restored after it.
                if (set)
                    save();
                m_alternate = set;
                if (!set)
                    restore(extra);
            } else if (mode == 47 || mode == 1047) {
                m_alternate = set;
            } else if (mode == 1048) {
                if (set)
                    save();
                else
                    restore(extra);
            }
        }
        return replaced;
    }
    if (m_leader != 0 || final != 'm')
        return false;
    // The faint and concealed attributes the pen is left with. A reset (0, or no parameter at
    // all) also resets the font in libvterm itself; colours given as 38;5;n or 38;2;r;g;b hold
    // numbers that are no attributes.
    bool faint = m_faint && count > 0, concealed = m_concealed && count > 0;
    bool reset = count == 0;
    bool font = false; // the program chose a font: libvterm keeps it where ours goes
    for (int i = 0; i < count; ++i) {
        const int value = m_parameters[size_t(i)];
        if (m_subParameters[size_t(i)])
            continue;
        switch (value) {
        case -1:
        case 0:
            faint = concealed = false;
            reset = true;
            break;
        case 2:
            faint = true;
            break;
        case 22:
            faint = false;
            break;
        case 8:
            concealed = true;
            break;
        case 28:
            concealed = false;
            break;
        case 38:
        case 48:
        case 58:
            if (i + 1 < count && m_parameters[size_t(i + 1)] == 5)
                i += 2;
            else if (i + 1 < count && m_parameters[size_t(i + 1)] == 2)
                i += 4;
            break;
        default:
            if (value >= 10 && value <= 19)
                font = true; // the program's own font: ours goes in its place
            break;
        }
    }
    if (faint != m_faint || concealed != m_concealed || font || (reset && (faint || concealed)))
        applyPen(faint, concealed, extra);
    return false;
}

bool TerminalOutputPatcher::answerModeRequest(bool decPrivate, int mode)
{
    int value = 0; // 0 not recognised, 1 set, 2 reset, 4 permanently reset
    if (decPrivate) {
        switch (mode) {
        case 47:
        case 1047:
        case 1049:
            value = m_alternate ? 1 : 2;
            break;
        case 1048:
            value = 1; // xterm's answer whether or not a cursor was saved
            break;
        default:
            return false;
        }
    } else {
        switch (mode) {
        case 4:
            value = m_insert ? 1 : 2;
            break;
        case 20:
            value = m_newline ? 1 : 2;
            break;
        case 2: // the keyboard is never locked, controls never shown
        case 3:
            value = 2;
            break;
        case 12: // no local echo
            value = 1;
            break;
        case 1:
        case 5:
        case 7:
        case 10:
        case 11:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
            value = 4;
            break;
        default:
            break;
        }
    }
    m_reply = std::string(decPrivate ? "\x1b[?" : "\x1b[") + std::to_string(mode) + ';' + std::to_string(value) + "$y";
    return true;
}

void TerminalOutputPatcher::runAfter(After after, std::string &extra)
{
    switch (after) {
    case After::None:
        break;
    case After::SaveCursor:
        if (onSaveCursor)
            onSaveCursor();
        break;
    case After::ClearScrollback:
        if (onClearScrollback)
            onClearScrollback();
        break;
    case After::Reply:
        if (onReply)
            onReply(m_reply);
        break;
    case After::LeaveOriginOnAlternateScreen:
        if (onSaveCursor && onRestoreCursor) {
            onSaveCursor();
            extra += "\x1b[?6l" + onRestoreCursor(0, -1);
        } else {
            extra += "\x1b[?6l";
        }
        extra += "\x1b[m";
        break;
    case After::PenReport:
        if (onPenReport)
            onPenReport(m_faint, m_concealed);
        break;
    case After::CursorReport:
    case After::PrivateCursorReport:
        if (m_origin)
            onCursorReport(m_regionTop - 1, m_regionBottom, after == After::PrivateCursorReport);
        else
            onCursorReport(0, -1, after == After::PrivateCursorReport);
        break;
    }
}

void TerminalOutputPatcher::feed(std::string_view bytes, const Sink &sink)
{
    const char *data = bytes.data();
    const size_t size = bytes.size();
    size_t passed = 0; // bytes handed on so far
    size_t i = 0;
    std::string extra;
    // Which set SO and SI leave shifted in is only needed where the cursor is saved; text is
    // looked through for them (the last one counts) only up to such a point.
    size_t shiftsSeen = 0;
    auto seeShifts = [&](size_t upto) {
        if (upto <= shiftsSeen)
            return;
        const auto *so = static_cast<const char *>(memrchr(data + shiftsSeen, 0x0e, upto - shiftsSeen));
        const auto *si = static_cast<const char *>(memrchr(data + shiftsSeen, 0x0f, upto - shiftsSeen));
        if (so && (!si || so > si))
            m_charsets.shifted = 1;
        else if (si)
            m_charsets.shifted = 0;
        shiftsSeen = upto;
    };
    // Text with stand-ins is gathered and handed on in one piece: a call of the sink per
    // character would cost more than the character.
    std::string &gathered = m_gathered;
    gathered.clear();
    auto handOn = [&] {
        if (!gathered.empty()) {
            gathered.append(data + passed, i - passed);
            sink(gathered);
            gathered.clear();
        } else if (i > passed) {
            sink(std::string_view(data + passed, i - passed));
        }
        passed = i;
    };
    auto handOnExtra = [&] {
        if (extra.empty())
            return;
        handOn();
        sink(extra);
        extra.clear();
    };
    // A sequence ends. When it is replaced, its final byte is held back and CAN ends it
    // unfinished; what is to be done after it is done once the bytes before it are through.
    auto finish = [&](bool replaced) {
        if (replaced) {
            --i;
            handOn();
            passed = ++i;
            extra.insert(0, 1, '\x18');
        }
        if (m_after != After::None) {
            handOn();
            const After after = m_after;
            m_after = After::None;
            runAfter(after, extra);
        }
        handOnExtra();
    };
    auto endString = [&](std::string_view terminator) {
        m_state = State::Ground;
        if (m_stringTooLong)
            return;
        if (m_stringKind == ']' && onString) {
            handOn();
            onString(m_string, terminator);
        } else if (m_stringKind == 'P' && m_string == "$qm" && onPenReport) {
            // The request for the pen: its last byte held back, CAN ends it unanswered.
            m_after = After::PenReport;
            finish(true);
        }
    };
    // Bytes before textFrom were no printed text (a sequence, or the last read).
    size_t textFrom = 0;
    bool textBefore = m_textLast;
    auto printed = [](unsigned char b) { return (b >= 0x20 && b < 0x7f) || b >= 0x80; };
    if (!m_held.empty()) {
        // A character the last read cut off: this one's first bytes complete it.
        const size_t need = utf8Length(static_cast<unsigned char>(m_held[0])) - m_held.size();
        size_t taken = 0;
        while (taken < need && taken < size && isContinuation(data[taken]))
            ++taken;
        m_held.append(data, taken);
        if (taken < need && taken == size)
            return; // still cut off
        std::string held;
        held.swap(m_held);
        const std::string_view standIn = taken == need ? standInFor(held.data(), held.size()) : std::string_view();
        gathered.append(standIn.empty() ? std::string_view(held) : standIn);
        i = passed = textFrom = taken;
        textBefore = true;
    }
    while (i < size) {
        if (m_state == State::Ground) {
            // Most output is plain text: jump to the next escape or character of several bytes.
            i = nextSpecial(data, i, size);
            if (i >= size)
                break;
            if (data[i] == esc) {
                m_repeatAllowed = i > textFrom ? printed(static_cast<unsigned char>(data[i - 1])) : textBefore;
                ++i;
                m_state = State::Escape;
                m_intermediates.clear();
                continue;
            }
            const size_t length = utf8Length(static_cast<unsigned char>(data[i]));
            if (length == 0) {
                ++i; // not a character's start: libvterm makes of it what it does
                continue;
            }
            // A start not followed by its continuation bytes is no character: the byte after it is
            // looked at on its own (an ESC there starts a sequence), wherever the read ends.
            bool whole = true;
            for (size_t k = i + 1; k < i + length && k < size; ++k)
                whole = whole && isContinuation(data[k]);
            if (!whole) {
                ++i;
                continue;
            }
            if (i + length > size) {
                // Cut off by the end of the read: held back until the rest comes.
                handOn();
                m_held.assign(data + i, size - i);
                passed = i = size;
                break;
            }
            if (const std::string_view standIn = standInFor(data + i, length); !standIn.empty()) {
                gathered.append(data + passed, i - passed);
                gathered.append(standIn);
                passed = i + length;
            }
            i += length;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(data[i++]);
        textFrom = i;
        textBefore = false;
        if (c == 0x18 || c == 0x1a) { // CAN and SUB cancel a sequence
            m_state = State::Ground;
            continue;
        }
        if (c == 0x1b) {
            m_state = m_state == State::String ? State::StringEscape : State::Escape;
            m_intermediates.clear();
            continue;
        }
        switch (m_state) {
        case State::Ground:
            break;
        case State::StringEscape:
            // ESC \ ends the string. Any other ESC ends it as well and starts an escape of its own,
            // as it does in libvterm: ESC [ there is a control sequence like any other.
            if (c == '\\') {
                endString("\x1b\\");
                break;
            }
            m_state = State::Escape;
            [[fallthrough]];
        case State::Escape:
            if (c >= 0x20 && c < 0x30) {
                // An intermediate byte: the escape sequence goes on.
                if (m_intermediates.size() < 2)
                    m_intermediates += char(c);
            } else if (m_intermediates.empty() && c == '[') {
                startCsi();
            } else if (m_intermediates.empty() && (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X')) {
                m_state = State::String;
                m_stringKind = char(c);
                m_stringTooLong = false;
                m_string.clear();
            } else if (c >= 0x30 && c < 0x7f) {
                m_state = State::Ground;
                seeShifts(i);
                finish(finishEscape(char(c), extra));
            }
            // libvterm passes over DEL and bytes from 0x80 inside an escape, which goes on.
            break;
        case State::String:
            if (c == 0x07) {
                endString("\x07");
            } else if ((m_stringKind == ']' || m_stringKind == 'P') && !m_stringTooLong) {
                if (m_string.size() < maxString)
                    m_string += char(c);
                else
                    m_stringTooLong = true;
            }
            break;
        case State::TooLong:
            if (c < 0x20 || c == 0x7f)
                break; // controls act on their own
            --i;
            handOn();
            passed = ++i;
            if (c >= 0x40 && c <= 0x7e)
                m_state = State::Ground;
            break;
        case State::Csi:
            if (c < 0x20 || c == 0x7f)
                break; // controls inside a sequence act on their own; the sequence goes on
            if ((c == ';' || c == ':') && ++m_separators > maxLibvtermSeparators) {
                // libvterm writes each further parameter past its room (and crashes): the
                // sequence is cancelled before it and the rest of it dropped.
                --i;
                handOn();
                passed = ++i;
                sink("\x18");
                m_state = State::TooLong;
                break;
            }
            if (c >= '0' && c <= '9') {
                // The digits of ':' parts are no value of their own.
                int &value = m_parameters[size_t(m_count - 1)];
                if (!m_subParameters[size_t(m_count - 1)])
                    value = value < 0 ? c - '0' : qMin(value * 10 + (c - '0'), 1 << 20);
                m_started = true;
            } else if (c == ';') {
                m_started = true;
                if (m_count < maxParameters)
                    ++m_count;
                else
                    m_valid = false;
            } else if (c == ':') {
                m_started = true;
                m_subParameters[size_t(m_count - 1)] = true;
            } else if (c >= 0x3c && c <= 0x3f) {
                if (m_started || m_leader)
                    m_valid = false;
                else
                    m_leader = char(c);
            } else if (c >= 0x20 && c < 0x30) {
                m_valid = false; // an intermediate byte: another kind of sequence
                m_csiIntermediate = char(c);
            } else if (c >= 0x40 && c <= 0x7e) {
                m_state = State::Ground;
                seeShifts(i);
                finish(finishCsi(char(c), extra));
            } else {
                m_state = State::Ground; // not a control sequence after all
            }
            break;
        }
    }
    seeShifts(size);
    i = size;
    handOn();
    if (m_held.empty())
        m_textLast = m_state == State::Ground && (size > textFrom ? printed(static_cast<unsigned char>(data[size - 1])) : textBefore);
    else
        m_textLast = false; // the cut-off character sets it once it is whole
}
