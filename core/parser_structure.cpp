// Structure tree reading: the tagged reading order, flattened in pre-order.
#include <exception>
#include <limits>

#include "parser.hpp"
#include "parser_internal.hpp"

namespace inkra {

namespace {

// Nodes at depths 0 to 64 are read; a child that would sit at depth 65 is dropped with its whole
// subtree.
constexpr unsigned kMaxStructDepth = 64;

// Only an integer from 0 to 2^32-1 counts: a kid of -1 or 5000000000 yields nothing and is then
// skipped as a non-dictionary.
std::optional<std::uint32_t> mcid_of(Object obj) {
    if (!obj.isInteger()) return std::nullopt;
    long long v = obj.getIntValue();
    if (v < 0 || static_cast<unsigned long long>(v) > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// The page a dictionary's /Pg names; nothing when it names no page of the
// document, so that the page inherited from above stands.
std::optional<std::uint32_t> page_of(Object dict, const PageNumbers& pages) {
    Object pg = dict.getKey("/Pg");
    // Only a reference can be matched, because page numbers are keyed by object id; a direct
    // dictionary under /Pg gives no page.
    if (!pg.isIndirect()) return std::nullopt;
    auto it = pages.find(id_key(pg.getObjGen()));
    if (it == pages.end()) return std::nullopt;
    return it->second;
}

// Each key maps one step to its target name, with one reference followed. A chain such as /A to /B
// to /C turns /A into "B", and entries whose value is not a name are skipped.
RoleMap read_role_map(const Pdf::Impl& impl, Object root) {
    RoleMap roles;
    auto map = lookup(root, "RoleMap");
    if (!map) return roles;
    auto dict = impl.resolve(*map);
    if (!dict || !dict->isDictionary()) return roles;
    for (auto& [key, value] : dict->getDictAsMap()) {
        auto target = impl.resolve(value);
        Object v = target ? *target : value;
        if (v.isName()) roles.emplace(key_text(key), name_text(v));
    }
    return roles;
}

}  // namespace

void walk_structure(Object node, unsigned depth, std::optional<std::uint32_t> page, const RoleMap& roles,
                    const PageNumbers& pages, VisitedSet& visited, std::vector<StructElement>& out) {
    // Nothing is emitted for a node past the limit, and its children are never reached.
    if (depth > kMaxStructDepth) return;
    std::optional<std::string> role;
    std::vector<McidRef> mcids;
    std::vector<Object> children;
    try {
        // A page named here replaces the inherited one, and it is passed on to this node's
        // children.
        if (auto own = page_of(node, pages)) page = own;

        Object s = node.getKey("/S");
        // An /S given as a reference leaves the node without a role.
        if (!s.isIndirect() && s.isName()) {
            role = name_text(s);
            if (auto it = roles.find(*role); it != roles.end()) role = it->second;
        }

        std::vector<Object> kids;
        Object k = node.getKey("/K");
        if (k.isArray()) {
            kids = k.getArrayAsVector();
        } else if (!k.isNull()) {
            // A /K that refers to one element goes through the visited set
            // like any other kid, so a self-referring /K cannot repeat.
            kids.push_back(k);
        }
        // The visited set is shared by the whole walk, so an element listed under two parents is
        // emitted only under the first one reached.
        for (auto& kid : kids) {
            if (kid.isIndirect()) {
                if (!visited.insert(id_key(kid.getObjGen())).second) continue;
                if (!kid.isDictionary()) continue;
            } else if (auto mcid = mcid_of(kid)) {
                mcids.push_back({*mcid, page});
                continue;
            }
            if (!kid.isDictionary()) continue;
            // A marked-content reference dictionary contributes an id, not a child: its own /Pg
            // wins, else the page in force.
            if (Object m = kid.getKey("/MCID"); m.isInteger()) {
                // Chromium names the page only here, never on the element.
                auto own = page_of(kid, pages);
                if (auto mcid = mcid_of(m)) mcids.push_back({*mcid, own ? own : page});
                continue;
            }
            children.push_back(kid);
        }
    } catch (const std::exception&) {
        // What was read before the failure stands.
    }
    // Pre-order: the element comes before its children. A node without a role, such as the tree
    // root, emits nothing, but its children are still walked one level deeper.
    if (role) out.push_back({std::move(*role), std::move(mcids), page, depth});
    for (auto& child : children) walk_structure(child, depth + 1, page, roles, pages, visited, out);
}

RawStructure Pdf::structure() const {
    RawStructure result;
    try {
        Object catalog = impl_->qpdf->getRoot();
        if (!catalog.isDictionary()) return result;
        if (auto mark = lookup(catalog, "MarkInfo"); mark && mark->isDictionary()) {
            Object marked = mark->getKey("/Marked");
            if (marked.isBool()) result.marked = marked.getBoolValue();
        }
        auto root = lookup(catalog, "StructTreeRoot");
        if (!root || !root->isDictionary()) return result;
        RoleMap roles = read_role_map(*impl_, *root);
        PageNumbers pages;
        // Keys are page object ids, and values are 1-based numbers: page_ids[0] is page 1.
        for (std::size_t i = 0; i < impl_->page_ids.size(); ++i)
            pages.emplace(id_key(impl_->page_ids[i]), static_cast<std::uint32_t>(i + 1));
        VisitedSet visited;
        walk_structure(*root, 0, std::nullopt, roles, pages, visited, result.elements);
    } catch (const std::exception&) {
    }
    return result;
}

}  // namespace inkra
