#include "platform/append_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/write_whole.hpp"

namespace velmaris {

int OpenToAppend(const std::string& path, std::string_view header, AppendFile& file) {
  file = AppendFile{};
  UniqueDescriptor opened(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!opened) return errno;
  struct stat status {};
  if (fstat(opened.Get(), &status) != 0) return errno;
  file.hadContent = S_ISREG(status.st_mode) && status.st_size > 0;
  if (S_ISREG(status.st_mode) && status.st_size == 0) {
    if (const int error = WriteWhole(opened.Get(), header); error != 0) return error;
  }
  file.descriptor = std::move(opened);
  return 0;
}

}  // namespace velmaris
