// Document information: the Info dictionary and the XMP packet merged into
// one metadata record, PDF dates written as ISO 8601, and page labels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "types.hpp"

namespace inkra {

struct Metadata {
    std::optional<std::string> title, author, subject, keywords, creator, producer;
    std::optional<std::string> creation_date, modification_date;  // ISO 8601 when readable

    bool operator==(const Metadata&) const = default;
};

// Each field from the Info dictionary when it has a non-blank one, else from
// the XMP packet; dates of either kind come out as ISO 8601.
Metadata merge_metadata(const RawDocumentInfo& raw);

// The fields an XMP packet gives, read from its Dublin Core, PDF and XMP
// basic properties in element or attribute form.
Metadata metadata_from_xmp(std::string_view xmp);

// D:YYYYMMDDHHmmSS+HH'mm' (every part after the year optional) as
// 2001-02-03T04:05:06+01:00; absent when the text is no such date.
std::optional<std::string> iso_date(std::string_view pdf_date);

// One label per page of a document of `page_count` pages; absent for pages
// before the first range, and for every page when there are no ranges.
std::vector<std::optional<std::string>> page_labels(std::span<const LabelRange> ranges, std::size_t page_count);

// The number part of a label: decimal, roman or letters (A..Z, AA..ZZ, ...).
std::string label_number(char style, std::int64_t number);

}  // namespace inkra
