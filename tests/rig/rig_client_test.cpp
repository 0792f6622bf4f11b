#include "rig/rig_client.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rig/fake_rig_daemon.hpp"

namespace velmaris {
namespace {

using namespace std::chrono_literals;
using testing::FakeReply;
using testing::FakeRigDaemon;
using Lines = std::vector<std::string>;

const Lines kConnectLines = {"\\chk_vfo", "f", "m"};
const Lines kGiveBackLines = {"M LSB 2400", "F 7030000", "q"};

// Short limits, so that a rig that never answers fails fast; long enough
// for a busy machine to answer on loopback.
constexpr RigLimits kShortLimits{500ms, 300ms};

Lines Concatenated(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Nothing that could key a transmitter may ever reach the rig: every line
// is one of the six commands the client knows.
void ExpectReceiveOnly(const Lines& lines) {
  for (const std::string& line : lines) {
    const std::string command = line.substr(0, line.find(' '));
    EXPECT_TRUE(command == "\\chk_vfo" || command == "f" || command == "m" || command == "F" || command == "M" ||
                command == "q")
        << "sent \"" << line << "\"";
  }
}

// The owner's wait, as the terminal's is: poll() on the client's socket,
// then Service, until `done` or five seconds.
bool ServiceUntil(RigClient& rig, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    pollfd watched = rig.Watch();
    const int ready = poll(&watched, 1, 20);
    rig.Service(ready > 0 ? watched.revents : short{0});
  }
  return true;
}

// One request, its outcome kept: nothing yet, then "" when the rig took
// it, or why not.
struct Asked {
  std::optional<std::string> outcome;
  RigClient::Done Done() {
    return [this](const std::optional<std::string>& failure) { outcome = failure.value_or(""); };
  }
};

const RigSetting kTwentyMetres{"14100000", "CW", "0"};

class RigClientTest : public ::testing::Test {
 protected:
  void TearDown() override { ExpectReceiveOnly(daemon.Lines()); }

  std::unique_ptr<RigClient> Connected(RigLimits limits = {}) {
    auto rig = std::make_unique<RigClient>(daemon.Address(), limits);
    rig->Connect();
    return rig;
  }

  FakeRigDaemon daemon;
};

// --- Connecting --------------------------------------------------------------

TEST_F(RigClientTest, ConnectReadsTheFrequencyAndModeToGiveBack) {
  const auto rig = Connected();
  EXPECT_EQ(daemon.Lines(), kConnectLines);
  EXPECT_EQ(rig->Saved().frequency, "7030000");
  EXPECT_EQ(rig->Saved().mode, "LSB");
  EXPECT_EQ(rig->Saved().passband, "2400");
  EXPECT_FALSE(rig->VfoMode());
  EXPECT_TRUE(rig->Idle());
}

// A daemon in VFO mode answers \chk_vfo with 1: every command then names
// the VFO, from the reading at the start to the give-back at the end.
TEST_F(RigClientTest, InVfoModeEveryCommandNamesTheVfo) {
  daemon.SetVfoMode(true);
  const auto rig = Connected();
  EXPECT_TRUE(rig->VfoMode());
  EXPECT_EQ(rig->Saved().frequency, "7030000");
  Asked asked;
  rig->Ask(kTwentyMetres, asked.Done());
  ASSERT_TRUE(ServiceUntil(*rig, [&] { return asked.outcome.has_value(); }));
  EXPECT_EQ(asked.outcome, "");
  EXPECT_EQ(daemon.Frequency(), "14100000");
  rig->FinishAndGiveBack();
  ASSERT_TRUE(daemon.WaitForLines(8));
  EXPECT_EQ(daemon.Lines(), (Lines{"\\chk_vfo", "f currVFO", "m currVFO", "M currVFO CW 0", "F currVFO 14100000",
                                   "M currVFO LSB 2400", "F currVFO 7030000", "q"}));
  EXPECT_EQ(daemon.Frequency(), "7030000");
  EXPECT_EQ(rig->EndNotice(), std::nullopt);
}

// Replies come in whatever pieces the daemon's writes and the network
// make of them: a value is read whole, a report only at its newline.
TEST_F(RigClientTest, AReplySplitAcrossReadsIsReadWhole) {
  struct Case {
    const char* name;
    std::string line;  // the command whose reply is split
    std::size_t splitAt;
  };
  const std::vector<Case> cases = {
      {"the frequency", "f", 3},
      {"the mode, inside its first line", "m", 2},
      {"the mode, between its two lines", "m", 4},
      {"the report to M", "M CW 0", 3},
      {"the report to F, before its newline", "F 14100000", 6},
  };
  for (const Case& c : cases) {
    FakeRigDaemon rigDaemon;
    rigDaemon.SetResponder([&rigDaemon, c](const std::string& line) {
      FakeReply reply = rigDaemon.Answer(line);
      if (line == c.line) reply.splitAt = c.splitAt;
      return reply;
    });
    RigClient rig(rigDaemon.Address());
    rig.Connect();
    EXPECT_EQ(rig.Saved().frequency, "7030000") << c.name;
    EXPECT_EQ(rig.Saved().mode, "LSB") << c.name;
    EXPECT_EQ(rig.Saved().passband, "2400") << c.name;
    Asked asked;
    rig.Ask(kTwentyMetres, asked.Done());
    ASSERT_TRUE(ServiceUntil(rig, [&] { return asked.outcome.has_value(); })) << c.name;
    EXPECT_EQ(asked.outcome, "") << c.name;
    EXPECT_FALSE(rig.WentAway()) << c.name;
  }
}

// localhost may name ::1 before 127.0.0.1, where the daemon listens.
TEST_F(RigClientTest, ConnectTriesEachAddressOfTheName) {
  RigClient rig(RigAddress{"localhost", daemon.Port()});
  rig.Connect();
  EXPECT_EQ(rig.Saved().frequency, "7030000");
}

TEST(RigClientConnect, AFailingConnectionNamesTheAddressAndWhy) {
  struct Case {
    const char* name;
    std::optional<FakeRigDaemon::Responder> responder;  // none: nothing listens
    std::string message;                                // after "... at 127.0.0.1:PORT"
  };
  const std::vector<Case> cases = {
      {"nothing listens", std::nullopt, ": Connection refused"},
      {"f refused", [](const std::string&) { return testing::kRefuse; },
       " did not tell its frequency and mode (it answered RPRT -1 to f)"},
      {"\\chk_vfo answered with no 0 or 1",
       [](const std::string& line) -> FakeReply { return {line == "\\chk_vfo" ? "2\n" : "RPRT 0\n"}; },
       " did not tell its frequency and mode (it answered \"2\" to \\chk_vfo)"},
      {"no reply", [](const std::string&) { return testing::kStall; },
       " did not tell its frequency and mode (no reply within 500 ms)"},
      {"hangs up", [](const std::string&) { return testing::kHangUp; },
       " did not tell its frequency and mode (it closed the connection)"},
      {"a frequency that is no number",
       [](const std::string& line) -> FakeReply {
         return {line == "\\chk_vfo" ? "0\n" : line == "f" ? "abc\n" : "RPRT 0\n"};
       },
       " did not tell its frequency and mode (it answered \"abc\" to f)"},
      // A mode is sent back at the end: one with a blank in it is refused.
      {"a mode that is no token",
       [](const std::string& line) -> FakeReply {
         return {line == "\\chk_vfo" ? "0\n" : line == "f" ? "7030000\n" : "CW T\n500\n"};
       },
       " did not tell its frequency and mode (it answered \"CW T\" to m)"},
  };
  for (const Case& c : cases) {
    std::string message;
    std::unique_ptr<FakeRigDaemon> daemon;
    std::optional<testing::ClosedPort> closed;
    std::uint16_t port = 0;
    if (c.responder) {
      daemon = std::make_unique<FakeRigDaemon>();
      daemon->SetResponder(*c.responder);
      port = daemon->Port();
    } else {
      port = closed.emplace().Port();
    }
    RigClient rig(RigAddress{"127.0.0.1", port}, kShortLimits);
    try {
      rig.Connect();
      ADD_FAILURE() << c.name << ": connected";
    } catch (const RigUnavailable& error) {
      message = error.what();
    }
    const std::string where = "127.0.0.1:" + std::to_string(port);
    const std::string expected =
        c.responder ? "the rig at " + where + c.message : "cannot reach the rig control daemon at " + where + c.message;
    EXPECT_EQ(message, expected) << c.name;
    if (daemon) ExpectReceiveOnly(daemon->Lines());
  }
}

// A daemon too old to know \chk_vfo refuses it; the client goes on in
// plain mode.
TEST_F(RigClientTest, ARefusedVfoCheckMeansPlainCommands) {
  daemon.SetResponder(
      [this](const std::string& line) { return line == "\\chk_vfo" ? FakeReply{"RPRT -4\n"} : daemon.Answer(line); });
  const auto rig = Connected();
  EXPECT_FALSE(rig->VfoMode());
  EXPECT_EQ(daemon.Lines(), kConnectLines);
  EXPECT_EQ(rig->Saved().frequency, "7030000");
}

// --- The end ------------------------------------------------------------------------

TEST_F(RigClientTest, TheEndGivesBackTheFrequencyAndModeOnce) {
  const auto rig = Connected();
  rig->Ask({"21150000", "CW", "0"}, {});
  rig->FinishAndGiveBack();
  ASSERT_TRUE(daemon.WaitForLines(8));
  EXPECT_EQ(daemon.Lines(), Concatenated({kConnectLines, {"M CW 0", "F 21150000"}, kGiveBackLines}));
  EXPECT_EQ(daemon.Frequency(), "7030000");
  EXPECT_EQ(daemon.Mode(), "LSB 2400");
  EXPECT_FALSE(rig->GiveBackFailed());
  EXPECT_EQ(rig->EndNotice(), std::nullopt);

  rig->FinishAndGiveBack();
  Asked asked;
  rig->Ask(kTwentyMetres, asked.Done());
  ASSERT_TRUE(daemon.WaitForNoConnection());
  EXPECT_EQ(daemon.Lines().size(), 8u) << "sent after the end";
  EXPECT_EQ(asked.outcome, std::nullopt);
}

TEST_F(RigClientTest, ARigNeverTunedIsLeftAsItStands) {
  const auto rig = Connected();
  rig->FinishAndGiveBack();
  ASSERT_TRUE(daemon.WaitForLines(4));
  EXPECT_EQ(daemon.Lines(), Concatenated({kConnectLines, {"q"}}));
}

// The give-back waits for the requests still unanswered and its own
// replies, within its limit and no longer: the end of a run that a
// silent rig holds up is bounded by that limit, not by a multiple of it.
TEST_F(RigClientTest, TheEndWaitsForASilentRigNoLongerThanItsLimit) {
  constexpr auto kGiveBack = 300ms;
  const auto rig = Connected(RigLimits{10s, kGiveBack});
  daemon.ReplyToEverything(testing::kStall);
  Asked asked;
  rig->Ask({"18110000", "CW", "0"}, asked.Done());
  const auto start = std::chrono::steady_clock::now();
  rig->FinishAndGiveBack();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, kGiveBack);
  EXPECT_LT(took, 3 * kGiveBack) << "the give-back outlasted its limit";
  EXPECT_TRUE(daemon.WaitForLines(8));
  EXPECT_EQ(daemon.Lines(), Concatenated({kConnectLines, {"M CW 0", "F 18110000"}, kGiveBackLines}));
  EXPECT_EQ(asked.outcome, "no reply within 300 ms at the end");
  EXPECT_TRUE(rig->GiveBackFailed());
  EXPECT_EQ(rig->EndNotice(), "the rig at " + ToText(daemon.Address()) +
                                  " did not take back its frequency and mode (no reply within 300 ms at the end)");
}

TEST_F(RigClientTest, ARefusedGiveBackIsTold) {
  const auto rig = Connected();
  rig->Ask({"18110000", "CW", "0"}, {});
  rig->WaitForReplies(5s);
  daemon.SetResponder(
      [](const std::string& line) -> FakeReply { return {line.starts_with("M LSB") ? "RPRT -9\n" : "RPRT 0\n"}; });
  rig->FinishAndGiveBack();
  EXPECT_EQ(rig->MissedTunings(), 0);
  EXPECT_EQ(rig->EndNotice(), "the rig at " + ToText(daemon.Address()) +
                                  " did not take back its frequency and mode (it answered RPRT -9 to M LSB 2400)");
}

}  // namespace
}  // namespace velmaris
