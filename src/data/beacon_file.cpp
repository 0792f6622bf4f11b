#include "data/beacon_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/text_case.hpp"
#include "data/beacon_list.hpp"

namespace velmaris {

FailureCode FailureCodeOfFileError(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return kAccessRefused;
    case ETXTBSY:
    case EAGAIN:  // a lock held on the file (the file is read without blocking)
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return kFileLocked;
    case EMFILE:
    case ENFILE: return kNoFileHandle;
    case ENOMEDIUM: return kDriveNotReady;
    case EIO: return kMediaError;
    default: return kDeviceFailure;
  }
}

namespace {

namespace fs = std::filesystem;

// The file at `path` failed with errno `error`: said in the system's words.
[[noreturn]] void RaiseFileError(int error, const fs::path& path) {
  throw FatalFailure{FailureCodeOfFileError(error), path.string(), std::strerror(error)};
}

// Owns an open file descriptor and closes it however the load ends.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { ::close(fd_); }
  int Get() const { return fd_; }

 private:
  int fd_;
};

class FileSource : public ByteSource {
 public:
  FileSource(int fd, const fs::path& path) : fd_(fd), path_(path) {}

  std::size_t ReadSome(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t count = ::read(fd_, buffer, size);
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR) RaiseFileError(errno, path_);
    }
  }

 private:
  int fd_;
  fs::path path_;
};

// A file opened, and the path it was opened by.
struct OpenedFile {
  int fd;
  fs::path path;
};

// Read-only and without blocking: opening a FIFO does not wait for a
// writer, and a read that a lock would hold up fails with EAGAIN instead.
int OpenForReading(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// The name in `directory` that matches the beacon file's name ignoring
// letter case; of several, the first in byte order, so the choice does
// not depend on the order of the directory. None when the directory
// cannot be listed: the file is then as missing as the exact name is.
std::optional<std::string> NameMatchingIgnoringCase(const std::filesystem::path& directory) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), ::closedir);
  if (!listing) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (SameIgnoringCase(name, kBeaconFileName) && (!found || name < *found)) found = std::string(name);
  }
  return found;
}

// The file at `path` opened, or nothing when no file is there: the path
// or a folder on the way does not exist, a folder on the way is not one,
// or it is a symbolic link to nothing. Any other failure to open it is
// that file's failure.
std::optional<OpenedFile> OpenIfPresent(const fs::path& path) {
  const int fd = OpenForReading(path);
  if (fd >= 0) return OpenedFile{fd, path};
  if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
  RaiseFileError(errno, path);
}

std::optional<OpenedFile> OpenInDirectory(const fs::path& directory) {
  if (std::optional<OpenedFile> file = OpenIfPresent(directory / kBeaconFileName)) return file;
  const std::optional<std::string> name = NameMatchingIgnoringCase(directory);
  if (!name) return std::nullopt;
  return OpenIfPresent(directory / *name);  // nothing if gone since the listing, or a link to nothing
}

// Every place searched, in the order searched, for the user to look.
std::string PlacesSearched(const BeaconFilePlaces& places) {
  std::string text = (places.directory / kBeaconFileName).string() + " (the name in any letter case)";
  for (const fs::path& path : places.fallbacks) text += ", " + path.string();
  return text;
}

// The first beacon file of `places` opened. A file that is there but
// fails does not send the search on: the user would otherwise get the
// data of a file other than the one they put there, without a word.
OpenedFile OpenFirstBeaconFile(const BeaconFilePlaces& places) {
  if (std::optional<OpenedFile> file = OpenInDirectory(places.directory)) return *file;
  for (const fs::path& path : places.fallbacks) {
    if (std::optional<OpenedFile> file = OpenIfPresent(path)) return *file;
  }
  throw FatalFailure{kFileMissing, std::string(kBeaconFileName), "no such file; searched " + PlacesSearched(places)};
}

// What a file that is not a regular one is instead.
std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
  return "is not a regular file";
}

// Only a regular file is read: a directory, a FIFO or a device under the
// file's name could not be read as one or could hold up start-up.
void ExpectRegularFile(const OpenedFile& file) {
  struct stat status {};
  if (::fstat(file.fd, &status) != 0) RaiseFileError(errno, file.path);
  if (!S_ISREG(status.st_mode)) throw FatalFailure{kDeviceFailure, file.path.string(), KindOf(status.st_mode)};
}

}  // namespace

BeaconTable ReadBeaconTable(ByteSource& source, const std::string& subject) {
  return ReadBeaconList(source, false, subject).table;
}

BeaconTable LoadBeaconTable(const BeaconFilePlaces& places) { return LoadBeaconList(places).table; }

BeaconList LoadBeaconList(const BeaconFilePlaces& places, bool lookBeyond) {
  const OpenedFile opened = OpenFirstBeaconFile(places);
  const FileDescriptor file(opened.fd);
  ExpectRegularFile(opened);
  FileSource source(file.Get(), opened.path);
  BeaconList list = ReadBeaconList(source, lookBeyond, opened.path.string());
  list.path = opened.path;
  return list;
}

}  // namespace velmaris
