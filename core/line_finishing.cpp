// Line text finishing: visual pieces into logical, normalised text.
#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

#include <unicode/uchar.h>

#include "arabic.hpp"
#include "bidi.hpp"
#include "unicode.hpp"

namespace inkra {

namespace {

enum class Family : std::uint8_t { None, European, ArabicIndic, Extended };

Family family_of(char32_t c) {
    if (c >= U'0' && c <= U'9') return Family::European;
    if (c >= 0x0660 && c <= 0x0669) return Family::ArabicIndic;
    if (c >= 0x06F0 && c <= 0x06F9) return Family::Extended;
    return Family::None;
}

char32_t zero_of(Family f) {
    switch (f) {
    case Family::ArabicIndic: return 0x0660;
    case Family::Extended: return 0x06F0;
    default: return U'0';
    }
}

// A separator between two digits keeps them one number: a time, a date,
// a decimal or a thousands separator.
bool separates_digits(char32_t c) {
    return c == U':' || c == U'.' || c == U',' || c == U'/' || c == U'-' || c == 0x066B || c == 0x066C;
}

void unify_digits(std::u32string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (family_of(text[i]) == Family::None) {
            ++i;
            continue;
        }
        std::size_t end = i;
        std::size_t e = 0, a = 0, x = 0;
        for (; end < text.size(); ++end) {
            Family f = family_of(text[end]);
            if (f == Family::None) {
                if (separates_digits(text[end]) && end + 1 < text.size() && family_of(text[end + 1]) != Family::None)
                    continue;
                break;
            }
            e += f == Family::European;
            a += f == Family::ArabicIndic;
            x += f == Family::Extended;
        }
        int families = (e > 0) + (a > 0) + (x > 0);
        if (families > 1) {
            Family target = Family::European;
            if (a > e && a >= x) target = Family::ArabicIndic;
            else if (x > a && x > e) target = Family::Extended;
            for (std::size_t j = i; j < end; ++j) {
                Family f = family_of(text[j]);
                if (f != Family::None) text[j] = zero_of(target) + (text[j] - zero_of(f));
            }
        }
        i = end;
    }
}

bool is_arabic_letter(char32_t c) {
    bool block = (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0xFB50 && c <= 0xFEFF);
    return block && is_alphabetic(c);
}

// Tatweel only stretches a joined word; between two Arabic letters it is
// justification and goes, anywhere else it may be meant.
void drop_kashida(std::u32string& text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != 0x0640) {
            out.push_back(text[i++]);
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && text[end] == 0x0640) ++end;
        bool between = i > 0 && end < text.size() && is_arabic_letter(text[i - 1]) && is_arabic_letter(text[end]);
        if (!between) out.append(text, i, end - i);
        i = end;
    }
    text = std::move(out);
}

void drop_mark_bases(std::u32string& text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == U' ' && i + 1 < text.size() && is_combining_mark(text[i + 1])) continue;
        out.push_back(text[i]);
    }
    text = std::move(out);
}

std::string collapse_spaces(std::u32string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    bool gap = false;
    for (char32_t c : text) {
        if (is_white_space(c)) {
            gap = true;
            continue;
        }
        if (gap && !out.empty()) out += ' ';
        gap = false;
        append_utf8(out, c);
    }
    return out;
}

}  // namespace

std::string unify_digit_runs(std::string_view text) {
    std::u32string cps = to_code_points(text);
    unify_digits(cps);
    return to_utf8(cps);
}

std::string strip_mark_bases(std::string_view text) {
    std::u32string cps = to_code_points(text);
    drop_mark_bases(cps);
    return to_utf8(cps);
}

namespace {

bool all_ascii(std::span<const Piece> pieces) {
    return std::all_of(pieces.begin(), pieces.end(), [](const Piece& p) { return is_ascii(p.text); });
}

// A multi-character piece holds its own text in logical order; in a
// visual string it is turned round when it holds right-to-left letters.
bool turned_in_visual(const std::u32string& cps) {
    if (cps.size() < 2) return false;
    return std::any_of(cps.begin(), cps.end(), [](char32_t c) { return is_rtl_char(c) && family_of(c) == Family::None; });
}

bool is_strong_ltr_or_number(char32_t c) {
    const auto d = u_charDirection(static_cast<UChar32>(c));
    return d == U_LEFT_TO_RIGHT || d == U_EUROPEAN_NUMBER || d == U_ARABIC_NUMBER;
}

// Where the producer paints a line in reading order (cairo, LuaTeX paint
// right-to-left text from the right), the painting order is the logical
// order, neutrals and numbers included: nothing to guess. It is taken when
// the algorithm, run over the text in that order, shows the pieces exactly
// where they stand on the page. `key` orders the pieces, synthetic spaces
// included.
std::optional<std::u32string> read_in_order(std::span<const Piece> pieces, bool rtl, const std::vector<double>& key) {
    const std::size_t n = pieces.size();
    std::vector<std::size_t> logical(n);
    for (std::size_t i = 0; i < n; ++i) logical[i] = i;
    std::stable_sort(logical.begin(), logical.end(), [&](std::size_t a, std::size_t b) { return key[a] < key[b]; });

    std::u32string text;
    text.reserve(n);
    std::vector<std::size_t> piece_of;  // per character
    piece_of.reserve(n);
    for (std::size_t i : logical) {
        const std::u32string cps = to_code_points(pieces[i].text);
        text += cps;
        piece_of.insert(piece_of.end(), cps.size(), i);
    }
    // One number's digits in one family before ordering: fonts that draw
    // Persian and Arabic-Indic digits alike may map a time's hours to one
    // and its minutes to the other, which reordering would set apart.
    unify_digits(text);
    const BidiLayout layout = bidi_layout(text, rtl);
    if (layout.place.size() != text.size()) return std::nullopt;
    // Each piece's leftmost place must rise with its position on the page.
    std::vector<std::uint32_t> leftmost(n, std::numeric_limits<std::uint32_t>::max());
    for (std::size_t c = 0; c < text.size(); ++c) leftmost[piece_of[c]] = std::min(leftmost[piece_of[c]], layout.place[c]);
    for (std::size_t i = 1; i < n; ++i)
        if (leftmost[i] != std::numeric_limits<std::uint32_t>::max() &&
            leftmost[i - 1] != std::numeric_limits<std::uint32_t>::max() && leftmost[i] < leftmost[i - 1])
            return std::nullopt;
    return text;
}

// Keys in painting order; a synthetic space goes right before the word
// that comes later.
std::optional<std::vector<double>> painting_keys(std::span<const Piece> pieces) {
    const std::size_t n = pieces.size();
    std::vector<double> key(n);
    for (std::size_t i = 0; i < n; ++i) key[i] = static_cast<double>(pieces[i].painted);
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    for (std::size_t i = 0; i < n; ++i) {
        if (pieces[i].painted != 0) continue;
        std::size_t left = kNone, right = kNone;
        for (std::size_t j = i; j-- > 0 && pieces[j].painted;) left = std::min(left, pieces[j].painted);
        for (std::size_t j = i + 1; j < n && pieces[j].painted; ++j) right = std::min(right, pieces[j].painted);
        const std::size_t later = left == kNone ? right : right == kNone ? left : std::max(left, right);
        if (later == kNone) return std::nullopt;
        key[i] = static_cast<double>(later) - 0.5;
    }
    return key;
}

bool any_right_to_left(std::u32string_view cps) {
    return std::any_of(cps.begin(), cps.end(), [](char32_t c) { return is_rtl_strong(c); });
}

bool holds_right_to_left(const Piece& p) { return any_right_to_left(to_code_points(p.text)); }

// LibreOffice paints each run of one direction from its left end, and the
// runs in reading order: a run is a stretch of pieces painted one after
// another from left to right, and one that holds right-to-left letters
// reads from its right end. A synthetic space inside a run keeps its place
// in it; between two runs it goes right before the later one. Keys for
// that reading; none when the line is painted in one sweep, which says
// nothing the visual order does not.
std::optional<std::vector<double>> run_keys(std::span<const Piece> pieces) {
    const std::size_t n = pieces.size();
    std::vector<std::size_t> painted;  // indices of painted pieces, in painting order
    for (std::size_t i = 0; i < n; ++i)
        if (pieces[i].painted != 0) painted.push_back(i);
    std::stable_sort(painted.begin(), painted.end(),
                     [&](std::size_t a, std::size_t b) { return pieces[a].painted < pieces[b].painted; });
    // The painted piece right of each one, past synthetic spaces.
    std::vector<std::size_t> right_of(n, n);
    for (std::size_t i = n, next = n; i-- > 0;) {
        right_of[i] = next;
        if (pieces[i].painted != 0) next = i;
    }
    auto next_right = [&](std::size_t a, std::size_t b) { return right_of[a] == b; };
    std::vector<double> key(n, 0.0);
    std::vector<std::size_t> run(n, 0);
    std::vector<double> run_start;  // each run's lowest key
    for (std::size_t from = 0; from < painted.size();) {
        std::size_t to = from + 1;
        while (to < painted.size() && next_right(painted[to - 1], painted[to])) ++to;
        const bool reversed = std::any_of(painted.begin() + static_cast<std::ptrdiff_t>(from),
                                          painted.begin() + static_cast<std::ptrdiff_t>(to),
                                          [&](std::size_t i) { return holds_right_to_left(pieces[i]); });
        for (std::size_t k = from; k < to; ++k) {
            key[painted[k]] = static_cast<double>(reversed ? from + (to - 1 - k) : k) + 1;
            run[painted[k]] = run_start.size();
        }
        run_start.push_back(static_cast<double>(from) + 1);
        from = to;
    }
    if (run_start.size() < 2) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i) {
        if (pieces[i].painted != 0) continue;
        std::size_t l = i, r = i;
        while (l > 0 && pieces[l - 1].painted == 0) --l;
        while (r + 1 < n && pieces[r + 1].painted == 0) ++r;
        if (l == 0 || r + 1 == n) {  // at an end of the line: with the piece beside it
            if (l == 0 && r + 1 == n) return std::nullopt;
            key[i] = l == 0 ? key[r + 1] - 0.5 : key[l - 1] + 0.5;
            continue;
        }
        const std::size_t a = l - 1, b = r + 1;
        key[i] = run[a] == run[b] ? (key[a] + key[b]) / 2 : std::max(run_start[run[a]], run_start[run[b]]) - 0.5;
    }
    return key;
}

// A right-to-left line painted in one sweep from its left end, with
// right-to-left letters in two of its pieces, is painted in visual order:
// the algorithm would show those two the other way round (nothing embeds
// them at another level), and the runs are one. Neither reading can hold;
// this spares building and laying out their text.
bool painted_in_visual_order(std::span<const Piece> pieces) {
    std::size_t last = 0, right_to_left = 0;
    for (const Piece& p : pieces) {
        if (p.painted == 0) continue;
        if (p.painted <= last) return false;
        last = p.painted;
        const std::u32string cps = to_code_points(p.text);
        for (char32_t c : cps)
            if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return false;
        right_to_left += any_right_to_left(cps);
    }
    return right_to_left >= 2;
}

std::optional<std::u32string> logical_from_painting(std::span<const Piece> pieces, bool rtl) {
    // Only the spaces made here may lack a painting position.
    if (std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.painted == 0 && p.text != " "; }))
        return std::nullopt;
    if (rtl && painted_in_visual_order(pieces)) return std::nullopt;
    if (auto key = painting_keys(pieces))
        if (auto text = read_in_order(pieces, rtl, *key)) return text;
    if (auto key = run_keys(pieces)) return read_in_order(pieces, rtl, *key);
    return std::nullopt;
}

// Otherwise the visual string is reordered by the algorithm. A producer
// that sets left-to-right runs in a font of their own (TeX's \lr, a Latin
// font beside an Arabic one) keeps the run's neutrals as the author wrote
// them, inside it (".bib", "+966", "0,76 < β"): a run set wholly in such a
// font is isolated before reordering, so that it moves as one, with the
// neutrals at its ends that share its font.
// TeX sets a number and the percent sign after it as one left-to-right
// unit, the sign at the right ("۹۵٪"), where the bidirectional algorithm
// puts it at the left of the number: such a unit is read as it stands.
// Added to the runs `isolated` ([first, last], ascending), which it never
// overlaps.
void isolate_percentages(std::u32string_view visual, std::vector<std::pair<std::size_t, std::size_t>>& isolated) {
    const auto digit = [&](std::size_t i) { return family_of(visual[i]) != Family::None; };
    const std::size_t before = isolated.size();
    std::size_t run = 0;  // the first run that does not end before the unit
    for (std::size_t i = 1; i < visual.size(); ++i) {
        if ((visual[i] != U'%' && visual[i] != 0x066A) || !digit(i - 1)) continue;
        std::size_t first = i - 1;
        while (first > 0 && (digit(first - 1) || (first >= 2 && separates_digits(visual[first - 1]) && digit(first - 2))))
            --first;
        while (run < before && isolated[run].second < first) ++run;
        if (run == before || isolated[run].first > i) isolated.emplace_back(first, i);
    }
    std::sort(isolated.begin(), isolated.end());
}

// In a right-to-left line the algorithm never shows a European number at
// the left of a Latin word it shares a run with ("3: Results") unless a
// Latin word came before the number: the number is the middle of a
// left-to-right phrase that began on the line before ("Chapter" / "3:
// Results"). Read alone, the line would put the number after the word;
// the phrase is isolated so that it keeps the order it stands in.
void isolate_continued_phrases(std::u32string_view visual, std::vector<std::pair<std::size_t, std::size_t>>& isolated) {
    const auto european = [&](std::size_t i) { return u_charDirection(static_cast<UChar32>(visual[i])) == U_EUROPEAN_NUMBER; };
    const auto latin = [&](std::size_t i) { return u_charDirection(static_cast<UChar32>(visual[i])) == U_LEFT_TO_RIGHT; };
    const std::size_t before = isolated.size();
    std::size_t run = 0;  // the first of the runs isolated before that does not end before i
    for (std::size_t i = 0; i < visual.size(); ++i) {
        if (!european(i)) continue;
        std::size_t left = i;  // the number's leftmost character, past its neutrals
        while (left > 0 && !is_rtl_strong(visual[left - 1]) && !latin(left - 1)) --left;
        std::size_t j = i;
        while (j < visual.size() && !is_rtl_strong(visual[j]) && !latin(j)) ++j;
        const bool continued = (left == 0 || !latin(left - 1)) && j < visual.size() && latin(j);
        if (!continued) {
            i = j - 1;  // the rest of the stretch ends the same way
            continue;
        }
        std::size_t last = j;  // the phrase ends with its last Latin letter or number
        for (std::size_t k = j; k < visual.size() && !is_rtl_strong(visual[k]); ++k)
            if (is_strong_ltr_or_number(visual[k])) last = k;
        while (run < before && isolated[run].second < i) ++run;
        if (run == before || isolated[run].first > last) isolated.emplace_back(i, last);
        i = last;
    }
    std::sort(isolated.begin(), isolated.end());
}

// In a right-to-left line, punctuation touching the right end of a Latin
// word or a number, with right-to-left text or the line's end beyond,
// stands there only when the phrase goes on past it, on the next line
// ("Chapter 3:" / "Results"), or began on the line before ("(Q1–Q4" /
// "2024)"): punctuation that ends a Latin phrase in a right-to-left
// paragraph is shown at its left. Such punctuation is isolated with its
// phrase, so that it keeps its place. A full stop is left out: it also
// starts names (".bib", ".NET"), shown there; and so is a closing bracket
// opened on the same line, which the algorithm pairs.
void isolate_wrapped_punctuation(std::u32string_view visual, std::vector<std::pair<std::size_t, std::size_t>>& isolated) {
    bool opened[2] = {false, false};  // "(" and "[" met so far
    const auto ends_phrase = [&](char32_t c) {
        return c == U',' || c == U':' || c == U';' || c == U'!' || c == U'?' || (c == U')' && !opened[0]) ||
               (c == U']' && !opened[1]);
    };
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    const std::size_t before = isolated.size();
    std::size_t phrase = kNone;  // the first Latin letter or number since the last right-to-left letter
    std::size_t run = 0;         // the first of the runs isolated before that does not end before i
    for (std::size_t i = 0; i < visual.size(); ++i) {
        opened[0] = opened[0] || visual[i] == U'(';
        opened[1] = opened[1] || visual[i] == U'[';
        if (is_rtl_strong(visual[i])) phrase = kNone;
        if (is_strong_ltr_or_number(visual[i]) && phrase == kNone) phrase = i;
        if (i == 0 || !ends_phrase(visual[i]) || !is_strong_ltr_or_number(visual[i - 1])) continue;
        std::size_t last = i;
        while (last + 1 < visual.size() && ends_phrase(visual[last + 1])) ++last;
        const std::size_t word = i - 1;
        i = last;
        std::size_t after = last + 1;  // the phrase must end the run: right-to-left text or the line's end follows
        while (after < visual.size() && is_white_space(visual[after])) ++after;
        if (after == last + 1 && after < visual.size()) continue;
        if (after < visual.size() && !is_rtl_strong(visual[after])) continue;
        while (run < before && isolated[run].second < word) ++run;
        const bool next_blocks = [&] {
            const std::size_t next = run < before && isolated[run].first <= word ? run + 1 : run;
            return next < before && isolated[next].first <= last;
        }();
        if (next_blocks) continue;
        if (run < before && isolated[run].first <= word) {
            isolated[run].second = last;  // the run that holds the word takes its punctuation
        } else if (isolated.size() > before && isolated.back().second >= phrase) {
            isolated.back().second = last;  // the same phrase, punctuated twice
        } else if (run == 0 || isolated[run - 1].second < phrase) {
            isolated.emplace_back(phrase, last);
        }
    }
    std::sort(isolated.begin(), isolated.end());
}

std::u32string logical_from_visual(std::span<const Piece> pieces, bool rtl, bool runs_by_font) {
    std::u32string visual;
    std::vector<std::uint32_t> font;  // per character
    std::vector<bool> mirrored;       // per character
    for (const Piece& p : pieces) {
        const std::u32string cps = to_code_points(p.text);
        if (turned_in_visual(cps)) visual.append(cps.rbegin(), cps.rend());
        else visual += cps;
        font.insert(font.end(), cps.size(), p.font);
        mirrored.insert(mirrored.end(), cps.size(), p.mirrored);
    }
    unify_digits(visual);
    std::vector<std::uint32_t> rtl_fonts;
    for (std::size_t i = 0; i < visual.size(); ++i)
        if (is_rtl_strong(visual[i]) && font[i]) rtl_fonts.push_back(font[i]);
    auto foreign = [&](std::size_t i) {
        return font[i] && std::find(rtl_fonts.begin(), rtl_fonts.end(), font[i]) == rtl_fonts.end();
    };
    auto space = [&](std::size_t i) { return is_white_space(visual[i]); };

    std::vector<std::pair<std::size_t, std::size_t>> isolated;  // [first, last]
    if (rtl && runs_by_font && !rtl_fonts.empty()) {
        for (std::size_t i = 0; i < visual.size();) {
            if (!is_strong_ltr_or_number(visual[i])) { ++i; continue; }
            // The natural left-to-right run: up to the last such character
            // before the next right-to-left letter.
            std::size_t last = i, j = i + 1;
            for (; j < visual.size() && !is_rtl_strong(visual[j]); ++j)
                if (is_strong_ltr_or_number(visual[j])) last = j;
            std::size_t first = i;
            while (first > 0 && !space(first - 1) && !is_rtl_strong(visual[first - 1]) && font[first - 1] == font[i]) --first;
            while (last + 1 < visual.size() && !space(last + 1) && !is_rtl_strong(visual[last + 1]) && font[last + 1] == font[last]) ++last;
            bool wholly = true;
            for (std::size_t k = first; k <= last && wholly; ++k) wholly = space(k) || foreign(k);
            if (wholly) isolated.emplace_back(first, last);
            i = std::max(j, last + 1);
        }
    }
    if (rtl && runs_by_font) isolate_percentages(visual, isolated);
    if (rtl) {
        isolate_continued_phrases(visual, isolated);
        isolate_wrapped_punctuation(visual, isolated);
    }
    // A neutral drawn mirrored stood at a right-to-left level: between two
    // left-to-right runs ("0,76 < β" shown "β > 0,76") it parts them, which
    // a right-to-left mark on each side tells the algorithm. A line that
    // carries marks of its own is left as it is.
    constexpr char32_t kRlm = 0x200F;
    const bool mark_mirrors = std::find(visual.begin(), visual.end(), kRlm) == visual.end();
    std::u32string marked;
    std::size_t next = 0;
    for (std::size_t i = 0; i < visual.size(); ++i) {
        const bool opens = next < isolated.size() && isolated[next].first == i;
        const bool parts = mark_mirrors && mirrored[i];
        if (opens) marked += U'\u2066';
        if (parts) marked += kRlm;
        marked += visual[i];
        if (parts) marked += kRlm;
        if (next < isolated.size() && isolated[next].second == i) {
            marked += U'\u2069';
            ++next;
        }
    }
    std::u32string text = to_code_points(visual_to_logical(to_utf8(marked), rtl));
    std::erase_if(text, [&](char32_t c) { return c == 0x2066 || c == 0x2069 || (mark_mirrors && c == kRlm); });
    return text;
}

}  // namespace

std::string finish_line_text(std::span<const Piece> pieces, bool rtl) { return finish_line_text(pieces, Reading{rtl}); }

bool painted_right_to_left(std::span<const Piece> pieces) {
    // Most lines are painted left to right: that reading, asked first, settles them.
    return !logical_from_painting(pieces, false).has_value() && logical_from_painting(pieces, true).has_value();
}

std::string finish_line_text(std::span<const Piece> pieces, const Reading& reading) {
    const bool rtl = reading.rtl;
    const Brackets brackets = reading.brackets;
    std::string out;
    if (!rtl && all_ascii(pieces)) {
        // Read left to right, ASCII is in logical order as it stands on the
        // page, whatever order it was painted in, and normalised already.
        std::u32string text;
        for (const Piece& p : pieces) text.append(p.text.begin(), p.text.end());
        out = collapse_spaces(text);
    } else {
        std::u32string text;
        if (auto painted = logical_from_painting(pieces, rtl)) text = std::move(*painted);
        else text = logical_from_visual(pieces, rtl, reading.runs_by_font);
        unify_digits(text);
        text = to_code_points(nfkc(to_utf8(text)));
        drop_kashida(text);
        drop_mark_bases(text);
        out = collapse_spaces(text);
    }
    if (brackets == Brackets::AsPainted) return out;
    const auto mirrored = mirrored_brackets(out, rtl);
    if (brackets == Brackets::Turned || bracket_evidence(out, mirrored) == BracketEvidence::Turned)
        turn_brackets(out, mirrored);
    return out;
}

namespace {

constexpr std::pair<char32_t, char32_t> kBracketPairs[] = {
    {U'(', U')'}, {U'[', U']'}, {U'{', U'}'}, {U'\u00AB', U'\u00BB'}, {U'\u2039', U'\u203A'}};

// Comparison signs mirror too, but they pair with nothing: a lone "<" says
// nothing of how a producer maps its glyphs, and is never turned.
bool is_paired_bracket(char32_t c) {
    return std::any_of(std::begin(kBracketPairs), std::end(kBracketPairs),
                       [c](const auto& p) { return c == p.first || c == p.second; });
}

char32_t mirror_of(char32_t c) {
    for (auto [open, close] : kBracketPairs) {
        if (c == open) return close;
        if (c == close) return open;
    }
    if (c == U'<') return U'>';
    if (c == U'>') return U'<';
    return c;
}

// The comparison signs typed in running text. Other mirrored signs (⊆, ⟨)
// come from math, which TeX sets left to right in a font of its own and
// never mirrors, whatever the text around it.
bool is_turnable_sign(char32_t c) { return c == U'<' || c == U'>'; }

bool pairs_up(std::u32string_view t) {
    std::u32string open;
    bool any = false;
    for (char32_t c : t) {
        for (auto [o, cl] : kBracketPairs) {
            if (c == o) {
                open.push_back(cl);
                any = true;
            } else if (c == cl) {
                if (open.empty() || open.back() != cl) return false;
                open.pop_back();
            }
        }
    }
    return any && open.empty();
}

}  // namespace

void turn_brackets(std::string& text, std::span<const std::size_t> at) {
    // A bracket and its mirror take the same number of bytes.
    for (std::size_t offset : at) {
        const std::u32string one = to_code_points(std::string_view(text).substr(offset, 3));
        if (one.empty()) continue;
        std::string turned;
        append_utf8(turned, mirror_of(one.front()));
        text.replace(offset, turned.size(), turned);
    }
}

BracketEvidence bracket_evidence(std::string_view text, std::span<const std::size_t> mirrored) {
    if (mirrored.empty()) return BracketEvidence::None;
    std::string turned(text);
    turn_brackets(turned, mirrored);
    const bool as_is = pairs_up(to_code_points(text)), after = pairs_up(to_code_points(turned));
    if (after && !as_is) return BracketEvidence::Turned;
    if (as_is && !after) return BracketEvidence::AsPainted;
    return BracketEvidence::None;
}

namespace {

// Byte offsets of the characters `which` picks (given the line and an
// index) that the algorithm sets at an odd level.
template <typename Pick>
std::vector<std::size_t> mirrored_where(std::string_view text, bool rtl, Pick which) {
    std::vector<std::size_t> out;
    const std::u32string cps = to_code_points(text);
    std::vector<std::size_t> picked;
    for (std::size_t i = 0; i < cps.size(); ++i)
        if (which(cps, i)) picked.push_back(i);
    if (picked.empty()) return out;
    const BidiLayout layout = bidi_layout(cps, rtl);
    if (layout.level.size() != cps.size()) return out;
    std::size_t offset = 0, next = 0;
    for (std::size_t i = 0; i < cps.size() && next < picked.size(); ++i) {
        if (i == picked[next]) {
            if (layout.level[i] % 2 == 1) out.push_back(offset);
            ++next;
        }
        std::string one;
        append_utf8(one, cps[i]);
        offset += one.size();
    }
    return out;
}

// The nearest strong character on each side of i is a right-to-left
// letter (numbers and neutrals skipped): "س > ص", not "0,76 < β", whose
// sign a producer that sets runs apart may never have mirrored.
bool between_rtl_letters(std::u32string_view cps, std::size_t i) {
    auto strong = [](char32_t c) {
        const auto d = u_charDirection(static_cast<UChar32>(c));
        return d == U_LEFT_TO_RIGHT || d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
    };
    std::size_t before = i, after = i + 1;
    while (before > 0 && !strong(cps[before - 1])) --before;
    while (after < cps.size() && !strong(cps[after])) ++after;
    return before > 0 && after < cps.size() && is_rtl_strong(cps[before - 1]) && is_rtl_strong(cps[after]);
}

}  // namespace

std::vector<std::size_t> mirrored_brackets(std::string_view text, bool rtl) {
    return mirrored_where(text, rtl, [](std::u32string_view cps, std::size_t i) { return is_paired_bracket(cps[i]); });
}

std::vector<std::size_t> mirrored_signs(std::string_view text, bool rtl) {
    return mirrored_where(text, rtl, [](std::u32string_view cps, std::size_t i) {
        return is_turnable_sign(cps[i]) && between_rtl_letters(cps, i);
    });
}

}  // namespace inkra
