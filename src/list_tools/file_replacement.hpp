#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmaris {

// The name beside a file that keeps its text from before the last
// replacement: "velmaris.cfg~" for "velmaris.cfg", as editors keep one.
std::filesystem::path KeptCopyOf(const std::filesystem::path& file);

// The file that ReplaceFileKeepingCopy(path) replaces, named for the
// user: `path` itself, unless that is a symbolic link; then the file the
// link leads to, from the current folder when `path` is relative.
std::filesystem::path FileReplacedFor(const std::filesystem::path& path);

// Replaces the file at `path` (the file a symbolic link there points to)
// with `text`, so that no reader ever sees it half written and no
// failure spoils it: the text goes to a new file in the same folder,
// with the old file's permissions and owner, is synced to the disk, and
// is then renamed over the old one; the old file stays as
// KeptCopyOf(path), a second name for it where the file system allows,
// else a copy, synced too. Until that rename the old file is untouched,
// and the rename either happens whole or not at all. Nothing on success;
// else what failed, as a line for standard error tells it, and every file
// it made is gone again.
std::optional<std::string> ReplaceFileKeepingCopy(const std::filesystem::path& path, std::string_view text);

}  // namespace velmaris
