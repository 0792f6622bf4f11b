#include "platform/append_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/write_whole.hpp"
#include "temporary_directory.hpp"

namespace velmaris {
namespace {

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A new or empty file gets the header before the first row; one that
// holds something gets none, and says so; what cannot be opened says why.
TEST(AppendFile, TheHeaderGoesFirstIntoAFileStillEmpty) {
  const struct {
    const char* name;
    std::optional<std::string> before;  // none: no such file
    bool folder;
    int error;
    bool hadContent;
    std::string after;
  } cases[] = {
      {"a new file", std::nullopt, false, 0, false, "h\r\nrow\r\n"},
      {"an empty file", "", false, 0, false, "h\r\nrow\r\n"},
      {"a log begun", "h\r\nold\r\n", false, 0, true, "h\r\nold\r\nrow\r\n"},
      {"a folder", std::nullopt, true, EISDIR, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TemporaryDirectory folder;
    const auto path = folder.path() / "listen.csv";
    if (c.before) std::ofstream(path, std::ios::binary) << *c.before;
    if (c.folder) std::filesystem::create_directory(path);
    AppendFile file;
    EXPECT_EQ(OpenToAppend(path.string(), "h\r\n", file), c.error);
    EXPECT_EQ(file.hadContent, c.hadContent);
    EXPECT_EQ(static_cast<bool>(file.descriptor), c.error == 0);
    if (c.error != 0) continue;
    EXPECT_EQ(WriteWhole(file.descriptor.Get(), "row\r\n"), 0);
    EXPECT_EQ(Contents(path), c.after);
  }
}

TEST(AppendFile, NoHeaderGoesToWhatIsNoFile) {
  AppendFile file;
  ASSERT_EQ(OpenToAppend("/dev/null", "h\r\n", file), 0);
  EXPECT_FALSE(file.hadContent);
}

// The owner closes what it holds once: when it is given another, and
// not after its descriptor has moved on.
TEST(UniqueDescriptor, ClosesWhatItHoldsOnce) {
  UniqueDescriptor first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int descriptor = first.Get();
  ASSERT_GE(descriptor, 0);
  UniqueDescriptor second = std::move(first);
  EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): a moved owner holds nothing
  EXPECT_EQ(second.Get(), descriptor);
  EXPECT_NE(fcntl(descriptor, F_GETFD), -1);
  second.Reset();
  EXPECT_EQ(fcntl(descriptor, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace velmaris
