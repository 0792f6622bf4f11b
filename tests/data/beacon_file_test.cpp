#include "data/beacon_file.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "data/field_reader.hpp"
#include "data/ncdxf_beacons.hpp"
#include "data/schedule.hpp"
#include "screen_base/beacon_label.hpp"
#include "temporary_directory.hpp"

namespace velmaris {
namespace {

namespace fs = std::filesystem;

// Hands out a string in chunks of at most `chunk` bytes and counts how
// far it has been read. Asked for more than `limit` bytes, it fails as a
// broken disk would, so a test can tell when the reader reads too far.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string bytes, std::size_t chunk = SIZE_MAX, std::size_t limit = SIZE_MAX)
      : bytes_(std::move(bytes)), chunk_(chunk), limit_(limit) {}

  std::size_t ReadSome(char* buffer, std::size_t size) override {
    if (handedOut_ >= limit_) throw FatalFailure{kMediaError};
    const std::size_t count = std::min({size, chunk_, bytes_.size() - handedOut_, limit_ - handedOut_});
    bytes_.copy(buffer, count, handedOut_);
    handedOut_ += count;
    return count;
  }
  std::size_t HandedOut() const { return handedOut_; }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t limit_;
  std::size_t handedOut_ = 0;
};

// An endless run of one byte, as a file far larger than any field.
class EndlessSource : public ByteSource {
 public:
  explicit EndlessSource(char byte) : byte_(byte) {}
  std::size_t ReadSome(char* buffer, std::size_t size) override {
    std::fill_n(buffer, size, byte_);
    handedOut_ += size;
    return size;
  }
  std::size_t HandedOut() const { return handedOut_; }

 private:
  char byte_;
  std::size_t handedOut_ = 0;
};

// The failure `action` raises, or nothing when it returns.
template <typename Action>
std::optional<FatalFailure> RaisedBy(Action action) {
  try {
    action();
  } catch (const FatalFailure& failure) {
    return failure;
  }
  return std::nullopt;
}

// The failure code `action` raises, or nothing when it returns.
template <typename Action>
std::optional<FailureCode> FailureOf(Action action) {
  const std::optional<FatalFailure> failure = RaisedBy(action);
  if (!failure) return std::nullopt;
  return failure->code;
}

// The 19 texts of a table: records 1 to 18, then the data version.
std::vector<std::string> FieldsOf(const BeaconTable& table) {
  std::vector<std::string> fields;
  for (const BeaconRecord& record : table.records) fields.push_back(record.text);
  fields.push_back(table.dataVersion);
  return fields;
}

// Field n of a well-formed file is "field nn".
std::string FieldText(int n) { return std::string(n < 10 ? "field 0" : "field ") + std::to_string(n); }

std::string Quoted(const std::string& text) { return "\"" + text + "\"\r\n"; }

// Lines `first` to `last` of a well-formed file.
std::string QuotedLines(int first, int last) {
  std::string lines;
  for (int n = first; n <= last; ++n) lines += Quoted(FieldText(n));
  return lines;
}

// The 19 fields expected: `head`, then "field nn" from `next` on.
std::vector<std::string> Fields(std::vector<std::string> head, int next) {
  while (head.size() < 19) head.push_back(FieldText(next++));
  return head;
}

const std::string kForty = "yynyy United of nation 4U1UN            ";
const std::string kFortyOther = "yyyyy Canada VE8AT                      ";

struct FileCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> fields;  // when the read succeeds
  FailureCode failure = 0;          // when it does not,
  std::string reason = {};          // and why
};

std::vector<FileCase> FileCases() {
  const std::string kLong(32'750, 'x');
  return {
      {"nineteen quoted lines of 40 characters",
       [&] {
         std::string bytes;
         for (int n = 1; n <= 19; ++n) bytes += Quoted(n % 2 ? kForty : kFortyOther);
         return bytes;
       }(),
       [&] {
         std::vector<std::string> fields;
         for (int n = 1; n <= 19; ++n) fields.push_back(n % 2 ? kForty : kFortyOther);
         return fields;
       }()},
      {"more than 40 between the marks keeps the first 40", Quoted(kForty + "overflow") + QuotedLines(2, 19),
       Fields({kForty}, 2)},
      {"a shorter field stays shorter", Quoted("yyn") + QuotedLines(2, 19), Fields({"yyn"}, 2)},
      {"a quoted field keeps commas, blanks, tabs and Ctrl-Z", Quoted(" a,b\t\x1a c ") + QuotedLines(2, 19),
       Fields({" a,b\t\x1a c "}, 2)},
      {"bytes above 127 and NUL are kept", Quoted(std::string("\xef\0x", 3)) + QuotedLines(2, 19),
       Fields({std::string("\xef\0x", 3)}, 2)},
      {"an unquoted line loses leading blanks and tabs, keeps trailing blanks",
       "   yy\tny y  \r\n" + QuotedLines(2, 19), Fields({"yyny y  "}, 2)},
      {"a tab is not skipped: the mark behind it is an ordinary character", "\t\"abc\"\r\n" + QuotedLines(2, 19),
       Fields({"\"abc\""}, 2)},
      {"a quotation mark inside an unquoted field is kept", "ab\"c\r\n" + QuotedLines(2, 19), Fields({"ab\"c"}, 2)},
      {"a comma in an unquoted line shifts every later field", "a,b\r\n" + QuotedLines(2, 19), Fields({"a", "b"}, 2)},
      {"text behind the closing mark becomes the next field", "\"abc\" xyz\r\n" + QuotedLines(2, 19),
       Fields({"abc", "xyz"}, 2)},
      {"a comma behind the closing mark ends the field", "\"abc\" \t, \"def\"\r\n" + QuotedLines(2, 19),
       Fields({"abc", "def"}, 2)},
      {"a missing closing mark runs over the line end", "\"abc\r\n\"def\"\r\n" + QuotedLines(3, 19),
       Fields({"abc\r\n", "def\""}, 3)},
      {"the cut removes the line end and mark a missing closing mark took in",
       "\"" + kForty + "\r\n" + Quoted(kFortyOther) + QuotedLines(3, 19), Fields({kForty, kFortyOther}, 3)},
      {"quoted lines ended by a line feed alone, empty ones between skipped",
       [] {
         std::string bytes;
         for (int n = 1; n <= 19; ++n) bytes += "\"" + FieldText(n) + "\"\n\n";
         return bytes;
       }(),
       Fields({}, 1)},
      {"unquoted lines ended by a line feed alone run together", "ab\ncd\n\nef\r\n" + QuotedLines(2, 19),
       Fields({"abcdef"}, 2)},
      {"a carriage return alone ends a line", "\"a\"\rb\r" + QuotedLines(3, 19), Fields({"a", "b"}, 3)},
      {"an empty line and a line of blanks are empty records", "\r\n    \r\n" + QuotedLines(3, 19),
       Fields({"", ""}, 3)},
      {"the 19th field without a line end", QuotedLines(1, 18) + "\"field 19\"", Fields({}, 1)},
      {"the 19th field without its closing mark ends with the file", QuotedLines(1, 18) + "\"field 19", Fields({}, 1)},
      {"Ctrl-Z, empty lines and text behind the 19th field are never read",
       QuotedLines(1, 19) + "\r\n\r\n\"field 20\"\r\n\x1a garbage", Fields({}, 1)},
      {"an empty file", "", {}, kFileEndsEarly, "the file ends after 0 of its 19 lines"},
      {"18 lines", QuotedLines(1, 18), {}, kFileEndsEarly, "the file ends after 18 of its 19 lines"},
      {"18 lines and trailing blanks",
       QuotedLines(1, 18) + "   ",
       {},
       kFileEndsEarly,
       "the file ends after 18 of its 19 lines"},
      {"Ctrl-Z behind the 18th line",
       QuotedLines(1, 18) + "\x1a\r\n" + Quoted("field 19"),
       {},
       kFileEndsEarly,
       "an end-of-file mark (Ctrl-Z) ends the file after 18 of its 19 lines"},
      {"Ctrl-Z ending an unquoted 18th field stays for the 19th",
       QuotedLines(1, 17) + "ab\x1a" + Quoted("field 19"),
       {},
       kFileEndsEarly,
       "an end-of-file mark (Ctrl-Z) ends the file after 18 of its 19 lines"},
      {"Ctrl-Z behind a closing mark stays for the next field",
       QuotedLines(1, 17) + "\"field 18\"\x1a" + Quoted("field 19"),
       {},
       kFileEndsEarly,
       "an end-of-file mark (Ctrl-Z) ends the file after 18 of its 19 lines"},
      {"a comma lets 17 lines fill 18 fields, not 19",
       "a,b\r\n" + QuotedLines(2, 17),
       {},
       kFileEndsEarly,
       "the file ends after 18 of its 19 lines"},
      {"a quoted field of 32,750 characters", Quoted(kLong) + QuotedLines(2, 19), Fields({kLong.substr(0, 40)}, 2)},
      {"an unquoted field of 32,750 characters and tabs", kLong + "\t\t\r\n" + QuotedLines(2, 19),
       Fields({kLong.substr(0, 40)}, 2)},
      {"a quoted field of 32,751 characters",
       Quoted(kLong + "x") + QuotedLines(2, 19),
       {},
       kFieldTooLong,
       "line 1 holds a field longer than 32,750 characters"},
      {"an unquoted field of 32,751 characters",
       kLong + "x\r\n" + QuotedLines(2, 19),
       {},
       kFieldTooLong,
       "line 1 holds a field longer than 32,750 characters"},
      {"a field of 32,751 characters on line 3",
       QuotedLines(1, 2) + kLong + "x\r\n" + QuotedLines(4, 19),
       {},
       kFieldTooLong,
       "line 3 holds a field longer than 32,750 characters"},
  };
}

TEST(BeaconFile, ReadsTheFieldsOfTheFile) {
  // Whole, in small chunks and byte by byte, so that every field boundary
  // also falls on a boundary of the reader's buffer.
  const std::size_t chunks[] = {SIZE_MAX, 7, 1};
  for (const FileCase& c : FileCases()) {
    for (std::size_t chunk : chunks) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
      StringSource source(c.bytes, chunk);
      std::optional<BeaconTable> table;
      const std::optional<FatalFailure> failure = RaisedBy([&] { table = ReadBeaconTable(source, "the bytes"); });
      if (c.failure != 0) {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code, c.failure);
        EXPECT_EQ(failure->subject, "the bytes");
        EXPECT_EQ(failure->reason, c.reason);
      } else {
        ASSERT_EQ(failure, std::nullopt);
        EXPECT_EQ(FieldsOf(*table), c.fields);
      }
    }
  }
}

TEST(BeaconFile, StopsReadingAtTheEndOfThe19thLine) {
  // The source fails when asked for a single byte behind the 19th line.
  const std::string lines = QuotedLines(1, 19);
  StringSource source(lines + "never read", 1, lines.size());
  EXPECT_EQ(FailureOf([&] { ReadBeaconTable(source); }), std::nullopt);
  EXPECT_EQ(source.HandedOut(), lines.size());
}

TEST(BeaconFile, GivesUpOnAnEndlessFieldWithoutReadingOn) {
  for (char byte : {'x', '\0'}) {
    EndlessSource source(byte);
    FieldReader reader(source);
    EXPECT_EQ(FailureOf([&] { reader.ReadField(); }), kFieldTooLong);
    EXPECT_LE(source.HandedOut(), kFieldLimit + 1024);
  }
}

TEST(BeaconFile, ReadFieldStopsBehindWhatEndsTheField) {
  StringSource source("\"a\" ,b\r\n\"c\"\n\nd\x1a");
  FieldReader reader(source);
  EXPECT_EQ(reader.ReadField(), "a");
  EXPECT_EQ(reader.ReadField(), "b");
  EXPECT_EQ(reader.ReadField(), "c");
  EXPECT_EQ(reader.ReadField(), "d");
  EXPECT_EQ(FailureOf([&] { reader.ReadField(); }), kFileEndsEarly);
  EXPECT_EQ(FailureOf([&] { reader.ReadField(); }), kFileEndsEarly);
}

// The system's words that no test can bring about on this machine, and
// what each means to the user (ENOENT: a file gone between the search and
// the open); the others are met for real below.
TEST(BeaconFile, ErrorsNoTestCanCauseKeepTheirCodes) {
  const struct {
    int error;
    FailureCode code;
  } cases[] = {{EPERM, kAccessRefused}, {ENFILE, kNoFileHandle},     {ETXTBSY, kFileLocked},   {EAGAIN, kFileLocked},
               {EIO, kMediaError},      {ENOMEDIUM, kDriveNotReady}, {ENOENT, kDeviceFailure}, {0, kDeviceFailure}};
  for (const auto& c : cases) EXPECT_EQ(FailureCodeOfFileError(c.error), c.code) << "errno " << c.error;
}

// A fresh directory, removed again with everything in it.
class BeaconFileDirectory : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(directory_ / name, std::ios::binary) << bytes;
  }
  std::optional<FailureCode> FailureOfLoad() {
    return FailureOf([&] { LoadBeaconTable({directory_}); });
  }

  testing::TemporaryDirectory temporary_;
  const fs::path directory_ = temporary_.path();
};

TEST_F(BeaconFileDirectory, MissingFileIsCode53) {
  EXPECT_EQ(FailureOfLoad(), kFileMissing);
  // Names that only look alike are not the file.
  for (const char* name : {"velmaris.cfg.bak", "velmaris.cf", " velmaris.cfg", "velmaris_cfg"}) {
    Write(name, QuotedLines(1, 19));
  }
  EXPECT_EQ(FailureOfLoad(), kFileMissing);
  EXPECT_EQ(FailureOf([&] { LoadBeaconTable({directory_ / "no such directory"}); }), kFileMissing);
}

// The failure names the file by the path it was opened by, the name as
// found in another letter case too.
TEST_F(BeaconFileDirectory, ShortFileIsCode62) {
  for (const char* name : {"VELMARIS.CFG", "velmaris.cfg"}) {
    Write(name, QuotedLines(1, 18));
    const std::optional<FatalFailure> failure = RaisedBy([&] { LoadBeaconTable({directory_}); });
    ASSERT_TRUE(failure) << name;
    EXPECT_EQ(failure->code, kFileEndsEarly) << name;
    EXPECT_EQ(failure->subject, (directory_ / name).string());
    EXPECT_EQ(failure->reason, "the file ends after 18 of its 19 lines") << name;
  }
}

TEST_F(BeaconFileDirectory, DirectoryOrFifoUnderTheNameIsCode57) {
  fs::create_directory(directory_ / "velmaris.cfg");
  EXPECT_EQ(FailureOfLoad(), kDeviceFailure);
  fs::remove(directory_ / "velmaris.cfg");
  // A FIFO with no writer would hold up a plain open for ever.
  ASSERT_EQ(::mkfifo((directory_ / "velmaris.cfg").c_str(), 0600), 0);
  EXPECT_EQ(FailureOfLoad(), kDeviceFailure);
}

TEST_F(BeaconFileDirectory, NameIsMatchedIgnoringCaseWhenNotExact) {
  Write("VELMARIS.CFG", QuotedLines(1, 18) + Quoted("upper case"));
  EXPECT_EQ(LoadBeaconTable({directory_}).dataVersion, "upper case");
  Write("Velmaris.Cfg", QuotedLines(1, 18) + Quoted("mixed case"));
  EXPECT_EQ(LoadBeaconTable({directory_}).dataVersion, "upper case");  // the first in byte order
  Write("velmaris.cfg", QuotedLines(1, 18) + Quoted("exact"));
  EXPECT_EQ(LoadBeaconTable({directory_}).dataVersion, "exact");
}

// Each way the open of a file found under the name can fail, met for
// real: the load runs in a child process, which stages the failure on
// itself where it can (it gives up root, since root reads any file; it
// lowers its own limit of file handles), and hands the code back as its
// exit status. A name found that cannot be opened is never 53, which
// means no file: a link that leads to itself is 57.
TEST_F(BeaconFileDirectory, EachWayTheOpenFailsHasItsCode) {
  const fs::path file = directory_ / "velmaris.cfg";
  const struct {
    const char* name;
    std::function<void()> prepare;       // in this process, before the child starts
    std::function<bool()> stageInChild;  // false: the stage failed
    FailureCode code;
  } cases[] = {
      {"unreadable to a user who is not root",
       [&] {
         Write("velmaris.cfg", QuotedLines(1, 19));
         fs::permissions(file, fs::perms::none);
         fs::permissions(directory_, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
       },
       [] { return ::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0); }, kAccessRefused},
      {"no file handle left", [&] { Write("velmaris.cfg", QuotedLines(1, 19)); },
       [] {
         const rlimit none{0, 0};
         return ::setrlimit(RLIMIT_NOFILE, &none) == 0;
       },
       kNoFileHandle},
      {"a link that leads to itself", [&] { fs::create_symlink("velmaris.cfg", file); }, [] { return true; },
       kDeviceFailure},
  };
  for (const auto& c : cases) {
    fs::permissions(directory_, fs::perms::owner_all);
    fs::remove_all(file);
    c.prepare();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!c.stageInChild()) ::_exit(200);
      const std::optional<FailureCode> failure = FailureOf([&] { LoadBeaconTable({directory_}); });
      ::_exit(failure ? *failure : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child) << c.name;
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_NE(WEXITSTATUS(status), 200) << c.name << ": the failure could not be staged";
    EXPECT_EQ(WEXITSTATUS(status), c.code) << c.name;
  }
}

// --- Where the file is looked for ----------------------------------------------------

// Paths compared as written, so that a doubled or lost separator shows.
std::vector<std::string> Texts(const std::vector<fs::path>& paths) {
  std::vector<std::string> texts;
  texts.reserve(paths.size());
  for (const fs::path& path : paths) texts.push_back(path.string());
  return texts;
}

TEST(BeaconFilePlaces, FollowTheXdgBaseDirectoryRules) {
  const std::optional<std::string> unset;
  const std::string kConfig = "/c/velmaris/velmaris.cfg";
  const std::string kHomeConfig = "/h/.config/velmaris/velmaris.cfg";
  const std::string kData = "/d/velmaris/velmaris.cfg";
  const std::vector<std::string> kDefaults = {"/usr/local/share/velmaris/velmaris.cfg",
                                              "/usr/share/velmaris/velmaris.cfg"};
  const struct {
    const char* name;
    SearchEnvironment environment;
    std::vector<std::string> fallbacks;
  } cases[] = {
      {"all three set: the user's list, then each data folder in order",
       {"/c", "/d:/e", "/h"},
       {kConfig, kData, "/e/velmaris/velmaris.cfg"}},
      {"XDG_CONFIG_HOME unset: under HOME", {unset, "/d", "/h"}, {kHomeConfig, kData}},
      {"XDG_CONFIG_HOME empty: under HOME", {"", "/d", "/h"}, {kHomeConfig, kData}},
      {"XDG_CONFIG_HOME relative: under HOME", {"c", "/d", "/h"}, {kHomeConfig, kData}},
      {"a trailing slash adds no separator", {"/c/", "/d/", "/h/"}, {kConfig, kData}},
      {"no XDG_CONFIG_HOME and HOME unset: no user's list", {unset, "/d", unset}, {kData}},
      {"no XDG_CONFIG_HOME and HOME empty: no user's list", {"", "/d", ""}, {kData}},
      {"no XDG_CONFIG_HOME and HOME relative: no user's list", {unset, "/d", "h"}, {kData}},
      {"XDG_DATA_DIRS unset: the default folders", {"/c", unset, "/h"}, {kConfig, kDefaults[0], kDefaults[1]}},
      {"XDG_DATA_DIRS empty: the default folders", {"/c", "", "/h"}, {kConfig, kDefaults[0], kDefaults[1]}},
      {"empty and relative entries of XDG_DATA_DIRS are passed over",
       {"/c", ":share:/d::./e:", "/h"},
       {kConfig, kData}},
      {"XDG_DATA_DIRS of relative entries alone: no data folder, not the default", {"/c", "share:e", "/h"}, {kConfig}},
      {"nothing set: HOME's list would be, and the default folders", {unset, unset, unset}, kDefaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BeaconFilePlaces places = BeaconFilePlacesFor("start", c.environment);
    EXPECT_EQ(places.directory, "start");
    EXPECT_EQ(Texts(places.fallbacks), c.fallbacks);
  }
}

// One scratch folder for each place the program looks: the current
// folder, XDG_CONFIG_HOME, and two folders in XDG_DATA_DIRS; and HOME.
// A copy of the file installed on this machine is never among them.
class SearchFolders {
 public:
  enum Place { kCurrentFolder, kConfigFolder, kFirstDataFolder, kSecondDataFolder };
  static constexpr Place kPlaces[] = {kCurrentFolder, kConfigFolder, kFirstDataFolder, kSecondDataFolder};

  SearchFolders() {
    fs::create_directory(root() / "current");
    // A child process that has given up root must reach every file.
    fs::permissions(root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }

  static std::string NameOf(Place place) {
    static const char* const names[] = {"current folder", "config folder", "data folder 1", "data folder 2"};
    return names[place];
  }
  fs::path root() const { return temporary_.path(); }
  fs::path FileAt(Place place) const {
    static const char* const folders[] = {"current", "config/velmaris", "data1/velmaris", "data2/velmaris"};
    return root() / folders[place] / "velmaris.cfg";
  }
  // A well-formed file at `path` whose data version is `version`.
  void WriteFile(const fs::path& path, const std::string& version) const {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << QuotedLines(1, 18) + Quoted(version);
  }
  // A file at `place` whose data version names the place.
  void WriteAt(Place place) const { WriteFile(FileAt(place), NameOf(place)); }

  SearchEnvironment Environment() const {
    return {(root() / "config").string(), (root() / "data1").string() + ":" + (root() / "data2").string(),
            (root() / "home").string()};
  }
  BeaconFilePlaces Places(const SearchEnvironment& environment) const {
    return BeaconFilePlacesFor(root() / "current", environment);
  }
  BeaconFilePlaces Places() const { return Places(Environment()); }

  // OutcomeOfLoad when no place holds a file: every place, in order.
  std::string NothingFound() const {
    return "code 53: velmaris.cfg: no such file; searched " + FileAt(kCurrentFolder).string() +
           " (the name in any letter case), " + FileAt(kConfigFolder).string() + ", " +
           FileAt(kFirstDataFolder).string() + ", " + FileAt(kSecondDataFolder).string();
  }

 private:
  testing::TemporaryDirectory temporary_;
};

// The data version of the file read, or the failure code and what the
// failure says: "code N: SUBJECT: REASON".
std::string OutcomeOfLoad(const BeaconFilePlaces& places) {
  try {
    return LoadBeaconTable(places).dataVersion;
  } catch (const FatalFailure& failure) {
    return "code " + std::to_string(failure.code) + ": " + failure.subject + ": " + failure.reason;
  }
}

// OutcomeOfLoad of a file at `path` that fails with `code` for `reason`.
std::string FailedAt(FailureCode code, const fs::path& path, const std::string& reason) {
  return "code " + std::to_string(code) + ": " + path.string() + ": " + reason;
}

// OutcomeOfLoad in a child process that has given up root, since root
// opens any file; the child sends it back through a pipe.
std::string OutcomeOfLoadWithoutRoot(const BeaconFilePlaces& places) {
  int ends[2];
  if (::pipe(ends) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    const bool rootGivenUp =
        ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
    const std::string outcome = !rootGivenUp ? "could not give up root" : OutcomeOfLoad(places);
    const ssize_t written = ::write(ends[1], outcome.data(), outcome.size());
    ::_exit(written == static_cast<ssize_t>(outcome.size()) ? 0 : 1);
  }
  ::close(ends[1]);
  std::string outcome;
  char buffer[256];
  for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;)
    outcome.append(buffer, static_cast<std::size_t>(count));
  ::close(ends[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "the child failed";
  return outcome;
}

TEST(BeaconFileSearch, TheFirstPlaceHoldingAFileIsRead) {
  const SearchFolders folders;
  for (SearchFolders::Place place : SearchFolders::kPlaces) folders.WriteAt(place);
  // Taken away one by one from the front, the next place's file is read.
  for (SearchFolders::Place place : SearchFolders::kPlaces) {
    EXPECT_EQ(OutcomeOfLoad(folders.Places()), SearchFolders::NameOf(place));
    fs::remove(folders.FileAt(place));
  }
  EXPECT_EQ(OutcomeOfLoad(folders.Places()), folders.NothingFound());
}

TEST(BeaconFileSearch, OnlyTheCurrentFolderMatchesTheNameIgnoringCase) {
  const SearchFolders folders;
  folders.WriteFile(folders.root() / "current/VELMARIS.CFG", "current, upper case");
  folders.WriteAt(SearchFolders::kConfigFolder);
  EXPECT_EQ(OutcomeOfLoad(folders.Places()), "current, upper case");

  fs::remove(folders.root() / "current/VELMARIS.CFG");
  fs::rename(folders.FileAt(SearchFolders::kConfigFolder), folders.root() / "config/velmaris/VELMARIS.CFG");
  folders.WriteAt(SearchFolders::kFirstDataFolder);
  EXPECT_EQ(OutcomeOfLoad(folders.Places()), "data folder 1");
}

// HOME's .config stands in for XDG_CONFIG_HOME only when that is not a
// usable folder; a usable one, even empty, replaces it.
TEST(BeaconFileSearch, TheUsersListIsUnderHomeWhenXdgConfigHomeIsNotUsable) {
  const SearchFolders folders;
  folders.WriteFile(folders.root() / "home/.config/velmaris/velmaris.cfg", "home's config folder");
  folders.WriteAt(SearchFolders::kFirstDataFolder);
  const struct {
    const char* name;
    std::optional<std::string> xdgConfigHome;
    std::string outcome;
  } cases[] = {
      {"unset", std::nullopt, "home's config folder"},
      {"empty", "", "home's config folder"},
      {"relative", "home/.config", "home's config folder"},
      {"an empty folder", (folders.root() / "config").string(), "data folder 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SearchEnvironment environment = folders.Environment();
    environment.xdgConfigHome = c.xdgConfigHome;
    EXPECT_EQ(OutcomeOfLoad(folders.Places(environment)), c.outcome);
  }
}

// What stands at a place is that place's file, whatever is wrong with it:
// the search does not go on to the good files behind it.
TEST(BeaconFileSearch, AFaultyFileEndsTheSearch) {
  const struct {
    const char* name;
    void (*make)(const fs::path&);
    FailureCode code;
    std::string reason;
  } faults[] = {
      {"a directory", [](const fs::path& path) { fs::create_directories(path); }, kDeviceFailure, "is a directory"},
      {"a FIFO", [](const fs::path& path) { ::mkfifo(path.c_str(), 0600); }, kDeviceFailure,
       "is a FIFO, not a regular file"},
      {"a link to itself", [](const fs::path& path) { fs::create_symlink(path.filename(), path); }, kDeviceFailure,
       std::strerror(ELOOP)},
      {"a short file", [](const fs::path& path) { std::ofstream(path, std::ios::binary) << QuotedLines(1, 18); },
       kFileEndsEarly, "the file ends after 18 of its 19 lines"},
  };
  for (SearchFolders::Place place :
       {SearchFolders::kCurrentFolder, SearchFolders::kConfigFolder, SearchFolders::kFirstDataFolder}) {
    for (const auto& fault : faults) {
      SCOPED_TRACE(std::string(fault.name) + " in the " + SearchFolders::NameOf(place));
      const SearchFolders folders;
      for (SearchFolders::Place later : SearchFolders::kPlaces) {
        if (later > place) folders.WriteAt(later);
      }
      fs::create_directories(folders.FileAt(place).parent_path());
      fault.make(folders.FileAt(place));
      EXPECT_EQ(OutcomeOfLoad(folders.Places()), FailedAt(fault.code, folders.FileAt(place), fault.reason));
    }
  }
}

// As in the current folder, a link to nothing is no file; nor is a path
// on which a file stands where a folder should be.
TEST(BeaconFileSearch, NoFileAtAPlaceSendsTheSearchOn) {
  const struct {
    const char* name;
    void (*make)(const fs::path&);
    bool inTheCurrentFolder;
  } absences[] = {
      {"a link to nothing",
       [](const fs::path& path) {
         fs::create_directories(path.parent_path());
         fs::create_symlink("nowhere", path);
       },
       true},
      {"a file in place of its folder",
       [](const fs::path& path) {
         fs::create_directories(path.parent_path().parent_path());
         std::ofstream(path.parent_path(), std::ios::binary) << "not a folder";
       },
       false},
  };
  for (SearchFolders::Place place : SearchFolders::kPlaces) {
    for (const auto& absence : absences) {
      if (place == SearchFolders::kCurrentFolder && !absence.inTheCurrentFolder) continue;
      SCOPED_TRACE(std::string(absence.name) + " in the " + SearchFolders::NameOf(place));
      const SearchFolders folders;
      for (SearchFolders::Place later : SearchFolders::kPlaces) {
        if (later > place) folders.WriteAt(later);
      }
      absence.make(folders.FileAt(place));
      const std::string next = place == SearchFolders::kSecondDataFolder
                                   ? folders.NothingFound()
                                   : SearchFolders::NameOf(static_cast<SearchFolders::Place>(place + 1));
      EXPECT_EQ(OutcomeOfLoad(folders.Places()), next);
    }
  }
  // A link to nothing under the name ignoring case, too.
  const SearchFolders folders;
  fs::create_symlink("nowhere", folders.root() / "current/Velmaris.cfg");
  folders.WriteAt(SearchFolders::kConfigFolder);
  EXPECT_EQ(OutcomeOfLoad(folders.Places()), "config folder");
}

TEST(BeaconFileSearch, AFileThatCannotBeOpenedEndsTheSearch) {
  {
    SCOPED_TRACE("the file in the config folder unreadable");
    const SearchFolders folders;
    folders.WriteAt(SearchFolders::kConfigFolder);
    folders.WriteAt(SearchFolders::kFirstDataFolder);
    fs::permissions(folders.FileAt(SearchFolders::kConfigFolder), fs::perms::none);
    EXPECT_EQ(OutcomeOfLoadWithoutRoot(folders.Places()),
              FailedAt(kAccessRefused, folders.FileAt(SearchFolders::kConfigFolder), std::strerror(EACCES)));
  }
  {
    // Whether a file is in there cannot be told; it may be, so the search
    // does not go past it to another.
    SCOPED_TRACE("the config folder closed");
    const SearchFolders folders;
    folders.WriteAt(SearchFolders::kConfigFolder);
    folders.WriteAt(SearchFolders::kFirstDataFolder);
    const fs::path closed = folders.FileAt(SearchFolders::kConfigFolder).parent_path();
    fs::permissions(closed, fs::perms::none);
    EXPECT_EQ(OutcomeOfLoadWithoutRoot(folders.Places()),
              FailedAt(kAccessRefused, folders.FileAt(SearchFolders::kConfigFolder), std::strerror(EACCES)));
    fs::permissions(closed, fs::perms::owner_all);  // so that it can be removed
  }
}

// A current folder that cannot be listed hides no file by another case:
// the search goes on, as it did before there was anywhere else to look.
TEST(BeaconFileSearch, ACurrentFolderThatCannotBeListedSendsTheSearchOn) {
  const SearchFolders folders;
  folders.WriteAt(SearchFolders::kConfigFolder);
  fs::permissions(folders.root() / "current", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  EXPECT_EQ(OutcomeOfLoadWithoutRoot(folders.Places()), "config folder");
}

fs::path SourceDirectory() {
  if (const char* dir = std::getenv("VELMARIS_SOURCE_DIR")) return dir;
  return fs::path(__FILE__).parent_path().parent_path().parent_path();
}

// The sample follows NCDXF's status of 2026-11-05: VR2B (beacon 9) and
// YV5B (beacon 18) off the air, the other 16 on.
TEST(SampleBeaconFile, LoadsEighteenBeaconsWithVR2BAndYV5BOffTheAir) {
  const fs::path data = SourceDirectory() / "data";
  std::ifstream file(data / "velmaris.cfg", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // 19 lines, each a quotation mark, 40 characters, a quotation mark, CR LF.
  ASSERT_EQ(bytes.size(), 19u * 44u);
  for (std::size_t line = 0; line < 19; ++line) {
    const std::string text = bytes.substr(line * 44, 44);
    EXPECT_EQ(text.front(), '"') << "line " << line + 1;
    EXPECT_EQ(text.substr(41), "\"\r\n") << "line " << line + 1;
  }

  const BeaconTable table = LoadBeaconTable({data});
  for (int beacon = 1; beacon <= kBeaconCount; ++beacon) {
    const BeaconRecord& record = table.Beacon(beacon);
    EXPECT_EQ(record.text.size(), 40u) << "beacon " << beacon;
    EXPECT_EQ(CallSignOf(record.text), kNcdxfCallSigns[static_cast<std::size_t>(beacon - 1)]) << "beacon " << beacon;
    const bool offTheAir = beacon == 9 || beacon == 18;
    EXPECT_EQ(record.text.substr(0, 6), offTheAir ? "nnnnn " : "yyyyy ") << "beacon " << beacon;
    for (Band band = 1; band <= 5; ++band) EXPECT_EQ(IsActiveOnBand(record, band), !offTheAir);
  }
  EXPECT_EQ(LabelText(table.Beacon(1)), "United Nations (New York) 4U1UN   ");
  EXPECT_EQ(LabelText(table.Beacon(18)), "Venezuela YV5B                    ");
  EXPECT_EQ(table.dataVersion, "NCDXF beacon status 11.2026             ");
}

}  // namespace
}  // namespace velmaris
