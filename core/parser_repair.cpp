// Page trees and page objects the reader refuses, read again by hand: a tree
// with a loop still lists the pages reachable without it, and a page object
// with one value the reader cannot parse still yields its other entries.
#include <exception>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "parser.hpp"
#include "parser_internal.hpp"

namespace inkra {

namespace {

// A page object is read again from this many bytes of the file, and from
// up to the larger number when its endobj is not among them: page
// dictionaries are a few hundred bytes, a damaged one rarely more than a few
// thousand.
constexpr std::size_t kReparsedObject = std::size_t{64} << 10;
constexpr std::size_t kMaxReparsedObject = std::size_t{1} << 20;

bool is_white(char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_delimiter(char c) { return std::string_view("()<>[]{}/%").find(c) != std::string_view::npos; }

// A forward scan over PDF object syntax that never recurses: it finds where
// one value ends, however deep its nesting, so that each value can be handed
// to the reader on its own.
class ObjectScanner {
public:
    explicit ObjectScanner(std::string_view s) : s_(s) {}

    std::size_t pos() const { return pos_; }
    bool at_end() { skip_white(); return pos_ >= s_.size(); }
    bool looking_at(std::string_view t) { skip_white(); return s_.substr(pos_, t.size()) == t; }
    void skip(std::size_t n) { pos_ = std::min(pos_ + n, s_.size()); }

    // The next name token, without its slash; empty when the next token is not a name.
    std::string_view name() {
        skip_white();
        if (pos_ >= s_.size() || s_[pos_] != '/') return {};
        std::size_t start = ++pos_;
        while (pos_ < s_.size() && !is_white(s_[pos_]) && !is_delimiter(s_[pos_])) ++pos_;
        return s_.substr(start, pos_ - start);
    }

    // Steps over one value, an "n g R" reference counting as one; false at
    // the end of the text or at a dictionary's closing >>.
    bool skip_value() {
        skip_white();
        if (pos_ >= s_.size() || looking_at(">>")) return false;
        const std::size_t start = pos_;
        skip_token();
        // Two more integers and R make a reference.
        const std::size_t after_first = pos_;
        if (is_integer(s_.substr(start, after_first - start))) {
            skip_white();
            const std::size_t second = pos_;
            skip_token();
            if (is_integer(s_.substr(second, pos_ - second)) && looking_at("R") &&
                (pos_ + 1 >= s_.size() || is_white(s_[pos_ + 1]) || is_delimiter(s_[pos_ + 1]))) {
                skip(1);
                return true;
            }
            pos_ = after_first;
        }
        return true;
    }

private:
    static bool is_integer(std::string_view t) {
        if (t.empty()) return false;
        for (char c : t)
            if (c < '0' || c > '9') return false;
        return true;
    }

    void skip_white() {
        while (pos_ < s_.size()) {
            if (is_white(s_[pos_])) {
                ++pos_;
            } else if (s_[pos_] == '%') {
                while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
            } else {
                break;
            }
        }
    }

    void skip_string() {
        int depth = 0;
        for (; pos_ < s_.size(); ++pos_) {
            char c = s_[pos_];
            if (c == '\\') {
                ++pos_;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                ++pos_;
                return;
            }
        }
    }

    // One token, or one whole array or dictionary with everything inside.
    void skip_token() {
        std::size_t depth = 0;
        do {
            skip_white();
            if (pos_ >= s_.size()) return;
            char c = s_[pos_];
            if (c == '(') {
                skip_string();
            } else if (s_.substr(pos_, 2) == "<<") {
                ++depth;
                pos_ += 2;
            } else if (s_.substr(pos_, 2) == ">>") {
                if (depth == 0) return;
                --depth;
                pos_ += 2;
            } else if (c == '<') {
                while (pos_ < s_.size() && s_[pos_] != '>') ++pos_;
                skip(1);
            } else if (c == '[') {
                ++depth;
                ++pos_;
            } else if (c == ']') {
                if (depth > 0) --depth;
                ++pos_;
            } else if (c == '/') {
                name();
            } else if (is_delimiter(c)) {
                ++pos_;
            } else {
                while (pos_ < s_.size() && !is_white(s_[pos_]) && !is_delimiter(s_[pos_])) ++pos_;
            }
        } while (depth > 0 && pos_ < s_.size());
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

// The file's bytes from the offset on, from memory when it was opened from
// memory.
std::string read_at(const Pdf::Impl& impl, std::int64_t offset, std::size_t size) {
    if (!impl.bytes.empty()) {
        if (offset < 0 || static_cast<std::uint64_t>(offset) >= impl.bytes.size()) return {};
        return impl.bytes.substr(static_cast<std::size_t>(offset), size);
    }
    std::ifstream in(impl.path, std::ios::binary);
    if (!in || offset < 0) return {};
    in.seekg(offset);
    std::string text(size, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::string object_text(const Pdf::Impl& impl, std::int64_t offset) {
    std::string text = read_at(impl, offset, kReparsedObject);
    if (text.size() == kReparsedObject && text.find("endobj") == std::string::npos)
        text = read_at(impl, offset, kMaxReparsedObject);
    return text;
}

}  // namespace

std::optional<Object> Pdf::Impl::reparse_dictionary(QPDFObjGen id) const {
    try {
        auto xref = qpdf->getXRefTable();
        auto entry = xref.find(id);
        if (entry == xref.end() || entry->second.getType() != 1) return std::nullopt;
        const std::string text = object_text(*this, entry->second.getOffset());
        std::size_t body = text.find("obj");
        if (body == std::string::npos) return std::nullopt;
        ObjectScanner scan(std::string_view(text).substr(body + 3));
        if (!scan.looking_at("<<")) return std::nullopt;
        scan.skip(2);
        Object dict = Object::newDictionary();
        const std::string_view rest = std::string_view(text).substr(body + 3);
        while (!scan.at_end() && !scan.looking_at(">>")) {
            std::string key(scan.name());
            if (key.empty()) {
                if (!scan.skip_value()) break;  // a stray value where a key belongs
                continue;
            }
            const std::size_t start = scan.pos();
            if (!scan.skip_value()) break;
            try {
                // Inside an array, where the reader takes "n g R" for a reference.
                std::string wrapped(1, '[');
                wrapped.append(rest.substr(start, scan.pos() - start)).push_back(']');
                Object value = Object::parse(qpdf.get(), wrapped).getArrayItem(0);
                // The key as the reader spells names, #xx escapes undone.
                if (!value.isNull()) dict.replaceKey(Object::parse("/" + key).getName(), value);
            } catch (const std::exception&) {
                // this value alone is lost
            }
        }
        return dict;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<QPDFObjGen> Pdf::Impl::walk_page_tree() {
    std::vector<QPDFObjGen> pages;
    try {
        VisitedSet entered;
        std::vector<std::pair<std::vector<Object>, std::size_t>> open;  // kids, next index
        auto enter = [&](Object node) {
            if (!node.isIndirect() || !entered.insert(id_key(node.getObjGen())).second) return;
            if (!node.isDictionary()) {
                auto again = reparse_dictionary(node.getObjGen());
                if (!again) return;
                qpdf->replaceObject(node.getObjGen(), *again);
                node = qpdf->getObject(node.getObjGen());
            }
            Object kids = node.getKey("/Kids");
            if (kids.isArray()) {
                open.emplace_back(kids.getArrayAsVector(), 0);
                return;
            }
            Object type = node.getKey("/Type");
            if (type.isName() && type.getName() == "/Pages") return;
            pages.push_back(node.getObjGen());
        };
        enter(qpdf->getRoot().getKey("/Pages"));
        while (!open.empty()) {
            auto& [kids, next] = open.back();
            if (next == kids.size()) {
                open.pop_back();
                continue;
            }
            Object kid = kids[next++];
            enter(kid);
        }
    } catch (const std::exception&) {
    }
    return pages;
}

void Pdf::Impl::repair_pages() {
    std::vector<QPDFObjGen> kept;
    kept.reserve(page_ids.size());
    std::map<QPDFObjGen, QPDFXRefEntry> xref;
    for (QPDFObjGen id : page_ids) {
        try {
            // Every page in a tree has a /Parent; the reader, listing a page
            // object it could not parse, puts a dictionary without one in
            // its place, and it does the same for a kid that is no object at
            // all, which is no page either.
            Object page = qpdf->getObject(id);
            if (page.isDictionary() && page.hasKey("/Parent")) {
                kept.push_back(id);
                continue;
            }
            if (xref.empty()) xref = qpdf->getXRefTable();
            if (!xref.contains(id)) continue;
            if (auto again = reparse_dictionary(id)) qpdf->replaceObject(id, *again);
        } catch (const std::exception&) {
        }
        kept.push_back(id);
    }
    page_ids = std::move(kept);
}

}  // namespace inkra
