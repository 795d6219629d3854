// Image resource reading: the page's image XObjects copied out with what the
// image decoder needs; picture codecs' data stays as stored.
#include <algorithm>
#include <exception>
#include <limits>
#include <span>
#include <string>

#include "parser.hpp"
#include "parser_internal.hpp"

namespace inkra {

namespace {

// Width and Height must be positive integers that fit in 32 bits: -1, 0 and 4294967296 all give
// nothing, and read_image then drops the image.
std::optional<std::uint32_t> image_extent(Object dict, std::string_view key) {
    auto v = lookup(dict, key);
    if (!v || !v->isInteger()) return std::nullopt;
    long long n = v->getIntValue();
    // A size past 32 bits cannot be a real image; skip it rather than wrap.
    if (n <= 0 || static_cast<unsigned long long>(n) > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

// An absent or non-integer value reads as 8. Any other value is clamped to 1..16 while still a
// long long, so 0 becomes 1 and 32 becomes 16 rather than wrapping when narrowed to a byte.
std::uint8_t bits_per_component(Object dict) {
    auto v = lookup(dict, "BitsPerComponent");
    if (!v || !v->isInteger()) return 8;
    return static_cast<std::uint8_t>(std::clamp<long long>(v->getIntValue(), 1, 16));
}

// The kind comes from the /N count of the profile stream in item 1: 1 is gray, 3 is RGB and 4 is
// CMYK. A missing or non-stream profile, or any other count, is Unresolved.
ImageColorKind icc_kind(Object space) {
    if (space.getArrayNItems() < 2) return ImageColorKind::Unresolved;
    Object profile = space.getArrayItem(1);
    if (!profile.isStream()) return ImageColorKind::Unresolved;
    Object n = profile.getDict().getKey("/N");
    if (!n.isInteger()) return ImageColorKind::Unresolved;
    switch (n.getIntValue()) {
    case 1: return ImageColorKind::Gray;
    case 3: return ImageColorKind::Rgb;
    case 4: return ImageColorKind::Cmyk;
    default: return ImageColorKind::Unresolved;
    }
}

// A bare name is classified by its text. An array or any other object goes to
// color_space_of_object. An absent space is Unresolved.
ImageColorKind color_kind(std::optional<Object> space) {
    if (!space) return ImageColorKind::Unresolved;
    if (space->isName()) return classify_color_space(name_text(*space));
    return color_space_of_object(*space);
}

// This handles only [/Indexed base hival lookup], or its /I short form, with a base that resolves
// to a known kind; item 2 is not read. A string table is taken as it stands. A stream table is
// decoded, and if that fails its stored bytes are used instead.
std::optional<std::pair<std::string, ImageColorKind>> palette_of(std::optional<Object> space) {
    if (!space || !space->isArray() || space->getArrayNItems() < 2) return std::nullopt;
    Object family = space->getArrayItem(0);
    if (!family.isName() || (family.getName() != "/Indexed" && family.getName() != "/I")) return std::nullopt;
    ImageColorKind base = color_kind(space->getArrayItem(1));
    if (base == ImageColorKind::Unresolved || space->getArrayNItems() < 4) return std::nullopt;
    Object lookup_table = space->getArrayItem(3);
    if (lookup_table.isString()) return std::pair{lookup_table.getStringValue(), base};
    if (lookup_table.isStream()) {
        auto bytes = decode_stream(lookup_table);
        if (!bytes) bytes = raw_stream(lookup_table);
        if (bytes) return std::pair{std::move(*bytes), base};
    }
    return std::nullopt;
}

// A scalar of a decode-parameter dictionary, copied so that it belongs to
// no document.
std::optional<Object> copy_scalar(Object v) {
    // Reals keep six decimal places. Strings, arrays, dictionaries and references give nothing, so
    // the caller leaves out that key.
    if (v.isInteger()) return Object::newInteger(v.getIntValue());
    if (v.isReal()) return Object::newReal(v.getNumericValue(), 6);
    if (v.isBool()) return Object::newBool(v.getBoolValue());
    if (v.isName()) return Object::newName(v.getName());
    return std::nullopt;
}

// The data of an image whose picture codec sits under general filters
// (Flate over DCT), with those filters (`general`, in order) undone. The reader undoes
// a chain whole or not at all, so the stored bytes are copied into a stream
// of their own, under those filters alone, and decoded there.
Decoded undo_general_filters(Object image, std::span<const std::string> general) {
    Decoded out;
    // The stored bytes are read without decoding. If they are missing, the limit is reported in
    // MiB: shifting right by 20 turns 67108864 bytes into 64.
    auto stored = raw_stream(image);
    if (!stored) {
        out.error = "its data is larger than " + std::to_string(kMaxDecodedStream >> 20) + " MiB";
        out.failed = true;
        return out;
    }
    try {
        Object dict = image.getDict();
        auto parms = lookup(dict, "DecodeParms");
        if (!parms) parms = lookup(dict, "DP");
        Object chain = Object::newArray();
        Object chain_parms = Object::newArray();
        // The /Filter and /DecodeParms arrays are built in step, one entry per general filter.
        // Parameters are only taken from an array-form DecodeParms; any other form leaves every
        // entry null.
        for (std::size_t i = 0; i < general.size(); ++i) {
            const int at = static_cast<int>(i);
            chain.appendItem(Object::newName("/" + general[i]));
            Object p = parms && parms->isArray() ? parms->getArrayItem(at) : Object::newNull();
            Object copied = Object::newNull();
            if (p.isDictionary()) {
                copied = Object::newDictionary();
                // Only scalar values are copied, so the new parameters point at nothing in the
                // image's document.
                for (auto& [key, value] : p.getDictAsMap())
                    if (auto v = copy_scalar(value)) copied.replaceKey(key, *v);
            }
            chain_parms.appendItem(copied);
        }
        // The scratch document owns the copied stream and is destroyed on return. The stream is
        // decoded here while the document still exists, and only the bytes leave.
        QPDF scratch;
        scratch.emptyPDF();
        Object copy = Object::newStream(&scratch, *stored);
        copy.getDict().replaceKey("/Filter", chain);
        copy.getDict().replaceKey("/DecodeParms", chain_parms);
        return decode_stream_partial(copy);
    } catch (const std::exception& e) {
        out.error = e.what();
        out.failed = true;
        return out;
    }
}

// Only /Image streams with a usable Width and Height become entries; everything else gives
// nothing.
std::optional<RawImage> read_image(const std::string& key, Object value) {
    if (!value.isStream()) return std::nullopt;
    Object dict = value.getDict();
    Object subtype = dict.getKey("/Subtype");
    if (!subtype.isName() || subtype.getName() != "/Image") return std::nullopt;
    auto width = image_extent(dict, "Width");
    auto height = image_extent(dict, "Height");
    if (!width || !height) return std::nullopt;

    RawImage image;
    image.name = key_text(key);
    image.width = *width;
    image.height = *height;
    image.filters = filters_of(dict);
    Decoded data;
    // There are three paths. If the image has no filters, or its last filter is a general one, the
    // whole chain is decoded. If a codec is last with filters before it, only those filters are
    // undone: [FlateDecode DCTDecode] passes the one-item span [FlateDecode] and yields DCT data.
    // A codec on its own keeps the stored bytes unchanged.
    if (image.filters.empty() || !is_image_codec(image.filters.back())) {
        data = decode_stream_partial(value);
    } else if (image.filters.size() > 1) {
        data = undo_general_filters(value, std::span(image.filters).first(image.filters.size() - 1));
    } else if (auto stored = raw_stream(value)) {
        data.data = std::move(*stored);
    } else {
        data.error = "its data is larger than " + std::to_string(kMaxDecodedStream >> 20) + " MiB";
        data.failed = true;
    }
    // Samples that end early are the decoder's to judge; it names them truncated.
    if (data.failed)
        image.unreadable = std::move(data.error);
    else
        image.data = std::move(data.data);
    image.bits_per_component = bits_per_component(dict);
    auto space = lookup(dict, "ColorSpace");
    image.color_space = color_kind(space);
    image.palette = palette_of(space);
    // Present whatever its value: the reader's own key test hides nulls and
    // dangling references.
    auto keys = dict.getDictAsMap();
    image.has_mask = keys.contains("/SMask") || keys.contains("/Mask");
    return image;
}

}  // namespace

// Names are compared without a leading slash. DCT and CCITT are also matched by their short names.
bool is_image_codec(std::string_view filter) {
    return filter == "DCTDecode" || filter == "DCT" || filter == "JPXDecode" || filter == "JBIG2Decode" ||
           filter == "CCITTFaxDecode" || filter == "CCF";
}

ImageColorKind classify_color_space(std::string_view name) {
    if (name == "DeviceGray" || name == "CalGray" || name == "G") return ImageColorKind::Gray;
    if (name == "DeviceRGB" || name == "CalRGB" || name == "RGB") return ImageColorKind::Rgb;
    if (name == "DeviceCMYK" || name == "CMYK") return ImageColorKind::Cmyk;
    if (name == "Indexed" || name == "I") return ImageColorKind::Indexed;
    return ImageColorKind::Unresolved;
}

// Only array spaces are classified here. Any exception while reading the array gives Unresolved
// instead of escaping.
ImageColorKind color_space_of_object(Object space) {
    try {
        if (!space.isArray() || space.getArrayNItems() < 1) return ImageColorKind::Unresolved;
        Object family = space.getArrayItem(0);
        if (!family.isName()) return ImageColorKind::Unresolved;
        std::string name = name_text(family);
        if (name == "ICCBased") return icc_kind(space);
        return classify_color_space(name);
    } catch (const std::exception&) {
        return ImageColorKind::Unresolved;
    }
}

// Only the page's own XObject dictionary is read, not images nested inside forms. The entries are
// copied out first. A failure while reading the dictionary returns an empty list, while a failure
// on one image skips just that image.
Result<std::vector<RawImage>> Pdf::page_raw_images(std::uint32_t number) const {
    auto id = impl_->page_id(number);
    if (!id) return std::unexpected(Error::page_not_found(number));
    std::vector<RawImage> out;
    std::vector<std::pair<std::string, Object>> entries;
    try {
        auto resources = impl_->page_resources(*id);
        if (!resources) return out;
        auto xobjects = lookup(*resources, "XObject");
        if (!xobjects || !xobjects->isDictionary()) return out;
        for (auto& [key, value] : xobjects->getDictAsMap()) entries.emplace_back(key, value);
    } catch (const std::exception&) {
        return out;
    }
    for (auto& [key, value] : entries) {
        try {
            if (auto image = read_image(key, value)) out.push_back(std::move(*image));
        } catch (const std::exception&) {
        }
    }
    return out;
}

}  // namespace inkra
