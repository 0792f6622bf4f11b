#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

// CSV as RFC 4180 has it: fields parted by commas, a field quoted when it
// holds a comma, a quotation mark or a line end, its quotation marks
// doubled inside the quotes.

// `text` as one field.
std::string CsvField(std::string_view text);

// The fields as one record, without its line end.
std::string CsvRecord(std::span<const std::string> fields);

// The fields of one record (without its line end); none when it is
// malformed: a quoted field never closed, text after a closing mark, or a
// quotation mark inside an unquoted field.
std::optional<std::vector<std::string>> SplitCsvRecord(std::string_view line);

// The fields of one record as a file made elsewhere holds them (a status
// file as a web site exports it, edited by hand): each without the blanks
// around it and without its quotation marks ("" in a quoted field stands
// for one). It never refuses a line: a quotation mark out of place is
// taken as text.
std::vector<std::string> SplitCsvRecordLoosely(std::string_view line);

}  // namespace velmaris
