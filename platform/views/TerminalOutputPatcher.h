#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

// Makes up for two things libvterm 0.1.4 does not do with a program's output:
// - a DEC private mode set or reset with several modes (ESC[?1006;1000h, as ncurses turns the
//   mouse on) applies only its first mode: each further mode follows as a sequence of its own;
// - faint text (SGR 2) is not kept: it is kept as alternate font 1 (SGR 11), an attribute that
//   libvterm carries with every cell and that nothing else here draws (see TerminalScreen::Cell::dim).
// The program's bytes pass unchanged and in order; the extra sequences come right after the
// sequence they complete. A sequence may arrive split over several reads.
class TerminalOutputPatcher {
public:
    using Sink = std::function<void(std::string_view)>;
    // The font number that stands for faint text.
    static constexpr int faintFont = 1;

    void feed(std::string_view bytes, const Sink &sink);

private:
    enum class State { Ground, Escape, Csi, String, StringEscape };
    static constexpr int maxParameters = 16;

    void startCsi();
    void finishCsi(char final, std::string &extra) const;

    State m_state = State::Ground;
    char m_leader = 0;
    bool m_valid = true;        // no intermediate bytes, no leader after the first byte
    bool m_started = false;     // a byte of the parameters has been seen
    int m_count = 0;            // parameters so far (the one being read included)
    std::array<int, maxParameters> m_parameters{}; // -1: missing
    std::array<bool, maxParameters> m_subParameters{}; // the parameter has ':' parts
};
