#include "document.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <map>
#include <optional>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "blocks.hpp"
#include "content.hpp"
#include "font.hpp"
#include "graphics.hpp"
#include "images.hpp"
#include "parser.hpp"
#include "run_lessons.hpp"
#include "structure.hpp"
#include "workers.hpp"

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
        if (form < forms.size() && (names.contains(forms[i].name) || forms[i].placement)) drawn[form] = true;
    }
    for (std::size_t i = 0; i < forms.size(); ++i)
        if (drawn[i] && forms[i].unreadable) unreadable.push_back({"form " + forms[i].name, *forms[i].unreadable});
}

// An annotation's glyph within this share of the type size of a glyph of
// the same text that the page paints itself repeats it: a form field drawn
// over the value the page already shows (hyperref's push buttons).
constexpr double kRepeatedWithin = 0.5;
// A glyph has few neighbours that near; a hostile page stacking thousands
// at one place is compared with this many of them only.
constexpr std::size_t kRepeatCandidates = 64;

bool repeats(const Glyph& a, const Glyph& b) {
    const double reach = kRepeatedWithin * std::max(a.size, b.size);
    return a.rotation == b.rotation && std::abs(a.x - b.x) <= reach && std::abs(a.y - b.y) <= reach;
}

// Drops the glyphs of annotations that repeat the page's own, and moves the
// spans that index the glyphs after them.
void drop_repeated_appearances(PageGlyphs& page, const FontMap& fonts) {
    if (!page.appearances_from || *page.appearances_from >= page.glyphs.size()) return;
    std::vector<Glyph>& glyphs = page.glyphs;
    const std::size_t from = *page.appearances_from;
    std::vector<std::size_t> by_x(from);  // the page's glyphs, left to right
    for (std::size_t i = 0; i < from; ++i) by_x[i] = i;
    std::sort(by_x.begin(), by_x.end(), [&](std::size_t a, std::size_t b) { return glyphs[a].x < glyphs[b].x; });
    std::vector<std::size_t> kept_before(glyphs.size() + 1);  // kept glyphs before each index
    std::size_t kept = from;
    for (std::size_t i = 0; i <= from; ++i) kept_before[i] = i;
    for (std::size_t i = from; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        const double reach = kRepeatedWithin * g.size;
        auto it = std::lower_bound(by_x.begin(), by_x.end(), g.x - 2 * reach,
                                   [&](std::size_t j, double x) { return glyphs[j].x < x; });
        // Decoded only once a page glyph stands near enough.
        std::optional<std::optional<std::string>> text;
        bool repeated = false;
        for (std::size_t tried = 0; it != by_x.end() && glyphs[*it].x <= g.x + 2 * reach && !repeated &&
                                    tried < kRepeatCandidates;
             ++it, ++tried) {
            if (!repeats(glyphs[*it], g)) continue;
            if (!text) text = fonts.decode(g.font, g.code);
            repeated = *text && !(*text)->empty() && fonts.decode(glyphs[*it].font, glyphs[*it].code) == *text;
        }
        if (!repeated) glyphs[kept++] = g;
        kept_before[i + 1] = kept;
    }
    glyphs.resize(kept);
    auto move_span = [&](std::size_t& start, std::size_t& end) {
        start = kept_before[std::min(start, kept_before.size() - 1)];
        end = kept_before[std::min(end, kept_before.size() - 1)];
        return start >= end;
    };
    std::erase_if(page.actual_texts, [&](ActualText& t) { return move_span(t.start, t.end); });
    std::erase_if(page.mcid_spans, [&](McidSpan& m) { return move_span(m.start, m.end); });
}

// A tagged file refers to its annotations as objects, not by marked
// content: the structure never claims their glyphs, which are read after
// the page's own.
void add_appearances_run(std::optional<ReadingOrder>& order, const PageGlyphs& page) {
    if (!order || !page.appearances_from) return;
    const std::size_t from = *page.appearances_from, n = page.glyphs.size();
    if (from >= n || std::any_of(page.mcid_spans.begin(), page.mcid_spans.end(),
                                 [&](const McidSpan& s) { return s.end > from; }))
        return;
    order->runs.push_back({"Annot", {{from, n}}, 0});
}

void add_used_fonts(std::span<const Unreadable> broken, std::span<const Glyph> glyphs,
                    std::vector<Unreadable>& unreadable) {
    if (broken.empty()) return;
    std::unordered_set<std::string_view> used;
    for (const Glyph& g : glyphs) used.insert(g.font);
    for (const Unreadable& font : broken)
        if (used.contains(font.part)) unreadable.push_back({"font " + font.part, font.reason});
}

// The document's fonts, each read and built once whichever page meets it
// first; only the thread that reads the file touches them. A font is kept
// by its object and resource name together, since its name is part of what
// it reports: no page sees a font another page named. Only built fonts are
// kept, not their streams, which die once built: an object met again under
// another name is read again.
struct CachedFont {
    std::shared_ptr<const Font> font;
    std::optional<std::string> unreadable;
};

// One font's lessons. The font is held, so that no font built later at its
// address inherits them; the pages read `taught`, the lessons' texts as
// last changed, one copy shared by every page since.
struct Learning {
    std::shared_ptr<const Font> font;
    RunLessons lessons;
    std::shared_ptr<const RunLessons> taught;
};

struct DocumentFonts {
    std::map<std::pair<std::uint64_t, std::string>, CachedFont, std::less<>> built;
    // What the runs of fonts whose maps carry runs taught so far, in page
    // order: a glyph's text hangs on its first painting, on this page or an
    // earlier one. Every page up to `learned_through` has been learned from.
    std::map<const Font*, Learning> learning;
    std::uint32_t learned_through = 0;
};

struct PageFonts {
    std::vector<FontInfo> infos;
    std::vector<Unreadable> broken;  // by font name, until the glyphs say which are used
    FontMap map;
};

// The font as built from `raw`, or as built before for its object and name.
CachedFont font_for(RawFont raw, DocumentFonts& cache) {
    if (raw.summary_only) return cache.built.at({*raw.object_id, raw.info.name});
    CachedFont out{std::make_shared<const Font>(Font::from_raw(raw)), std::move(raw.unreadable)};
    if (raw.object_id) cache.built.emplace(std::make_pair(*raw.object_id, std::move(raw.info.name)), out);
    return out;
}

PageFonts read_fonts(const Pdf& pdf, std::uint32_t n, DocumentFonts& cache, std::vector<Unreadable>& unreadable) {
    const auto known = [&cache](std::uint64_t id, std::string_view name) {
        return cache.built.find(std::make_pair(id, std::string(name))) != cache.built.end();
    };
    auto raw_fonts = or_unreadable(pdf.page_raw_fonts(n, known), "the page's fonts", unreadable);
    PageFonts out;
    out.infos.reserve(raw_fonts.size());
    std::vector<std::pair<std::string, std::shared_ptr<const Font>>> built;
    built.reserve(raw_fonts.size());
    for (RawFont& f : raw_fonts) {
        out.infos.push_back(f.info);
        const std::string& name = out.infos.back().name;
        CachedFont font = font_for(std::move(f), cache);
        if (font.unreadable) out.broken.push_back({name, *font.unreadable});
        built.emplace_back(name, std::move(font.font));
    }
    out.map = FontMap::from_fonts(std::move(built));
    for (FontInfo& info : out.infos)
        if (const Font* f = out.map.find(info.name)) info.code_space = f->code_space();
    return out;
}

// Everything a page's stages need from the file, read on the one thread
// that may use the reader. Each reader's failures are kept apart, so that
// the page names them in the order its stages meet them.
struct PageInput {
    PageFonts fonts;
    std::vector<Unreadable> fonts_failure;
    PageContent content;
    std::vector<Unreadable> content_failure;
    std::vector<RawForm> forms;
    std::vector<Unreadable> forms_failure;
    std::vector<RawImage> images;
    std::vector<Unreadable> images_failure;
};

// The page's fonts whose maps carry runs, under each name it paints them.
std::vector<std::pair<std::string_view, const Font*>> carrying_runs(const PageFonts& page) {
    std::vector<std::pair<std::string_view, const Font*>> out;
    for (const FontInfo& info : page.infos)
        if (const Font* f = page.map.find(info.name); f && f->to_unicode_carries_runs()) out.emplace_back(info.name, f);
    return out;
}

// Learns from a page's runs what its fonts whose maps carry runs say, and
// has the page read them so. Only such pages are interpreted here, on the
// reader's thread, as well as later with the rest of the page.
void learn_runs(PageFonts& page, std::span<const std::pair<std::string_view, const Font*>> carrying,
                std::string_view content, std::span<const RawForm> forms, DocumentFonts& fonts) {
    if (carrying.empty()) return;
    const PageGlyphs glyphs = interpret_with_forms(content, page.infos, forms, page.map);
    for (const auto& [name, font] : carrying) {
        Learning& learning = fonts.learning[font];
        if (!learning.font) learning.font = page.map.share(name);
        RunLessons& lessons = learning.lessons;
        learn_from_runs(
            glyphs.glyphs, name, [font](std::uint32_t code) { return font->cmap().get(code); },
            [font, &lessons](std::uint32_t code) { return font->decode(code, &lessons); }, lessons);
        if (!learning.taught || learning.taught->revision != lessons.revision) {
            auto texts = std::make_shared<RunLessons>();
            texts->text = lessons.text;
            texts->revision = lessons.revision;
            learning.taught = std::move(texts);
        }
        page.map.teach(name, learning.taught);
    }
}

// A page left out of those asked for, read only for what its runs teach
// the pages after it; what cannot be read of it teaches nothing.
void learn_from_skipped(const Pdf& pdf, std::uint32_t n, DocumentFonts& fonts) {
    try {
        std::vector<Unreadable> ignored;
        PageFonts page = read_fonts(pdf, n, fonts, ignored);
        const auto carrying = carrying_runs(page);
        if (carrying.empty()) return;
        PageContent content = or_unreadable(pdf.page_content(n), "", ignored);
        std::vector<RawForm> forms = or_unreadable(pdf.page_forms(n), "", ignored);
        learn_runs(page, carrying, content.bytes, forms, fonts);
    } catch (const std::exception&) {
    }
}

// Lessons in page order: where pages before this one were left out, they
// are learned from first, once this page shows a font that needs them.
void learn_in_order(const Pdf& pdf, std::uint32_t n, PageInput& in, DocumentFonts& fonts) {
    const auto carrying = carrying_runs(in.fonts);
    if (n > fonts.learned_through + 1 && carrying.empty()) return;
    for (std::uint32_t m = fonts.learned_through + 1; m < n; ++m) learn_from_skipped(pdf, m, fonts);
    learn_runs(in.fonts, carrying, in.content.bytes, in.forms, fonts);
    fonts.learned_through = n;
}

PageInput read_page(const Pdf& pdf, std::uint32_t n, DocumentFonts& fonts) {
    PageInput in;
    in.fonts = read_fonts(pdf, n, fonts, in.fonts_failure);
    in.content = or_unreadable(pdf.page_content(n), "the page's content", in.content_failure);
    in.forms = or_unreadable(pdf.page_forms(n), "the page's forms", in.forms_failure);
    in.images = or_unreadable(pdf.page_raw_images(n), "the page's images", in.images_failure);
    learn_in_order(pdf, n, in, fonts);
    return in;
}

void append(std::vector<Unreadable>& to, std::vector<Unreadable>& from) {
    std::move(from.begin(), from.end(), std::back_inserter(to));
}

// One page through every stage, touching nothing but its input: any thread
// may run it. The page's working data dies with the call.
Page build_page(PageInput in, const PageInfo& info, const RawStructure& structure) {
    const std::uint32_t n = info.number;
    std::vector<Unreadable> unreadable = std::move(in.fonts_failure);
    const FontMap& fonts = in.fonts.map;

    PageGlyphs glyphs;
    {  // the content and the forms' streams are dropped once interpreted
        PageContent content = std::move(in.content);
        append(unreadable, in.content_failure);
        append(unreadable, content.unreadable);
        std::vector<RawForm> forms = std::move(in.forms);
        append(unreadable, in.forms_failure);
        glyphs = interpret_with_forms(content.bytes, in.fonts.infos, forms, fonts);
        drop_repeated_appearances(glyphs, fonts);
        if (info.crop_box) keep_rules_within(glyphs.ruled_lines, *info.crop_box);
        add_drawn_forms(forms, glyphs.xobjects, unreadable);
    }
    add_used_fonts(in.fonts.broken, glyphs.glyphs, unreadable);

    std::optional<ReadingOrder> order =
        ReadingOrder::from_structure(structure, n, glyphs.mcid_spans, glyphs.glyphs.size());
    add_appearances_run(order, glyphs);

    append(unreadable, in.images_failure);
    for (const auto& image : in.images)
        if (image.unreadable) unreadable.push_back({"image " + image.name, *image.unreadable});
    std::vector<PlacedImage> placed = extract_placed(std::move(in.images), glyphs.xobjects);
    name_files(placed, n);

    PageBlocks assembled = assemble(glyphs, fonts, placed, info.media_box, order);

    Page page;
    page.assessment = assess(n, glyphs, fonts, assembled.lines, unreadable);
    page.lines = std::move(assembled.lines);
    page.blocks = std::move(assembled.blocks);
    page.tagged = order.has_value();
    page.fonts = std::move(in.fonts.infos);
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

void finish_page(Page& page, const PageInfo& info, const std::vector<std::optional<std::string>>& labels) {
    page.assessment.page = info.number;
    page.width = info.media_box.x1 - info.media_box.x0;
    page.height = info.media_box.y1 - info.media_box.y0;
    page.number = info.number;
    page.rotation = info.rotation;
    page.label = labels[info.number - 1];
}

// The reader's exceptions are caught where it is called; these are the
// last guards, so that nothing one page does can lose the others.
std::optional<PageInput> guarded_read(const Pdf& pdf, std::uint32_t n, DocumentFonts& fonts, Page& failed) {
    try {
        return read_page(pdf, n, fonts);
    } catch (const std::exception& e) {
        failed = failed_page(e.what());
    }
    return std::nullopt;
}

void guarded_build(PageInput in, const PageInfo& info, const RawStructure& structure, Page& out) {
    try {
        out = build_page(std::move(in), info, structure);
    } catch (const std::exception& e) {
        out = failed_page(e.what());
    }
}

// Pages in flight per worker: enough that the workers never wait for the
// reader, few enough that the pages read ahead hold little memory.
constexpr std::size_t kPagesPerWorker = 2;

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
    doc.pages.resize(infos->size());
    DocumentFonts fonts;
    const std::size_t threads = options.threads.value_or(0);
    const bool alone = threads == 1 || infos->size() < 2;
    const std::size_t in_flight = threads > 1 ? threads : kPagesPerWorker * worker_count();
    {
        TaskGroup group(alone ? 1 : in_flight);  // declared last: waits before anything it uses dies
        for (std::size_t i = 0; i < infos->size(); ++i) {
            const PageInfo& page_info = (*infos)[i];
            Page& page = doc.pages[i];
            std::optional<PageInput> in = guarded_read(pdf, page_info.number, fonts, page);
            if (!in) continue;
            if (alone) {
                guarded_build(std::move(*in), page_info, structure, page);
                continue;
            }
            group.run([in = std::make_shared<PageInput>(std::move(*in)), &page_info, &structure, &page] {
                guarded_build(std::move(*in), page_info, structure, page);
            });
        }
    }
    for (std::size_t i = 0; i < infos->size(); ++i) finish_page(doc.pages[i], (*infos)[i], labels);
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
