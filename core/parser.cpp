#include "parser.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <stdexcept>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QUtil.hh>

#include "parser_internal.hpp"
#include "unicode.hpp"

namespace inkra {

namespace {

// Collects decoded bytes and gives up past the ceiling, so a bomb is cut off
// while it inflates rather than after.
class CappedSink final : public Pipeline {
public:
    CappedSink(std::string& out, std::size_t cap) : Pipeline("inkra decoded stream", nullptr), out_(out), cap_(cap) {}
    void write(unsigned char const* data, size_t len) override {
        if (len > cap_ - out_.size()) {
            overflow = true;
            throw std::length_error("decoded stream exceeds the size ceiling");
        }
        out_.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}
    bool overflow = false;

private:
    std::string& out_;
    std::size_t cap_;
};

std::shared_ptr<QPDFLogger> silent_logger() {
    auto log = QPDFLogger::create();
    log->setInfo(log->discard());
    log->setWarn(log->discard());
    log->setError(log->discard());
    return log;
}

// qpdf writes a few messages through its process-wide logger; silence it once.
void silence_default_logger() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto log = QPDFLogger::defaultLogger();
        log->setInfo(log->discard());
        log->setWarn(log->discard());
        log->setError(log->discard());
    });
}

std::string key_of(std::string_view key) {
    std::string k;
    k.reserve(key.size() + 1);
    if (key.empty() || key.front() != '/') k += '/';
    k += key;
    return k;
}

// A rectangle given as four numbers in any corner order.
std::optional<Rect> rect_of(std::optional<Object> box) {
    if (!box || !box->isArray() || box->getArrayNItems() != 4) return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        auto n = number_of(box->getArrayItem(i));
        if (!n) return std::nullopt;
        v[i] = *n;
    }
    return Rect{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}

Rect page_box(std::optional<Object> box) {
    static constexpr Rect kA4{0, 0, 595.276, 841.89};
    return rect_of(std::move(box)).value_or(kA4);
}

// The crop box cut to the media box; nothing when the two do not overlap,
// since a viewer would then show the whole media box.
std::optional<Rect> crop_box(std::optional<Object> box, const Rect& media) {
    auto crop = rect_of(std::move(box));
    if (!crop) return std::nullopt;
    const Rect cut{std::max(crop->x0, media.x0), std::max(crop->y0, media.y0), std::min(crop->x1, media.x1),
                   std::min(crop->y1, media.y1)};
    if (!(cut.x1 > cut.x0 && cut.y1 > cut.y0)) return std::nullopt;
    return cut;
}

std::uint8_t page_rotation(std::optional<Object> rot) {
    if (!rot || !rot->isInteger()) return 0;
    long long r = rot->getIntValue() % 360;
    if (r < 0) r += 360;
    switch (r) {
    case 90: return 1;
    case 180: return 2;
    case 270: return 3;
    default: return 0;
    }
}

}  // namespace

// ---- object helpers ----

std::optional<double> number_of(Object obj) {
    try {
        if (obj.isInteger()) return static_cast<double>(static_cast<float>(obj.getIntValue()));
        if (obj.isReal()) return static_cast<double>(static_cast<float>(obj.getNumericValue()));
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::string name_text(Object name) {
    std::string n = name.getName();
    return utf8_lossy(std::string_view(n).substr(n.empty() || n[0] != '/' ? 0 : 1));
}

std::optional<Object> lookup(Object dict, std::string_view key) {
    try {
        if (!dict.isDictionary()) return std::nullopt;
        auto k = key_of(key);
        if (!dict.hasKey(k)) return std::nullopt;
        Object v = dict.getKey(k);
        // qpdf resolves references on access; an unfetchable one reads as null.
        if (v.isIndirect() && v.isNull()) return std::nullopt;
        return v;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> name_of(Object dict, std::string_view key) {
    try {
        if (!dict.isDictionary()) return std::nullopt;
        Object v = dict.getKey(key_of(key));
        if (v.isIndirect() || !v.isName()) return std::nullopt;
        return name_text(v);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::string> filters_of(Object stream_dict) {
    std::vector<std::string> out;
    try {
        auto f = lookup(stream_dict, "Filter");
        if (!f) return out;
        if (f->isName()) {
            out.push_back(name_text(*f));
        } else if (f->isArray()) {
            for (auto& item : f->getArrayAsVector())
                if (item.isName()) out.push_back(name_text(item));
        }
    } catch (const std::exception&) {
        out.clear();
    }
    return out;
}

Decoded decode_stream_partial(Object stream) {
    Decoded out;
    try {
        if (!stream.isStream()) {
            out.error = "the object is missing or is not a stream";
            out.failed = true;
            return out;
        }
        // The reader's warnings are the only account of a damaged filter; take
        // the ones left from earlier so that those that follow are this stream's.
        QPDF* owner = stream.getOwningQPDF();
        if (owner) owner->getWarnings();
        CappedSink sink(out.data, kMaxDecodedStream);
        bool attempted = false;
        bool ok = false;
        std::string thrown;
        try {
            ok = stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_specialized, false, false);
        } catch (const std::exception& e) {
            thrown = e.what();
        }
        const std::vector<QPDFExc> warnings = owner ? owner->getWarnings() : std::vector<QPDFExc>{};
        out.failed = !ok || sink.overflow || !attempted;
        if (sink.overflow) {
            out.data.clear();
            out.error = "it decodes to more than " + std::to_string(kMaxDecodedStream >> 20) + " MiB";
        } else if (ok && !attempted) {
            // A filter the reader does not know passes the stored bytes through.
            out.data.clear();
            std::string names;
            for (const auto& f : filters_of(stream.getDict())) names += (names.empty() ? "" : ", ") + f;
            out.error = "its filters (" + names + ") cannot be undone";
        } else if (!ok || !warnings.empty()) {
            // What decoded before the damage stays. The reader's warning says
            // what went wrong; on a decode that succeeded, it says the data
            // ended early.
            out.error = !warnings.empty() ? warnings.front().getMessageDetail()
                      : !thrown.empty()   ? thrown
                                          : std::string("its data could not be decoded");
        }
    } catch (const std::exception& e) {
        out.error = e.what();
        out.failed = true;
    }
    return out;
}

std::optional<std::string> decode_stream(Object stream) {
    Decoded d = decode_stream_partial(stream);
    if (d.failed) return std::nullopt;
    return std::move(d.data);
}

std::optional<std::string> raw_stream(Object stream) {
    try {
        if (!stream.isStream()) return std::nullopt;
        std::string out;
        CappedSink sink(out, kMaxDecodedStream);
        bool ok = stream.pipeStreamData(&sink, nullptr, 0, qpdf_dl_none, true, false);
        if (!ok || sink.overflow) return std::nullopt;
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ---- Pdf::Impl ----

std::optional<QPDFObjGen> Pdf::Impl::page_id(std::uint32_t number) const {
    if (number == 0 || number > page_ids.size()) return std::nullopt;
    return page_ids[number - 1];
}

std::optional<Object> Pdf::Impl::inherited(QPDFObjGen page, std::string_view key) const {
    try {
        auto k = key_of(key);
        QPDFObjGen id = page;
        for (int visited = 0; visited < 64; ++visited) {
            Object node = qpdf->getObject(id);
            if (!node.isDictionary()) return std::nullopt;
            if (node.hasKey(k)) {
                Object v = node.getKey(k);
                if (v.isIndirect() && v.isNull()) return std::nullopt;
                return v;
            }
            Object parent = node.getKey("/Parent");
            if (!parent.isIndirect()) return std::nullopt;
            id = parent.getObjGen();
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::expected<Object, std::string> Pdf::Impl::resolve(Object obj) const {
    try {
        if (!obj.isIndirect()) return obj;
        return qpdf->getObject(obj.getObjGen());
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

PageInfo Pdf::Impl::page_info(std::uint32_t number, QPDFObjGen page) const {
    PageInfo info;
    info.media_box = page_box(inherited(page, "MediaBox"));
    info.crop_box = crop_box(inherited(page, "CropBox"), info.media_box);
    info.rotation = page_rotation(inherited(page, "Rotate"));
    info.number = number;
    return info;
}

// ---- Pdf ----

namespace {

// Loads one spelling of the password into a fresh reader; a wrong one throws.
using Loader = void (*)(Pdf::Impl& impl, const std::string& name, const char* password);

void load_file(Pdf::Impl& impl, const std::string& path, const char* password) {
    impl.qpdf->processFile(path.c_str(), password);
}

void load_bytes(Pdf::Impl& impl, const std::string& name, const char* password) {
    impl.qpdf->processMemoryFile(name.c_str(), impl.bytes.data(), impl.bytes.size(), password);
}

// Tries every spelling of the password until one opens the file; a file that
// no password opens keeps the reader's own words.
Result<std::unique_ptr<Pdf::Impl>> load(std::unique_ptr<Pdf::Impl> impl, Loader loader, const std::string& name,
                 std::optional<std::string_view> password) {
    silence_default_logger();
    const bool given = password && !password->empty();
    // The empty password last: a file anyone may open opens whatever was given.
    std::vector<std::string> spellings = given ? password_spellings(*password) : std::vector<std::string>{};
    spellings.emplace_back();
    for (const std::string& spelling : spellings) {
        try {
            impl->qpdf = std::make_unique<QPDF>();
            impl->qpdf->setLogger(silent_logger());
            impl->qpdf->setSuppressWarnings(true);
            loader(*impl, name, spelling.c_str());
            break;
        } catch (const QPDFExc& e) {
            impl->qpdf.reset();
            if (e.getErrorCode() != qpdf_e_password) return std::unexpected(Error::malformed(e.what()));
        } catch (const std::exception& e) {
            return std::unexpected(Error::malformed(e.what()));
        }
    }
    if (!impl->qpdf) return std::unexpected(given ? Error::password_wrong() : Error::password_needed());
    try {
        for (auto& page : impl->qpdf->getAllPages()) impl->page_ids.push_back(page.getObjGen());
    } catch (const std::exception&) {
        impl->page_ids = impl->walk_page_tree();
    }
    impl->repair_pages();
    return impl;
}

// Characters SASLprep maps to nothing (RFC 3454, table B.1).
bool sasl_mapped_to_nothing(char32_t c) {
    return c == 0x00AD || c == 0x034F || c == 0x1806 || (c >= 0x180B && c <= 0x180D) || (c >= 0x200B && c <= 0x200D) ||
           c == 0x2060 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF;
}

}  // namespace

std::vector<std::string> password_spellings(std::string_view utf8) {
    std::vector<std::string> out{std::string(utf8)};
    auto add = [&](std::string s) {
        if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
    };
    std::string single;
    if (QUtil::utf8_to_pdf_doc(std::string(utf8), single)) add(single);
    if (QUtil::utf8_to_win_ansi(std::string(utf8), single)) add(single);
    std::u32string prepared;
    for (char32_t c : to_code_points(utf8)) {
        if (sasl_mapped_to_nothing(c)) continue;
        prepared += (c != ' ' && is_white_space(c) && c > 0x7F) ? U' ' : c;
    }
    std::string normalised = nfkc(to_utf8(prepared));
    // AES-256 handlers hash at most 127 bytes of it.
    if (normalised.size() > 127) normalised.resize(127);
    add(std::move(normalised));
    return out;
}

Pdf::Pdf(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Pdf::Pdf(Pdf&&) noexcept = default;
Pdf& Pdf::operator=(Pdf&&) noexcept = default;
Pdf::~Pdf() = default;

Result<Pdf> Pdf::open(std::string_view path, std::optional<std::string_view> password) {
    std::string p(path);
    if (p.find('\0') != std::string::npos) return std::unexpected(Error::io(path, std::make_error_code(std::errc::invalid_argument)));
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(Error::io(path, std::error_code(errno, std::generic_category())));
    struct stat st{};
    bool is_dir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    // A directory opens on Linux but cannot be read; say so rather than
    // blaming the PDF.
    if (is_dir) return std::unexpected(Error::io(path, std::make_error_code(std::errc::is_a_directory)));
    auto fresh = std::make_unique<Impl>();
    fresh->path = p;
    auto impl = load(std::move(fresh), load_file, p, password);
    if (!impl) return std::unexpected(impl.error());
    return Pdf(std::move(*impl));
}

Result<Pdf> Pdf::from_bytes(std::string bytes, std::optional<std::string_view> password) {
    auto impl = std::make_unique<Impl>();
    impl->bytes = std::move(bytes);
    auto loaded = load(std::move(impl), load_bytes, "bytes in memory", password);
    if (!loaded) return std::unexpected(loaded.error());
    return Pdf(std::move(*loaded));
}

std::vector<PageInfo> Pdf::pages() const {
    std::vector<PageInfo> out;
    out.reserve(impl_->page_ids.size());
    for (std::size_t i = 0; i < impl_->page_ids.size(); ++i)
        out.push_back(impl_->page_info(static_cast<std::uint32_t>(i + 1), impl_->page_ids[i]));
    return out;
}

Result<PageContent> Pdf::page_content(std::uint32_t number) const {
    auto id = impl_->page_id(number);
    if (!id) return std::unexpected(Error::page_not_found(number));
    PageContent out;
    try {
        Object page = impl_->qpdf->getObject(*id);
        std::vector<Object> streams;
        // A reference is kept even when it leads nowhere, so that a missing
        // stream is named; direct values of other kinds are not content.
        auto add = [&](Object item) {
            if (item.isStream() || item.isIndirect()) streams.push_back(item);
        };
        if (page.isDictionary()) {
            Object contents = page.getKey("/Contents");
            if (contents.isArray())
                for (auto& item : contents.getArrayAsVector()) add(item);
            else
                add(contents);
        }
        for (std::size_t i = 0; i < streams.size(); ++i) {
            // Each stream decoded as far as it goes: the operations before a
            // damaged byte are the page's as much as those of a sound stream.
            Decoded data = decode_stream_partial(streams[i]);
            if (data.error)
                out.unreadable.push_back({"content stream " + streams[i].getObjGen().unparse(' '), std::move(*data.error)});
            if (i > 0) out.bytes += '\n';
            out.bytes += data.data;
        }
    } catch (const std::exception& e) {
        out.unreadable.push_back({"the page's content", e.what()});
    }
    return out;
}

}  // namespace inkra
