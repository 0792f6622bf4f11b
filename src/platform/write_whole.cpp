#include "platform/write_whole.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmaris {

int WriteWhole(int descriptor, std::string_view text, const std::function<bool()>& stopped) {
  while (!text.empty()) {
    if (stopped && stopped()) return EINTR;
    const ssize_t written = ::write(descriptor, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return EIO;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

bool StandardOutputIsOpen(std::ostream& err) {
  if (fcntl(STDOUT_FILENO, F_GETFL) != -1) return true;
  err << "velmaris: standard output: " << std::strerror(errno) << '\n';
  return false;
}

}  // namespace velmaris
