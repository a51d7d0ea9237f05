#include "platform/views/TerminalOutputPatcher.h"

#include <QtGlobal>

#include <cstring>
#include <string>

namespace {
constexpr char esc = 0x1b;
} // namespace

void TerminalOutputPatcher::startCsi()
{
    m_state = State::Csi;
    m_leader = 0;
    m_valid = true;
    m_started = false;
    m_count = 1;
    m_parameters.fill(-1);
    m_subParameters.fill(false);
    m_csiIntermediate = 0;
}

void TerminalOutputPatcher::save()
{
    m_saved = m_charsets;
    m_hasSaved = true;
}

void TerminalOutputPatcher::restore(std::string &extra)
{
    if (!m_hasSaved)
        return;
    for (const std::string &designation : m_saved.designated)
        (extra += esc) += designation;
    static constexpr const char *shifts[] = {"\x0f", "\x0e", "\x1bn", "\x1bo"};
    extra += shifts[m_saved.shifted];
    m_charsets = m_saved;
}

void TerminalOutputPatcher::finishEscape(char final, std::string &extra)
{
    if (m_intermediates.empty()) {
        switch (final) {
        case '7':
            save();
            break;
        case '8':
            restore(extra);
            break;
        case 'c': // a full reset
            m_charsets = Charsets{};
            m_hasSaved = false;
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
        return;
    }
    // ESC ( F designates G0, ) and - G1, * and . G2, + and / G3.
    static constexpr std::string_view sets[4] = {"(", ")-", "*.", "+/"};
    for (int g = 0; g < 4; ++g) {
        if (sets[g].find(m_intermediates.front()) != std::string_view::npos)
            m_charsets.designated[size_t(g)] = m_intermediates + final;
    }
}

bool TerminalOutputPatcher::finishCsi(char final, std::string &extra)
{
    if (m_csiIntermediate == '!' && final == 'p' && !m_leader) { // a soft reset
        m_charsets = Charsets{};
        return false;
    }
    if (!m_valid)
        return false;
    const int count = m_started ? m_count : 0;
    if (m_leader == 0 && count == 0 && ((final == 's' && !m_leftRightMargins) || final == 'u')) {
        // Save and restore the cursor as ESC 7 and ESC 8 do (libvterm would set margins and
        // home the cursor for CSI s); in left-right margin mode CSI s sets the margins.
        if (final == 'u') {
            extra += "\x1b" "8";
            restore(extra);
        } else {
            save();
            extra += "\x1b" "7";
        }
        return true;
    }
    if (m_leader == '?' && (final == 'h' || final == 'l')) {
        for (int i = 0; i < count; ++i) {
            const int mode = m_parameters[size_t(i)];
            if (mode < 0 || m_subParameters[size_t(i)])
                continue;
            // libvterm has applied the first mode itself.
            if (i > 0)
                extra += "\x1b[?" + std::to_string(mode) + final;
            if (mode == 69)
                m_leftRightMargins = final == 'h';
            else if ((mode == 1048 || mode == 1049) && final == 'h')
                save();
            else if (mode == 1048 || mode == 1049)
                restore(extra);
        }
        return false;
    }
    if (m_leader != 0 || final != 'm')
        return false;
    // Which intensity the pen is left with. A reset (0, or no parameter at all) also resets the
    // font in libvterm itself; colours given as 38;5;n or 38;2;r;g;b hold numbers that are no
    // attributes.
    enum { Unchanged, Faint, Normal } intensity = Unchanged;
    for (int i = 0; i < count; ++i) {
        const int value = m_parameters[size_t(i)];
        if (m_subParameters[size_t(i)])
            continue;
        switch (value) {
        case -1:
        case 0:
            intensity = Unchanged;
            break;
        case 2:
            intensity = Faint;
            break;
        case 22:
            intensity = Normal;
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
            break;
        }
    }
    if (intensity == Faint)
        extra += "\x1b[1" + std::to_string(faintFont) + 'm';
    else if (intensity == Normal)
        extra += "\x1b[10m";
    return false;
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
    auto handOn = [&] {
        sink(std::string_view(data + passed, i - passed));
        passed = i;
    };
    auto handOnExtra = [&] {
        if (extra.empty())
            return;
        handOn();
        sink(extra);
        extra.clear();
    };
    auto endString = [&](std::string_view terminator) {
        m_state = State::Ground;
        if (!m_osc || m_stringTooLong || !onString)
            return;
        handOn();
        onString(m_string, terminator);
    };
    while (i < size) {
        if (m_state == State::Ground) {
            // Most output is text: jump to the next escape.
            const void *next = std::memchr(data + i, esc, size - i);
            if (!next)
                break;
            i = size_t(static_cast<const char *>(next) - data) + 1;
            m_state = State::Escape;
            m_intermediates.clear();
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(data[i++]);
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
                m_osc = c == ']';
                m_stringTooLong = false;
                m_string.clear();
            } else if (c >= 0x30 && c < 0x7f) {
                m_state = State::Ground;
                seeShifts(i);
                finishEscape(char(c), extra);
                handOnExtra();
            }
            // libvterm passes over DEL and bytes from 0x80 inside an escape, which goes on.
            break;
        case State::String:
            if (c == 0x07) {
                endString("\x07");
            } else if (m_osc && !m_stringTooLong) {
                if (m_string.size() < maxString)
                    m_string += char(c);
                else
                    m_stringTooLong = true;
            }
            break;
        case State::Csi:
            if (c < 0x20 || c == 0x7f)
                break; // controls inside a sequence act on their own; the sequence goes on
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
                if (finishCsi(char(c), extra)) {
                    // The sequence is replaced: its final byte is held back and CAN ends it unfinished.
                    --i;
                    handOn();
                    passed = ++i;
                    extra.insert(0, 1, '\x18');
                }
                handOnExtra();
            } else {
                m_state = State::Ground; // not a control sequence after all
            }
            break;
        }
    }
    seeShifts(size);
    if (passed < size)
        sink(std::string_view(data + passed, size - passed));
}
