// Line text finishing: visual pieces into logical, normalised text.
#include <optional>
#include <utility>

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
            if (f == Family::None) break;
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
                text[j] = zero_of(target) + (text[j] - zero_of(f));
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
// Some producers map each glyph of a right-to-left line to the character
// its shape shows, so the mirrored bracket drawn for "(" reads as ")" and
// the logical text comes out as ")word(". When the brackets of a
// right-to-left line only pair up with every one of them turned round, they
// were mapped that way: turn them back. A line whose brackets already pair
// up, or pair up neither way, is left alone.
void unmirror_brackets(std::u32string& text) {
    static constexpr std::pair<char32_t, char32_t> kPairs[] = {
        {U'(', U')'}, {U'[', U']'}, {U'{', U'}'}, {U'<', U'>'}, {U'\u00AB', U'\u00BB'}, {U'\u2039', U'\u203A'}};
    auto mirror = [](char32_t c) -> std::optional<char32_t> {
        for (auto [open, close] : kPairs) {
            if (c == open) return close;
            if (c == close) return open;
        }
        return std::nullopt;
    };
    auto pairs_up = [](std::u32string_view t) {
        std::u32string open;
        bool any = false;
        for (char32_t c : t) {
            for (auto [o, cl] : kPairs) {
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
    };
    if (pairs_up(text)) return;
    std::u32string turned = text;
    for (char32_t& c : turned)
        if (auto m = mirror(c)) c = *m;
    if (pairs_up(turned)) text = std::move(turned);
}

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

std::string finish_line_text(std::span<const Piece> pieces, bool rtl) {
    // A multi-character piece holds its own text in logical order while the
    // line is still visual: reversed here, reordering restores it together
    // with its neighbours.
    std::u32string visual;
    for (const auto& piece : pieces) {
        std::u32string cps = to_code_points(piece.text);
        bool reverse = false;
        if (cps.size() > 1)
            for (char32_t c : cps)
                if (is_rtl_char(c) && family_of(c) == Family::None) {
                    reverse = true;
                    break;
                }
        if (reverse) visual.append(cps.rbegin(), cps.rend());
        else visual += cps;
    }
    unify_digits(visual);
    std::u32string text = to_code_points(nfkc(visual_to_logical(to_utf8(visual), rtl)));
    drop_kashida(text);
    drop_mark_bases(text);
    if (rtl) unmirror_brackets(text);
    return collapse_spaces(text);
}

}  // namespace inkra
