#include "platform/views/TerminalCellWidths.h"

#include "platform/views/TerminalHistory.h"

#include <vterm.h>

#include <algorithm>
#include <future>
#include <mutex>

#include <clocale>
#include <cwchar>
#include <locale.h>
#include <malloc.h>

namespace {
constexpr uint32_t codePoints = 0x110000;
constexpr uint32_t wideBase = 0x3F000;   // plane 3's end: unassigned, two cells in libvterm
constexpr uint32_t narrowBase = 0x4F000; // plane 4: unassigned, one cell in libvterm
constexpr uint32_t standInsPerRange = 0xFFE;
// A mark's pair: a selector from the top of the supplement's range, then any of its 240.
constexpr uint32_t selectors = 0xE0100;
constexpr uint32_t selectorCount = 240;
constexpr uint32_t pairLeads = 16;
constexpr uint32_t firstLead = selectors + selectorCount - pairLeads;
// The top two pairs are no marks: they tell the program's own characters from stand-ins. A base
// from a stand-in range that the program wrote itself goes with literalBase after it; a lead the
// program wrote itself goes after literalMark.
constexpr uint32_t literalMark = pairLeads * selectorCount - 1;
constexpr uint32_t literalBase = literalMark - 1;
constexpr uint32_t kindShift = 24;
enum Kind : uint32_t { Wide, Narrow, Mark, OwnBase, OwnLead };

// How libvterm places a code point written after "A": its own glyph of some width, or joined
// to the glyph before with the width it adds.
struct Placed {
    int8_t width = -1;
    bool joined = false;
};

struct Probe {
    std::vector<Placed> *placed;
    static int putglyph(VTermGlyphInfo *info, VTermPos, void *user)
    {
        auto &placed = *static_cast<Probe *>(user)->placed;
        if (info->chars[0] == 'A') {
            for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && info->chars[i]; ++i) {
                if (info->chars[i] < placed.size())
                    placed[info->chars[i]] = {int8_t(info->width - 1), true};
            }
        } else if (info->chars[0] < placed.size()) {
            placed[info->chars[0]] = {int8_t(info->width), false};
        }
        return 1;
    }
};

// What libvterm does with each of `points`.
std::vector<Placed> probeLibvterm(const std::vector<uint32_t> &points)
{
    std::vector<Placed> placed(codePoints);
    constexpr int columns = 30000;
    VTerm *vt = vterm_new(1, columns);
    vterm_set_utf8(vt, 1);
    VTermState *state = vterm_obtain_state(vt);
    static const VTermStateCallbacks callbacks = [] {
        VTermStateCallbacks table{};
        table.putglyph = &Probe::putglyph;
        return table;
    }();
    Probe probe{&placed};
    vterm_state_set_callbacks(state, &callbacks, &probe);
    vterm_state_reset(state, 1);
    std::string batch;
    int cells = 0;
    for (const uint32_t c : points) {
        batch += 'A';
        TerminalHistory::appendUtf8(batch, c);
        cells += 3;
        if (cells > columns - 8) {
            batch += '\r';
            vterm_input_write(vt, batch.data(), batch.size());
            batch.clear();
            cells = 0;
        }
    }
    batch += '\r';
    vterm_input_write(vt, batch.data(), batch.size());
    vterm_free(vt);
    return placed;
}

std::once_flag started;
std::shared_future<TerminalCellWidths> *pending = nullptr;
} // namespace

TerminalCellWidths TerminalCellWidths::make()
{
    TerminalCellWidths table;
    std::vector<uint64_t> needs(codePoints / 64, 0);
    // wcwidth under a UTF-8 locale, whatever this process's own is.
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    if (!utf8)
        utf8 = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", locale_t(nullptr));
    if (!utf8)
        return table;
    const locale_t previous = uselocale(utf8);
    std::vector<int8_t> system(codePoints, -1);
    std::vector<uint32_t> printable;
    for (uint32_t c = 0xA0; c < codePoints; ++c) {
        if (c >= 0xD800 && c < 0xE000)
            continue;
        system[c] = int8_t(::wcwidth(wchar_t(c)));
        if (system[c] >= 0)
            printable.push_back(c);
    }
    uselocale(previous);
    freelocale(utf8);
    // The stand-ins are probed too: a range libvterm does not count as expected is not used.
    std::vector<uint32_t> probed = printable;
    for (uint32_t i = 0; i < standInsPerRange; ++i)
        probed.insert(probed.end(), {wideBase + i, narrowBase + i});
    const std::vector<Placed> libvterm = probeLibvterm(probed);
    auto all = [&](uint32_t base, uint32_t count, auto ok) {
        for (uint32_t i = 0; i < count; ++i) {
            if (!ok(libvterm[base + i]))
                return false;
        }
        return true;
    };
    const bool wideOk = all(wideBase, standInsPerRange, [](Placed p) { return !p.joined && p.width == 2; });
    const bool narrowOk = all(narrowBase, standInsPerRange, [](Placed p) { return !p.joined && p.width == 1; });
    const bool marksOk = all(selectors, selectorCount, [](Placed p) { return p.joined && p.width == 0; });
    // Without pairs of selectors the program's own characters in the stand-in ranges could not
    // be told from stand-ins.
    const bool wideUsable = wideOk && marksOk;
    const bool narrowUsable = narrowOk && marksOk;

    for (const uint32_t c : printable) {
        const int wanted = system[c];
        const Placed got = libvterm[c];
        const bool same = wanted == 0 ? got.joined && got.width == 0 : !got.joined && got.width == wanted;
        if (same)
            continue;
        std::vector<uint32_t> *list = nullptr;
        Kind kind = Wide;
        if (wanted == 2 && wideUsable && table.m_wide.size() < standInsPerRange)
            list = &table.m_wide;
        else if (wanted == 1 && narrowUsable && table.m_narrow.size() < standInsPerRange)
            list = &table.m_narrow, kind = Narrow;
        else if (wanted == 0 && marksOk && table.m_marks.size() < literalBase)
            list = &table.m_marks, kind = Mark;
        if (!list)
            continue;
        // In ascending order of the code point, as `printable` is.
        table.m_standIn.emplace_back(c, (uint32_t(kind) << kindShift) | uint32_t(list->size()));
        list->push_back(c);
        needs[c >> 6] |= uint64_t(1) << (c & 63);
    }
    // The program's own characters where stand-ins are: marked as its own (none of them needed
    // a stand-in of its own: the system gives them no width, or, the leads, the width libvterm does).
    std::vector<std::pair<uint32_t, uint32_t>> own;
    auto markOwn = [&](uint32_t first, uint32_t count, Kind kind) {
        for (uint32_t c = first; c < first + count; ++c) {
            own.emplace_back(c, uint32_t(kind) << kindShift);
            needs[c >> 6] |= uint64_t(1) << (c & 63);
        }
    };
    markOwn(wideBase, uint32_t(table.m_wide.size()), OwnBase);
    markOwn(narrowBase, uint32_t(table.m_narrow.size()), OwnBase);
    if (!table.m_marks.empty() || !own.empty())
        markOwn(firstLead, pairLeads, OwnLead);
    table.m_standIn.insert(table.m_standIn.end(), own.begin(), own.end());
    table.m_blockOf.assign(codePoints >> blockShift, 0);
    table.m_needs.assign(blockWords, 0); // the empty block
    for (uint32_t block = 0; block < table.m_blockOf.size(); ++block) {
        const auto first = needs.begin() + block * blockWords;
        if (std::all_of(first, first + blockWords, [](uint64_t word) { return word == 0; }))
            continue;
        table.m_blockOf[block] = uint16_t(table.m_needs.size() / blockWords);
        table.m_needs.insert(table.m_needs.end(), first, first + blockWords);
    }
    std::sort(table.m_standIn.begin(), table.m_standIn.end());
    return table;
}

void TerminalCellWidths::prepare()
{
    std::call_once(started, [] {
        auto made = [] {
            TerminalCellWidths table = make();
            // Making it took some megabytes for a moment: they go back now.
            malloc_trim(0);
            return table;
        };
        pending = new std::shared_future<TerminalCellWidths>(std::async(std::launch::async, made).share());
    });
}

const TerminalCellWidths &TerminalCellWidths::table()
{
    prepare();
    return pending->get();
}

namespace {
void appendPair(std::string &out, uint32_t index)
{
    TerminalHistory::appendUtf8(out, selectors + selectorCount - 1 - index / selectorCount);
    TerminalHistory::appendUtf8(out, selectors + index % selectorCount);
}

bool isLead(uint32_t c)
{
    return c >= firstLead && c < selectors + selectorCount;
}

// The index of the pair of selectors at `at`, or a number past every pair.
uint32_t pairIndex(const uint32_t *chars, int at, int count)
{
    if (at + 1 >= count || !isLead(chars[at]) || chars[at + 1] < selectors || chars[at + 1] >= selectors + selectorCount)
        return ~0u;
    return (selectors + selectorCount - 1 - chars[at]) * selectorCount + (chars[at + 1] - selectors);
}
} // namespace

void TerminalCellWidths::appendStandIn(uint32_t c, std::string &out) const
{
    const auto found = std::lower_bound(m_standIn.begin(), m_standIn.end(), std::pair<uint32_t, uint32_t>(c, 0));
    if (found == m_standIn.end() || found->first != c)
        return;
    const uint32_t standIn = found->second;
    const uint32_t index = standIn & ((1u << kindShift) - 1);
    switch (Kind(standIn >> kindShift)) {
    case Wide:
        TerminalHistory::appendUtf8(out, wideBase + index);
        break;
    case Narrow:
        TerminalHistory::appendUtf8(out, narrowBase + index);
        break;
    case Mark:
        appendPair(out, index);
        break;
    case OwnBase:
        TerminalHistory::appendUtf8(out, c);
        appendPair(out, literalBase);
        break;
    case OwnLead:
        appendPair(out, literalMark);
        TerminalHistory::appendUtf8(out, c);
        break;
    }
}

int TerminalCellWidths::restore(const uint32_t *chars, int count, uint32_t *out) const
{
    int n = 0;
    int i = 0;
    // The base: the program's own (its pair after it), a stand-in, or a character as it is.
    if (count > 0) {
        const uint32_t c = chars[0];
        const bool wide = c >= wideBase && c < wideBase + m_wide.size();
        const bool narrow = c >= narrowBase && c < narrowBase + m_narrow.size();
        if ((wide || narrow) && pairIndex(chars, 1, count) == literalBase) {
            out[n++] = c;
            i = 3;
        } else if (wide || narrow) {
            out[n++] = wide ? m_wide[c - wideBase] : m_narrow[c - narrowBase];
            i = 1;
        }
    }
    // Then every lead starts a pair: a mark, or the program's own character after literalMark.
    // A pair the cell had no room for is lost, as other marks past a cell's room are.
    while (i < count) {
        const uint32_t c = chars[i];
        if (!isLead(c)) {
            out[n++] = c;
            ++i;
            continue;
        }
        const uint32_t index = pairIndex(chars, i, count);
        if (index == literalMark) {
            if (i + 2 < count)
                out[n++] = chars[i + 2];
            i += 3;
        } else {
            if (index < m_marks.size())
                out[n++] = m_marks[index];
            i += 2;
        }
    }
    return n;
}
