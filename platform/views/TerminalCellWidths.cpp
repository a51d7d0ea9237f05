#include "platform/views/TerminalCellWidths.h"

#include "platform/views/TerminalHistory.h"

#include <vterm.h>

#include <algorithm>
#include <future>
#include <mutex>

#include <clocale>
#include <cwchar>
#include <locale.h>

namespace {
constexpr uint32_t codePoints = 0x110000;
constexpr uint32_t wideBase = 0x3F000;   // plane 3's end: unassigned, two cells in libvterm
constexpr uint32_t narrowBase = 0x4F000; // plane 4: unassigned, one cell in libvterm
constexpr uint32_t standInsPerRange = 0xFFE;
// A mark's pair: a selector from the top of the supplement's range, then any of its 240.
constexpr uint32_t selectors = 0xE0100;
constexpr uint32_t selectorCount = 240;
constexpr uint32_t pairLeads = 16;
constexpr uint32_t kindShift = 24;
enum Kind : uint32_t { Wide, Narrow, Mark };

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
    table.m_needs.assign(codePoints / 64, 0);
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

    for (const uint32_t c : printable) {
        const int wanted = system[c];
        const Placed got = libvterm[c];
        const bool same = wanted == 0 ? got.joined && got.width == 0 : !got.joined && got.width == wanted;
        if (same)
            continue;
        std::vector<uint32_t> *list = nullptr;
        Kind kind = Wide;
        if (wanted == 2 && wideOk && table.m_wide.size() < standInsPerRange)
            list = &table.m_wide;
        else if (wanted == 1 && narrowOk && table.m_narrow.size() < standInsPerRange)
            list = &table.m_narrow, kind = Narrow;
        else if (wanted == 0 && marksOk && table.m_marks.size() < pairLeads * selectorCount)
            list = &table.m_marks, kind = Mark;
        if (!list)
            continue;
        // In ascending order of the code point, as `printable` is.
        table.m_standIn.emplace_back(c, (uint32_t(kind) << kindShift) | uint32_t(list->size()));
        list->push_back(c);
        table.m_needs[c >> 6] |= uint64_t(1) << (c & 63);
    }
    return table;
}

void TerminalCellWidths::prepare()
{
    std::call_once(started, [] {
        pending = new std::shared_future<TerminalCellWidths>(std::async(std::launch::async, &make).share());
    });
}

const TerminalCellWidths &TerminalCellWidths::table()
{
    prepare();
    return pending->get();
}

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
        TerminalHistory::appendUtf8(out, selectors + selectorCount - 1 - index / selectorCount);
        TerminalHistory::appendUtf8(out, selectors + index % selectorCount);
        break;
    }
}

namespace {
// The mark a pair of selectors at `at` stands for, or a number past every mark.
uint32_t markIndex(const uint32_t *chars, int at, int count)
{
    if (at + 1 >= count)
        return ~0u;
    const uint32_t lead = chars[at], second = chars[at + 1];
    if (lead < selectors + selectorCount - pairLeads || lead >= selectors + selectorCount || second < selectors ||
        second >= selectors + selectorCount)
        return ~0u;
    return (selectors + selectorCount - 1 - lead) * selectorCount + (second - selectors);
}
} // namespace

int TerminalCellWidths::restore(const uint32_t *chars, int count, uint32_t *out) const
{
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t c = chars[i];
        if (c >= wideBase && c < wideBase + m_wide.size()) {
            out[n++] = m_wide[c - wideBase];
        } else if (c >= narrowBase && c < narrowBase + m_narrow.size()) {
            out[n++] = m_narrow[c - narrowBase];
        } else if (const uint32_t index = markIndex(chars, i, count); index < m_marks.size()) {
            out[n++] = m_marks[index];
            ++i; // the pair is one mark
        } else if (i + 1 == count && count == VTERM_MAX_CHARS_PER_CELL && c >= selectors + selectorCount - pairLeads &&
                   c < selectors + selectorCount &&
                   (selectors + selectorCount - 1 - c) * selectorCount < m_marks.size()) {
            // The first half of a pair whose second the full cell had no room for: the mark
            // is lost, as other marks past a cell's room are.
        } else {
            out[n++] = c;
        }
    }
    return n;
}
