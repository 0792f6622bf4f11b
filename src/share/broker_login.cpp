/*
 * Gets a broker login out of a small private file. The file is opened once, and its type, its mode
 * and then its bytes are all taken from that one descriptor; the bytes go to the parser, which
 * works on text alone. Each way to fail returns a reason in words instead of throwing, and the
 * descriptor is closed on each path.
 */
#include "share/broker_login.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmaris {

namespace {

// Far more than any user name and password; a longer file is no login.
constexpr std::size_t kLongestLoginFile = 1024;
// Covers every group and other bit, execute included: mode 0600 passes, while 0640 leaves 040 and
// is refused.
constexpr mode_t kOthersAccess = S_IRWXG | S_IRWXO;

BrokerLoginError SystemError(int error) { return {std::strerror(error)}; }

bool HasControlByte(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return true;
  }
  return false;
}

}  // namespace

std::variant<BrokerLogin, BrokerLoginError> ParseBrokerLogin(std::string_view text) {
  // The pair is tried first, since removing "\n" alone would leave a "\r" that the control byte
  // test refuses. One line end goes, no more: a second one counts as a second line.
  if (text.ends_with("\r\n")) {
    text.remove_suffix(2);
  } else if (text.ends_with('\n')) {
    text.remove_suffix(1);
  }
  if (text.find('\n') != std::string_view::npos) return BrokerLoginError{"holds more than one line user:password"};
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return BrokerLoginError{"holds no line user:password"};
  // The first colon divides, so a password may hold colons: "ann:a:b" gives user "ann" and
  // password "a:b". An empty password is accepted.
  BrokerLogin login{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
  if (login.user.empty()) return BrokerLoginError{"has an empty user name before its colon"};
  // This also keeps out a NUL byte, at which the C strings given to the broker library would end
  // early.
  if (HasControlByte(text)) return BrokerLoginError{"holds a control character in its line user:password"};
  return login;
}

std::variant<BrokerLogin, BrokerLoginError> ReadBrokerLogin(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return SystemError(errno);
  struct stat status {};
  // Asking the descriptor, not the path, makes sure that the file checked is the file read, even
  // if the path is replaced meanwhile.
  if (fstat(descriptor, &status) != 0) {
    // Kept aside because close() may change errno.
    const int error = errno;
    ::close(descriptor);
    return SystemError(error);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return BrokerLoginError{"is no regular file"};
  }
  if ((status.st_mode & kOthersAccess) != 0) {
    ::close(descriptor);
    return BrokerLoginError{"may be read or written by others than its owner, which a password must not: chmod 600 it"};
  }
  // One byte beyond the limit tells a full file from a longer one: 1024 bytes pass, while a 1025th
  // makes `got` exceed the limit.
  std::string text(kLongestLoginFile + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t read = ::read(descriptor, text.data() + got, text.size() - got);
    // A signal interrupted the read before any byte came, so it is simply tried again.
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) {
      const int error = errno;
      ::close(descriptor);
      return SystemError(error);
    }
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  ::close(descriptor);
  if (got > kLongestLoginFile) return BrokerLoginError{"is too long for one line user:password"};
  text.resize(got);
  return ParseBrokerLogin(text);
}

}  // namespace velmaris
