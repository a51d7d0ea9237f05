#pragma once

#include <vterm.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

// The lines scrolled off the top of the screen, kept compact: each line is its text as UTF-8
// plus runs of cells that share colours and attributes, not a libvterm cell per column. Lines
// are packed one after another into large blocks taken straight from the system; lines leave
// in the order they came, and a block goes back to the system as soon as its last line has
// left, so a history that shrinks (or turns to short lines) also shrinks in memory.
class TerminalHistory {
public:
    explicit TerminalHistory(int limit);
    ~TerminalHistory();
    TerminalHistory(const TerminalHistory &) = delete;
    TerminalHistory &operator=(const TerminalHistory &) = delete;

    int size() const { return int(m_lines.size()); }

    // Appends the newest line (`wrapsToNext`: the line's text goes on in the line after it).
    // True when the oldest line had to leave to stay within the limit.
    bool push(int columns, const VTermScreenCell *cells, bool wrapsToNext);
    // The same for a line known to be plain: narrow characters in the default colours and
    // attributes, one per column, `columns` of them (trailing unwritten cells not counted).
    bool pushPlain(std::string_view utf8, int columns, bool wrapsToNext);
    // Takes the newest line back out into `columns` cells, filling past its end with `blank`.
    bool popNewest(int columns, VTermScreenCell *cells, const VTermScreenCell &blank, bool *wrapsToNext);
    // The cells of line `index` (0 = oldest), filled past its end with `blank`.
    void read(int index, int columns, VTermScreenCell *cells, const VTermScreenCell &blank) const;
    bool wrapsToNext(int index) const;
    void setNewestWrapsToNext(bool wraps);
    // Lets every line go.
    void clear();

    // Appends a code point as the history stores text (anything not a Unicode scalar value as U+FFFD).
    static void appendUtf8(std::string &out, uint32_t c);

    // Bytes taken from the system for the lines (their blocks), not counting the index.
    std::size_t reservedBytes() const { return m_reserved; }

private:
    struct Block {
        char *data = nullptr;
        std::size_t size = 0;
        std::size_t used = 0;
        int lines = 0;
    };

    bool store(int columns, const void *runs, int runCount, std::string_view text, bool wrapsToNext, bool plain);
    char *allocate(std::size_t bytes);
    void dropOldest();
    void releaseBlock(Block &block);

    int m_limit;
    std::deque<Block> m_blocks;
    std::deque<char *> m_lines; // each points at a packed line inside a block, oldest first
    std::size_t m_reserved = 0;
};
