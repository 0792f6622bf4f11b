/*
 * Writes and reads the log's CSV rows by column position, with header and rows both following the
 * order of LogColumn.
 */
#include "listen/listen_log.hpp"

#include "base/csv.hpp"

namespace velmaris {

std::string_view ListenLogHeader() {
  // Built once and kept static, so the view returned stays valid.
  static const std::string header = [] {
    std::string text;
    for (const std::string_view name : kLogColumnNames) {
      if (!text.empty()) text += ',';
      text += name;
    }
    return text;
  }();
  return header;
}

bool IsListenLogHeader(std::string_view line) {
  const std::string_view header = ListenLogHeader();
  if (line == header) return true;
  // The older header: today's up to the comma before "path".
  const std::size_t older = header.size() - kLogColumnNames[kLogColumnsBeforePath].size() - 1;
  // Dropping one name and its comma is enough only while path is the last column.
  return line == header.substr(0, older);
}

std::string ListenLogRecord(const LogFields& fields) { return CsvRecord(fields.All()) + "\r\n"; }

std::optional<LogFields> ReadListenLogRecord(std::string_view line) {
  const auto split = SplitCsvRecord(line);
  if (!split || (split->size() != kLogColumnCount && split->size() != kLogColumnsBeforePath)) return std::nullopt;
  LogFields fields;
  // A row of 12 fields leaves path as the empty string it started as.
  for (std::size_t i = 0; i < split->size(); ++i) fields[static_cast<LogColumn>(i)] = (*split)[i];
  return fields;
}

}  // namespace velmaris
