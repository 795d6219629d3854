// Composite (Type0) font encodings: how a font's /Encoding CMap splits shown
// strings into codes and turns a code into a CID, or straight into text for
// the predefined Unicode CMaps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmap.hpp"
#include "types.hpp"

namespace inkra {

class CidEncoding {
public:
    enum class Kind : std::uint8_t {
        Identity,  // Identity-H, Identity-V: the code is the CID
        Embedded,  // a CMap stream: its code space and cid ranges
        Unicode,   // UniGB/UniJIS/UniCNS/UniKS with UCS2, UTF16, UTF32 or UTF8 codes
        Unknown,   // another predefined CMap, whose data is not carried
    };

    // From the /Encoding name, or the decoded CMap stream when it is one.
    static CidEncoding create(std::optional<std::string_view> name, std::optional<std::string_view> stream);

    Kind kind() const { return kind_; }
    // The predefined CMap's name (Unicode and Unknown kinds).
    const std::string& name() const { return name_; }
    // Absent when the encoding cannot tell (Unicode and Unknown kinds, codes
    // outside an embedded CMap's ranges).
    std::optional<std::uint32_t> cid(std::uint32_t code) const;
    // The text of a code of a Unicode CMap; absent for other kinds.
    std::optional<std::string> unicode(std::uint32_t code) const;
    // How shown strings split into codes; empty for two bytes per code.
    const std::vector<CodeSpaceRange>& code_space() const { return code_space_; }

private:
    enum class Form : std::uint8_t { Ucs2, Utf16, Utf32, Utf8 };
    Kind kind_ = Kind::Identity;
    Form form_ = Form::Ucs2;
    std::string name_;
    CMap cmap_;
    bool identity_base_ = false;  // an embedded CMap built on Identity-H/V
    std::vector<CodeSpaceRange> code_space_;
};

}  // namespace inkra
