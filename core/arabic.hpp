// Arabic line reconstruction: glyphs placed in their own text direction,
// grouped into lines, each line rebuilt as logical, normalised text.
//
// The stages, each in a source of its own:
//   line_grouping.cpp   glyphs into lines (marks and raised glyphs join the
//                       line they belong to)
//   line_marks.cpp      which letter each diacritic sits on
//   word_gaps.cpp       which gaps between letters are word breaks
//   line_joiners.cpp    where a non-joiner parts the letters of a word
//   arabic.cpp          the walk that turns a line into pieces of text
//   line_finishing.cpp  pieces into logical, normalised text
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "types.hpp"

namespace inkra {

class FontMap;

// What the stages ask of a glyph's text and ink, settled once (`read_text`).
struct GlyphText {
    std::string text;         // logical order; U+FFFD alone when unresolved
    bool read = false;        // false until `read_text` filled the rest
    bool resolved = true;     // the font (or /ActualText) gave a text
    bool from_actual = false; // the text is an /ActualText replacement
    bool textless = false;    // resolved, but to nothing or to U+FFFD only
    bool mark = false;        // a combining mark and nothing else
    bool white = false;       // white space only
    bool letter = false;      // starts with a letter (the Alphabetic property)
    // A contextual form that joins the letter before it / after it in
    // reading order (known only when the text is a presentation form).
    bool joins_previous = false, joins_next = false;
    // The letter before it / after it in reading order may join it: its
    // contextual form says so, or else its joining type (dual-joining
    // letters join both, reh and waw only the letter before them).
    bool can_join_previous = false, can_join_next = false;
    // A contextual form drawn unjoined on that side although its letter
    // joins there (an initial or isolated form of a letter that joins the
    // one before it / a final or isolated form of a dual-joining letter):
    // the shaper met something that breaks joining, a non-joiner if no
    // word space.
    bool parted_previous = false, parted_next = false;
    // Strong letters of the text by direction: right-to-left and left-to-right.
    std::uint16_t strong_rtl = 0, strong_ltr = 0;
    InkSpan ink;  // where its outline lies along its advance
    // Drawn as its character's mirror image ("<" drawn ">"): the producer
    // set it at a right-to-left level, whatever stands around it.
    bool mirrored = false;
};

// A glyph prepared for reconstruction. Its run coordinates follow its own
// text direction, so that all four rotation quadrants group and order alike.
struct Placed {
    Glyph glyph;
    std::optional<std::string> actual;  // /ActualText replacement
    double run_x = 0;                   // along the glyph's own text direction
    double run_y = 0;                   // across it; larger reads earlier
    bool anchored = false;
    // Raised or lowered off its line's baseline by Nastaliq's steps, and
    // joined to the line only afterwards (`group_into_lines`).
    bool stepped = false;
    // Position in the page's painting order, counted from 1; 0 when unknown.
    std::size_t painted = 0;
    // How far the glyph moves the pen along its direction: its advance,
    // unless the producer painted the next glyph sooner (`settle_extents`).
    double extent = 0;
    GlyphText text;

    explicit Placed(Glyph g);  // derives run_x and run_y from the quadrant
    Placed() = default;
};

using Line = std::vector<Placed>;

// One reconstructed line: logical, normalised text and its dominant style.
struct TextLine {
    std::string text;
    std::string font;
    double size = 0;
    Color color;
    TextRender render = TextRender::Fill;
    double baseline = 0;
    Rect bbox;
    std::size_t unresolved = 0;
    std::size_t glyph_count = 0;
    std::size_t stepped = 0;  // its glyphs set off its baseline by Nastaliq's steps
    bool rtl = false;
    std::vector<Word> words;  // the text split at its spaces, in logical order

    // 1 - unresolved / glyph_count; 1.0 without glyphs.
    double confidence() const;
};

// One unit of a line's text in visual order; its own characters are logical.
struct Piece {
    enum class Kind : std::uint8_t { Decoded, Actual };
    Kind kind = Kind::Decoded;
    std::string text;
    std::size_t painted = 0;  // painting position of its glyph; 0 when unknown, and for spaces made here
    std::uint32_t font = 0;   // its font, as a number within the line; 0 for spaces made here
    bool mirrored = false;    // its glyph's `GlyphText::mirrored`
};

// How a line's brackets that the bidirectional algorithm shows mirrored are
// read: by the evidence of the line itself, as painted, or turned back (a
// producer that maps a mirrored glyph to its mirror character).
enum class Brackets : std::uint8_t { ByLine, AsPainted, Turned };
enum class BracketEvidence : std::uint8_t { None, AsPainted, Turned };

// How a line's text is put in logical order.
struct Reading {
    bool rtl = false;  // the paragraph's base direction
    // Left-to-right runs set wholly in a font of their own keep the neutrals
    // they were set with (TeX's explicit embeddings), rather than those the
    // bidirectional algorithm would give them.
    bool runs_by_font = false;
    Brackets brackets = Brackets::ByLine;
};

// A line walked into visual pieces, waiting for its paragraph's direction.
struct LineDraft {
    std::vector<Piece> pieces;
    TextLine line;  // everything but text and rtl
    // Strong letters: their counts, and the direction of the leftmost and
    // rightmost one (+1 left to right, -1 right to left, 0 none).
    std::size_t strong_rtl = 0, strong_ltr = 0;
    int leftmost = 0, rightmost = 0;
    // The outermost glyph on that side closes a clause (a full stop, a
    // comma, a question mark): no reading begins with it.
    bool left_stop = false, right_stop = false;
    // A line mixing both scripts painted as a right-to-left reading.
    bool painted_rtl = false;
};

// Which of its painting neighbours a diacritic's letter is: producers paint
// a letter, then its marks, or the marks, then their letter.
enum class MarkHabit : std::uint8_t { Unknown, LetterFirst, MarksFirst };

// What the whole page says about how its producer set text, which one line
// may be too short to show.
struct PageHabits {
    // Word spaces are painted as space glyphs; absent when the page does
    // not say either way.
    std::optional<bool> paints_spaces;
    MarkHabit marks = MarkHabit::Unknown;
};

// ---- character classes shared by the reconstruction stages ----
// Hebrew, Arabic, Syriac, Thaana, the Arabic supplements and presentation
// forms (Arabic-Indic digits included).
bool is_rtl_char(char32_t c);
// Combining diacritics, Arabic harakat and their isolated/medial forms.
bool is_combining_mark(char32_t c);
// A strong right-to-left character (Hebrew or Arabic bidirectional class).
bool is_rtl_strong(char32_t c);
bool contains_rtl(std::string_view utf8);
// A glyph moves the pen: its advance is at least 5% of its size. Glyphs
// without one are diacritics or letters painted over another.
inline bool has_advance(const Glyph& g) { return std::abs(g.advance) >= 0.05 * g.size; }

// ---- reading ----
// Text that is a combining mark and nothing else (leading spaces aside).
bool is_mark_glyph(std::string_view text);
// Fills `p.text` from its /ActualText or its font, unless already read.
void read_text(Placed& p, const FontMap& fonts);
// read_text for every glyph, each (font, code) decoded once.
void read_texts(std::span<Placed> glyphs, const FontMap& fonts);
// Glyphs in painting order: where a producer paints left to right and the
// next glyph starts well inside a glyph's advance, that glyph moved the pen
// only so far (shaping narrowed it below its width in the font).
void settle_extents(std::span<Placed> glyphs);

// ---- grouping ----
// Lines top first; a line keeps the grouping sort (run_y descending, then
// run_x ascending), so a line on one baseline reads in visual order. Marks
// never open a line: each joins the nearest line whose letters lie under it.
std::vector<Line> group_into_lines(std::span<const Placed> glyphs);
double median_text_size(std::span<const Placed> glyphs);  // 10.0 when empty

// ---- building ----
// The habits of the page whose glyphs (text read) these are.
PageHabits page_habits(std::span<const Placed> glyphs);
// The line's pieces in visual order, with its style, geometry and counts.
// Glyphs whose text was not read are read through `fonts`. Nothing for an
// empty line.
std::optional<LineDraft> draft_line(std::span<const Placed> glyphs, const FontMap& fonts,
                                    const PageHabits& habits = {});
// When exactly one reading of the line would begin with a full stop, a
// comma or the like (its outermost glyph on the reading's start side), the
// other reading: whether that is right to left.
std::optional<bool> stops_allow_right_to_left(const LineDraft& draft);
// The base direction a lone line reads in: its first strong letter in
// reading order decides; a line that reads as either takes the reading its
// outer stops allow, else its majority, and a tie goes to `tie`.
bool reads_right_to_left(const LineDraft& draft, bool tie = false);

// ---- direction (line_direction.cpp) ----
// Whether the page's text is mainly right to left (glyph texts read).
bool page_reads_right_to_left(std::span<const Placed> glyphs);
// The base direction of each line of one block (a region, a structure
// element, a table cell), lines top first, decided from them all.
std::vector<bool> paragraph_directions(std::span<const LineDraft> drafts, bool page_rtl);
// The draft's text in logical order for the paragraph's direction; nothing
// when it comes out empty.
std::optional<TextLine> finish_line(LineDraft draft, const Reading& reading);
// draft_line, then finish_line in the line's own direction. Writes
// diagnostics to standard error when INKRA_DBG is set.
std::optional<TextLine> build_line(std::span<const Placed> glyphs, const FontMap& fonts,
                                   const PageHabits& habits = {});

// ---- finishing ----
// Visual pieces to logical text: reordering, digit runs, NFKC, kashida,
// mark bases, spaces and brackets, in that order.
std::string finish_line_text(std::span<const Piece> pieces, bool rtl);
std::string finish_line_text(std::span<const Piece> pieces, const Reading& reading);
// Whether the pieces' painting order reads as the line's logical order
// right to left and not left to right: a producer that paints in reading
// order has painted a right-to-left paragraph. (The other way round says
// nothing: producers that paint a line's runs from left to right, each in
// its own order, always look like that.)
bool painted_right_to_left(std::span<const Piece> pieces);
// The paired brackets (never comparison signs) that the bidirectional
// algorithm shows mirrored in a logical line, as byte offsets.
std::vector<std::size_t> mirrored_brackets(std::string_view text, bool rtl);
// What turning those brackets back does to the line's pairing: Turned when
// only then do they pair up, AsPainted when only as they stand.
BracketEvidence bracket_evidence(std::string_view text, std::span<const std::size_t> mirrored);
// The comparison signs "<" and ">", which pair with nothing, that the
// algorithm shows mirrored between right-to-left letters, as byte offsets:
// only a producer known to map mirrored glyphs to their mirrors says they
// were turned.
std::vector<std::size_t> mirrored_signs(std::string_view text, bool rtl);
// Turns each bracket or sign at the given offsets into its mirror.
void turn_brackets(std::string& text, std::span<const std::size_t> at);
// Each run of digits mixing families is rewritten in its majority family.
std::string unify_digit_runs(std::string_view text);
// Drops a space that only carries a following combining mark.
std::string strip_mark_bases(std::string_view text);

}  // namespace inkra
