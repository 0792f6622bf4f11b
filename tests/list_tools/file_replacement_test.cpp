#include "list_tools/file_replacement.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "temporary_directory.hpp"

namespace velmaris {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

const std::string kOld = "the old list\r\n";
const std::string kNew = "the new list\r\n";

// The new text replaces the old, the old is kept beside it as ~ (an
// older ~ replaced), the permissions stay the list's own, a list reached
// through a symbolic link is replaced where it stands, and nothing else
// is left in the folder.
TEST(FileReplacement, ReplacesTheFileAndKeepsTheOldOneBesideIt) {
  const struct {
    const char* name;
    bool olderCopy;
    bool throughLink;
    fs::perms mode;
  } kCases[] = {
      {"a list alone", false, false, fs::perms::owner_read | fs::perms::owner_write},
      {"an older copy there", true, false, fs::perms::owner_read | fs::perms::owner_write},
      {"a list others may read", false, false,
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read},
      {"a list only readable", false, false, fs::perms::owner_read},
      {"a list reached through a link", true, true, fs::perms::owner_read | fs::perms::owner_write},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const testing::TemporaryDirectory folder;
    const fs::path real = folder.path() / "lists" / "velmaris.cfg";
    fs::create_directory(real.parent_path());
    Write(real, kOld);
    fs::permissions(real, c.mode);
    if (c.olderCopy) Write(KeptCopyOf(real), "an older list\r\n");
    fs::path named = real;
    if (c.throughLink) {
      named = folder.path() / "velmaris.cfg";
      fs::create_symlink(real, named);
    }
    const fs::file_status before = fs::status(real);

    EXPECT_EQ(ReplaceFileKeepingCopy(named, kNew), std::nullopt);
    EXPECT_EQ(Read(real), kNew);
    EXPECT_EQ(Read(KeptCopyOf(real)), kOld);
    EXPECT_EQ(fs::status(real).permissions(), before.permissions());
    EXPECT_EQ(NamesIn(real.parent_path()), (std::set<std::string>{"velmaris.cfg", "velmaris.cfg~"}));
    if (c.throughLink) {
      EXPECT_TRUE(fs::is_symlink(named));
      EXPECT_EQ(NamesIn(folder.path()), (std::set<std::string>{"lists", "velmaris.cfg"}));
    }
  }
}

// A failure at a step before the rename leaves the list and an older
// kept copy as they were, and no file of the attempt behind. (Tests run
// as root, for whom a folder's permissions refuse nothing: the failures
// come from a file size limit and from a folder in the way.)
TEST(FileReplacement, AFailureLeavesTheOldFileAsItWas) {
  const struct {
    const char* name;
    bool copyIsAFolder;
    rlim_t sizeLimit;  // RLIM_INFINITY: none
    const char* step;
  } kCases[] = {
      {"the new text cannot be written whole", false, 8, "cannot be written: File too large"},
      {"a folder where the old list is to be kept", true, RLIM_INFINITY, "velmaris.cfg~: cannot be made"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const testing::TemporaryDirectory folder;
    const fs::path list = folder.path() / "velmaris.cfg";
    Write(list, kOld);
    if (c.copyIsAFolder) {
      fs::create_directory(KeptCopyOf(list));
      Write(KeptCopyOf(list) / "something", "kept");
    } else {
      Write(KeptCopyOf(list), "an older list\r\n");
    }
    const std::set<std::string> namesBefore = NamesIn(folder.path());
    struct stat before {};
    ASSERT_EQ(::stat(list.c_str(), &before), 0);

    rlimit oldLimit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    const auto oldAction = ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the test
    rlimit limit = oldLimit;
    limit.rlim_cur = c.sizeLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const std::optional<std::string> failure = ReplaceFileKeepingCopy(list, std::string(100, 'x'));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    (void)::signal(SIGXFSZ, oldAction);

    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find(c.step), std::string::npos) << *failure;
    EXPECT_EQ(Read(list), kOld);
    struct stat after {};
    ASSERT_EQ(::stat(list.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the old list is the same file still";
    EXPECT_EQ(NamesIn(folder.path()), namesBefore);
    if (!c.copyIsAFolder) {
      EXPECT_EQ(Read(KeptCopyOf(list)), "an older list\r\n");
    }
  }
}

}  // namespace
}  // namespace velmaris
