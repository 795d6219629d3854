/*
 * Text direction is handled through ICU's bidirectional API in two ways. `visual_to_logical`
 * treats text painted in visual order as if it were logical and writes each paragraph reordered.
 * `bidi_layout` reports, for a logical line, where each character lands counted from the left and
 * at what resolved level. Both hold every ICU handle through `BidiPtr`, so early returns on errors
 * close it.
 */
#include "bidi.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace inkra {

namespace {

// Lets `std::unique_ptr` release a `UBiDi` with `ubidi_close` rather than `delete`.
struct BidiCloser {
    void operator()(UBiDi* b) const { ubidi_close(b); }
};
using BidiPtr = std::unique_ptr<UBiDi, BidiCloser>;

}  // namespace

std::string visual_to_logical(std::string_view text, bool rtl) {
    if (text.empty()) return {};
    auto src = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The input round-tripped through ICU's UTF-8 conversion, unreordered; every ICU failure
    // returns this.
    std::string fallback;
    src.toUTF8String(fallback);

    UErrorCode err = U_ZERO_ERROR;
    BidiPtr para(ubidi_open());
    BidiPtr line(ubidi_open());
    if (!para || !line) return fallback;
    // The paragraph level is given explicitly (1 or 0), so ICU never detects it from the text.
    ubidi_setPara(para.get(), src.getBuffer(), src.length(), rtl ? 1 : 0, nullptr, &err);
    if (U_FAILURE(err)) return fallback;

    // Reordering the whole text at once would move paragraphs across each
    // other; each paragraph is its own line.
    const std::int32_t count = ubidi_countParagraphs(para.get());
    icu::UnicodeString out;
    std::u16string buffer;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t start = 0, limit = 0;
        ubidi_getParagraphByIndex(para.get(), i, &start, &limit, nullptr, &err);
        if (U_FAILURE(err)) return fallback;
        // An empty paragraph has nothing to reorder and would give `setLine` a zero-length range.
        if (start >= limit) continue;
        ubidi_setLine(para.get(), start, limit, line.get(), &err);
        if (U_FAILURE(err)) return fallback;
        // Reordering is called without options, so nothing is inserted or removed and the
        // paragraph's own length is enough room.
        buffer.assign(static_cast<std::size_t>(limit - start), u'\0');
        std::int32_t written = ubidi_writeReordered(line.get(), buffer.data(), static_cast<std::int32_t>(buffer.size()), 0, &err);
        if (U_FAILURE(err)) return fallback;
        out.append(buffer.data(), 0, written);
    }
    std::string result;
    out.toUTF8String(result);
    return result;
}

namespace {

// Whether the algorithm leaves every character of a left-to-right line at
// level 0, where it stands: nothing in it is right-to-left, an Arabic
// number or an explicit embedding, override or isolate.
bool stays_left_to_right(std::u32string_view logical) {
    // ASCII is never right-to-left, an Arabic number or an explicit control, so it skips the
    // property lookup.
    return std::all_of(logical.begin(), logical.end(), [](char32_t c) {
        if (c < 0x80) return true;
        switch (u_charDirection(static_cast<UChar32>(c))) {
        case U_RIGHT_TO_LEFT: case U_RIGHT_TO_LEFT_ARABIC: case U_ARABIC_NUMBER:
        case U_LEFT_TO_RIGHT_EMBEDDING: case U_LEFT_TO_RIGHT_OVERRIDE: case U_RIGHT_TO_LEFT_EMBEDDING:
        case U_RIGHT_TO_LEFT_OVERRIDE: case U_POP_DIRECTIONAL_FORMAT: case U_LEFT_TO_RIGHT_ISOLATE:
        case U_RIGHT_TO_LEFT_ISOLATE: case U_FIRST_STRONG_ISOLATE: case U_POP_DIRECTIONAL_ISOLATE:
            return false;
        default:
            return true;
        }
    });
}

}  // namespace

BidiLayout bidi_layout(std::u32string_view logical, bool rtl) {
    BidiLayout out;
    if (logical.empty()) return out;
    // A line that stays at level 0 lays out as itself: places 0, 1, 2… and all levels 0, without
    // opening ICU.
    if (!rtl && stays_left_to_right(logical)) {
        out.place.resize(logical.size());
        for (std::uint32_t i = 0; i < out.place.size(); ++i) out.place[i] = i;
        out.level.assign(logical.size(), 0);
        return out;
    }
    // ICU counts UTF-16 units; each character remembers its first one.
    std::u16string units;
    std::vector<std::int32_t> unit_of;
    unit_of.reserve(logical.size());
    for (char32_t c : logical) {
        unit_of.push_back(static_cast<std::int32_t>(units.size()));
        // Characters beyond the BMP become surrogate pairs; e.g. U+1F600 gives 0xF600, so
        // D800+0x3D = D83D and DC00+0x200 = DE00.
        if (c >= 0x10000 && c <= 0x10FFFF) {
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c > 0x10FFFF ? 0xFFFD : c));
        }
    }
    UErrorCode err = U_ZERO_ERROR;
    BidiPtr para(ubidi_open());
    if (!para) return out;
    ubidi_setPara(para.get(), units.data(), static_cast<std::int32_t>(units.size()), rtl ? 1 : 0, nullptr, &err);
    std::vector<std::int32_t> map(units.size());
    if (U_SUCCESS(err)) ubidi_getLogicalMap(para.get(), map.data(), &err);
    const UBiDiLevel* levels = U_SUCCESS(err) ? ubidi_getLevels(para.get(), &err) : nullptr;
    // On failure both vectors come back empty rather than partly filled.
    if (U_FAILURE(err) || !levels) return out;
    // Places are renumbered densely by character, leftmost first.
    std::vector<std::pair<std::int32_t, std::uint32_t>> by_place;
    by_place.reserve(logical.size());
    // Each character takes the visual position of its first UTF-16 unit, so those positions can
    // skip numbers where a pair takes two slots.
    for (std::uint32_t i = 0; i < unit_of.size(); ++i) by_place.emplace_back(map[static_cast<std::size_t>(unit_of[i])], i);
    // Sorting by those positions and numbering in turn gives dense places. For example, "a"
    // followed by U+1F600 on a left-to-right line has first units at 0 and 1, which become places
    // 0 and 1.
    std::sort(by_place.begin(), by_place.end());
    out.place.resize(logical.size());
    for (std::uint32_t k = 0; k < by_place.size(); ++k) out.place[by_place[k].second] = k;
    out.level.resize(logical.size());
    for (std::size_t i = 0; i < unit_of.size(); ++i) out.level[i] = levels[static_cast<std::size_t>(unit_of[i])];
    return out;
}

}  // namespace inkra
