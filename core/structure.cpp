#include "structure.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

namespace inkra {

namespace {

using Range = std::pair<std::size_t, std::size_t>;

constexpr std::array<std::string_view, 15> kInlineRoles{
    "RB", "RT", "RP", "WT", "WP", "Span", "Note", "Code", "Link", "Ruby", "Quote", "Annot", "Warichu", "BibEntry",
    "Reference",
};

// Structure types whose content continues the current run, compared byte
// for byte; every other type, custom ones included, opens a run.
bool is_inline_role(std::string_view role) {
    return std::find(kInlineRoles.begin(), kInlineRoles.end(), role) != kInlineRoles.end();
}

// The glyph ranges one MCID painted on the page, and whether an element
// has taken them yet.
struct Marked {
    std::vector<Range> ranges;
    bool claimed = false;
};

// An element with content is on every page its references name; one
// without content, only on its own (or any page when it names none).
bool belongs_to(const StructElement& el, std::uint32_t page) {
    if (el.mcids.empty()) return !el.page || *el.page == page;
    return std::any_of(el.mcids.begin(), el.mcids.end(),
                       [&](const McidRef& ref) { return !ref.page || *ref.page == page; });
}

}  // namespace

std::optional<ReadingOrder> ReadingOrder::from_structure(const RawStructure& structure, std::uint32_t page,
                                                         std::span<const McidSpan> spans, std::size_t glyph_count) {
    if (spans.empty() || glyph_count == 0) return std::nullopt;

    // Ranges are kept within the page's glyphs so that a run never points
    // past them.
    std::unordered_map<std::uint32_t, Marked> by_mcid;
    by_mcid.reserve(spans.size());
    for (const auto& s : spans) {
        std::size_t end = std::min(s.end, glyph_count);
        std::size_t start = std::min(s.start, end);
        by_mcid[s.mcid].ranges.emplace_back(start, end);
    }

    std::vector<StructRun> runs;
    std::size_t covered = 0;
    std::vector<Range> gathered;
    for (const auto& el : structure.elements) {
        if (!belongs_to(el, page)) continue;
        gathered.clear();
        for (const auto& ref : el.mcids) {
            if (ref.page && *ref.page != page) continue;
            auto it = by_mcid.find(ref.mcid);
            // The first claim in tree order wins: a writer that files one
            // sequence under two elements means it to be read once.
            if (it == by_mcid.end() || it->second.claimed) continue;
            it->second.claimed = true;
            gathered.insert(gathered.end(), it->second.ranges.begin(), it->second.ranges.end());
        }
        if (!is_inline_role(el.role)) runs.push_back({el.role, {}, el.depth});
        if (gathered.empty()) continue;
        for (const auto& [start, end] : gathered) covered += end - start;
        if (runs.empty()) runs.push_back({el.role, {}, el.depth});
        auto& ranges = runs.back().ranges;
        ranges.insert(ranges.end(), gathered.begin(), gathered.end());
    }

    std::erase_if(runs, [](const StructRun& r) { return r.ranges.empty(); });
    if (runs.empty()) return std::nullopt;
    if (static_cast<double>(covered) < 0.8 * static_cast<double>(glyph_count)) return std::nullopt;
    return ReadingOrder{std::move(runs)};
}

}  // namespace inkra
