/*
 * Tests how the broker's user name and password are parsed from text and read from a file. Both
 * functions return either a BrokerLogin or a BrokerLoginError with a reason. The file tests work
 * in a temporary folder of their own, made before and removed after each test.
 */
#include "share/broker_login.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velmaris {
namespace {

TEST(BrokerLogin, ReadsOneLineUserColonPassword) {
  const struct {
    const char* text;
    const char* user;
    const char* password;
  } cases[] = {
      {"n0call:s3cret", "n0call", "s3cret"},
      {"n0call:s3cret\n", "n0call", "s3cret"},
      {"n0call:s3cret\r\n", "n0call", "s3cret"},
      {"n0call:with:colons", "n0call", "with:colons"},
      {"n0call:", "n0call", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto login = ParseBrokerLogin(c.text);
    // Must be an ASSERT: std::get below throws if the variant holds the error. The reason is
    // fetched only when the check fails.
    ASSERT_TRUE(std::holds_alternative<BrokerLogin>(login)) << std::get<BrokerLoginError>(login).reason;
    EXPECT_EQ(std::get<BrokerLogin>(login).user, c.user);
    EXPECT_EQ(std::get<BrokerLogin>(login).password, c.password);
  }
  // One line end after the password is accepted, a second is not. An empty user is refused, though
  // an empty password passes above.
  for (const char* refused : {"", "\n", "no colon", ":password", "a:b\nc:d", "a:b\tc", "a:b\n\n"}) {
    SCOPED_TRACE(refused);
    EXPECT_TRUE(std::holds_alternative<BrokerLoginError>(ParseBrokerLogin(refused)));
  }
}

class BrokerLoginFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/velmaris-login-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string Write(const std::string& text, mode_t mode) {
    std::string path = folder_ + "/auth";
    std::ofstream(path) << text;
    // Set explicitly, since the mode of a newly created file depends on the umask.
    chmod(path.c_str(), mode);
    return path;
  }

  std::string folder_;
};

TEST_F(BrokerLoginFile, IsReadOnlyWhenNoOneButItsOwnerMayTouchIt) {
  const struct {
    mode_t mode;
    // Each refused mode adds a single permission bit to 0600: read or write, for group or others.
    // The trace prints modes in decimal, so 0640 appears as 416.
    bool taken;
  } cases[] = {{0600, true}, {0400, true}, {0640, false}, {0604, false}, {0620, false}, {0602, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const auto login = ReadBrokerLogin(Write("n0call:s3cret\n", c.mode));
    EXPECT_EQ(std::holds_alternative<BrokerLogin>(login), c.taken);
    if (!c.taken) {
      EXPECT_NE(std::get<BrokerLoginError>(login).reason.find("chmod 600"), std::string::npos);
    }
  }
}

TEST_F(BrokerLoginFile, SaysWhyAFileGivesNoLogin) {
  const auto missing = ReadBrokerLogin(folder_ + "/none");
  ASSERT_TRUE(std::holds_alternative<BrokerLoginError>(missing));
  EXPECT_EQ(std::get<BrokerLoginError>(missing).reason, "No such file or directory");
  // Owner-only access rules out the permission check as the ground for refusal.
  chmod(folder_.c_str(), 0700);
  const auto folder = ReadBrokerLogin(folder_);
  ASSERT_TRUE(std::holds_alternative<BrokerLoginError>(folder));
  EXPECT_EQ(std::get<BrokerLoginError>(folder).reason, "is no regular file");
  // Well formed and with an accepted mode, so only its 5002 characters can be the reason.
  const auto huge = ReadBrokerLogin(Write("u:" + std::string(5000, 'x'), 0600));
  ASSERT_TRUE(std::holds_alternative<BrokerLoginError>(huge));
}

}  // namespace
}  // namespace velmaris
