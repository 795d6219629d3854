#include "gsub.hpp"

#include <optional>
#include <vector>

#include "unicode.hpp"

namespace inkra::gsub {

namespace {

// A hostile table can describe millions of substitutions in a few bytes
// (coverage ranges, shared subtables); sound fonts stay far below these.
constexpr std::size_t kMaxRules = std::size_t{1} << 20;
constexpr std::size_t kMaxLookups = 8192;
// Passes over the rules: each pass follows substitution chains one step
// further (a form of a form of a letter); real fonts chain a few steps.
constexpr int kMaxPasses = 16;
// A ligature spells a few letters (the longest in use, a whole phrase,
// some twenty): a text past this many bytes is no ligature's, and chained
// ligatures of a hostile table would double it on every step.
constexpr std::size_t kMaxLigatureText = 128;

enum LookupType : std::uint32_t { Single = 1, Multiple = 2, Alternate = 3, Ligature = 4, Extension = 7, ReverseChain = 8 };

// Big-endian reads that are absent outside the bytes.
struct Bytes {
    std::string_view d;

    std::optional<std::uint32_t> u16(std::uint64_t at) const {
        if (at + 2 > d.size()) return std::nullopt;
        return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at]) << 8 | static_cast<unsigned char>(d[at + 1]));
    }
    std::optional<std::uint32_t> u32(std::uint64_t at) const {
        auto hi = u16(at), lo = u16(at + 2);
        if (!hi || !lo) return std::nullopt;
        return *hi << 16 | *lo;
    }
    // The bytes from a 16-bit offset stored at `at`, relative to the start.
    std::optional<Bytes> sub16(std::uint64_t at) const {
        auto off = u16(at);
        if (!off || *off >= d.size()) return std::nullopt;
        return Bytes{d.substr(*off)};
    }
};

// What the substitutions say, with glyph lists kept in one pool.
struct Rules {
    struct Same { std::uint16_t from, to; };
    struct Many { std::uint16_t glyph; std::uint32_t first, count; };  // a glyph and a pool slice
    std::vector<Same> same;    // single, alternate and reverse-chaining: one glyph for another
    std::vector<Many> splits;  // multiple: `glyph` becomes the slice
    std::vector<Many> joins;   // ligature: the slice (components in logical order) becomes `glyph`
    std::vector<std::uint16_t> pool;
    std::size_t budget = kMaxRules;

    bool spend(std::size_t n = 1) {
        if (budget < n) return budget = 0, false;
        budget -= n;
        return true;
    }
};

// A coverage table's glyphs in coverage-index order.
std::vector<std::uint16_t> coverage(std::optional<Bytes> t, Rules& rules) {
    std::vector<std::uint16_t> out;
    if (!t) return out;
    auto format = t->u16(0), count = t->u16(2);
    if (!format || !count) return out;
    if (*format == 1) {
        for (std::uint32_t i = 0; i < *count && rules.spend(); ++i) {
            auto g = t->u16(4 + 2ull * i);
            if (!g) break;
            out.push_back(static_cast<std::uint16_t>(*g));
        }
    } else if (*format == 2) {
        for (std::uint32_t i = 0; i < *count; ++i) {
            auto start = t->u16(4 + 6ull * i), end = t->u16(6 + 6ull * i);
            if (!start || !end) break;
            if (*start > *end) continue;
            if (!rules.spend(*end - *start + 1)) break;
            for (std::uint32_t g = *start; g <= *end; ++g) out.push_back(static_cast<std::uint16_t>(g));
        }
    }
    return out;
}

// A count at `at` followed by that many glyph ids; absent when they overrun.
std::optional<std::vector<std::uint16_t>> glyph_array(const Bytes& t, std::uint64_t at, Rules& rules,
                                                      std::uint32_t count) {
    if (!rules.spend(count)) return std::nullopt;
    std::vector<std::uint16_t> out;
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto g = t.u16(at + 2ull * i);
        if (!g) return std::nullopt;
        out.push_back(static_cast<std::uint16_t>(*g));
    }
    return out;
}

void add_many(std::vector<Rules::Many>& to, Rules& rules, std::uint16_t glyph, const std::vector<std::uint16_t>& slice) {
    to.push_back({glyph, static_cast<std::uint32_t>(rules.pool.size()), static_cast<std::uint32_t>(slice.size())});
    rules.pool.insert(rules.pool.end(), slice.begin(), slice.end());
}

void read_single(const Bytes& t, Rules& rules) {
    auto format = t.u16(0);
    auto cov = coverage(t.sub16(2), rules);
    if (format == 1u) {
        auto delta = t.u16(4);
        if (!delta) return;
        for (std::uint16_t g : cov) rules.same.push_back({g, static_cast<std::uint16_t>(g + *delta)});
    } else if (format == 2u) {
        auto count = t.u16(4);
        if (!count) return;
        for (std::size_t i = 0; i < cov.size() && i < *count; ++i)
            if (auto out = t.u16(6 + 2ull * i)) rules.same.push_back({cov[i], static_cast<std::uint16_t>(*out)});
    }
}

// Multiple, alternate and ligature substitutions share a layout: a
// coverage, then per covered glyph an offset to a counted list.
template <class Visit>
void for_each_covered_list(const Bytes& t, Rules& rules, Visit visit) {
    if (t.u16(0) != 1u) return;
    auto cov = coverage(t.sub16(2), rules);
    auto count = t.u16(4);
    if (!count) return;
    for (std::size_t i = 0; i < cov.size() && i < *count; ++i) {
        auto list = t.sub16(6 + 2ull * i);
        if (!list) continue;
        if (auto n = list->u16(0)) visit(cov[i], *list, *n);
    }
}

void read_sequences(const Bytes& t, Rules& rules, bool alternates) {
    for_each_covered_list(t, rules, [&](std::uint16_t from, const Bytes& seq, std::uint32_t n) {
        auto glyphs = glyph_array(seq, 2, rules, n);
        if (!glyphs || glyphs->empty()) return;
        if (alternates) {
            for (std::uint16_t g : *glyphs) rules.same.push_back({from, g});
        } else {
            add_many(rules.splits, rules, from, *glyphs);
        }
    });
}

void read_ligatures(const Bytes& t, Rules& rules) {
    for_each_covered_list(t, rules, [&](std::uint16_t first, const Bytes& set, std::uint32_t n) {
        for (std::uint32_t k = 0; k < n; ++k) {
            auto lig = set.sub16(2 + 2ull * k);
            if (!lig) continue;
            auto glyph = lig->u16(0), components = lig->u16(2);
            if (!glyph || !components || *components == 0) continue;
            auto rest = glyph_array(*lig, 4, rules, *components - 1);
            if (!rest) continue;
            rest->insert(rest->begin(), first);
            add_many(rules.joins, rules, static_cast<std::uint16_t>(*glyph), *rest);
        }
    });
}

void read_reverse_chain(const Bytes& t, Rules& rules) {
    if (t.u16(0) != 1u) return;
    auto cov = coverage(t.sub16(2), rules);
    auto backtrack = t.u16(4);
    if (!backtrack) return;
    std::uint64_t at = 6 + 2ull * *backtrack;
    auto lookahead = t.u16(at);
    if (!lookahead) return;
    at += 2 + 2ull * *lookahead;
    auto count = t.u16(at);
    if (!count) return;
    for (std::size_t i = 0; i < cov.size() && i < *count; ++i)
        if (auto out = t.u16(at + 2 + 2ull * i)) rules.same.push_back({cov[i], static_cast<std::uint16_t>(*out)});
}

void read_subtable(std::uint32_t type, const Bytes& t, Rules& rules) {
    switch (type) {
    case Single: read_single(t, rules); break;
    case Multiple: read_sequences(t, rules, false); break;
    case Alternate: read_sequences(t, rules, true); break;
    case Ligature: read_ligatures(t, rules); break;
    case ReverseChain: read_reverse_chain(t, rules); break;
    default: break;  // contextual lookups substitute only through other lookups of the list
    }
}

// Every lookup of the list is read: the lookups that contextual lookups call
// are reached through a feature without being listed under one, and reading
// them all spares walking the contexts.
Rules read_rules(std::string_view gsub) {
    Rules rules;
    Bytes table{gsub};
    if (table.u16(0) != 1u) return rules;
    auto list = table.sub16(8);
    if (!list) return rules;
    auto count = list->u16(0);
    for (std::uint32_t i = 0; count && i < *count && i < kMaxLookups && rules.budget > 0; ++i) {
        auto lookup = list->sub16(2 + 2ull * i);
        if (!lookup) continue;
        auto type = lookup->u16(0), subtables = lookup->u16(4);
        if (!type || !subtables) continue;
        for (std::uint32_t k = 0; k < *subtables && rules.spend(); ++k) {
            auto sub = lookup->sub16(6 + 2ull * k);
            if (!sub) continue;
            if (*type != Extension) {
                read_subtable(*type, *sub, rules);
                continue;
            }
            auto real_type = sub->u16(2);
            auto offset = sub->u32(4);
            if (sub->u16(0) != 1u || !real_type || *real_type == Extension || !offset || *offset >= sub->d.size())
                continue;
            read_subtable(*real_type, Bytes{sub->d.substr(*offset)}, rules);
        }
    }
    return rules;
}

}  // namespace

std::unordered_map<std::uint16_t, std::string> reachable_text(std::string_view gsub,
                                                              const truetype::GlyphUnicode& named) {
    std::unordered_map<std::uint16_t, std::string> found;
    if (named.empty()) return found;
    Rules rules = read_rules(gsub);
    if (rules.same.empty() && rules.splits.empty() && rules.joins.empty()) return found;

    // Per glyph id, its text: flat tables, since a hostile table asks about
    // a million rules on each pass.
    std::vector<std::string> texts;
    std::vector<std::int32_t> text_of_glyph(std::size_t{1} << 16, -1);
    std::vector<bool> from_cmap(std::size_t{1} << 16, false);
    for (const auto& [glyph, c] : named) {
        std::string one;
        append_utf8(one, c);
        text_of_glyph[glyph] = static_cast<std::int32_t>(texts.size());
        texts.push_back(std::move(one));
        from_cmap[glyph] = true;
    }
    auto known = [&](std::uint16_t g) { return text_of_glyph[g] >= 0; };
    auto text_of = [&](std::uint16_t g) -> const std::string* {
        return known(g) ? &texts[static_cast<std::size_t>(text_of_glyph[g])] : nullptr;
    };
    auto learn = [&](std::uint16_t g, std::string text) {
        text_of_glyph[g] = static_cast<std::int32_t>(texts.size());
        texts.push_back(std::move(text));
    };
    // A rule whose result is known has said all it can: dropping it keeps
    // each pass to the rules still open.
    auto settle = [&] {
        std::erase_if(rules.same, [&](const Rules::Same& r) { return known(r.to); });
        std::erase_if(rules.joins, [&](const Rules::Many& r) { return known(r.glyph); });
    };

    bool changed = true;
    for (int pass = 0; pass < kMaxPasses && changed; ++pass, settle()) {
        changed = false;
        for (const auto& r : rules.same) {
            if (known(r.to)) continue;
            if (const std::string* t = text_of(r.from)) learn(r.to, std::string(*t)), changed = true;
        }
        for (const auto& r : rules.splits) {
            std::uint16_t head = rules.pool[r.first];
            if (known(head)) continue;
            if (const std::string* t = text_of(r.glyph)) learn(head, std::string(*t)), changed = true;
        }
        for (const auto& r : rules.joins) {
            if (known(r.glyph)) continue;
            std::string text;
            bool complete = true;
            for (std::uint32_t i = 0; i < r.count && complete; ++i) {
                const std::string* t = text_of(rules.pool[r.first + i]);
                complete = t != nullptr && text.size() + t->size() <= kMaxLigatureText;
                if (complete) text += *t;
            }
            if (complete) learn(r.glyph, std::move(text)), changed = true;
        }
    }
    // The pieces a glyph was split into, past the first, draw no letter of
    // their own (dots, marks of a decomposed letter).
    for (const auto& r : rules.splits)
        for (std::uint32_t i = 1; i < r.count; ++i)
            if (!known(rules.pool[r.first + i]) && known(r.glyph)) learn(rules.pool[r.first + i], std::string());
    for (std::size_t g = 0; g < text_of_glyph.size(); ++g)
        if (known(static_cast<std::uint16_t>(g)) && !from_cmap[g])
            found.emplace(static_cast<std::uint16_t>(g), texts[static_cast<std::size_t>(text_of_glyph[g])]);
    return found;
}

}  // namespace inkra::gsub
