// Letters learned from the runs a ToUnicode map hangs on single glyphs.
#include "run_lessons.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <unicode/uchar.h>

#include "arabic.hpp"
#include "font.hpp"
#include "unicode.hpp"

namespace inkra {

namespace {

// The glyphs of one run stand on one baseline, within this share of the
// size, and go left to right: a glyph may start up to this share of the
// size left of the one before it (a mark set back over its letter).
constexpr double kSameBaseline = 0.3;
constexpr double kBackStep = 1.0;
// The two leftmost glyphs of a right-to-left run are read last, and the
// run's text stops short of their clusters.
constexpr std::size_t kLeftOut = 2;
// A word drawn with this many glyphs more than it has characters is no
// word of the text (fonts draw a letter with a piece or two apart): the
// walk ends there, which also bounds its cost on a page without spaces.
constexpr std::size_t kMostExtraGlyphs = 2;
// A walk that lined up this many words is the run of its text, even where
// it gives out early.
constexpr std::size_t kWordsToTrust = 2;

bool reads_right_to_left(std::u32string_view text) {
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        switch (u_charDirection(static_cast<UChar32>(*it))) {
        case U_RIGHT_TO_LEFT:
        case U_RIGHT_TO_LEFT_ARABIC: return true;
        case U_LEFT_TO_RIGHT: return false;
        default: break;
        }
    }
    return false;
}

// Whether glyph `next`, painted right after `prev`, goes on its run.
bool goes_on(const Glyph& prev, const Glyph& next) {
    return next.font == prev.font && std::fabs(next.y - prev.y) <= kSameBaseline * prev.size &&
           next.x >= prev.x - kBackStep * prev.size;
}

bool is_alef(char32_t c) { return c == U'\u0627' || c == U'\u0623' || c == U'\u0625' || c == U'\u0622'; }

bool is_lam_alef(std::u32string_view word, std::size_t i) {
    return i + 1 < word.size() && word[i] == U'\u0644' && is_alef(word[i + 1]);
}

// What one glyph may draw beyond one character: lam with its alef (the
// lam-alef ligature), a run of tatweels (a stretched kashida), shadda with
// the vowel on it.
struct Joins {
    bool lam_alef = false, kashidas = false, shadda = false;
};

// The characters of `word` from `i` that one glyph draws under `joins`.
std::size_t drawn_at(std::u32string_view word, std::size_t i, Joins joins) {
    if (joins.lam_alef && is_lam_alef(word, i)) return 2;
    std::size_t n = 1;
    if (joins.kashidas && word[i] == U'\u0640')
        while (i + n < word.size() && word[i + n] == U'\u0640') ++n;
    if (joins.shadda && i + 1 < word.size() && is_combining_mark(word[i]) && is_combining_mark(word[i + 1]) &&
        (word[i] == U'\u0651' || word[i + 1] == U'\u0651'))
        return 2;
    return n;
}

// A word's characters shared out over its glyphs in reading order: one
// each, or, where there are fewer glyphs, joined as the font may draw them;
// nothing when no way adds up.
std::optional<std::vector<std::u32string>> share_out(std::u32string_view word, std::size_t glyphs) {
    if (glyphs == 0 || glyphs > word.size()) return std::nullopt;
    for (int way = 0; way < 8; ++way) {
        const Joins joins{(way & 1) != 0, (way & 2) != 0, (way & 4) != 0};
        std::vector<std::u32string> out;
        for (std::size_t i = 0; i < word.size();) {
            const std::size_t n = drawn_at(word, i, joins);
            out.emplace_back(word.substr(i, n));
            i += n;
        }
        if (out.size() == glyphs) return out;
    }
    return std::nullopt;
}

// The word with each letter's diacritics before it: the order in which
// some fonts' glyphs of a cluster come.
std::u32string marks_first(std::u32string_view word) {
    std::u32string out;
    out.reserve(word.size());
    for (std::size_t i = 0; i < word.size();) {
        std::size_t j = i + 1;
        while (j < word.size() && is_combining_mark(word[j])) ++j;
        out.append(word.substr(i + 1, j - i - 1));
        out.push_back(word[i]);
        i = j;
    }
    return out;
}

bool is_single_mark(std::u32string_view part) { return part.size() == 1 && is_combining_mark(part[0]); }

enum class Taught : std::uint8_t {
    Yes,
    Uncounted,   // the glyphs and characters do not pair up: a font's piece drawn apart, say
    Misaligned,  // a glyph the font already reads would be taught otherwise
};

// Pairs the glyphs of one word with its parts: in order, except that the
// diacritics of one letter come in whatever order the font stacks them,
// so among them a glyph the font reads takes its own, and a lone unread one
// what is left. Parts nothing pairs stay empty.
Taught pair_up(std::span<const std::uint32_t> codes, std::vector<std::u32string>& parts, const KnownText& known) {
    std::vector<std::optional<std::string>> read(codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) read[i] = known(codes[i]);
    // A font may draw regional variants of a letter with one glyph (Noto
    // Naskh draws Kurdish ae with heh's): its name for the glyph holds.
    auto same = [](const std::string& text, std::u32string_view part) {
        const std::u32string t = to_code_points(text);
        if (same_letter_after_nfkc(t, part)) return true;
        return t.size() == 1 && part.size() == 1 && variant_equivalent(t[0], part[0]);
    };
    for (std::size_t a = 0; a < parts.size();) {
        std::size_t b = a + 1;
        while (b < parts.size() && is_single_mark(parts[a]) && is_single_mark(parts[b])) ++b;
        if (b - a == 1) {
            if (read[a] && !same(*read[a], parts[a])) return Taught::Misaligned;
            ++a;
            continue;
        }
        std::vector<std::u32string> left(parts.begin() + a, parts.begin() + b);
        std::vector<std::size_t> unread;
        for (std::size_t i = a; i < b; ++i) {
            if (!read[i]) {
                unread.push_back(i);
                continue;
            }
            auto it = std::find_if(left.begin(), left.end(), [&](const auto& p) { return same(*read[i], p); });
            if (it == left.end()) return Taught::Misaligned;
            parts[i] = *it;
            left.erase(it);
        }
        for (std::size_t i : unread) parts[i] = unread.size() == 1 ? left.front() : std::u32string();
        a = b;
    }
    return Taught::Yes;
}

// Whether c is a mark that canonical decomposition splits off an Arabic
// letter: madda, hamza above, hamza below.
bool splits_off(char32_t c) { return c >= U'\u0653' && c <= U'\u0655'; }

// The word's parts with each letter decomposed, as some fonts draw alef
// with hamza (alef and a hamza mark); only where every such mark pairs with
// a glyph the font reads as that mark: one glyph more than letters may be a
// piece drawn apart just as well.
std::optional<std::vector<std::u32string>> decomposed_parts(std::span<const std::uint32_t> codes,
                                                            std::u32string_view word, const KnownText& known) {
    std::u32string apart;
    for (char32_t c : word) apart += nfd(c);
    if (apart.size() == word.size() || apart.size() != codes.size()) return std::nullopt;
    for (const std::u32string& order : {apart, marks_first(apart)}) {
        std::vector<std::u32string> parts;
        for (char32_t c : order) parts.emplace_back(1, c);
        if (pair_up(codes, parts, known) != Taught::Yes) continue;
        bool confirmed = true;
        for (std::size_t i = 0; i < codes.size() && confirmed; ++i)
            if (parts[i].size() == 1 && splits_off(parts[i][0])) confirmed = known(codes[i]).has_value();
        if (confirmed) return parts;
    }
    return std::nullopt;
}

// Teaches each glyph of one word (codes in reading order) its characters,
// unless the word cannot say: with the diacritics after their letters as
// the text has them, or else before, and the letters whole or decomposed.
// `known` reads what is taught already.
Taught teach(std::span<const std::uint32_t> codes, std::u32string_view word, const KnownText& known,
             std::unordered_map<std::uint32_t, std::string>& taught) {
    Taught worst = Taught::Uncounted;
    std::optional<std::vector<std::u32string>> parts;
    for (const std::u32string& order : {std::u32string(word), marks_first(word)}) {
        parts = share_out(order, codes.size());
        if (!parts) continue;
        const Taught t = pair_up(codes, *parts, known);
        if (t == Taught::Yes) break;
        worst = std::max(worst, t);
        parts.reset();
    }
    if (!parts) parts = decomposed_parts(codes, word, known);
    if (!parts) return worst;
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (!(*parts)[i].empty() && !known(codes[i])) taught.emplace(codes[i], to_utf8((*parts)[i]));
    return Taught::Yes;
}

// Whether a glyph's known text is a left-to-right letter (Latin, say): its
// run's glyphs and text no longer go in opposite directions, and a
// right-to-left walk that went on would pair what merely counts alike.
// Digits do not end it: a number that does not line up fails by the digits
// the font reads.
bool left_to_right(const std::optional<std::string>& text) {
    if (!text) return false;
    for (char32_t c : to_code_points(*text)) {
        const auto d = u_charDirection(static_cast<UChar32>(c));
        if (d == U_LEFT_TO_RIGHT) return true;
    }
    return false;
}

// The text's words, split at each space (two spaces hold an empty word).
std::vector<std::u32string_view> words_of(std::u32string_view text) {
    std::vector<std::u32string_view> words;
    for (std::size_t from = 0;;) {
        const std::size_t space = text.find(U' ', from);
        if (space == std::u32string_view::npos) {
            words.push_back(text.substr(from));
            return words;
        }
        words.push_back(text.substr(from, space - from));
        from = space + 1;
    }
}

// Where a run's text lies against its glyphs. The map hangs on a run's
// leftmost glyph (read last) the text up to the cluster of the glyph beside
// it, and on its rightmost (read first) the whole run's text.
enum class Hung : std::uint8_t { OnLeftmost, OnRightmost };

// Lines up the run around glyph `at`, where the map hung `text`, word by
// word: from the text's end with the glyphs right of the two leftmost, or
// from its start with the glyphs leftwards from `at`; until either gives
// out or a word does not line up (the text holds another run there, digits
// say, or the glyphs were not this text's). A word that only the text's
// start cuts, or a cluster's diacritics left out with the two leftmost
// glyphs, is passed over. A run that cannot hold the whole text it would
// carry on its rightmost glyph is not that glyph's, and teaches nothing.
void learn_run(std::span<const Glyph> glyphs, std::size_t at, Hung hung, std::u32string_view text,
               const KnownText& known, RunLessons& lessons) {
    const bool rightwards = hung == Hung::OnLeftmost;
    std::vector<std::u32string_view> words = words_of(text);
    if (rightwards) std::reverse(words.begin(), words.end());
    // The glyph after `g` on the walk, or npos where the run ends.
    auto next = [&](std::size_t g) -> std::size_t {
        if (rightwards) return g + 1 < glyphs.size() && goes_on(glyphs[g], glyphs[g + 1]) ? g + 1 : std::string::npos;
        return g > 0 && goes_on(glyphs[g - 1], glyphs[g]) ? g - 1 : std::string::npos;
    };
    std::unordered_map<std::uint32_t, std::string> taught;  // kept only once the walk is done
    const KnownText read = [&](std::uint32_t code) -> std::optional<std::string> {
        if (auto it = taught.find(code); it != taught.end()) return it->second;
        return known(code);
    };
    auto is_space = [&](std::size_t g) {
        auto k = read(glyphs[g].code);
        return k && *k == " ";
    };
    std::size_t g = at;
    if (rightwards)
        for (std::size_t i = 0; i < kLeftOut && g != std::string::npos; ++i) g = next(g);
    std::vector<std::uint32_t> codes;
    std::size_t w = 0, lined_up = 0;
    bool lost = false;  // the walk met glyphs that cannot be the text's
    for (; w < words.size() && g != std::string::npos && !lost; ++w) {
        if (words[w].empty()) {  // a space the text begins or ends with, or doubles
            if (is_space(g)) g = next(g);
            continue;
        }
        codes.clear();
        for (; g != std::string::npos && !lost; g = next(g)) {
            const std::optional<std::string> text = read(glyphs[g].code);
            if (text && *text == " ") break;
            codes.push_back(glyphs[g].code);
            lost = codes.size() > words[w].size() + kMostExtraGlyphs || left_to_right(text);
        }
        if (lost) break;
        if (rightwards) std::reverse(codes.begin(), codes.end());
        // The text's first word, met last on this walk, may be cut.
        const bool whole = !rightwards || w + 1 < words.size() || g == std::string::npos;
        const Taught t = whole && !codes.empty() ? teach(codes, words[w], read, taught) : Taught::Uncounted;
        lined_up += t == Taught::Yes;
        if (t == Taught::Misaligned) lost = w > 0 || !rightwards;
        if (g != std::string::npos) g = next(g);
    }
    // Read from the rightmost glyph, a run that gives out before its text
    // does may be no run of this text at all, unless it lined up so far.
    if (!rightwards && (lost || w < words.size()) && lined_up < kWordsToTrust) return;
    for (auto& [code, t] : taught)
        if (lessons.text.emplace(code, std::move(t)).second) ++lessons.revision;
}

}  // namespace

void learn_from_runs(std::span<const Glyph> glyphs, std::string_view font, const MapEntry& entry,
                     const KnownText& known, RunLessons& lessons) {
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        // Only a glyph's first painting hung text on it.
        if (g.font != font || !lessons.painted.insert(g.code).second) continue;
        const auto text = entry(g.code);
        if (!text) continue;
        const std::u32string t = to_code_points(*text);
        if (t.size() < 2 || !reads_right_to_left(t)) continue;
        // Which end of its run the glyph stands at is not painted: a line
        // holds runs of several directions and fonts. Only the reading
        // that lines up teaches.
        learn_run(glyphs, i, Hung::OnLeftmost, t, known, lessons);
        learn_run(glyphs, i, Hung::OnRightmost, t, known, lessons);
    }
}

}  // namespace inkra
