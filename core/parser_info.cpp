// Document-level information: the Info dictionary, the XMP packet and the
// page label ranges.
#include <algorithm>

#include <qpdf/QPDFNumberTreeObjectHelper.hh>

#include "parser_internal.hpp"

namespace inkra {

namespace {

// A number tree can list far more ranges than any document has pages.
constexpr std::size_t kMaxLabelRanges = std::size_t{1} << 16;

// Only string values are kept, converted to UTF-8 with bad bytes replaced. If any exception
// occurs, the whole list is cleared, so a partial list is never returned.
std::vector<std::pair<std::string, std::string>> info_entries(QPDF& qpdf) {
    std::vector<std::pair<std::string, std::string>> out;
    try {
        Object info = qpdf.getTrailer().getKey("/Info");
        if (!info.isDictionary()) return out;
        for (const std::string& key : info.getKeys()) {
            auto value = lookup(info, key);
            if (value && value->isString()) out.emplace_back(key_text(key), utf8_lossy(value->getUTF8Value()));
        }
    } catch (const std::exception&) {
        out.clear();
    }
    return out;
}

// If the stream is missing or cannot be decoded, there is no packet.
std::optional<std::string> xmp_packet(Object root) {
    auto stream = lookup(root, "Metadata");
    if (!stream) return std::nullopt;
    auto data = decode_stream(*stream);
    if (!data) return std::nullopt;
    return utf8_lossy(*data);
}

// The first page comes from the number-tree key, and a negative key is rejected. A style is kept
// only if it is a single letter from D, R, r, A or a. St is kept only when it is 1 or more;
// otherwise the defaults stand.
std::optional<LabelRange> label_range(long long first, Object dict) {
    if (first < 0 || !dict.isDictionary()) return std::nullopt;
    LabelRange r;
    r.first = static_cast<std::uint64_t>(first);
    if (auto style = name_of(dict, "S"); style && style->size() == 1 && std::string_view("DRrAa").find((*style)[0]) != std::string_view::npos)
        r.style = (*style)[0];
    if (auto prefix = lookup(dict, "P"); prefix && prefix->isString()) r.prefix = utf8_lossy(prefix->getUTF8Value());
    if (auto start = lookup(dict, "St"); start && start->isInteger() && start->getIntValue() >= 1)
        r.start = start->getIntValue();
    return r;
}

// At most 65536 ranges are read, and indirect values are resolved. The stable sort orders ranges
// by first page and keeps tree order among equal keys.
std::vector<LabelRange> label_ranges(QPDF& qpdf, Object root) {
    std::vector<LabelRange> out;
    try {
        auto tree = lookup(root, "PageLabels");
        if (!tree || !tree->isDictionary()) return out;
        QPDFNumberTreeObjectHelper helper(*tree, qpdf, false);
        for (auto it = helper.begin(); it != helper.end() && out.size() < kMaxLabelRanges; ++it) {
            Object value = it->second;
            if (value.isIndirect()) value = qpdf.getObject(value.getObjGen());
            if (auto r = label_range(it->first, value)) out.push_back(std::move(*r));
        }
    } catch (const std::exception&) {
        out.clear();  // a tree that cannot be walked labels nothing
    }
    std::stable_sort(out.begin(), out.end(), [](const LabelRange& a, const LabelRange& b) { return a.first < b.first; });
    return out;
}

}  // namespace

// Info entries are read before the root. If reading the root throws, xmp and labels keep their
// defaults while the info entries remain.
RawDocumentInfo Pdf::document_info() const {
    RawDocumentInfo raw;
    QPDF& qpdf = *impl_->qpdf;
    raw.info = info_entries(qpdf);
    try {
        Object root = qpdf.getRoot();
        raw.xmp = xmp_packet(root);
        raw.labels = label_ranges(qpdf, root);
    } catch (const std::exception&) {
    }
    return raw;
}

}  // namespace inkra
