// Form XObject discovery: every form a page can draw, named by where it sits.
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

// Breadth first, so that each form is listed under its shortest name and
// entered at the shallowest depth it is drawn from.
FormList Pdf::Impl::walk_forms(Object page_resources) const {
    FormList out;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> listed;  // (stream, resources) -> form
    std::map<std::uint64_t, std::string> named;  // resources -> the prefix its XObjects are listed under
    std::deque<Pending> queue;
    const std::uint64_t page_key = page_resources.isIndirect() ? id_key(page_resources.getObjGen()) : kPageResources;
    named.emplace(page_key, "");
    queue.push_back({page_resources, page_key, "", 0});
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
    if (!resources) return FormList{};
    return walk_forms(*resources);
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
