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
}

void TerminalOutputPatcher::finishCsi(char final, std::string &extra) const
{
    if (!m_valid)
        return;
    const int count = m_started ? m_count : 0;
    if (m_leader == '?' && (final == 'h' || final == 'l')) {
        // libvterm has applied the first mode itself.
        for (int i = 1; i < count; ++i) {
            if (m_parameters[size_t(i)] >= 0 && !m_subParameters[size_t(i)])
                extra += "\x1b[?" + std::to_string(m_parameters[size_t(i)]) + final;
        }
        return;
    }
    if (m_leader != 0 || final != 'm')
        return;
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
}

void TerminalOutputPatcher::feed(std::string_view bytes, const Sink &sink)
{
    const char *data = bytes.data();
    const size_t size = bytes.size();
    size_t passed = 0; // bytes handed on so far
    size_t i = 0;
    std::string extra;
    while (i < size) {
        if (m_state == State::Ground) {
            // Most output is text: jump to the next escape.
            const void *next = std::memchr(data + i, esc, size - i);
            if (!next)
                break;
            i = size_t(static_cast<const char *>(next) - data) + 1;
            m_state = State::Escape;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(data[i++]);
        if (c == 0x18 || c == 0x1a) { // CAN and SUB cancel a sequence
            m_state = State::Ground;
            continue;
        }
        if (c == 0x1b) {
            m_state = m_state == State::String ? State::StringEscape : State::Escape;
            continue;
        }
        switch (m_state) {
        case State::Ground:
            break;
        case State::StringEscape:
            // ESC \ ends the string. Any other ESC ends it as well and starts an escape of its own,
            // as it does in libvterm: ESC [ there is a control sequence like any other.
            if (c == '\\') {
                m_state = State::Ground;
                break;
            }
            m_state = State::Escape;
            [[fallthrough]];
        case State::Escape:
            if (c == '[')
                startCsi();
            else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X')
                m_state = State::String;
            else if (c >= 0x20 && c < 0x30)
                ; // an intermediate byte: the escape sequence goes on
            else if (c >= 0x30 && c < 0x7f)
                m_state = State::Ground;
            // libvterm passes over DEL and bytes from 0x80 inside an escape, which goes on.
            break;
        case State::String:
            if (c == 0x07)
                m_state = State::Ground;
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
            } else if (c >= 0x40 && c <= 0x7e) {
                m_state = State::Ground;
                finishCsi(char(c), extra);
                if (!extra.empty()) {
                    sink(std::string_view(data + passed, i - passed));
                    passed = i;
                    sink(extra);
                    extra.clear();
                }
            } else {
                m_state = State::Ground; // not a control sequence after all
            }
            break;
        }
    }
    if (passed < size)
        sink(std::string_view(data + passed, size - passed));
}
