#include "list_tools/file_replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/printable.hpp"
#include "platform/write_whole.hpp"

namespace velmaris {

namespace fs = std::filesystem;

namespace {

// What failed: the file, the step and the system's reason.
std::string Failed(const fs::path& file, std::string_view step, int error) {
  return Printable(file.string()) + ": " + std::string(step) + ": " + std::strerror(error);
}

// A file made under a name of its own beside the target, removed again
// unless it is kept.
class NewFile {
 public:
  explicit NewFile(const fs::path& beside) {
    std::string pattern = (beside.parent_path() / ("." + beside.filename().string() + ".XXXXXX")).string();
    descriptor_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    error_ = descriptor_ < 0 ? errno : 0;
    path_ = pattern;
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (!kept_ && error_ == 0) ::unlink(path_.c_str());
  }

  int Error() const { return error_; }
  const fs::path& Path() const { return path_; }
  int Descriptor() const { return descriptor_; }

  // Closes it, telling a failure that the system reports only then.
  int Close() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return ::close(descriptor) == 0 ? 0 : errno;
  }
  void Keep() { kept_ = true; }

 private:
  fs::path path_;
  int descriptor_ = -1;
  int error_ = 0;
  bool kept_ = false;
};

// Gives `file` the permissions and owner of `like`, writes `text` into
// it and brings it to the disk; 0 or the errno value, with the step.
int Fill(NewFile& file, const struct stat& like, std::string_view text, std::string_view& step) {
  step = "cannot give it the permissions of the old file";
  if (::fchmod(file.Descriptor(), like.st_mode & 07777) != 0) return errno;
  // Only root may give a file away; a file already owned so needs nothing.
  if (like.st_uid != ::geteuid() || like.st_gid != ::getegid()) {
    step = "cannot give it the owner of the old file";
    if (::fchown(file.Descriptor(), like.st_uid, like.st_gid) != 0) return errno;
  }
  step = "cannot be written";
  if (const int error = WriteWhole(file.Descriptor(), text); error != 0) return error;
  step = "cannot be synced to the disk";
  if (::fsync(file.Descriptor()) != 0) return errno;
  step = "cannot be closed";
  return file.Close();
}

// The whole of the file at `path`, or the errno value.
int ReadWhole(const fs::path& path, std::string& bytes) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return errno;
  std::array<char, 4096> buffer{};
  int error = 0;
  for (;;) {
    const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) error = errno;
    if (count <= 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(count));
  }
  ::close(descriptor);
  return error;
}

// A second name for the old file, made under a fresh name and then
// renamed to `kept`, so that an older kept copy is replaced at once and
// never lost to a failure; where the file system has no second names, a
// synced copy instead.
std::optional<std::string> KeepOldFile(const fs::path& old, const struct stat& status, const fs::path& kept) {
  NewFile copy(kept);
  if (copy.Error() != 0) return Failed(copy.Path(), "cannot be made", copy.Error());
  copy.Close();
  ::unlink(copy.Path().c_str());  // the name is free again, in a folder only its owner writes to
  if (::link(old.c_str(), copy.Path().c_str()) != 0) {
    const int linkError = errno;
    if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != EMLINK && linkError != EXDEV)
      return Failed(kept, "cannot be made a second name of the old file", linkError);
    NewFile duplicate(kept);
    if (duplicate.Error() != 0) return Failed(duplicate.Path(), "cannot be made", duplicate.Error());
    std::string bytes;
    if (const int error = ReadWhole(old, bytes); error != 0) return Failed(old, "cannot be read again", error);
    std::string_view step;
    if (const int error = Fill(duplicate, status, bytes, step); error != 0)
      return Failed(duplicate.Path(), step, error);
    if (::rename(duplicate.Path().c_str(), kept.c_str()) != 0) return Failed(kept, "cannot be made", errno);
    duplicate.Keep();
    return std::nullopt;
  }
  if (::rename(copy.Path().c_str(), kept.c_str()) != 0) return Failed(kept, "cannot be made", errno);
  copy.Keep();
  return std::nullopt;
}

}  // namespace

fs::path KeptCopyOf(const fs::path& file) { return fs::path(file.string() + "~"); }

fs::path FileReplacedFor(const fs::path& path) {
  std::error_code error;
  if (!fs::is_symlink(path, error)) return path;
  fs::path target = fs::canonical(path, error);
  if (error) return path;
  if (path.is_absolute()) return target;
  fs::path relative = fs::proximate(target, error);
  return error ? target : relative;
}

std::optional<std::string> ReplaceFileKeepingCopy(const fs::path& path, std::string_view text) {
  std::error_code error;
  const fs::path target = fs::canonical(path, error);
  if (error) return Failed(path, "cannot be found", error.value());
  struct stat status {};
  if (::stat(target.c_str(), &status) != 0) return Failed(target, "cannot be read", errno);

  NewFile replacement(target);
  if (replacement.Error() != 0) return Failed(replacement.Path(), "cannot be made", replacement.Error());
  std::string_view step;
  if (const int failed = Fill(replacement, status, text, step); failed != 0)
    return Failed(replacement.Path(), step, failed);
  if (auto failure = KeepOldFile(target, status, KeptCopyOf(target))) return failure;
  if (::rename(replacement.Path().c_str(), target.c_str()) != 0) return Failed(target, "cannot be replaced", errno);
  replacement.Keep();
  // The rename itself reaches the disk with its folder.
  const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string_view late = "holds the new file, but cannot be synced to the disk";
  if (folder < 0) return Failed(target.parent_path(), late, errno);
  const int synced = ::fsync(folder) == 0 ? 0 : errno;
  ::close(folder);
  if (synced != 0 && synced != EINVAL) return Failed(target.parent_path(), late, synced);
  return std::nullopt;
}

}  // namespace velmaris
