// Content streams: our own lexer from bytes to operations, and the
// interpreter that runs a page's operations (and its forms') into PageGlyphs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "types.hpp"

namespace inkra {

// ---- Lexer ----

// One operand as the lexer found it. Bytes are views into the content and
// are decoded only when read (operand_bytes, name_bytes), so lexing allocates
// nothing once its buffers have grown.
struct Operand {
    enum class Kind : std::uint8_t {
        Number,     // `number`; `integer` when written without a point
        Name,       // `raw`: the bytes after '/', #xx escapes not yet decoded
        String,     // `raw`: between the parentheses, escapes not yet decoded
        HexString,  // `raw`: between the angle brackets
        Array,      // elements [first, first + count) of Operation::elements
        Dict,       // keys and values alternating, like Array
        Bool,       // `integer` holds the value
        Null,
        Keyword,    // a bare word inside an array or dictionary
        Ref,        // "n g R" inside an array or dictionary
    };
    Kind kind = Kind::Null;
    bool integer = false;
    bool escaped = false;  // String / Name: `raw` needs decoding
    double number = 0;
    std::string_view raw;
    std::uint32_t first = 0, count = 0;
};

// One operator with its operands. The spans stay valid until the next read.
struct Operation {
    std::string_view op;
    std::span<const Operand> operands;
    std::span<const Operand> elements;  // the children of array and dict operands

    std::span<const Operand> children(const Operand& container) const {
        return elements.subspan(container.first, container.count);
    }
};

// Reads operations one at a time. A syntax error is, narrowly: an
// unterminated literal string, hex string, array or dictionary; a stray or
// mismatched `]` or `>>` (or a lone `>`); a non-hex character in a hex
// string; an operator inside an array or dictionary; an inline image (BI ...
// ID) whose data has no EI after it. Anything else — unknown operators,
// malformed numbers, missing operands — is left for the interpreter to
// ignore. Inline images are skipped whole and never reported; operands left
// over at the end are dropped.
//
// Reading goes on past a syntax error, as viewers do: the operands pending
// at the error are dropped and lexing resumes after the damaged token (an
// unterminated string at the end of its line; an operator found inside an
// array or dictionary closes them and runs with what was read), so that one
// bad byte costs an operation, not the rest of the stream. Reading stays
// linear in the content, however many errors it holds.
class ContentReader {
public:
    explicit ContentReader(std::string_view content)
        : s_(content), unclosed_budget_(kUnclosedScans * content.size() + 1) {}

    // The next operation; false at the end.
    bool next(Operation& out);

    // The syntax errors stepped over so far, and the byte offset of the first.
    std::size_t errors() const { return errors_; }
    std::size_t first_error() const { return first_error_; }

private:
    // Counts a syntax error found at `at` and goes on reading at `resume`.
    void recover(std::size_t at, std::size_t resume);
    bool skip_inline_image();
    // Closes the innermost container when it is of this kind.
    bool close(Operand::Kind kind);

    struct Open {
        Operand::Kind kind;
        std::size_t base;  // index into work_ of the first child
    };
    // Strings that never close are scanned to the end; reading resumes after
    // them until they have cost this many scans of the whole content.
    static constexpr std::size_t kUnclosedScans = 4;
    std::string_view s_;
    std::size_t unclosed_budget_;
    std::size_t pos_ = 0;
    std::size_t errors_ = 0;
    std::size_t first_error_ = 0;
    bool in_inline_image_ = false;
    std::vector<Operand> work_;
    std::vector<Operand> elements_;
    std::vector<Open> open_;
};

// The syntax errors of a whole content stream.
struct ContentSyntax {
    std::size_t errors = 0;
    std::size_t first_error = 0;  // byte offset, meaningful when errors > 0
};
ContentSyntax check_syntax(std::string_view content);

// Whether `word` is one of the content operators of PDF, acted on or not.
bool is_content_operator(std::string_view word);

// The bytes of a String or HexString operand (empty for anything else),
// decoded into `scratch` when they need it.
std::string_view operand_bytes(const Operand& operand, std::string& scratch);
// The bytes of a Name operand with #xx escapes decoded (empty otherwise).
std::string_view name_bytes(const Operand& operand, std::string& scratch);

// ---- Interpreter ----

// Runs the page content, and the forms it draws in place, into the page's
// glyphs, XObject uses, ActualText and MCID spans and ruled lines. Syntax
// errors are stepped over (see ContentReader) and counted in the result.
PageGlyphs interpret_with_forms(std::string_view content, std::span<const FontInfo> fonts,
                                std::span<const RawForm> forms, const GlyphWidths& widths);

// A PDF text string as UTF-8: UTF-16BE after FE FF, UTF-8 after EF BB BF,
// otherwise each byte as the code point of the same value.
std::string pdf_text_string(std::string_view bytes);

}  // namespace inkra
