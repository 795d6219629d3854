#include "detect.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include <unicode/uchar.h>

#include "font.hpp"
#include "unicode.hpp"

namespace inkra {

std::string_view verdict_text(Verdict v) {
    switch (v) {
    case Verdict::Ok: return "ok";
    case Verdict::Degraded: return "degraded";
    case Verdict::NeedsOcr: return "needs_ocr";
    }
    return "needs_ocr";
}

namespace {

// Below this share of readable glyph codes, or of readable characters, a
// page says too little to be worth reading without OCR.
constexpr double kReadableEnough = 0.5;

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool is_group_separator(char32_t c) {
    return c == U',' || c == U'.' || c == U'\u060C' || c == U'\u066B' || c == U'\u066C';
}

// U+FD3E and U+FD3F sit in the block but are ornate parentheses, not
// forms of anything: every Quran page writes its ayah numbers between them.
bool is_presentation_form(char32_t c) {
    if (c == 0xFD3E || c == 0xFD3F) return false;
    return (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// The page text as scalar values; an ill-formed sequence counts as one U+FFFD.
std::u32string scalars_of(std::span<const TextLine> lines) {
    std::u32string out;
    for (const auto& line : lines) out += to_code_points(line.text);
    return out;
}

// A separator between an ASCII digit and a group of exactly three ASCII
// digits; true when two different separator characters do that.
bool has_mixed_separators(std::u32string_view text) {
    char32_t first = 0;
    for (std::size_t i = 1; i + 3 < text.size(); ++i) {
        const char32_t c = text[i];
        if (!is_group_separator(c) || !is_ascii_digit(text[i - 1])) continue;
        if (!is_ascii_digit(text[i + 1]) || !is_ascii_digit(text[i + 2]) || !is_ascii_digit(text[i + 3])) continue;
        if (i + 4 < text.size() && is_ascii_digit(text[i + 4])) continue;
        if (first == 0) {
            first = c;
        } else if (c != first) {
            return true;
        }
    }
    return false;
}

// Shortest decimal form that reads back as the same double, never with an
// exponent: 40 for 40.0, 12.5 for 12.5.
std::string shortest_decimal(double v) {
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (ec != std::errc{}) return "0";
    return std::string(buf, end);
}

void raise(Verdict& v, Verdict to) { v = std::max(v, to); }

// A glyph overprints its neighbour when their advances share more than this
// part of the narrower one: kerning and joining overlaps stay well below.
constexpr double kOverprintShare = 0.5;
// Baselines closer than this (times the type size) are one line.
constexpr double kSameBaseline = 0.2;
// The same code of the same font this close (times the size) is one glyph
// painted twice, for weight or shadow, not text over text.
constexpr double kRepaintDistance = 0.1;
// Nastaliq sets a word's letters on stepped baselines, so that its words
// overlap: read by where they stand, they run together. A few letters set
// off a line are a quirk (a font that raises its alef); this many, and
// this share of the page's glyphs (Nastaliq pages have 5 to 15 %), are
// such a page.
constexpr std::size_t kSteppedToJudge = 10;
constexpr double kSteppedShare = 0.03;
// A line is overprinted when at least this many of its glyphs, and this
// share of them, lie over another: one collision is a kern, not a fault.
constexpr std::size_t kMinOverprinted = 6;
constexpr double kOverprintedLineShare = 0.2;

// Glyphs that draw text over their neighbours on the same line: the mark of
// a producer that misplaced runs so that words overprint each other. Marks,
// kashidas and spaces lie over letters by design and do not count; decoding
// is asked only of glyphs that collide. Sorting by baseline and position
// keeps it n log n.
struct Overprints {
    std::size_t glyphs = 0;  // over others, in lines that overprint
    // Digits over a letter or digit, in any line: fonts overlap joined
    // letters by design, never a number and what stands beside it, so even
    // one is a number misplaced into a word.
    std::size_t digits = 0;
};

bool all_digits(std::string_view text) {
    const std::u32string cps = to_code_points(text);
    return !cps.empty() && std::all_of(cps.begin(), cps.end(), [](char32_t c) { return u_isdigit(static_cast<UChar32>(c)); });
}

bool starts_alphanumeric(std::string_view text) {
    const std::u32string cps = to_code_points(text);
    return !cps.empty() && u_isalnum(static_cast<UChar32>(cps.front()));
}

bool digit_over_text(const Glyph& a, const Glyph& b, const FontMap& fonts) {
    const auto ta = fonts.decode(a.font, a.code), tb = fonts.decode(b.font, b.code);
    if (!ta || !tb) return false;
    return (all_digits(*ta) && starts_alphanumeric(*tb)) || (all_digits(*tb) && starts_alphanumeric(*ta));
}

Overprints overprinted_glyphs(const std::vector<Glyph>& glyphs, const FontMap& fonts) {
    struct At { double base, start, end; std::size_t i; std::uint8_t rotation; };
    std::vector<At> at;
    at.reserve(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        if (!has_advance(g) || g.render == TextRender::Invisible || g.render == TextRender::Clip) continue;
        // Along and across the glyph's own direction, as line grouping sees it.
        const double along = g.rotation == 1 ? g.y : g.rotation == 2 ? -g.x : g.rotation == 3 ? -g.y : g.x;
        const double across = g.rotation == 1 || g.rotation == 3 ? g.x : g.y;
        at.push_back({across, along, along + g.advance, i, g.rotation});
    }
    std::sort(at.begin(), at.end(), [](const At& a, const At& b) {
        if (a.rotation != b.rotation) return a.rotation < b.rotation;
        if (a.base != b.base) return total_less(b.base, a.base);
        return total_less(a.start, b.start);
    });
    auto draws_over_by_design = [&](const Glyph& g) {
        auto text = fonts.decode(g.font, g.code);
        if (!text) return false;
        if (text->empty() || is_mark_glyph(*text)) return true;
        for (char32_t c : to_code_points(*text))
            if (c != U'\u0640' && !is_white_space(c)) return false;
        return true;
    };
    Overprints total;
    for (std::size_t lo = 0; lo < at.size();) {
        // One line: glyphs whose baselines chain within the tolerance.
        std::size_t hi = lo + 1;
        while (hi < at.size() && at[hi].rotation == at[lo].rotation &&
               at[hi - 1].base - at[hi].base <= kSameBaseline * glyphs[at[hi].i].size)
            ++hi;
        std::vector<At> line(at.begin() + static_cast<std::ptrdiff_t>(lo), at.begin() + static_cast<std::ptrdiff_t>(hi));
        std::sort(line.begin(), line.end(), [](const At& a, const At& b) { return total_less(a.start, b.start); });
        std::size_t over = 0;
        const At* prev = nullptr;
        for (const At& cur : line) {
            if (prev) {
                const Glyph& a = glyphs[prev->i];
                const Glyph& b = glyphs[cur.i];
                const double shared = std::min(prev->end, cur.end) - cur.start;
                const double narrower = std::min(prev->end - prev->start, cur.end - cur.start);
                const bool repaint = a.code == b.code && a.font == b.font &&
                                     std::abs(cur.start - prev->start) <= kRepaintDistance * b.size;
                if (shared > kOverprintShare * narrower && !repaint && !draws_over_by_design(a) &&
                    !draws_over_by_design(b)) {
                    ++over;
                    total.digits += digit_over_text(a, b, fonts);
                    continue;  // the glyph under it still bounds what comes next
                }
            }
            if (!prev || cur.end >= prev->end || draws_over_by_design(glyphs[prev->i])) prev = &cur;
        }
        if (over >= kMinOverprinted && static_cast<double>(over) >= kOverprintedLineShare * static_cast<double>(line.size()))
            total.glyphs += over;
        lo = hi;
    }
    return total;
}

// Fonts with a known doubt about their text that left glyphs of this page
// unread, with (unread, painted) counts.
std::vector<std::pair<const Font*, std::pair<std::size_t, std::size_t>>> unread_doubtful_fonts(
    const std::vector<Glyph>& glyphs, const FontMap& fonts) {
    std::vector<std::pair<const Font*, std::pair<std::size_t, std::size_t>>> out;
    for (const Font* f : fonts.fonts())
        if (f->doubt()) out.push_back({f, {0, 0}});
    if (out.empty()) return out;
    for (const Glyph& g : glyphs)
        for (auto& [f, counts] : out)
            if (f->name() == g.font) {
                ++counts.second;
                if (!fonts.decode(g.font, g.code)) ++counts.first;
            }
    std::erase_if(out, [](const auto& e) { return e.second.first == 0; });
    return out;
}

// A line of diacritics alone, white space and tatweel aside: no text is
// written so, so its marks were cut off from the letters they belong to.
bool holds_only_marks(std::string_view text) {
    bool mark = false;
    for (char32_t c : to_code_points(text)) {
        const auto category = U_GET_GC_MASK(static_cast<UChar32>(c));
        if (category & U_GC_M_MASK) mark = true;
        else if (!(category & (U_GC_Z_MASK | U_GC_CF_MASK)) && c != U'\u0640' && c != U'\t') return false;
    }
    return mark;
}

// Pages past the interpreter's limits were read only in part.
void limit_reasons(const PageGlyphs& content, Assessment& a) {
    auto limit = [&](bool hit, std::string_view verb, std::size_t n, std::string_view what, std::string_view done) {
        if (!hit) return;
        const std::string count = std::to_string(n);
        a.reasons.push_back("the page " + std::string(verb) + " more than " + count + " " + std::string(what) +
                            "; only the first " + count + " were " + std::string(done));
        raise(a.verdict, Verdict::Degraded);
    };
    limit(content.truncated, "paints", kMaxPageGlyphs, "glyphs", "read");
    limit(content.cut_short, "runs", kMaxPageOperations, "content operations", "run");
    limit(content.xobjects_dropped, "draws", kMaxPageXObjects, "XObjects", "kept");
}

std::string syntax_reason(const PageGlyphs& content) {
    const std::string where = " at byte " + std::to_string(content.first_syntax_error_at) + " of " +
                              (content.first_syntax_error_in.empty() ? std::string("the page's content")
                                                                     : "form " + utf8_lossy(content.first_syntax_error_in));
    if (content.syntax_errors == 1) return "the content has a syntax error" + where + "; reading resumed after it";
    return "the content has " + std::to_string(content.syntax_errors) + " syntax errors, the first" + where +
           "; reading resumed after each";
}

// U+FFFD that no unresolved code explains (a map that names it, glyphs that
// overprint into fewer characters than codes) is judged on the text itself:
// a page whose characters are mostly unreadable is no page to trust.
void judge_replacements(Assessment& a, std::size_t inked) {
    if (a.replacement_chars <= a.unresolved || inked == 0 || a.verdict == Verdict::NeedsOcr) return;
    const double readable = 1.0 - static_cast<double>(a.replacement_chars) / static_cast<double>(inked);
    if (readable < kReadableEnough) {
        a.reasons.push_back("only " + shortest_decimal(100.0 * readable) +
                            "% of the text's characters could be read; the rest are U+FFFD");
        a.verdict = Verdict::NeedsOcr;
        return;
    }
    a.reasons.push_back(std::to_string(a.replacement_chars) + " of " + std::to_string(inked) +
                        " characters of the text could not be read (U+FFFD)");
    raise(a.verdict, Verdict::Degraded);
}

}  // namespace

Assessment assess(std::uint32_t page, const PageGlyphs& content, const FontMap& fonts,
                  std::span<const TextLine> lines, std::span<const Unreadable> unreadable) {
    Assessment a;
    a.page = page;
    a.glyphs = content.glyphs.size();
    for (const auto& line : lines) a.unresolved += line.unresolved;
    a.fonts = fonts.size();
    for (const Font* f : fonts.fonts())
        if (f->is_unmapped()) ++a.unmapped_fonts;
    for (const auto& g : content.glyphs)
        if (g.render == TextRender::Invisible || g.render == TextRender::Clip) ++a.invisible_glyphs;

    const std::u32string text = scalars_of(lines);
    a.chars = text.size();
    std::size_t inked = 0;  // characters that are not white space
    for (char32_t c : text) {
        if (is_presentation_form(c)) ++a.presentation_forms;
        if (c == U'\uFFFD') ++a.replacement_chars;
        if (!u_isUWhiteSpace(static_cast<UChar32>(c))) ++inked;
    }
    a.mixed_separators = has_mixed_separators(text);

    // What could not be read comes first: it explains what follows. A page
    // read only in part is never more than degraded.
    const bool damaged = !unreadable.empty() || content.syntax_errors > 0;
    for (const Unreadable& u : unreadable)
        a.reasons.push_back("could not read " + utf8_lossy(u.part) + ": " + utf8_lossy(u.reason));
    if (content.syntax_errors > 0) a.reasons.push_back(syntax_reason(content));

    if (a.glyphs == 0) {
        a.reasons.emplace_back("no text layer: the page paints no glyphs at all");
        limit_reasons(content, a);  // a page cut before its first glyph still says where it was cut
        a.verdict = Verdict::NeedsOcr;
        a.confidence = 0.0;
        return a;
    }

    const auto glyphs = static_cast<double>(a.glyphs);
    const double resolved = 1.0 - static_cast<double>(a.unresolved) / glyphs;
    if (resolved < kReadableEnough) {
        a.reasons.push_back("only " + shortest_decimal(100.0 * resolved) + "% of glyph codes could be resolved");
        a.verdict = Verdict::NeedsOcr;
    } else if (resolved < 1.0) {
        a.reasons.push_back(std::to_string(a.unresolved) + " of " + std::to_string(a.glyphs) +
                            " glyph codes unresolved");
        a.verdict = Verdict::Degraded;
    } else {
        a.verdict = Verdict::Ok;
    }
    if (damaged) raise(a.verdict, Verdict::Degraded);
    judge_replacements(a, inked);

    if (a.unmapped_fonts > 0) {
        a.reasons.push_back(std::to_string(a.unmapped_fonts) + " of " + std::to_string(a.fonts) +
                            " fonts have neither /ToUnicode nor a usable /Encoding");
        raise(a.verdict, Verdict::Degraded);
    }
    for (const auto& [f, counts] : unread_doubtful_fonts(content.glyphs, fonts)) {
        a.reasons.push_back("font " + f->name() + (f->base_font().empty() ? "" : " (" + f->base_font() + ")") + " " +
                            *f->doubt() + ": only " + std::to_string(counts.second - counts.first) + " of its " +
                            std::to_string(counts.second) + " glyphs on this page could be read");
        raise(a.verdict, Verdict::Degraded);
    }
    const Overprints over = overprinted_glyphs(content.glyphs, fonts);
    if (over.glyphs > 0) {
        a.reasons.push_back(std::to_string(over.glyphs) +
                            " glyphs are painted over other glyphs of their line, so words overprint each other");
        raise(a.verdict, Verdict::Degraded);
    }
    if (over.digits > 0) {
        a.reasons.push_back(std::to_string(over.digits) +
                            " digits are painted over the letters or digits beside them, so numbers stand inside words");
        raise(a.verdict, Verdict::Degraded);
    }
    const auto mark_lines = static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [](const TextLine& l) { return holds_only_marks(l.text); }));
    if (mark_lines > 0) {
        a.reasons.push_back(std::to_string(mark_lines) +
                            " lines hold only diacritics, cut off from the letters they belong to");
        raise(a.verdict, Verdict::Degraded);
    }
    std::size_t stepped = 0;
    for (const TextLine& l : lines) stepped += l.stepped;
    if (stepped >= kSteppedToJudge && static_cast<double>(stepped) >= kSteppedShare * static_cast<double>(a.glyphs)) {
        a.reasons.push_back(std::to_string(stepped) +
                            " letters stand on the stepped baselines of Nastaliq, where words may run together");
        raise(a.verdict, Verdict::Degraded);
    }
    if (a.presentation_forms > 0) {
        a.reasons.push_back(std::to_string(a.presentation_forms) + " presentation-form characters survived normalisation");
        raise(a.verdict, Verdict::Degraded);
    }
    const bool invisible = static_cast<double>(a.invisible_glyphs) / glyphs > 0.9;
    if (invisible) {
        a.reasons.emplace_back("text is painted invisibly \u2014 this looks like an OCR layer over a scan");
        raise(a.verdict, Verdict::Degraded);
    }
    if (a.mixed_separators) {
        a.reasons.emplace_back(
            "digits are grouped with both `,` and `.` \u2014 some numbers may have the wrong separator, and so the "
            "wrong value");
        raise(a.verdict, Verdict::Degraded);
    }
    limit_reasons(content, a);
    if (a.chars <= 1) {
        a.reasons.emplace_back("glyphs were painted but produced almost no text");
        a.verdict = Verdict::NeedsOcr;
        a.confidence = 0.0;
        return a;
    }

    if (a.verdict == Verdict::NeedsOcr) {
        a.confidence = 0.0;
        return a;
    }
    double c = resolved;
    c -= std::min(static_cast<double>(a.replacement_chars + a.presentation_forms) / static_cast<double>(a.chars), 0.5);
    if (a.fonts > 0) c -= 0.2 * static_cast<double>(a.unmapped_fonts) / static_cast<double>(a.fonts);
    if (invisible) c -= 0.1;
    a.confidence = std::clamp(c, 0.0, 1.0);
    return a;
}

}  // namespace inkra
