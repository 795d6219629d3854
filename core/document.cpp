#include "document.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <span>
#include <string_view>
#include <unordered_set>

#include "blocks.hpp"
#include "content.hpp"
#include "font.hpp"
#include "graphics.hpp"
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
    for (FontInfo& info : font_infos)
        if (const Font* f = fonts.find(info.name)) info.code_space = f->code_space();

    PageGlyphs glyphs;
    {  // the content and the forms' streams are dropped once interpreted
        PageContent content = or_unreadable(pdf.page_content(n), "the page's content", unreadable);
        std::move(content.unreadable.begin(), content.unreadable.end(), std::back_inserter(unreadable));
        auto forms = or_unreadable(pdf.page_forms(n), "the page's forms", unreadable);
        glyphs = interpret_with_forms(content.bytes, font_infos, forms, fonts);
        if (info.crop_box) keep_rules_within(glyphs.ruled_lines, *info.crop_box);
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
    page.fonts = std::move(font_infos);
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

namespace {

// Every page, or the ones asked for in page order; a number the document
// lacks fails the call before any page is read.
Result<std::vector<PageInfo>> selected(std::vector<PageInfo> infos, const OpenOptions& options) {
    if (!options.pages) return infos;
    std::vector<bool> wanted(infos.size());
    for (std::uint32_t n : *options.pages) {
        if (n == 0 || n > infos.size()) return std::unexpected(Error::page_not_found(n));
        wanted[n - 1] = true;
    }
    std::vector<PageInfo> out;
    for (std::size_t i = 0; i < infos.size(); ++i)
        if (wanted[i]) out.push_back(infos[i]);
    return out;
}

Result<Document> extract(const Pdf& pdf, const OpenOptions& options) {
    std::vector<PageInfo> all = pdf.pages();
    const std::size_t page_count = all.size();
    auto infos = selected(std::move(all), options);
    if (!infos) return std::unexpected(infos.error());
    const RawStructure structure = pdf.structure();
    const RawDocumentInfo info = pdf.document_info();
    const std::vector<std::optional<std::string>> labels = page_labels(info.labels, page_count);

    Document doc;
    doc.page_count = page_count;
    doc.metadata = merge_metadata(info);
    doc.pages.reserve(infos->size());
    for (const PageInfo& page_info : *infos) {
        // The reader's exceptions are caught where it is called; this is the
        // last guard, so that nothing one page does can lose the others.
        Page page;
        try {
            page = extract_page(pdf, page_info, structure);
        } catch (const std::exception& e) {
            page = failed_page(e.what());
        }
        page.assessment.page = page_info.number;
        page.width = page_info.media_box.x1 - page_info.media_box.x0;
        page.height = page_info.media_box.y1 - page_info.media_box.y0;
        page.number = page_info.number;
        page.rotation = page_info.rotation;
        page.label = labels[page_info.number - 1];
        doc.pages.push_back(std::move(page));
    }
    return doc;
}

}  // namespace

std::optional<std::string> Page::font_name(std::string_view name) const {
    for (const FontInfo& f : fonts) {
        if (f.name != name || !f.base_font) continue;
        std::string_view base = *f.base_font;
        const bool subset = base.size() > 7 && base[6] == '+' &&
                            std::all_of(base.begin(), base.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
        if (subset) base.remove_prefix(7);
        return std::string(base);
    }
    return std::nullopt;
}

Result<Document> Document::open(std::string_view path, const OpenOptions& options) {
    auto pdf = Pdf::open(path, options.password);
    if (!pdf) return std::unexpected(pdf.error());
    return extract(*pdf, options);
}

Result<Document> Document::from_bytes(std::string bytes, const OpenOptions& options) {
    auto pdf = Pdf::from_bytes(std::move(bytes), options.password);
    if (!pdf) return std::unexpected(pdf.error());
    return extract(*pdf, options);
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

Result<std::string> extract_text(std::string_view path, const OpenOptions& options) {
    auto doc = Document::open(path, options);
    if (!doc) return std::unexpected(doc.error());
    return doc->text();
}

}  // namespace inkra
