/*
 * Named constructors each set the kind and only the field that kind reads (path and OS error for
 * Io, the message for MalformedPdf, the page for PageNotFound); text() turns any of them into the
 * display message.
 */
#include "error.hpp"

#include "types.hpp"

namespace inkra {

Error Error::io(std::string_view path, std::error_code ec) {
    Error e;
    e.kind = Kind::Io;
    e.path = std::string(path);
    e.os_error = ec;
    return e;
}

Error Error::malformed(std::string reader_message) {
    Error e;
    e.kind = Kind::MalformedPdf;
    e.message = std::move(reader_message);
    return e;
}

Error Error::page_not_found(std::uint32_t number) {
    Error e;
    e.kind = Kind::PageNotFound;
    e.page = number;
    return e;
}

Error Error::password_needed() {
    Error e;
    e.kind = Kind::PasswordNeeded;
    return e;
}

Error Error::password_wrong() {
    Error e;
    e.kind = Kind::PasswordWrong;
    return e;
}

// The path and the reader's message go through utf8_lossy before being joined, so the message
// comes out as UTF-8 whatever bytes they hold.
std::string Error::text() const {
    switch (kind) {
    case Kind::Io:
        return "could not read `" + utf8_lossy(path) + "`: " + os_error.message();
    case Kind::MalformedPdf:
        return "malformed PDF: " + utf8_lossy(message);
    case Kind::PageNotFound:
        return "page " + std::to_string(page) + " does not exist in this document";
    case Kind::PasswordNeeded:
        return "the PDF is encrypted: a password is needed to open it";
    case Kind::PasswordWrong:
        return "wrong password: it is neither the user nor the owner password of this PDF";
    }
    // Reached only when kind holds a value outside the five enumerators; the text is then empty.
    return {};
}

}  // namespace inkra
