/*
 * Tests ReadingOrder::from_structure, which turns a page's tagged structure elements and its
 * marked-content spans into ordered runs of glyph ranges. Each case lists elements in tree order,
 * each with a role, MCID references, a page and a depth, plus spans written as {first glyph, end
 * glyph, MCID} and the page's glyph count. check compares the runs' roles, ranges and depths, or
 * expects no reading order at all. The cases cover when the structure is trusted, how inline roles
 * join the block before them, how element and reference pages filter claims, and that an MCID is
 * claimed once.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "structure.hpp"

using namespace inkra;

namespace {

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// An element whose references name no page of their own, as most writers
// leave them: each takes the element's.
StructElement el(std::string role, std::vector<std::uint32_t> mcids, std::optional<std::uint32_t> page = 1,
                 unsigned depth = 1) {
    // Each reference copies the element's page, so the two always agree; with a page of nullopt
    // neither names a page.
    std::vector<McidRef> refs;
    for (auto m : mcids) refs.push_back({m, page});
    // The fields go in this order: role, references, page, depth; depth 1 stands for a top-level
    // block.
    return {std::move(role), std::move(refs), page, depth};
}

// An element whose references carry pages of their own.
StructElement refs(std::string role, std::vector<McidRef> mcids, std::optional<std::uint32_t> page = std::nullopt,
                   unsigned depth = 1) {
    // The element's page defaults to none here, so only the references' own pages decide which
    // page each claim belongs to.
    return {std::move(role), std::move(mcids), page, depth};
}

// One expected run: its role, the glyph ranges it reads in order, and the depth it carries.
struct Want {
    std::string role;
    Ranges ranges;
    unsigned depth;
};

// glyphs is the page's glyph count; spans reaching past it are cut back, so {0, 12} on a 10-glyph
// page reads as {0, 10}.
struct Case {
    const char* name;
    std::vector<StructElement> elements;
    std::vector<McidSpan> spans;
    std::size_t glyphs;
    std::optional<std::vector<Want>> want;  // absent: no reading order
    std::uint32_t page = 1;                 // the page read
};

void check(const Case& c) {
    SCOPED_TRACE(c.name);
    RawStructure s{c.elements, true};
    auto got = ReadingOrder::from_structure(s, c.page, c.spans, c.glyphs);
    // Presence must match first; the ASSERT ends the case before the absent want could be
    // dereferenced below.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) return;
    // Equal sizes keep the index loop inside both vectors.
    ASSERT_EQ(got->runs.size(), c.want->size());
    for (std::size_t i = 0; i < got->runs.size(); ++i) {
        EXPECT_EQ(got->runs[i].role, (*c.want)[i].role) << "run " << i;
        EXPECT_EQ(got->runs[i].ranges, (*c.want)[i].ranges) << "run " << i;
        EXPECT_EQ(got->runs[i].depth, (*c.want)[i].depth) << "run " << i;
    }
}

}  // namespace

// Coverage must reach 80 percent: 80 of 100 glyphs gives an order and 79 does not. Two claims on
// MCID 0's 45 glyphs count once, so 45 of 100 fails where double counting would give 90. An
// element naming MCID 7 covers nothing when the only span is MCID 0. MCID 1's 10 glyphs are
// claimed by no element and join no run, yet 90 of 100 still passes.
TEST(ReadingOrder, Trust) {
    const Case cases[] = {
        {"untagged page", {el("P", {0})}, {}, 100, std::nullopt},
        {"no glyphs painted", {el("P", {0})}, {{0, 0, 0}}, 0, std::nullopt},
        {"79 of 100 covered", {el("P", {0})}, {{0, 79, 0}}, 100, std::nullopt},
        {"80 of 100 covered", {el("P", {0})}, {{0, 80, 0}}, 100, std::vector<Want>{{"P", {{0, 80}}, 1}}},
        {"glyphs claimed twice count once",
         {el("P", {0}), el("P", {0})}, {{0, 45, 0}}, 100, std::nullopt},
        {"no element refers to the spans", {el("P", {7})}, {{0, 100, 0}}, 100, std::nullopt},
        {"unreferenced marked content belongs to no run",
         {el("P", {0})}, {{0, 90, 0}, {90, 100, 1}}, 100, std::vector<Want>{{"P", {{0, 90}}, 1}}},
    };
    for (const auto& c : cases) check(c);
}

// Inline roles add their ranges to the run of the block before them; a Span with no block before
// it opens a run at its own depth 3. A contentless P absorbs the Links after it and keeps its
// depth 2. Roles match case-sensitively, so "span" opens a run. Empty Document, Sect and Figure
// make no runs. MCID 4's two paintings stay in recording order, {6, 10} before {0, 6}. The last
// case clamps {15, 20} to the empty {10, 10}, and that range is still kept.
TEST(ReadingOrder, Runs) {
    const Case cases[] = {
        {"inline content joins the preceding block",
         {el("P", {0, 1}), el("Span", {2}, 1, 2), el("P", {3})},
         {{0, 2, 0}, {2, 4, 1}, {4, 5, 2}, {5, 8, 3}}, 8,
         std::vector<Want>{{"P", {{0, 2}, {2, 4}, {4, 5}}, 1}, {"P", {{5, 8}}, 1}}},
        {"a Span first opens its own run",
         {el("Span", {0}, 1, 3), el("P", {1})}, {{0, 4, 0}, {4, 8, 1}}, 8,
         std::vector<Want>{{"Span", {{0, 4}}, 3}, {"P", {{4, 8}}, 1}}},
        {"a block without content holds its links",
         {el("P", {}, 1, 2), el("Link", {0}, 1, 3), el("Link", {1}, 1, 3)}, {{0, 3, 0}, {3, 6, 1}}, 6,
         std::vector<Want>{{"P", {{0, 3}, {3, 6}}, 2}}},
        {"every inline role continues the run",
         {el("P", {}), el("RB", {0}), el("RT", {1}), el("RP", {2}), el("WT", {3}), el("WP", {4}),
          el("Note", {5}), el("Code", {6}), el("Ruby", {7}), el("Quote", {8}), el("Annot", {9}),
          el("Warichu", {10}), el("BibEntry", {11}), el("Reference", {12})},
         {{0, 1, 0}, {1, 2, 1}, {2, 3, 2}, {3, 4, 3}, {4, 5, 4}, {5, 6, 5}, {6, 7, 6}, {7, 8, 7}, {8, 9, 8},
          {9, 10, 9}, {10, 11, 10}, {11, 12, 11}, {12, 13, 12}}, 13,
         std::vector<Want>{{"P", {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9},
                                  {9, 10}, {10, 11}, {11, 12}, {12, 13}}, 1}}},
        {"custom and differently cased types open runs",
         {el("H1", {0}), el("span", {1}), el("MyCustom", {2})}, {{0, 1, 0}, {1, 2, 1}, {2, 3, 2}}, 3,
         std::vector<Want>{{"H1", {{0, 1}}, 1}, {"span", {{1, 2}}, 1}, {"MyCustom", {{2, 3}}, 1}}},
        {"empty blocks are dropped",
         {el("Document", {}, 1, 0), el("Sect", {}, 1, 1), el("P", {0}, 1, 2), el("Figure", {}, 1, 2)},
         {{0, 5, 0}}, 5, std::vector<Want>{{"P", {{0, 5}}, 2}}},
        {"one MCID painted twice lands twice, in recording order",
         {el("P", {4})}, {{6, 10, 4}, {0, 3, 9}, {0, 6, 4}}, 10,
         std::vector<Want>{{"P", {{6, 10}, {0, 6}}, 1}}},
        {"elements without a page count for every page",
         {el("P", {0}, std::nullopt)}, {{0, 5, 0}}, 5, std::vector<Want>{{"P", {{0, 5}}, 1}}},
        {"ranges are kept within the page's glyphs",
         {el("P", {0}), el("P", {1})}, {{0, 12, 0}, {15, 20, 1}}, 10, std::vector<Want>{{"P", {{0, 10}}, 1}, {"P", {{10, 10}}, 1}}},
    };
    for (const auto& c : cases) check(c);
}

// In the first case only MCID 1's 5 of 10 glyphs are claimed on page 1, below the threshold, so no
// order is returned. A page-2 H1 opens nothing, so the Span joins the P. In the third case MCID
// 1's glyphs 4 to 5 go unclaimed, leaving 9 of 10 covered.
TEST(ReadingOrder, OtherPagesArePassedOver) {
    const Case cases[] = {
        {"another page's element contributes nothing, though its MCIDs exist here",
         {el("P", {0}, 2), el("P", {1})}, {{0, 5, 0}, {5, 10, 1}}, 10, std::nullopt},
        {"another page's block opens no run for the inline content after it",
         {el("P", {0}), el("H1", {}, 2), el("Span", {1})}, {{0, 5, 0}, {5, 10, 1}}, 10,
         std::vector<Want>{{"P", {{0, 5}, {5, 10}}, 1}}},
        {"another page's inline element adds nothing to the run",
         {el("P", {0}), el("Span", {1}, 2), el("P", {2})}, {{0, 4, 0}, {4, 5, 1}, {5, 10, 2}}, 10,
         std::vector<Want>{{"P", {{0, 4}}, 1}, {"P", {{5, 10}}, 1}}},
    };
    for (const auto& c : cases) check(c);
}

// Chromium names the page on each marked-content reference and on no
// element, and numbers every page's sequences from 0: without the
// reference's page each element claimed its number on every page.
TEST(ReadingOrder, ReferencesNameTheirPages) {
    // Each reference is {MCID, page}; on page 1 only the page-1 references claim MCIDs 0 and 1,
    // and reading page 2 picks the page-2 ones. An element with references {3, page 1} and {0,
    // page 2} reads MCID 0 on page 2. In "outranks", the first P's reference names page 2, so on
    // page 1 the second P's reference claims MCID 0. A null reference page counts on page 3 as
    // well.
    const Case cases[] = {
        {"each element reads only the references of the page read",
         {refs("Document", {}), refs("P", {{0, 1}}), refs("P", {{0, 2}}), refs("P", {{1, 1}}), refs("P", {{1, 2}})},
         {{0, 5, 0}, {5, 10, 1}}, 10, std::vector<Want>{{"P", {{0, 5}}, 1}, {"P", {{5, 10}}, 1}}},
        {"the same tree read on the next page",
         {refs("Document", {}), refs("P", {{0, 1}}), refs("P", {{0, 2}}), refs("P", {{1, 1}}), refs("P", {{1, 2}})},
         {{0, 4, 0}, {4, 10, 1}}, 10, std::vector<Want>{{"P", {{0, 4}}, 1}, {"P", {{4, 10}}, 1}}, 2},
        {"an element running over a page break reads its part on each page",
         {refs("P", {{3, 1}, {0, 2}}, 1), refs("P", {{1, 2}}, 2)}, {{0, 6, 0}, {6, 10, 1}}, 10,
         std::vector<Want>{{"P", {{0, 6}}, 1}, {"P", {{6, 10}}, 1}}, 2},
        {"a reference's page outranks its element's",
         {refs("P", {{0, 2}}, 1), refs("P", {{0, 1}}, 2)}, {{0, 10, 0}}, 10, std::vector<Want>{{"P", {{0, 10}}, 1}}},
        {"an element whose references are all elsewhere opens no run for the inline content after it",
         {refs("P", {{0, 1}}), refs("H1", {{0, 2}}), refs("Span", {{1, 1}})}, {{0, 5, 0}, {5, 10, 1}}, 10,
         std::vector<Want>{{"P", {{0, 5}, {5, 10}}, 1}}},
        {"references without a page count for every page",
         {refs("P", {{0, std::nullopt}})}, {{0, 10, 0}}, 10, std::vector<Want>{{"P", {{0, 10}}, 1}}, 3},
    };
    for (const auto& c : cases) check(c);
}

// The Div comes first in tree order, so it keeps MCID 0 and the P, claiming only MCID 1, keeps
// depth 2. The Link's repeated claim on MCID 1 adds no second {4, 6}. A claim on page 2 leaves
// page 1's MCID 0 to the next element. MCID 4 painted twice is read twice by the first P; the
// second P claims nothing and opens no run.
TEST(ReadingOrder, AnMcidIsReadOnce) {
    const Case cases[] = {
        {"a second element's claim reads nothing",
         {el("P", {0}), el("P", {0})}, {{0, 100, 0}}, 100, std::vector<Want>{{"P", {{0, 100}}, 1}}},
        {"the parent, first in tree order, keeps what its child claims again",
         {el("Div", {0}, 1, 1), el("P", {0, 1}, 1, 2)}, {{0, 5, 0}, {5, 10, 1}}, 10,
         std::vector<Want>{{"Div", {{0, 5}}, 1}, {"P", {{5, 10}}, 2}}},
        {"an inline element's repeated claim adds nothing to the run",
         {el("P", {0, 1}), el("Link", {1}), el("P", {2})}, {{0, 4, 0}, {4, 6, 1}, {6, 10, 2}}, 10,
         std::vector<Want>{{"P", {{0, 4}, {4, 6}}, 1}, {"P", {{6, 10}}, 1}}},
        {"a claim on another page leaves this page's sequence free",
         {refs("P", {{0, 2}}), refs("P", {{0, 1}})}, {{0, 10, 0}}, 10, std::vector<Want>{{"P", {{0, 10}}, 1}}},
        {"a sequence painted twice is read twice by its one claim",
         {el("P", {4}), el("P", {4})}, {{0, 5, 4}, {5, 10, 4}}, 10,
         std::vector<Want>{{"P", {{0, 5}, {5, 10}}, 1}}},
    };
    for (const auto& c : cases) check(c);
}
