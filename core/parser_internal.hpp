// The object-level helpers behind `Pdf`, shared by the readers of the parser
// module. Only parser sources (and their tests) include this header.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "parser.hpp"

namespace inkra {

using Object = QPDFObjectHandle;

// A form XObject found on a page: where it sits and what it draws with.
struct Form {
    std::string name;  // qualified: Fm0/Fm1
    Object stream;
    Object resources;  // its own /Resources, else those it was found in
    // The name its resources' XObjects are listed under, when another form
    // drawing with the same resources (or the page, "") listed them first.
    std::optional<std::string> xobjects_of;
    // An annotation's appearance: the matrix that sets it on its rectangle.
    std::optional<Matrix> placement;
};

// The forms a page can draw, each listed once, and the further names by
// which some of them are drawn: (qualified name, index into `forms`).
struct FormList {
    std::vector<Form> forms;
    std::vector<std::pair<std::string, std::size_t>> names;
};

// Object ids as one hashable key, for the walks' visited sets.
inline std::uint64_t id_key(QPDFObjGen id) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(id.getObj())) << 32) |
           static_cast<std::uint32_t>(id.getGen());
}
using VisitedSet = std::unordered_set<std::uint64_t>;
using RoleMap = std::unordered_map<std::string, std::string>;
using PageNumbers = std::unordered_map<std::uint64_t, std::uint32_t>;  // page object id -> number

struct Pdf::Impl {
    std::string bytes;  // the file, when it was opened from memory
    std::unique_ptr<QPDF> qpdf;
    std::string path;                  // the file, for objects read again by hand
    std::vector<QPDFObjGen> page_ids;  // index = page number - 1

    // Repairs made once, while the document is opened (parser_repair):
    // the page tree walked by hand when the reader refuses it, each node
    // entered once; page objects the reader could not parse replaced by
    // their entries that parse on their own, and kids that are no object
    // at all dropped; and that reading itself.
    std::vector<QPDFObjGen> walk_page_tree();
    void repair_pages();
    std::optional<Object> reparse_dictionary(QPDFObjGen id) const;

    PageInfo page_info(std::uint32_t number, QPDFObjGen page) const;

    // A page attribute on the page or up its /Parent chain (64 nodes at most).
    std::optional<Object> inherited(QPDFObjGen page, std::string_view key) const;

    // The object a reference points to, or the reader's error text.
    std::expected<Object, std::string> resolve(Object obj) const;

    std::optional<QPDFObjGen> page_id(std::uint32_t number) const;

    // The page's /Resources when it is a dictionary (inherited).
    std::optional<Object> page_resources(QPDFObjGen page) const;

    // Forms: every form the page can draw, from its resources down (depths
    // 0 to 7 are read); the forms alone; the walk itself.
    Result<FormList> list_forms(std::uint32_t number) const;
    Result<std::vector<Form>> collect_forms(std::uint32_t number) const;
    FormList walk_forms(Object page_resources, std::vector<Form> appearances = {}) const;
    // The normal appearances of the page's visible annotations, in the
    // order of /Annots, named annot0, annot1, ... by their place there.
    std::vector<Form> annotation_forms(QPDFObjGen page, Object page_resources) const;
};

// Fonts: one font dictionary read whole, and its short summary.
RawFont raw_font(std::string_view name, Object dict);
FontInfo font_info(std::string_view name, Object dict);

// Images: a colour space given as an array ([/ICCBased s], [/Indexed ...]).
ImageColorKind color_space_of_object(Object space);

// Structure: the recursive step of the tree walk (depths 0 to 64 are read).
void walk_structure(Object node, unsigned depth, std::optional<std::uint32_t> page, const RoleMap& roles,
                    const PageNumbers& pages, VisitedSet& visited, std::vector<StructElement>& out);

// The entry under `key`, one reference followed; absent when missing or the
// reference cannot be fetched.
std::optional<Object> lookup(Object dict, std::string_view key);

// The entry as text when it is a name stored directly in the dictionary.
std::optional<std::string> name_of(Object dict, std::string_view key);

// The names of a stream's /Filter entry, in order.
std::vector<std::string> filters_of(Object stream_dict);

// An integer or real as a 32-bit float widened to 64 bits.
std::optional<double> number_of(Object obj);

// A stream's data with its general-purpose filters undone as far as they go.
// `error` says why the data may stop short: the reader failed (`failed`), or
// it succeeded with a warning that the data ended early. Data past
// kMaxDecodedStream, and stored bytes under a filter the reader does not
// know, are dropped rather than kept.
struct Decoded {
    std::string data;
    std::optional<std::string> error;  // absent when the stream was decoded whole
    bool failed = false;
};
Decoded decode_stream_partial(Object stream);

// The stream's data with its general-purpose filters undone, or absent when
// the reader fails to decode it.
std::optional<std::string> decode_stream(Object stream);

// The stream's data as stored.
std::optional<std::string> raw_stream(Object stream);

// Name bytes without the leading slash, read as UTF-8.
std::string name_text(Object name);

// A dictionary key as the reader stores it ("/F1") read as UTF-8 text.
inline std::string key_text(std::string_view key) {
    if (!key.empty() && key.front() == '/') key.remove_prefix(1);
    return utf8_lossy(key);
}

}  // namespace inkra
