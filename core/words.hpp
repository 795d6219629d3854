// Words: a built line's text split at its spaces, each word boxed by the
// glyphs that paint it, so that a caller can highlight, cite or redact it.
#pragma once

#include <span>
#include <vector>

#include "arabic.hpp"
#include "types.hpp"

namespace inkra {

class FontMap;

// The words of `line`, built from `glyphs`, in logical order. The glyphs
// split into visual groups at painted spaces and at the widest gaps, one
// group per word; the words' visual order (bidirectional reordering of the
// line's text) pairs them with the groups. When the two counts disagree, each
// word gets a share of the line's box in proportion to its length.
std::vector<Word> line_words(std::span<const Placed> glyphs, const TextLine& line, const FontMap& fonts);

// The box line building gives a run of glyphs: along the baseline by the
// advances, a quarter of the size below it and three quarters above.
Rect glyphs_box(std::span<const Placed> glyphs);

}  // namespace inkra
