#include "document.hpp"

#include <algorithm>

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

// One page through every stage; the page's working data dies with the call.
Result<Page> extract_page(const Pdf& pdf, const PageInfo& info, const RawStructure& structure) {
    const std::uint32_t n = info.number;

    auto raw_fonts = pdf.page_raw_fonts(n);
    if (!raw_fonts) return std::unexpected(raw_fonts.error());
    std::vector<FontInfo> font_infos;
    font_infos.reserve(raw_fonts->size());
    for (const auto& f : *raw_fonts) font_infos.push_back(f.info);
    const FontMap fonts = FontMap::from_raw(std::move(*raw_fonts));
    for (FontInfo& info : font_infos)
        if (const Font* f = fonts.find(info.name)) info.code_space = f->code_space();

    PageGlyphs glyphs;
    {  // the content and the forms' streams are dropped once interpreted
        auto content = pdf.page_content(n);
        if (!content) return std::unexpected(content.error());
        auto forms = pdf.page_forms(n);
        if (!forms) return std::unexpected(forms.error());
        glyphs = interpret_with_forms(*content, font_infos, *forms, fonts);
    }

    std::optional<ReadingOrder> order =
        ReadingOrder::from_structure(structure, n, glyphs.mcid_spans, glyphs.glyphs.size());

    auto raw_images = pdf.page_raw_images(n);
    if (!raw_images) return std::unexpected(raw_images.error());
    const std::vector<PlacedImage> placed = extract_placed(std::move(*raw_images), glyphs.xobjects);

    PageBlocks assembled = assemble(glyphs, fonts, placed, info.media_box, order);

    Page page;
    page.assessment = assess(n, glyphs, fonts, assembled.lines);
    page.lines = std::move(assembled.lines);
    page.blocks = std::move(assembled.blocks);
    page.width = info.media_box.x1 - info.media_box.x0;
    page.height = info.media_box.y1 - info.media_box.y0;
    page.number = n;
    page.tagged = order.has_value();
    page.rotation = info.rotation;
    page.fonts = std::move(font_infos);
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
        auto page = extract_page(pdf, page_info, structure);
        if (!page) return std::unexpected(page.error());
        page->label = labels[page_info.number - 1];
        doc.pages.push_back(std::move(*page));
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
