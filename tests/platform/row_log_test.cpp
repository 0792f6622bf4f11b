/*
 * Drives a RowLog against real files in a temporary directory and compares their contents byte for
 * byte. Open comes first and returns 0 or an errno value; Write then takes a slot's start and its
 * row, picks the file by that start, and returns a message when the log turns from writable to
 * failing or back. FileSizeLimit makes writes fail on demand, to show that a row or header cut
 * short is taken out of the file again.
 */
#include "platform/row_log.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "base/utc_text.hpp"
#include "temporary_directory.hpp"

namespace velmaris {
namespace {

constexpr const char* kHeader = "slot_start_utc,band\n";

std::int64_t At(const char* text) { return ParseUtcInstant(text).value(); }

// A file that cannot be opened reads as "", the same as an empty one.
std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Row(const char* start) { return std::string(start) + ",14.100\n"; }

class RowLogTest : public ::testing::Test {
 protected:
  std::string Pattern(const char* name) const { return (folder_.path() / name).string(); }
  testing::TemporaryDirectory folder_;
};

TEST_F(RowLogTest, EachDayHasAFileThatBeginsWithTheHeaderAndTheSlotAtMidnight) {
  RowLog log(Pattern("%Y-%m-%d.csv"), kHeader);
  ASSERT_EQ(log.Open(At("2026-12-25T23:59:40Z")), 0);
  for (const char* start :
       {"2026-12-25T23:59:40Z", "2026-12-25T23:59:50Z", "2026-12-26T00:00:00Z", "2026-12-26T00:00:10Z"}) {
    // Open is not called again for the new day: the slot at midnight itself makes Write change
    // files, so that row must be the first in the 26th's file.
    EXPECT_EQ(log.Write(At(start), Row(start)), std::nullopt) << start;
  }
  EXPECT_EQ(Contents(folder_.path() / "2026-12-25.csv"),
            std::string(kHeader) + Row("2026-12-25T23:59:40Z") + Row("2026-12-25T23:59:50Z"));
  EXPECT_EQ(Contents(folder_.path() / "2026-12-26.csv"),
            std::string(kHeader) + Row("2026-12-26T00:00:00Z") + Row("2026-12-26T00:00:10Z"));
}

TEST_F(RowLogTest, AFileThatHasRowsAlreadyGetsNoSecondHeader) {
  const std::string path = Pattern("log.csv");
  // The unnamed stream closes at the end of this statement, so the rows are on disk before the log
  // opens the file.
  std::ofstream(path) << kHeader << Row("2026-12-25T10:00:00Z");
  RowLog log(path, kHeader);
  ASSERT_EQ(log.Open(At("2026-12-25T10:00:10Z")), 0);
  EXPECT_EQ(log.Write(At("2026-12-25T10:00:10Z"), Row("2026-12-25T10:00:10Z")), std::nullopt);
  EXPECT_EQ(Contents(path), std::string(kHeader) + Row("2026-12-25T10:00:00Z") + Row("2026-12-25T10:00:10Z"));
}

TEST_F(RowLogTest, AFolderThatIsNotThereIsSaidAtTheStart) {
  RowLog log(Pattern("none/%Y.csv"), kHeader);
  EXPECT_EQ(log.Open(At("2026-12-25T10:00:00Z")), ENOENT);
  // The path is filled in from the slot's time even though opening failed, so a caller can name
  // the file in its message.
  EXPECT_EQ(log.Path(), Pattern("none/2026.csv"));
}

TEST_F(RowLogTest, AfterLogrotateMovedTheFileTheNextRowStartsANewOne) {
  const std::string path = Pattern("log.csv");
  RowLog log(path, kHeader);
  ASSERT_EQ(log.Open(At("2026-12-25T10:00:00Z")), 0);
  EXPECT_EQ(log.Write(At("2026-12-25T10:00:00Z"), Row("2026-12-25T10:00:00Z")), std::nullopt);
  std::filesystem::rename(path, path + ".1");
  // An open descriptor follows a renamed file, so without this call a log that keeps its file open
  // would go on writing to "log.csv.1".
  log.Reopen();
  EXPECT_EQ(log.Write(At("2026-12-25T10:00:10Z"), Row("2026-12-25T10:00:10Z")), std::nullopt);
  EXPECT_EQ(Contents(path + ".1"), std::string(kHeader) + Row("2026-12-25T10:00:00Z"));
  EXPECT_EQ(Contents(path), std::string(kHeader) + Row("2026-12-25T10:00:10Z"));
}

// A file that may grow no further, as on a full disk: the process's own
// limit on a file's size cuts a write short at it and refuses the next.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    if (getrlimit(RLIMIT_FSIZE, &saved_) != 0) ADD_FAILURE() << "getrlimit: " << std::strerror(errno);
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG instead.
    // This must come before the limit is lowered.
    savedSignal_ = signal(SIGXFSZ, SIG_IGN);
    Set(bytes);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    if (signal(SIGXFSZ, savedSignal_) == SIG_ERR) ADD_FAILURE() << "SIGXFSZ not put back";
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  void Set(rlim_t bytes) {
    // Only the soft limit changes. The hard one stays as saved, since a process without privileges
    // could not raise it again afterwards.
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  void Lift() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
  sighandler_t savedSignal_ = SIG_DFL;
};

TEST_F(RowLogTest, ARowThatDoesNotFitIsCutOffSaidOnceCountedAndTheLogGoesOnWhenItCan) {
  const std::string path = Pattern("log.csv");
  const std::string kept = std::string(kHeader) + Row("2026-12-25T10:00:00Z");
  RowLog log(path, kHeader);
  ASSERT_EQ(log.Open(At("2026-12-25T10:00:00Z")), 0);
  ASSERT_EQ(log.Write(At("2026-12-25T10:00:00Z"), Row("2026-12-25T10:00:00Z")), std::nullopt);
  {
    // Room for half a row more: the next row's write is cut short.
    FileSizeLimit limit(kept.size() + Row("x").size() / 2);
    // The header has 20 bytes and a row 28, so kept is 48; Row("x") has 9, half of it 4, and the
    // limit is 52. Only "2026" of this row fits, and it must be gone again afterwards.
    const auto failed = log.Write(At("2026-12-25T10:00:10Z"), Row("2026-12-25T10:00:10Z"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, path +
                           ": the log cannot be written (File too large); listening goes on, and the log is tried "
                           "again at each slot");
    EXPECT_EQ(Contents(path), kept);
    // Said once: the rows after it fail without a word.
    EXPECT_EQ(log.Write(At("2026-12-25T10:00:20Z"), Row("2026-12-25T10:00:20Z")), std::nullopt);
    EXPECT_EQ(log.Write(At("2026-12-25T10:00:30Z"), Row("2026-12-25T10:00:30Z")), std::nullopt);
    EXPECT_EQ(log.Missing(), 3);
    EXPECT_EQ(Contents(path), kept);
    limit.Lift();
    // The count covers the slots at :10, :20 and :30. This row is written, so it is not among
    // them, and the count then goes back to 0.
    EXPECT_EQ(log.Write(At("2026-12-25T10:00:40Z"), Row("2026-12-25T10:00:40Z")),
              path + ": the log is written again; 3 slots are missing from the log");
  }
  EXPECT_EQ(log.Missing(), 0);
  EXPECT_EQ(Contents(path), kept + Row("2026-12-25T10:00:40Z"));
}

TEST_F(RowLogTest, ANewDaysFileWithoutRoomForItsHeaderIsLeftEmptyAndBegunAgain) {
  RowLog log(Pattern("%d.csv"), kHeader);
  ASSERT_EQ(log.Open(At("2026-12-25T23:59:50Z")), 0);
  {
    // 19 bytes for a header of 20. The part that fits is removed, so the next slot finds an empty
    // file and writes the header anew.
    FileSizeLimit limit(std::string(kHeader).size() - 1);
    EXPECT_TRUE(log.Write(At("2026-12-26T00:00:00Z"), Row("2026-12-26T00:00:00Z")));
    EXPECT_EQ(Contents(folder_.path() / "26.csv"), "");
    limit.Lift();
    EXPECT_EQ(log.Write(At("2026-12-26T00:00:10Z"), Row("2026-12-26T00:00:10Z")),
              Pattern("26.csv") + ": the log is written again; 1 slot is missing from the log");
  }
  EXPECT_EQ(Contents(folder_.path() / "26.csv"), std::string(kHeader) + Row("2026-12-26T00:00:10Z"));
  EXPECT_EQ(Contents(folder_.path() / "25.csv"), kHeader);
}

}  // namespace
}  // namespace velmaris
