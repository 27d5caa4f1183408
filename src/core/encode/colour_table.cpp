#include "encode/colour_table.h"

#include <algorithm>

namespace loopsmith {

namespace {

uint32_t key(TRGB c) { return 1u << 24 | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }
size_t slotOf(uint32_t colour) { return (colour * 2654435761u) >> 22; }

std::array<bool, 256> usedIndices(const std::vector<uint8_t>& indices) {
    std::array<bool, 256> used{};
    for (uint8_t i : indices) used[i] = true;
    return used;
}

}  // namespace

int32_t TableBitsFor(int32_t entries) {
    int32_t bits = 1;
    while ((1 << bits) < entries) ++bits;
    return bits;
}

// Only the colours the first frame shows, the most used first: a table no
// larger than it needs, and small indices for the colours a small change
// most likely shows, keep codes short. Later frames find their colours in
// it by value.
void TGlobalTable::Build(const TQuantizedFrame& first) {
    std::array<size_t, 256> uses{};
    for (uint8_t i : first.Indices) ++uses[i];
    std::vector<int32_t> order;
    for (int32_t i = 0; i < static_cast<int32_t>(first.Palette.size()); ++i)
        if (uses[static_cast<size_t>(i)] > 0 && i != first.TransparentIndex) order.push_back(i);
    // Most used first, ties in palette order: the index breaks ties, so no
    // stable_sort and no temporary buffer (whose release the sanitized build
    // reported as a mismatched free).
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        const size_t ua = uses[static_cast<size_t>(a)], ub = uses[static_cast<size_t>(b)];
        return ua != ub ? ua > ub : a < b;
    });
    m_colours.clear();
    for (int32_t i : order) m_colours.push_back(first.Palette[static_cast<size_t>(i)]);
    const auto count = static_cast<int32_t>(m_colours.size());
    m_bits = TableBitsFor(std::max(count + (first.TransparentIndex >= 0 ? 1 : 0), 2));
    m_keys.fill(0);
    // The first entry of a colour wins, as a search from the start would.
    for (int32_t i = count - 1; i >= 0; --i) {
        const uint32_t k = key(m_colours[static_cast<size_t>(i)]);
        size_t slot = slotOf(k);
        while (m_keys[slot] && m_keys[slot] != k) slot = (slot + 1) & (m_keys.size() - 1);
        m_keys[slot] = k;
        m_index[slot] = static_cast<uint8_t>(i);
    }
}

int32_t TGlobalTable::find(TRGB colour) const {
    const uint32_t k = key(colour);
    for (size_t slot = slotOf(k); m_keys[slot]; slot = (slot + 1) & (m_keys.size() - 1))
        if (m_keys[slot] == k) return m_index[slot];
    return -1;
}

// Any index the rectangle's colours leave free can stand for transparency:
// the lowest, so that the indices and with them the codes stay small.
std::optional<TTableChoice> TGlobalTable::Fit(const TQuantizedFrame& frame, const std::vector<uint8_t>& indices) const {
    const std::array<bool, 256> used = usedIndices(indices);
    std::array<uint8_t, 256> to{};
    std::array<bool, 256> taken{};
    int32_t highest = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(frame.Palette.size()); ++i) {
        if (!used[static_cast<size_t>(i)] || i == frame.TransparentIndex) continue;
        const int32_t g = find(frame.Palette[static_cast<size_t>(i)]);
        if (g < 0) return std::nullopt;
        to[static_cast<size_t>(i)] = static_cast<uint8_t>(g);
        taken[static_cast<size_t>(g)] = true;
        highest = std::max(highest, g);
    }
    TTableChoice choice;
    if (frame.TransparentIndex >= 0 && used[static_cast<size_t>(frame.TransparentIndex)]) {
        int32_t free = 0;
        while (free < (1 << m_bits) && taken[static_cast<size_t>(free)]) ++free;
        if (free == (1 << m_bits)) return std::nullopt;
        to[static_cast<size_t>(frame.TransparentIndex)] = static_cast<uint8_t>(free);
        choice.Transparent = free;
        highest = std::max(highest, free);
    }
    choice.Indices.resize(indices.size());
    std::transform(indices.begin(), indices.end(), choice.Indices.begin(), [&](uint8_t i) { return to[i]; });
    choice.Colours = m_colours;
    choice.Bits = m_bits;
    choice.CodeBits = TableBitsFor(highest + 1);
    choice.Global = true;
    return choice;
}

TTableChoice LocalTable(const TQuantizedFrame& frame, const std::vector<uint8_t>& indices) {
    const std::array<bool, 256> used = usedIndices(indices);
    std::array<uint8_t, 256> to{};
    TTableChoice choice;
    for (int32_t i = 0; i < static_cast<int32_t>(frame.Palette.size()); ++i) {
        if (!used[static_cast<size_t>(i)] || i == frame.TransparentIndex) continue;
        to[static_cast<size_t>(i)] = static_cast<uint8_t>(choice.Colours.size());
        choice.Colours.push_back(frame.Palette[static_cast<size_t>(i)]);
    }
    int32_t entries = static_cast<int32_t>(choice.Colours.size());
    if (frame.TransparentIndex >= 0 && used[static_cast<size_t>(frame.TransparentIndex)]) {
        choice.Transparent = entries;
        to[static_cast<size_t>(frame.TransparentIndex)] = static_cast<uint8_t>(entries++);
    }
    choice.Indices.resize(indices.size());
    std::transform(indices.begin(), indices.end(), choice.Indices.begin(), [&](uint8_t i) { return to[i]; });
    choice.Bits = TableBitsFor(std::max(entries, 2));
    choice.CodeBits = choice.Bits;
    return choice;
}

}  // namespace loopsmith
