#include "document.hpp"

#include <exception>
#include <iterator>
#include <span>
#include <string_view>
#include <unordered_set>

#include "blocks.hpp"
#include "content.hpp"
#include "font.hpp"
#include "images.hpp"
#include "parser.hpp"
#include "structure.hpp"

namespace inkra {

namespace {

template <class Texts>
std::string join_nonempty(const Texts& parts, std::string_view sep) {
    std::string out;
    for (const auto& p : parts) {
        if (p.empty()) continue;
        if (!out.empty()) out += sep;
        out += p;
    }
    return out;
}

// A reader's result, or its fallback with the failure named among the
// page's unreadable parts: no reader failure loses more than its own part.
template <class T>
T or_unreadable(Result<T> result, std::string_view part, std::vector<Unreadable>& unreadable) {
    if (result) return std::move(*result);
    unreadable.push_back({std::string(part), result.error().text()});
    return T{};
}

// Only what the page uses can cost it anything: a form it never draws, or a
// font it shows no text in, is no loss however broken (resource
// dictionaries shared by every page list many of both).
void add_drawn_forms(std::span<const RawForm> forms, std::span<const XObjectUse> uses,
                     std::vector<Unreadable>& unreadable) {
    std::unordered_set<std::string_view> names;
    for (const XObjectUse& use : uses) names.insert(use.name);
    std::vector<bool> drawn(forms.size());
    for (std::size_t i = 0; i < forms.size(); ++i) {
        const std::size_t form = forms[i].same_as.value_or(i);
        if (form < forms.size() && names.contains(forms[i].name)) drawn[form] = true;
    }
    for (std::size_t i = 0; i < forms.size(); ++i)
        if (drawn[i] && forms[i].unreadable) unreadable.push_back({"form " + forms[i].name, *forms[i].unreadable});
}

void add_used_fonts(std::span<const Unreadable> broken, std::span<const Glyph> glyphs,
                    std::vector<Unreadable>& unreadable) {
    if (broken.empty()) return;
    std::unordered_set<std::string_view> used;
    for (const Glyph& g : glyphs) used.insert(g.font);
    for (const Unreadable& font : broken)
        if (used.contains(font.part)) unreadable.push_back({"font " + font.part, font.reason});
}

// One page through every stage; the page's working data dies with the call.
Page extract_page(const Pdf& pdf, const PageInfo& info, const RawStructure& structure) {
    const std::uint32_t n = info.number;
    std::vector<Unreadable> unreadable;

    auto raw_fonts = or_unreadable(pdf.page_raw_fonts(n), "the page's fonts", unreadable);
    std::vector<FontInfo> font_infos;
    std::vector<Unreadable> broken_fonts;  // by font name, until the glyphs say which are used
    font_infos.reserve(raw_fonts.size());
    for (const auto& f : raw_fonts) {
        font_infos.push_back(f.info);
        if (f.unreadable) broken_fonts.push_back({f.info.name, *f.unreadable});
    }
    const FontMap fonts = FontMap::from_raw(std::move(raw_fonts));

    PageGlyphs glyphs;
    {  // the content and the forms' streams are dropped once interpreted
        PageContent content = or_unreadable(pdf.page_content(n), "the page's content", unreadable);
        std::move(content.unreadable.begin(), content.unreadable.end(), std::back_inserter(unreadable));
        auto forms = or_unreadable(pdf.page_forms(n), "the page's forms", unreadable);
        glyphs = interpret_with_forms(content.bytes, font_infos, forms, fonts);
        add_drawn_forms(forms, glyphs.xobjects, unreadable);
    }
    add_used_fonts(broken_fonts, glyphs.glyphs, unreadable);

    std::optional<ReadingOrder> order =
        ReadingOrder::from_structure(structure, n, glyphs.mcid_spans, glyphs.glyphs.size());

    auto raw_images = or_unreadable(pdf.page_raw_images(n), "the page's images", unreadable);
    for (const auto& image : raw_images)
        if (image.unreadable) unreadable.push_back({"image " + image.name, *image.unreadable});
    std::vector<PlacedImage> placed = extract_placed(std::move(raw_images), glyphs.xobjects);
    name_files(placed, n);

    PageBlocks assembled = assemble(glyphs, fonts, placed, info.media_box, order);

    Page page;
    page.assessment = assess(n, glyphs, fonts, assembled.lines, unreadable);
    page.lines = std::move(assembled.lines);
    page.blocks = std::move(assembled.blocks);
    page.tagged = order.has_value();
    return page;
}

// A page that could not be extracted at all: no text, and the reason.
Page failed_page(std::string_view what) {
    Page page;
    page.assessment.reasons.push_back("could not extract the page: " + utf8_lossy(what));
    page.assessment.verdict = Verdict::NeedsOcr;
    return page;
}

}  // namespace

std::string Page::text() const {
    std::vector<std::string> texts;
    texts.reserve(blocks.size());
    for (const auto& b : blocks) texts.push_back(b.text());
    return join_nonempty(texts, "\n");
}

Result<Document> Document::open(std::string_view path) {
    auto pdf = Pdf::open(path);
    if (!pdf) return std::unexpected(pdf.error());
    const std::vector<PageInfo> infos = pdf->pages();
    const RawStructure structure = pdf->structure();

    Document doc;
    doc.pages.reserve(infos.size());
    for (const PageInfo& info : infos) {
        // The reader's exceptions are caught where it is called; this is the
        // last guard, so that nothing one page does can lose the others.
        Page page;
        try {
            page = extract_page(*pdf, info, structure);
        } catch (const std::exception& e) {
            page = failed_page(e.what());
        }
        page.assessment.page = info.number;
        page.width = info.media_box.x1 - info.media_box.x0;
        page.height = info.media_box.y1 - info.media_box.y0;
        page.number = info.number;
        page.rotation = info.rotation;
        doc.pages.push_back(std::move(page));
    }
    return doc;
}

std::string Document::text() const {
    std::vector<std::string> texts;
    for (const auto& p : pages)
        if (p.assessment.verdict != Verdict::NeedsOcr) texts.push_back(p.text());
    return join_nonempty(texts, "\n\n");
}

double Document::confidence() const {
    if (pages.empty()) return 0.0;
    double sum = 0;
    for (const auto& p : pages) sum += p.assessment.confidence;
    return sum / static_cast<double>(pages.size());
}

std::vector<std::uint32_t> Document::pages_needing_ocr() const {
    std::vector<std::uint32_t> out;
    for (const auto& p : pages)
        if (p.assessment.verdict == Verdict::NeedsOcr) out.push_back(p.number);
    return out;
}

Result<std::string> extract_text(std::string_view path) {
    auto doc = Document::open(path);
    if (!doc) return std::unexpected(doc.error());
    return doc->text();
}

}  // namespace inkra
