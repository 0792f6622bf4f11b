#include "base/csv.hpp"

#include <utility>

namespace velmaris {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string CsvRecord(std::span<const std::string> fields) {
  std::string record;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) record += ',';
    record += CsvField(fields[i]);
  }
  return record;
}

std::optional<std::vector<std::string>> SplitCsvRecord(std::string_view line) {
  std::vector<std::string> fields(1);
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ',') {
      fields.emplace_back();
      ++i;
    } else if (c == '"' && fields.back().empty()) {
      for (++i;; ++i) {
        if (i >= line.size()) return std::nullopt;  // never closed
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
          } else {
            break;
          }
        } else {
          fields.back() += line[i];
        }
      }
      ++i;
      if (i < line.size() && line[i] != ',') return std::nullopt;  // text after the closing mark
    } else if (c == '"') {
      return std::nullopt;  // a quotation mark inside an unquoted field
    } else {
      fields.back() += c;
      ++i;
    }
  }
  return fields;
}

std::vector<std::string> SplitCsvRecordLoosely(std::string_view line) {
  std::vector<std::string> fields;
  std::string raw;
  bool quoted = false;
  const auto finish = [&] {
    std::string_view text = Trimmed(raw);
    std::string field;
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
      text = text.substr(1, text.size() - 2);
      for (std::size_t i = 0; i < text.size(); ++i) {
        field += text[i];
        if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') ++i;
      }
    } else {
      field = std::string(text);
    }
    fields.push_back(std::move(field));
    raw.clear();
  };
  for (const char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      finish();
    } else {
      raw += c;
    }
  }
  finish();
  return fields;
}

}  // namespace velmaris
