// Font models: for each (font, code) the glyph's text and its advance, and
// the decision which of a font's text sources to believe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cid_encoding.hpp"
#include "cmap.hpp"
#include "encoding.hpp"
#include "run_lessons.hpp"
#include "truetype.hpp"
#include "types.hpp"

namespace inkra {

// One font resource, immutable once built and shareable between pages.
class Font {
public:
    // Parses the ToUnicode map and embedded programs and settles, once, the
    // separator corrections and whether the ToUnicode map can be trusted.
    static Font from_raw(const RawFont& raw);

    const std::string& name() const { return name_; }
    // The font's /BaseFont without a subset tag (the resource name when it
    // has none): one family painted through several resources is one font.
    const std::string& family() const { return family_; }
    // The glyph's text; may be empty or hold several characters; absent when
    // the code cannot be resolved. `lessons`: what the runs of a map that
    // carries runs taught of its glyphs.
    std::optional<std::string> decode(std::uint32_t code, const RunLessons* lessons = nullptr) const;
    // Advance in text-space units: glyph-space width / 1000, or through the
    // font matrix of a Type 3 font.
    double width(std::uint32_t code) const;
    // Where the glyph's ink lies along its advance, when its program says
    // (embedded TrueType outlines of a Type0 font); its advance box else.
    InkSpan ink(std::uint32_t code) const;
    // Whether the program draws the code's glyph as the mirror image of `c`
    // (">" for "<"), which a producer shows only at a right-to-left level.
    bool draws_mirror_of(std::uint32_t code, char32_t c) const;
    // No text source at all: no ToUnicode mapping, no usable encoding, and
    // no embedded program that names or maps its glyphs.
    bool is_unmapped() const {
        return cmap_.empty() && encoding_.empty() && cff_names_.empty() && builtin_encoding_.empty() &&
               truetype_map_.empty() && program_names_.empty();
    }

    bool is_type0() const { return is_type0_; }
    bool to_unicode_untrustworthy() const { return to_unicode_untrustworthy_; }
    // The ToUnicode map hangs whole runs of text on single glyphs; the font
    // is read from its program instead.
    bool to_unicode_carries_runs() const { return to_unicode_carries_runs_; }
    const std::string& base_font() const { return base_font_; }
    // Why some of the font's glyphs may not be readable, in a few words that
    // follow its name in a page's reasons; absent when nothing is known.
    std::optional<std::string> doubt() const;
    // Type0: how shown strings split into codes; empty for two bytes each.
    const std::vector<CodeSpaceRange>& code_space() const;
    const CMap& cmap() const { return cmap_; }
    const Encoding& encoding() const { return encoding_; }
    const std::unordered_map<std::uint32_t, std::string>& cff_names() const { return cff_names_; }
    const truetype::GlyphUnicode& truetype_map() const { return truetype_map_; }
    const std::unordered_map<std::uint32_t, std::string>& separator_overrides() const { return separator_overrides_; }

private:
    std::optional<std::uint16_t> glyph_of(std::uint32_t code) const;
    std::string untrusted_answer(std::uint32_t code, char32_t program_char) const;
    double nominal_width(std::uint32_t code) const;
    std::optional<std::string> run_font_answer(std::uint32_t code, std::optional<std::uint16_t> glyph) const;
    bool silences_letter(std::string_view text, std::optional<char32_t> program_char) const;
    // The map gives the code a character the program draws with the same
    // glyph as another, not the one the program's cmap prefers.
    bool map_names_a_sharer(std::uint32_t code, std::uint16_t glyph) const;
    // The text the program's substitutions give a glyph its cmap does not
    // name; read from the program on first need.
    const std::string* substituted_text(std::uint16_t glyph) const;

    // Built on first use: most fonts never need it.
    struct Substituted {
        std::once_flag once;
        std::unordered_map<std::uint16_t, std::string> text;
    };

    std::string name_;
    std::string family_;
    std::string base_font_;
    CMap cmap_;
    Encoding encoding_;
    Encoding builtin_encoding_;  // of an embedded Type 1 program
    std::unordered_map<std::uint32_t, std::string> cff_names_;
    std::unordered_map<std::uint32_t, std::string> program_names_;  // simple TrueType: code to glyph name
    // The font's glyph names are made-up ids (/g3, /a49): where nothing
    // else reads a code, the code itself may be the character.
    bool names_are_ids_ = false;
    truetype::GlyphUnicode truetype_map_;
    // Unnamed kashidas and connectors of an embedded TrueType program: the
    // last reading of a glyph nothing else names.
    std::vector<std::uint16_t> joining_strokes_;
    std::vector<InkSpan> ink_;  // by glyph id
    std::optional<std::vector<std::uint16_t>> cid_to_gid_;
    CidEncoding cid_encoding_;  // Type0: codes to CIDs
    std::unordered_map<std::uint32_t, std::string> separator_overrides_;
    bool to_unicode_untrustworthy_ = false;
    bool to_unicode_carries_runs_ = false;
    // Judged: no entry of the map carries a letter its glyph does not draw.
    bool to_unicode_silences_nothing_ = false;
    std::string gsub_;  // the embedded program's substitution table
    std::unique_ptr<Substituted> substituted_;
    bool is_type0_ = false;
    std::uint32_t first_char_ = 0;
    std::vector<double> widths_;
    double missing_width_ = 0;
    std::optional<Matrix> font_matrix_;  // Type 3
    double default_width_ = 1000;
    std::vector<CidWidth> cid_widths_;
    bool cid_widths_ordered_ = false;  // ascending, disjoint: binary search
};

// The fonts of one page by resource name; a later font of the same name
// replaces an earlier one.
class FontMap final : public GlyphWidths {
public:
    static FontMap from_raw(std::vector<RawFont> fonts);
    // Fonts already built (say, shared between pages), keyed by resource name.
    static FontMap from_fonts(std::vector<std::pair<std::string, std::shared_ptr<const Font>>> fonts);

    std::optional<std::string> decode(std::string_view font, std::uint32_t code) const;
    // Reads the font painted as `font` with what its runs taught.
    void teach(std::string_view font, std::shared_ptr<const RunLessons> lessons);
    // 0.5 for a font the map does not hold.
    double width(std::string_view font, std::uint32_t code) const override;

    const Font* find(std::string_view font) const;
    std::shared_ptr<const Font> share(std::string_view font) const;
    std::size_t size() const { return fonts_.size(); }
    // Fonts in name order.
    std::vector<const Font*> fonts() const;

private:
    std::map<std::string, std::shared_ptr<const Font>, std::less<>> fonts_;
    std::map<std::string, std::shared_ptr<const RunLessons>, std::less<>> lessons_;
};

// ---- The character comparisons behind the trust decisions ----

// The base letter (U+0621..U+063A, U+0641..U+064A) that c is a form of.
std::optional<char32_t> arabic_letter(char32_t c);
// Kaf, heh or yeh variant group of c after NFKC (0, 1, 2), when it has one.
std::optional<int> variant_group(char32_t c);
// a and b are regional variants of one letter (kaf and keheh, heh and ae …).
bool variant_equivalent(char32_t a, char32_t b);
// a equals b or both have the same NFKC form.
bool same_letter_after_nfkc(std::u32string_view a, std::u32string_view b);

}  // namespace inkra
