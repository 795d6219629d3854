// Form XObject discovery: every form a page can draw, named by where it sits.
#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <map>

#include "parser.hpp"
#include "parser_internal.hpp"

namespace inkra {

namespace {

// Forms are listed at most 8 levels deep, as deep as the interpreter runs them.
constexpr int kMaxFormDepth = 8;
// A page lists at most this many form names (forms and their further
// names): a few hundred resource dictionaries that all list one another
// would otherwise name millions.
constexpr std::size_t kMaxPageFormNames = std::size_t{1} << 14;

Matrix form_matrix(Object form) {
    auto m = lookup(form.getDict(), "Matrix");
    if (!m || !m->isArray()) return kIdentity;
    Matrix out{};
    std::size_t n = 0;
    for (auto& item : m->getArrayAsVector()) {
        auto v = number_of(item);
        if (!v) continue;  // other kinds are skipped, not counted
        if (n == out.size()) return kIdentity;
        out[n++] = *v;
    }
    return n == out.size() ? out : kIdentity;
}

// A page rarely carries more than a few hundred annotations; past this
// many, the rest are not drawn.
constexpr std::size_t kMaxAnnotations = 4096;
// Annotation flags that keep an appearance off the screen: Hidden, NoView.
constexpr long long kUnseenFlags = 2 | 32;

// A rectangle [x0 y0 x1 y1] of four numbers, its corners in order.
std::optional<std::array<double, 4>> rectangle(Object dict, std::string_view key) {
    auto r = lookup(dict, key);
    if (!r || !r->isArray()) return std::nullopt;
    const auto items = r->getArrayAsVector();
    if (items.size() != 4) return std::nullopt;
    std::array<double, 4> v{};
    for (std::size_t i = 0; i < 4; ++i) {
        auto n = number_of(items[i]);
        if (!n || !std::isfinite(*n)) return std::nullopt;
        v[i] = *n;
    }
    return std::array<double, 4>{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}

// What sets an appearance on its annotation: the form's box, carried
// through its own matrix, scaled and moved onto the annotation's
// rectangle. Absent for a box or rectangle with no area.
std::optional<Matrix> placement_of(const std::array<double, 4>& rect, const std::array<double, 4>& bbox,
                                   const Matrix& m) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (auto [x, y] : {std::pair{bbox[0], bbox[1]}, {bbox[2], bbox[1]}, {bbox[0], bbox[3]}, {bbox[2], bbox[3]}}) {
        const double tx = m[0] * x + m[2] * y + m[4], ty = m[1] * x + m[3] * y + m[5];
        x0 = std::min(x0, tx), y0 = std::min(y0, ty), x1 = std::max(x1, tx), y1 = std::max(y1, ty);
    }
    if (!(x1 > x0) || !(y1 > y0) || !(rect[2] > rect[0]) || !(rect[3] > rect[1])) return std::nullopt;
    const double sx = (rect[2] - rect[0]) / (x1 - x0), sy = (rect[3] - rect[1]) / (y1 - y0);
    const Matrix a{sx, 0, 0, sy, rect[0] - x0 * sx, rect[1] - y0 * sy};
    if (!std::all_of(a.begin(), a.end(), [](double v) { return std::isfinite(v); })) return std::nullopt;
    return a;
}

}  // namespace

std::optional<Object> Pdf::Impl::page_resources(QPDFObjGen page) const {
    auto res = inherited(page, "Resources");
    try {
        if (!res || !res->isDictionary()) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return res;
}

namespace {

// What a form is drawn with decides what its names mean: its own
// /Resources, or (when it has none) those of whatever drew it. A form is
// listed once per stream and resource dictionary, and each resource
// dictionary's XObjects once, under the first form that draws with it;
// every other way of reaching a form is a further name for it.
struct Pending {
    Object resources;
    std::uint64_t resources_key;
    std::string prefix;
    int depth;
};

// Resource dictionaries by identity: an indirect one by its object, a direct
// one by the stream whose dictionary holds it (generations fit in 16 bits,
// so bit 31 is free to tell the two apart).
constexpr std::uint64_t kDirectResources = std::uint64_t{1} << 31;
constexpr std::uint64_t kPageResources = ~std::uint64_t{0};

std::uint64_t resources_key(Object resources, Object holder) {
    if (resources.isIndirect()) return id_key(resources.getObjGen());
    return id_key(holder.getObjGen()) | kDirectResources;
}

std::optional<Object> form_stream(Object value) {
    if (value.isIndirect() && value.isNull()) return std::nullopt;  // dangling
    if (!value.isStream()) return std::nullopt;
    Object subtype = value.getDict().getKey("/Subtype");
    if (!subtype.isName() || subtype.getName() != "/Form") return std::nullopt;
    return value;
}

}  // namespace

namespace {

std::optional<Form> appearance_of(Object annot) {
    if (!annot.isDictionary()) return std::nullopt;
    if (auto flags = lookup(annot, "F"); flags && flags->isInteger() && (flags->getIntValue() & kUnseenFlags))
        return std::nullopt;
    // A popup shows its parent's text only when opened; a link's
    // appearance is its frame.
    const auto subtype = name_of(annot, "Subtype");
    if (subtype == "Popup" || subtype == "Link") return std::nullopt;
    auto ap = lookup(annot, "AP");
    if (!ap || !ap->isDictionary()) return std::nullopt;
    auto normal = lookup(*ap, "N");
    if (!normal) return std::nullopt;
    std::optional<Object> stream;
    if (normal->isStream()) {
        stream = form_stream(*normal);
    } else if (normal->isDictionary()) {
        // One appearance per state (a check box's on and off): the state it
        // is in.
        auto state = name_of(annot, "AS");
        if (auto chosen = state ? lookup(*normal, *state) : std::nullopt) stream = form_stream(*chosen);
    }
    if (!stream) return std::nullopt;
    auto rect = rectangle(annot, "Rect");
    auto bbox = rectangle(stream->getDict(), "BBox");
    if (!rect || !bbox) return std::nullopt;
    auto placement = placement_of(*rect, *bbox, form_matrix(*stream));
    if (!placement) return std::nullopt;
    return Form{{}, *stream, Object::newNull(), std::nullopt, placement};
}

}  // namespace

std::vector<Form> Pdf::Impl::annotation_forms(QPDFObjGen page, Object page_resources) const {
    std::vector<Form> out;
    std::vector<Object> annots;
    try {
        auto list = lookup(qpdf->getObject(page), "Annots");
        if (!list || !list->isArray()) return out;
        annots = list->getArrayAsVector();
    } catch (const std::exception&) {
        return out;
    }
    for (std::size_t i = 0; i < annots.size() && i < kMaxAnnotations; ++i) {
        try {
            auto form = appearance_of(annots[i]);
            if (!form) continue;
            form->name = "annot" + std::to_string(i);
            Object own = form->stream.getDict().getKey("/Resources");
            form->resources = own.isDictionary() ? own : page_resources;
            out.push_back(std::move(*form));
        } catch (const std::exception&) {
        }
    }
    return out;
}

// Breadth first, so that each form is listed under its shortest name and
// entered at the shallowest depth it is drawn from. Annotation appearances
// are listed each on its own, drawn once wherever they stand.
FormList Pdf::Impl::walk_forms(Object page_resources, std::vector<Form> appearances) const {
    FormList out;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> listed;  // (stream, resources) -> form
    std::map<std::uint64_t, std::string> named;  // resources -> the prefix its XObjects are listed under
    std::deque<Pending> queue;
    const std::uint64_t page_key = page_resources.isIndirect() ? id_key(page_resources.getObjGen()) : kPageResources;
    named.emplace(page_key, "");
    queue.push_back({page_resources, page_key, "", 0});
    for (Form& form : appearances) {
        try {
            Object own = form.stream.getDict().getKey("/Resources");
            const std::uint64_t rkey = own.isDictionary() ? resources_key(own, form.stream) : page_key;
            auto [scope, first] = named.try_emplace(rkey, form.name);
            if (first) queue.push_back({form.resources, rkey, form.name + "/", 1});
            else form.xobjects_of = scope->second;
            out.forms.push_back(std::move(form));
        } catch (const std::exception&) {
        }
    }
    while (!queue.empty()) {
        Pending at = std::move(queue.front());
        queue.pop_front();
        if (at.depth >= kMaxFormDepth) continue;
        std::map<std::string, Object> entries;
        try {
            auto xobjects = lookup(at.resources, "XObject");
            if (!xobjects || !xobjects->isDictionary()) continue;
            entries = xobjects->getDictAsMap();
        } catch (const std::exception&) {
            continue;
        }
        for (auto& [key, value] : entries) {
            if (out.forms.size() + out.names.size() >= kMaxPageFormNames) return out;
            try {
                auto stream = form_stream(value);
                if (!stream) continue;
                std::string name = at.prefix + key_text(key);
                Object own = stream->getDict().getKey("/Resources");
                const bool has_own = own.isDictionary();
                Object resources = has_own ? own : at.resources;
                const std::uint64_t rkey = has_own ? resources_key(own, *stream) : at.resources_key;
                auto [it, added] = listed.try_emplace({id_key(stream->getObjGen()), rkey}, out.forms.size());
                if (!added) {
                    out.names.push_back({std::move(name), it->second});
                    continue;
                }
                Form form{name, *stream, resources, std::nullopt};
                auto [scope, first] = named.try_emplace(rkey, name);
                if (first)
                    queue.push_back({resources, rkey, name + "/", at.depth + 1});
                else
                    form.xobjects_of = scope->second;
                out.forms.push_back(std::move(form));
            } catch (const std::exception&) {
            }
        }
    }
    return out;
}

Result<FormList> Pdf::Impl::list_forms(std::uint32_t number) const {
    auto id = page_id(number);
    if (!id) return std::unexpected(Error::page_not_found(number));
    auto resources = page_resources(*id);
    Object page = resources ? *resources : Object::newDictionary();
    return walk_forms(page, annotation_forms(*id, page));
}

Result<std::vector<Form>> Pdf::Impl::collect_forms(std::uint32_t number) const {
    auto list = list_forms(number);
    if (!list) return std::unexpected(list.error());
    return std::move(list->forms);
}

Result<std::vector<RawForm>> Pdf::page_forms(std::uint32_t number) const {
    auto list = impl_->list_forms(number);
    if (!list) return std::unexpected(list.error());
    std::vector<RawForm> out;
    out.reserve(list->forms.size() + list->names.size());
    for (auto& form : list->forms) {
        RawForm raw;
        raw.name = form.name;
        raw.xobjects_of = form.xobjects_of;
        raw.placement = form.placement;
        Decoded content = decode_stream_partial(form.stream);
        raw.content = std::move(content.data);
        raw.unreadable = std::move(content.error);
        try {
            raw.matrix = form_matrix(form.stream);
        } catch (const std::exception&) {
        }
        out.push_back(std::move(raw));
    }
    for (auto& [name, index] : list->names) {
        RawForm alias;
        alias.name = std::move(name);
        alias.same_as = index;
        out.push_back(std::move(alias));
    }
    return out;
}

}  // namespace inkra
