#include "listen/listen_log.hpp"

#include "base/csv.hpp"

namespace velmaris {

std::string_view ListenLogHeader() {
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

std::string ListenLogRecord(const LogFields& fields) { return CsvRecord(fields.All()) + "\r\n"; }

std::optional<LogFields> ReadListenLogRecord(std::string_view line) {
  const auto split = SplitCsvRecord(line);
  if (!split || split->size() != kLogColumnCount) return std::nullopt;
  LogFields fields;
  for (std::size_t i = 0; i < kLogColumnCount; ++i) fields[static_cast<LogColumn>(i)] = (*split)[i];
  return fields;
}

}  // namespace velmaris
