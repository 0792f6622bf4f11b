#include "platform/row_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/log_name.hpp"
#include "base/printable.hpp"
#include "platform/write_whole.hpp"

namespace velmaris {

namespace {}  // namespace

RowLog::RowLog(std::string pattern, std::string header) : pattern_(std::move(pattern)), header_(std::move(header)) {}

RowLog::~RowLog() { Close(); }

void RowLog::Close() { descriptor_.Reset(); }

void RowLog::Reopen() { Close(); }

int RowLog::Open(std::int64_t slotStartNanos) {
  const int error = OpenPath(LogNameFor(pattern_, slotStartNanos));
  if (error == 0) return Append("");
  return error;
}

int RowLog::OpenPath(const std::string& path) {
  Close();
  path_ = path;
  descriptor_.Reset(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  return descriptor_ ? 0 : errno;
}

// The row as one write, after the header in a file still empty; what a
// failed write left is cut off again, so that the file ends as it did.
int RowLog::Append(std::string_view row) {
  struct stat status {};
  if (fstat(descriptor_.Get(), &status) != 0) return errno;
  std::string text;
  if (status.st_size == 0 && S_ISREG(status.st_mode)) text = header_;
  text += row;
  if (text.empty()) return 0;
  const int error = WriteWhole(descriptor_.Get(), text);
  if (error != 0 && S_ISREG(status.st_mode)) {
    while (::ftruncate(descriptor_.Get(), status.st_size) != 0 && errno == EINTR) {
    }
  }
  return error;
}

std::optional<std::string> RowLog::Write(std::int64_t slotStartNanos, std::string_view row) {
  const std::string path = LogNameFor(pattern_, slotStartNanos);
  int error = 0;
  if (!descriptor_ || path != path_) error = OpenPath(path);
  if (error == 0) error = Append(row);
  if (error != 0) {
    ++missing_;
    if (failing_) return std::nullopt;
    failing_ = true;
    return Printable(path_) + ": the log cannot be written (" + std::strerror(error) +
           "); listening goes on, and the log is tried again at each slot";
  }
  if (!failing_) return std::nullopt;
  failing_ = false;
  const std::int64_t missing = std::exchange(missing_, 0);
  return Printable(path_) + ": the log is written again; " + std::to_string(missing) +
         (missing == 1 ? " slot is" : " slots are") + " missing from the log";
}

}  // namespace velmaris
