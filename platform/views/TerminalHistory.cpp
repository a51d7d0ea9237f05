/*
 * Packs the lines that leave the terminal screen into compact records and unpacks them back into
 * libvterm cells. push() groups neighbouring cells that look alike into runs and gathers their
 * text as UTF-8 in thread-local scratch; store() then writes header, runs and text back to back
 * into space from allocate(), which takes bytes from the end of the newest mmap'd block. m_lines
 * indexes the records oldest first, and each block counts the lines it holds. dropOldest() and
 * popNewest() lower those counts and unmap a block once it empties, keeping the last one for
 * reuse, while read() turns a record back into one cell per column.
 */
#include "platform/views/TerminalHistory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Blocks come straight from mmap so that freeing one returns its pages at once (the heap would
// keep them while any younger allocation sits above them).
constexpr std::size_t blockSize = 64 * 1024;

// Bits combine, and a run holds cells of a single kind, so kind 0 means narrow written text.
enum RunKind : uint8_t {
    Blank = 1,   // cells nothing was written to: no text
    Wide = 2,    // each character takes two cells
    Cluster = 4, // the whole run is one cell holding several code points (a base and its marks)
};

// Plain lines (one run of narrow text in the default colours, most of what a shell prints)
// store no run at all: the header and the text.
struct Header {
    // popNewest() subtracts this from the newest block's `used`, so it must equal what allocate()
    // handed out for the line.
    uint32_t bytes; // the packed line's whole size, header included
    uint16_t columns;
    uint16_t runs;
    // Nonzero only for plain lines: then `runs` is 0 and read() rebuilds the single run from the
    // header.
    uint8_t wraps;
    uint8_t plain;
};

// `cells` counts columns, not characters (three wide characters make 6), and `bytes` is the length
// of this run's share of the text that follows all the runs.
struct Run {
    uint16_t cells;
    uint16_t bytes;
    uint16_t attrs;
    uint8_t kind;
    uint8_t pad;
    VTermColor fg;
    VTermColor bg;
};
// Records are copied in and out with memcpy at exactly these sizes, so changing a field changes
// the packed format.
static_assert(sizeof(Header) == 12 && sizeof(Run) == 16);

uint16_t packAttrs(const VTermScreenCellAttrs &a)
{
    // Bit layout, mirrored by unpackAttrs: bold 0, underline 1–2, italic 3, blink 4, reverse 5,
    // strike 6, font 7–10, dwl 11, dhl 12–13.
    return uint16_t(a.bold | a.underline << 1 | a.italic << 3 | a.blink << 4 | a.reverse << 5 | a.strike << 6 |
                    a.font << 7 | a.dwl << 11 | a.dhl << 12);
}

VTermScreenCellAttrs unpackAttrs(uint16_t bits)
{
    VTermScreenCellAttrs a{};
    a.bold = bits & 1;
    a.underline = (bits >> 1) & 3;
    a.italic = (bits >> 3) & 1;
    a.blink = (bits >> 4) & 1;
    a.reverse = (bits >> 5) & 1;
    a.strike = (bits >> 6) & 1;
    a.font = (bits >> 7) & 15;
    a.dwl = (bits >> 11) & 1;
    a.dhl = (bits >> 12) & 3;
    return a;
}

// Compares every byte, so any byte difference between two colours starts a new run.
bool sameColor(const VTermColor &a, const VTermColor &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// Example: U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9. Surrogates and values
// past U+10FFFF become U+FFFD, so nextUtf8() never meets them.
void TerminalHistory::appendUtf8(std::string &out, uint32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

namespace {

// Decodes one code point of text this file encoded itself (so always well formed).
uint32_t nextUtf8(const unsigned char *&p)
{
    // A lead byte below 0xE0 is taken as a two-byte sequence because continuation bytes never
    // begin a code point in this text.
    const unsigned char b = *p++;
    if (b < 0x80)
        return b;
    if (b < 0xE0) {
        const uint32_t c = (b & 0x1F) << 6 | (p[0] & 0x3F);
        p += 1;
        return c;
    }
    if (b < 0xF0) {
        const uint32_t c = (b & 0x0F) << 12 | (p[0] & 0x3F) << 6 | (p[1] & 0x3F);
        p += 2;
        return c;
    }
    const uint32_t c = (b & 0x07) << 18 | (p[0] & 0x3F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    p += 3;
    return c;
}

Header headerOf(const char *line)
{
    Header h;
    std::memcpy(&h, line, sizeof h);
    return h;
}

// Scratch space for packing one line, reused so that pushing a line costs no allocation.
thread_local std::vector<Run> scratchRuns;
thread_local std::string scratchText;
} // namespace

// A negative limit becomes 0, and with it push() and pushPlain() store nothing.
TerminalHistory::TerminalHistory(int limit) : m_limit(std::max(0, limit)) {}

TerminalHistory::~TerminalHistory()
{
    for (Block &block : m_blocks)
        releaseBlock(block);
}

// Resetting to an empty Block makes a second release of the same block do nothing.
void TerminalHistory::releaseBlock(Block &block)
{
    if (block.data) {
        ::munmap(block.data, block.size);
        m_reserved -= block.size;
    }
    block = Block{};
}

char *TerminalHistory::allocate(std::size_t bytes)
{
    // A newest block whose lines have all gone is reused from its start instead of being left
    // half-used.
    if (!m_blocks.empty() && m_blocks.back().lines == 0)
        m_blocks.back().used = 0;
    // When the line does not fit, an empty newest block is unmapped rather than left behind as a
    // block with no lines.
    if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < bytes) {
        if (!m_blocks.empty() && m_blocks.back().lines == 0) {
            releaseBlock(m_blocks.back());
            m_blocks.pop_back();
        }
        const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
        // At least 64 KiB, rounded up to whole pages: 70000 bytes with 4096-byte pages gives 18
        // pages, 73728 bytes.
        const std::size_t size = std::max(blockSize, (bytes + page - 1) / page * page);
        void *data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED)
            return nullptr;
        m_blocks.push_back(Block{static_cast<char *>(data), size, 0, 0});
        m_reserved += size;
    }
    Block &block = m_blocks.back();
    char *at = block.data + block.used;
    block.used += bytes;
    // Every allocation is one line; dropOldest() and popNewest() rely on this count to know when a
    // block empties.
    ++block.lines;
    return at;
}

bool TerminalHistory::push(int columns, const VTermScreenCell *cells, bool wrapsToNext)
{
    if (m_limit <= 0)
        return false;
    // Unwritten cells at the end with the default background take no room.
    int used = std::min(columns, 0xFFFF);
    // Example: an 80-column line showing "ls" with 78 unwritten default cells stores used = 2.
    // Reverse-video blanks are kept because they paint a background.
    while (used > 0 && cells[used - 1].chars[0] == 0 && VTERM_COLOR_IS_DEFAULT_BG(&cells[used - 1].bg) &&
           !cells[used - 1].attrs.reverse)
        --used;

    scratchRuns.clear();
    scratchText.clear();
    const VTermScreenCell *runCell = nullptr; // the cell that started the current run
    uint8_t runKind = 0;
    for (int column = 0; column < used;) {
        const VTermScreenCell &cell = cells[column];
        // Cells holding -1, which read() writes into a wide character's second half, carry no
        // text.
        const bool blank = cell.chars[0] == 0 || cell.chars[0] == uint32_t(-1);
        // A wide character counts as wide only when its second cell lies within the used columns;
        // otherwise it is stored as one narrow cell.
        const bool wide = !blank && cell.width == 2 && column + 1 < used;
        const bool cluster = !blank && cell.chars[1] != 0;
        const uint8_t kind = uint8_t((blank ? Blank : 0) | (wide ? Wide : 0) | (cluster ? Cluster : 0));
        const std::size_t textBefore = scratchText.size();
        if (!blank) {
            // ASCII is appended as a single byte without going through appendUtf8().
            if (cell.chars[0] < 0x80 && !cluster)
                scratchText += char(cell.chars[0]);
            else
                for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
                    appendUtf8(scratchText, cell.chars[i]);
        }
        const uint16_t bytes = uint16_t(scratchText.size() - textBefore);
        const int width = wide ? 2 : 1;
        // Example: bold "ab" then normal "c" makes two runs, {cells 2, bytes 2} and {cells 1,
        // bytes 1}. Cluster runs never grow, because read() gives a cluster run's whole text to a
        // single cell. The 16-bit caps start a new run instead of overflowing.
        Run *last = scratchRuns.empty() ? nullptr : &scratchRuns.back();
        // Cells in one run share their look; compared raw, packed only when a run starts.
        if (last && runKind == kind && !(kind & Cluster) &&
            std::memcmp(&runCell->attrs, &cell.attrs, sizeof cell.attrs) == 0 && sameColor(runCell->fg, cell.fg) &&
            sameColor(runCell->bg, cell.bg) && last->cells + width <= 0xFFFF && last->bytes + bytes <= 0xFFFF) {
            last->cells = uint16_t(last->cells + width);
            last->bytes = uint16_t(last->bytes + bytes);
        } else {
            scratchRuns.push_back(Run{uint16_t(width), bytes, packAttrs(cell.attrs), kind, 0, cell.fg, cell.bg});
            runCell = &cell;
            runKind = kind;
        }
        column += width;
    }

    // A plain line stores the header and text only: "ls" takes 12+2 = 14 bytes instead of 12+16+2
    // = 30.
    const bool plain = scratchRuns.size() == 1 && scratchRuns[0].kind == 0 && scratchRuns[0].attrs == 0 &&
                       VTERM_COLOR_IS_DEFAULT_FG(&scratchRuns[0].fg) && VTERM_COLOR_IS_DEFAULT_BG(&scratchRuns[0].bg);
    if (plain)
        scratchRuns.clear();
    return store(used, scratchRuns.data(), int(scratchRuns.size()), scratchText, wrapsToNext, plain);
}

bool TerminalHistory::pushPlain(std::string_view utf8, int columns, bool wrapsToNext)
{
    if (m_limit <= 0)
        return false;
    // Packed exactly as push() packs the same cells: a line without text has no run at all.
    return store(std::min(columns, 0xFFFF), nullptr, 0, utf8, wrapsToNext, columns > 0);
}

bool TerminalHistory::store(int columns, const void *runs, int runCount, std::string_view text, bool wrapsToNext,
                            bool plain)
{
    // Everything is read back with memcpy, so lines are packed without padding.
    const std::size_t size = sizeof(Header) + std::size_t(runCount) * sizeof(Run) + text.size();
    bool dropped = false;
    // Dropping before allocating lets the oldest block be released first, and keeps the count at
    // the limit.
    if (int(m_lines.size()) >= m_limit) {
        dropOldest();
        dropped = true;
    }
    char *line = allocate(size);
    // The dropped line stays gone, so after a failure the history holds one line fewer.
    if (!line)
        return dropped; // out of memory: this line is lost, never the program
    const Header header{uint32_t(size), uint16_t(columns), uint16_t(runCount), uint8_t(wrapsToNext), uint8_t(plain)};
    std::memcpy(line, &header, sizeof header);
    if (runCount > 0)
        std::memcpy(line + sizeof header, runs, std::size_t(runCount) * sizeof(Run));
    if (!text.empty())
        std::memcpy(line + sizeof header + std::size_t(runCount) * sizeof(Run), text.data(), text.size());
    m_lines.push_back(line);
    return dropped;
}

void TerminalHistory::clear()
{
    while (!m_lines.empty())
        dropOldest();
}

// Blocks fill in order, so the oldest line always lives in the front block.
void TerminalHistory::dropOldest()
{
    if (m_lines.empty())
        return;
    m_lines.pop_front();
    Block &oldest = m_blocks.front();
    if (--oldest.lines == 0) {
        // The only block is rewound instead of unmapped, so a history of few lines keeps its
        // memory for the next push.
        if (m_blocks.size() > 1) {
            releaseBlock(oldest);
            m_blocks.pop_front();
        } else {
            oldest.used = 0;
        }
    }
}

bool TerminalHistory::popNewest(int columns, VTermScreenCell *cells, const VTermScreenCell &blank, bool *wrapsToNext)
{
    if (m_lines.empty())
        return false;
    // The line is read before popping because read() looks it up by index.
    read(size() - 1, columns, cells, blank);
    if (wrapsToNext)
        *wrapsToNext = this->wrapsToNext(size() - 1);
    const Header header = headerOf(m_lines.back());
    m_lines.pop_back();
    Block &newest = m_blocks.back();
    // This works only because allocate() hands out space in order and nothing was packed after the
    // newest line.
    newest.used -= header.bytes; // the newest line is the last thing packed into the newest block
    if (--newest.lines == 0 && m_blocks.size() > 1) {
        releaseBlock(newest);
        m_blocks.pop_back();
    }
    return true;
}

void TerminalHistory::read(int index, int columns, VTermScreenCell *cells, const VTermScreenCell &blank) const
{
    int column = 0;
    if (index >= 0 && index < size()) {
        const char *line = m_lines[std::size_t(index)];
        const Header header = headerOf(line);
        const char *runs = line + sizeof(Header);
        const auto *text = reinterpret_cast<const unsigned char *>(runs + header.runs * sizeof(Run));
        // A plain line's run is rebuilt with blank's colours, and its byte count is the whole
        // record minus the header, since it stores no runs.
        const int runCount = header.plain ? 1 : header.runs;
        for (int r = 0; r < runCount && column < columns; ++r) {
            Run run;
            if (header.plain)
                run = Run{header.columns, uint16_t(header.bytes - sizeof(Header)), 0, 0, 0, blank.fg, blank.bg};
            else
                std::memcpy(&run, runs + r * sizeof(Run), sizeof run);
            VTermScreenCell cell{};
            cell.attrs = unpackAttrs(run.attrs);
            cell.fg = run.fg;
            cell.bg = run.bg;
            const unsigned char *p = text;
            text += run.bytes;
            const int width = (run.kind & Wide) ? 2 : 1;
            // Example: a wide run of cells 4 and bytes 6 fills columns 0–3 with two three-byte
            // characters, each followed by its -1 half. Blank runs consume no text.
            for (int done = 0; done < run.cells && column < columns; done += width) {
                std::fill(std::begin(cell.chars), std::end(cell.chars), 0u);
                if (run.kind & Cluster) {
                    // A cluster run decodes code points until its text ends, up to the cell's
                    // limit.
                    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && p < text; ++i)
                        cell.chars[i] = nextUtf8(p);
                } else if (!(run.kind & Blank)) {
                    cell.chars[0] = nextUtf8(p);
                }
                cell.width = char(width);
                cells[column++] = cell;
                if (width == 2 && column < columns) {
                    VTermScreenCell half = cell;
                    std::fill(std::begin(half.chars), std::end(half.chars), 0u);
                    half.chars[0] = uint32_t(-1);
                    half.width = 1;
                    cells[column++] = half;
                }
            }
        }
    }
    // Columns past the stored line, or every column for an index out of range, get `blank`.
    for (; column < columns; ++column)
        cells[column] = blank;
}

bool TerminalHistory::wrapsToNext(int index) const
{
    if (index < 0 || index >= size())
        return false;
    return headerOf(m_lines[std::size_t(index)]).wraps != 0;
}

// Rewrites only the header's wraps byte inside the packed record, leaving the rest of the line
// untouched.
void TerminalHistory::setNewestWrapsToNext(bool wraps)
{
    if (m_lines.empty())
        return;
    const uint8_t value = wraps;
    std::memcpy(m_lines.back() + offsetof(Header, wraps), &value, 1);
}
