#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Makes up for what libvterm 0.1.4 does not do with a program's output:
// - a mode set or reset with several modes (ESC[?1006;1000h, as ncurses turns the mouse on, or
//   ESC[4;20h) applies only its first mode: each further mode follows as a sequence of its own;
// - faint (SGR 2) and concealed (SGR 8) text are not kept: they are kept as an alternate font
//   (SGR 11 to 13, see fontFor), an attribute that libvterm carries with every cell and that
//   nothing else here draws (see TerminalScreen::Cell::dim and ::concealed);
// - saving the cursor (ESC 7, CSI s, the alternate screen's 1048 and 1049) does not save the
//   character sets: they are followed here and designated again after the cursor is restored;
//   CSI s (outside left-right margin mode) and CSI u save and restore nothing: they are
//   replaced by ESC 7 and ESC 8;
// - both screens share one saved cursor, which a full reset does not forget: the alternate
//   screen's own is kept by the receiver (onSaveCursor and onRestoreCursor), libvterm's stays the
//   normal screen's, and a restore with nothing saved is done here;
// - the saved cursor does not keep origin mode, and a soft reset (DECSTR) does not reset it;
// - CSI 3 J does not clear the scroll-back: onClearScrollback does;
// - the cursor report (CSI 6 n) counts from the screen's top in origin mode, and CSI ? 6 n
//   gives no page: both are answered by onCursorReport, with the scroll region in origin mode;
// - OSC strings other than titles are dropped: they are handed to onString (colour queries);
// - its report of the pen (DECRQSS for SGR) holds the fonts that stand for faint and concealed
//   text: the request is cancelled and left to onPenReport;
// - mode reports (DECRQM) are missing for the ANSI modes and wrong for the alternate screen's
//   modes (47, 1047, 1048, 1049): they are answered here through onReply;
// - its cell widths are not the system's: characters it counts otherwise go as stand-ins
//   (TerminalCellWidths), a character cut off by the end of a read is held until it is whole.
// The program's bytes pass in order, unchanged but for those stand-ins; the extra sequences come
// right after the sequence they complete. A sequence may arrive split over several reads.
class TerminalCellWidths;

class TerminalOutputPatcher {
public:
    using Sink = std::function<void(std::string_view)>;
    // The font numbers that stand for faint and concealed text (and both).
    static constexpr int faintFont = 1;
    static constexpr int concealedFont = 2;
    static constexpr int fontFor(bool faint, bool concealed)
    {
        return (faint ? faintFont : 0) | (concealed ? concealedFont : 0);
    }

    void feed(std::string_view bytes, const Sink &sink);

    // An OSC string ended, with what stood between "ESC ]" and its terminator (BEL or ESC \),
    // called once the bytes before it are through the sink. Long strings (a clipboard, say) are
    // not handed over.
    std::function<void(std::string_view content, std::string_view terminator)> onString;
    // Each called once the bytes before the sequence are through the sink.
    std::function<void()> onClearScrollback;
    // The cursor is saved or restored on the alternate screen; the restore gives the bytes that
    // put back the cursor's position and pen (the character sets are added here). In origin
    // mode `top` and `bottom` are the scroll region's as for onCursorReport, else 0 and -1.
    std::function<void()> onSaveCursor;
    std::function<std::string(int top, int bottom)> onRestoreCursor;
    // A cursor report asked for (`decPrivate`: CSI ? 6 n). In origin mode `top` is the scroll
    // region's first row (from 0) and `bottom` its last (from 1, -1 for none) as the program set
    // them, else 0 and -1: the receiver answers.
    std::function<void(int top, int bottom, bool decPrivate)> onCursorReport;
    // The alternate screen is about to be switched to, before libvterm sees the switch (its
    // screen is made then, the first time).
    std::function<void()> onAlternateScreen;
    // The pen is asked for (DECRQSS m): the receiver answers with its own attributes and these.
    std::function<void(bool faint, bool concealed)> onPenReport;
    // Bytes that answer the program.
    std::function<void(std::string_view)> onReply;

private:
    // TooLong: a control sequence with more parameters than libvterm can take, cancelled and
    // dropped up to its final byte.
    enum class State { Ground, Escape, Csi, TooLong, String, StringEscape };
    static constexpr int maxParameters = 16;
    static constexpr std::size_t maxString = 512;

    // The character sets designated G0 to G3 (the bytes after ESC that designated them) and the
    // one shifted into GL.
    struct Charsets {
        std::array<std::string, 4> designated{"(B", ")B", "*B", "+B"};
        int shifted = 0;
    };

    // What is done once a sequence's bytes are through.
    enum class After {
        None,
        SaveCursor,
        ClearScrollback,
        CursorReport,
        PrivateCursorReport,
        Reply,
        PenReport,
        LeaveOriginOnAlternateScreen,
    };

    void startCsi();
    // True when the sequence is to be replaced by `extra` rather than followed by it.
    bool finishCsi(char final, std::string &extra);
    bool finishEscape(char final, std::string &extra);
    // `extra` takes bytes that are to follow the sequence.
    void runAfter(After after, std::string &extra);
    // The stand-in's bytes for the character of `length` bytes at `bytes`, or nothing.
    std::string_view standInFor(const char *bytes, size_t length);
    // Cursor saves and restores; false when the sequence is to be dropped (the alternate
    // screen's, done by the receiver and `extra`).
    bool save();
    bool restore(std::string &extra);
    void applyPen(bool faint, bool concealed, std::string &extra);
    // Answers a mode request (DECRQM) that libvterm gets wrong or leaves unanswered; false to
    // leave it to libvterm.
    bool answerModeRequest(bool decPrivate, int mode);

    State m_state = State::Ground;
    After m_after = After::None;
    const TerminalCellWidths *m_widths = nullptr;
    std::string m_standIn;
    std::string m_held; // the start of a character the last read cut off
    // libvterm's REP repeats the glyph it last put down, and loops for good when it has none
    // (a screen that printed nothing yet): it is passed only right after a printed character.
    bool m_textLast = false;     // the last byte of the last read was printed text
    bool m_repeatAllowed = false; // the sequence under way came right after printed text
    std::string m_gathered;
    std::string m_intermediates; // of an escape sequence
    char m_stringKind = 0;       // the byte after ESC that opened the string ("]" for an OSC)
    bool m_stringTooLong = false;
    std::string m_string;
    Charsets m_charsets;
    // What is saved with the cursor, per screen (normal, alternate).
    struct Saved {
        Charsets charsets;
        bool faint = false;
        bool concealed = false;
        bool origin = false;
        bool valid = false;
    };
    std::array<Saved, 2> m_saved{};
    bool m_alternate = false;
    bool m_faint = false;
    bool m_concealed = false;
    bool m_origin = false;
    bool m_insert = false;  // IRM (ANSI mode 4)
    bool m_newline = false; // LNM (ANSI mode 20)
    std::string m_reply;
    int m_regionTop = 1;     // as the program gave it, from 1
    int m_regionBottom = -1; // -1: none given
    bool m_leftRightMargins = false; // DECLRMM: CSI s sets margins then
    char m_leader = 0;
    bool m_valid = true;        // no intermediate bytes, no leader after the first byte
    bool m_started = false;     // a byte of the parameters has been seen
    int m_count = 0;            // parameters so far (the one being read included)
    int m_separators = 0;       // ';' and ':' so far: libvterm takes 15 at most
    std::array<int, maxParameters> m_parameters{}; // -1: missing
    std::array<bool, maxParameters> m_subParameters{}; // the parameter has ':' parts
    char m_csiIntermediate = 0;
};
