#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_descriptor.hpp"

namespace velmaris {

// A log of one row a slot that outlives a full disk, midnight and
// logrotate: the rows of each slot go to the file its start's UTC date
// names (see LogNameFor), each new file begins with the header, and a
// row is one write that lands whole or not at all: what a short write
// left of it is cut off again.
//
// A row that cannot be written is counted, and the log is tried again
// with the next row; the lines it returns say when it began to fail and
// why, and when it is written again, with how many slots it lacks.
//
//   RowLog log(pattern, LogHeader());
//   if (const int error = log.Open(firstSlotStart)) ...  // cannot begin
//   if (auto notice = log.Write(slot.startNanos, LogRow(report))) err << *notice;
class RowLog {
 public:
  RowLog(std::string pattern, std::string header);
  ~RowLog();
  RowLog(const RowLog&) = delete;
  RowLog& operator=(const RowLog&) = delete;

  // Opens the file of the slot that starts at `slotStartNanos`, its header
  // written when it is new, so that a log that cannot be written at all
  // is said before listening begins. 0, or the errno value.
  int Open(std::int64_t slotStartNanos);

  // The slot's row, in the file of its day: a line for standard error
  // (without the program's name) when the log has just begun to fail, or
  // is written again after failing; none otherwise.
  std::optional<std::string> Write(std::int64_t slotStartNanos, std::string_view row);

  // Closes the file: the next row opens it again by its name, a new file
  // with its header where logrotate moved the old one away (SIGHUP).
  void Reopen();

  // The name of the file now open, or last tried.
  const std::string& Path() const { return path_; }
  // Slots whose rows are missing since the log began to fail.
  std::int64_t Missing() const { return missing_; }

 private:
  int OpenPath(const std::string& path);
  int Append(std::string_view row);
  void Close();

  std::string pattern_;
  std::string header_;
  std::string path_;
  UniqueDescriptor descriptor_;
  bool failing_ = false;
  std::int64_t missing_ = 0;
};

}  // namespace velmaris
