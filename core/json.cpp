/*
 * Serialises a Document to JSON through nlohmann's ordered_json, so keys come out in the order
 * they are set. Building a JsonPage builds a view tree of JsonBlocks holding text, table or
 * picture content, with JsonLine and JsonCell views below them. The views hold pointers into the
 * Document, which must outlive them. The functions in the anonymous namespace then turn each view
 * into Json. to_json catches any exception and returns a fixed error text instead of throwing.
 */
#include "json.hpp"

#include <type_traits>

#include <nlohmann/json.hpp>

#include "document.hpp"

namespace inkra {

namespace {

using Json = nlohmann::ordered_json;

// Written as a four-number array [x0, y0, x1, y1].
Json rect(const Rect& r) { return Json::array({r.x0, r.y0, r.x1, r.y1}); }

// An absent value becomes null, so every metadata key is always present.
Json optional(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

Json metadata(const Metadata& m) {
    Json out = Json::object();
    out["title"] = optional(m.title);
    out["author"] = optional(m.author);
    out["subject"] = optional(m.subject);
    out["keywords"] = optional(m.keywords);
    out["creator"] = optional(m.creator);
    out["producer"] = optional(m.producer);
    out["creation_date"] = optional(m.creation_date);
    out["modification_date"] = optional(m.modification_date);
    return out;
}

Json line(const JsonLine& view) {
    const TextLine& l = *view.line;
    Json out = Json::object();
    out["text"] = l.text;
    out["bbox"] = rect(l.bbox);
    out["baseline"] = l.baseline;
    out["font"] = l.font;
    out["size"] = l.size;
    out["color"] = l.color.to_css_hex();
    out["direction"] = l.rtl ? "rtl" : "ltr";
    // confidence is computed by TextLine itself rather than stored.
    out["confidence"] = l.confidence();
    out["font_name"] = optional(view.font_name);
    return out;
}

Json cell(const JsonCell& view) {
    const Cell& c = *view.cell;
    Json out = Json::object();
    out["text"] = c.text;
    out["row"] = c.row;
    out["column"] = c.column;
    out["bbox"] = rect(c.bbox);
    return out;
}

Json block(const JsonBlock& view) {
    Json out = Json::object();
    out["reading_index"] = view.reading_index;
    // The bbox key is left out when the view has none, as for an image that was never drawn.
    if (view.bbox) out["bbox"] = rect(*view.bbox);
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, JsonText>) {
                out["type"] = "text";
                out["text"] = c.text;
                out["confidence"] = c.confidence;
                out["lines"] = Json::array();
                for (const JsonLine& l : c.lines) out["lines"].push_back(line(l));
            } else if constexpr (std::is_same_v<T, JsonTable>) {
                out["type"] = "table";
                out["confidence"] = c.confidence;
                out["row_count"] = c.row_count;
                out["column_count"] = c.column_count;
                out["rows"] = Json::array();
                for (const auto& row : c.rows) {
                    Json cells = Json::array();
                    for (const JsonCell& x : row) cells.push_back(cell(x));
                    out["rows"].push_back(std::move(cells));
                }
            } else {
                out["type"] = "image";
                out["is_background"] = c.is_background;
                // A decoded image reports its size, format and file name. An undecoded one reports
                // only its reason, so the two sets of keys never appear together.
                if (c.image) {
                    out["width"] = c.image->width;
                    out["height"] = c.image->height;
                    out["format"] = extension(c.image->format);
                    out["file_name"] = c.image->file_name();
                    out["dropped_transparency"] = c.image->dropped_transparency;
                } else {
                    out["unsupported_reason"] = c.unsupported_reason;
                }
            }
        },
        view.content.kind);
    return out;
}

Json page(const JsonPage& view) {
    const Page& p = *view.page;
    Json out = Json::object();
    out["number"] = p.number;
    out["width"] = p.width;
    out["height"] = p.height;
    // Rotation is held in quarter turns; 3 becomes 270 degrees.
    out["rotation"] = static_cast<unsigned>(p.rotation) * 90u;
    out["verdict"] = verdict_text(p.assessment.verdict);
    out["confidence"] = p.assessment.confidence;
    out["reasons"] = p.assessment.reasons;
    out["tagged"] = p.tagged;
    out["blocks"] = Json::array();
    for (const JsonBlock& b : view.blocks) out["blocks"].push_back(block(b));
    out["label"] = optional(p.label);
    return out;
}

}  // namespace

// Resolves the line's font name through its page while the view is built, so the serialiser needs
// no page.
JsonLine::JsonLine(const TextLine& l, const Page& page) : line(&l), font_name(page.font_name(l.font)) {}

// Gives the output the same row and cell shape as the input, with one view per Cell.
std::vector<std::vector<JsonCell>> Content::table(std::span<const std::vector<Cell>> rows) {
    std::vector<std::vector<JsonCell>> out;
    for (const auto& row : rows) {
        auto& cells = out.emplace_back();
        for (const Cell& c : row) cells.emplace_back(c);
    }
    return out;
}

// bbox starts null and is pointed into the block only when the block has a box.
JsonBlock::JsonBlock(const Block& b, const Page& page) : reading_index(b.reading_index()), bbox(nullptr) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, TextBlock>) {
                bbox = &x.bbox;
                JsonText text{x.text(), x.confidence, {}};
                for (const TextLine& l : x.lines) text.lines.emplace_back(l, page);
                content.kind = std::move(text);
            } else if constexpr (std::is_same_v<T, TableBlock>) {
                bbox = &x.bbox;
                // The column count is taken from the first row only, and an empty table reports 0
                // columns.
                content.kind = JsonTable{x.confidence, x.rows.size(), x.rows.empty() ? 0 : x.rows.front().size(),
                                              Content::table(x.rows)};
            } else {
                if (x.image.bbox) bbox = &*x.image.bbox;
                JsonPicture picture{x.is_background, nullptr, {}};
                if (const auto* decoded = std::get_if<Image>(&x.image.image)) picture.image = decoded;
                else picture.unsupported_reason = std::get<UndecodedImage>(x.image.image).reason;
                // Undecoded images carry only the reason string; picture.image stays null.
                content.kind = picture;
            }
        },
        b.content);
}

// Builds a view for every block of the page, each holding pointers into p and its blocks.
JsonPage::JsonPage(const Page& p) : page(&p) {
    for (const Block& b : p.blocks) blocks.emplace_back(b, p);
}

std::expected<std::string, std::string> to_json(const Document& document) {
    try {
        Json out = Json::object();
        out["schema_version"] = kJsonSchemaVersion;
        out["page_count"] = document.pages.size();
        out["confidence"] = document.confidence();
        out["pages_needing_ocr"] = document.pages_needing_ocr();
        out["metadata"] = metadata(document.metadata);
        out["pages"] = Json::array();
        for (const Page& p : document.pages) out["pages"].push_back(page(JsonPage(p)));
        // Resource names come straight from the file and need not be UTF-8;
        // a stray byte must not cost the caller the whole document.
        return out.dump(2, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception&) {
        return std::unexpected(std::string(kJsonInvariant));
    }
}

}  // namespace inkra
