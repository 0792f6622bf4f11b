#pragma once

#include <string>
#include <string_view>

#include "platform/unique_descriptor.hpp"

namespace velmaris {

// A file that rows are appended to, with its header as its first line.
struct AppendFile {
  UniqueDescriptor descriptor;
  // The file held something already: its header was not written, and a
  // caller that must know whose file it is reads its first line.
  bool hadContent = false;
};

// Opens `path` to append into `file`, made (mode 0644, less the umask)
// when it is not there; a regular file still empty gets `header` first.
// 0, or the errno value of what failed.
int OpenToAppend(const std::string& path, std::string_view header, AppendFile& file);

}  // namespace velmaris
