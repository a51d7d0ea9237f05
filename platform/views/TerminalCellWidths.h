#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Cell widths as the system counts them. Programs in the terminal (the shell's line editor, vim,
// less) place text by what wcwidth() says under the UTF-8 locale; libvterm 0.1.4 counts by
// tables of its own, older than the system's: newer emoji take one cell there, some marks two.
// Wherever the two differ, a character goes to libvterm as a stand-in that libvterm counts as
// the system does: a wide or a narrow code point from a range no character is assigned to, or,
// for a mark of no width, a pair of variation selectors (which libvterm joins to the character
// before). Text read back from the cells has the program's characters again: a character the
// program writes itself where stand-ins are goes with a pair of selectors that marks it as its
// own, so it never reads back as the character a stand-in stands for.
//
// The table is made once per process from both tables, in the background; the first
// character that needs it waits for it.
class TerminalCellWidths {
public:
    // Starts making the table if that has not begun yet.
    static void prepare();
    // The table, made if need be.
    static const TerminalCellWidths &table();

    // Whether `c` goes to libvterm as a stand-in.
    bool needsStandIn(uint32_t c) const
    {
        if (c >= m_blockOf.size() << blockShift)
            return false;
        const uint64_t word = m_needs[size_t(m_blockOf[c >> blockShift]) * blockWords + ((c >> 6) & (blockWords - 1))];
        return word >> (c & 63) & 1;
    }
    // Appends the UTF-8 of `c`'s stand-in.
    void appendStandIn(uint32_t c, std::string &out) const;

    // Whether a cell's characters may hold a stand-in (every stand-in starts at or above this).
    static constexpr uint32_t firstStandIn = 0x3F000;
    // A cell's characters with the program's own in place of stand-ins; returns their count.
    int restore(const uint32_t *chars, int count, uint32_t *out) const;

private:
    TerminalCellWidths() = default;
    static TerminalCellWidths make();

    // A bit per code point, in blocks of 4096 code points; blocks without a bit set are all the
    // first block, so only the few blocks with stand-ins take room.
    static constexpr uint32_t blockShift = 12;
    static constexpr uint32_t blockWords = (1u << blockShift) / 64;
    std::vector<uint16_t> m_blockOf; // the block of each 4096 code points
    std::vector<uint64_t> m_needs;
    std::vector<uint32_t> m_wide;    // stand-in wideBase + i stands for m_wide[i]
    std::vector<uint32_t> m_narrow;  // narrowBase + i for m_narrow[i]
    std::vector<uint32_t> m_marks;   // the pair for i stands for m_marks[i]
    // Each code point with a stand-in, ascending, and its stand-in's kind and index.
    std::vector<std::pair<uint32_t, uint32_t>> m_standIn;
};
