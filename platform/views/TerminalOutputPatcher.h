#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Makes up for what libvterm 0.1.4 does not do with a program's output:
// - a DEC private mode set or reset with several modes (ESC[?1006;1000h, as ncurses turns the
//   mouse on) applies only its first mode: each further mode follows as a sequence of its own;
// - faint text (SGR 2) is not kept: it is kept as alternate font 1 (SGR 11), an attribute that
//   libvterm carries with every cell and that nothing else here draws (see TerminalScreen::Cell::dim);
// - saving the cursor (ESC 7, CSI s, the alternate screen's 1048 and 1049) does not save the
//   character sets: they are followed here and designated again after the cursor is restored;
//   CSI s (outside left-right margin mode) and CSI u save and restore nothing: they are
//   replaced by ESC 7 and ESC 8;
// - OSC strings other than titles are dropped: they are handed to onString (colour queries).
// The program's bytes pass unchanged and in order; the extra sequences come right after the
// sequence they complete. A sequence may arrive split over several reads.
class TerminalOutputPatcher {
public:
    using Sink = std::function<void(std::string_view)>;
    // The font number that stands for faint text.
    static constexpr int faintFont = 1;

    void feed(std::string_view bytes, const Sink &sink);

    // An OSC string ended, with what stood between "ESC ]" and its terminator (BEL or ESC \),
    // called once the bytes before it are through the sink. Long strings (a clipboard, say) are
    // not handed over.
    std::function<void(std::string_view content, std::string_view terminator)> onString;

private:
    enum class State { Ground, Escape, Csi, String, StringEscape };
    static constexpr int maxParameters = 16;
    static constexpr std::size_t maxString = 512;

    // The character sets designated G0 to G3 (the bytes after ESC that designated them) and the
    // one shifted into GL.
    struct Charsets {
        std::array<std::string, 4> designated{"(B", ")B", "*B", "+B"};
        int shifted = 0;
    };

    void startCsi();
    // True when the sequence is to be replaced by `extra` rather than followed by it.
    bool finishCsi(char final, std::string &extra);
    void finishEscape(char final, std::string &extra);
    void save();
    void restore(std::string &extra);

    State m_state = State::Ground;
    std::string m_intermediates; // of an escape sequence
    bool m_osc = false;          // the string being read is an OSC
    bool m_stringTooLong = false;
    std::string m_string;
    Charsets m_charsets;
    Charsets m_saved;
    bool m_hasSaved = false;
    bool m_leftRightMargins = false; // DECLRMM: CSI s sets margins then
    char m_leader = 0;
    bool m_valid = true;        // no intermediate bytes, no leader after the first byte
    bool m_started = false;     // a byte of the parameters has been seen
    int m_count = 0;            // parameters so far (the one being read included)
    std::array<int, maxParameters> m_parameters{}; // -1: missing
    std::array<bool, maxParameters> m_subParameters{}; // the parameter has ':' parts
    char m_csiIntermediate = 0;
};
