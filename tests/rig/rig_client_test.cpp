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

const Lines kConnectLines = {"f", "m"};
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
// is one of the five commands the client knows.
void ExpectReceiveOnly(const Lines& lines) {
  for (const std::string& line : lines) {
    const std::string command = line.substr(0, line.find(' '));
    EXPECT_TRUE(command == "f" || command == "m" || command == "F" || command == "M" || command == "q")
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

// Answers f and m as the default receiver does, tunings with `reply`.
FakeRigDaemon::Responder TuningsAnsweredBy(const FakeReply& reply) {
  return [reply](const std::string& line) -> FakeReply {
    if (line == "f") return {"7030000\n"};
    if (line == "m") return {"LSB\n2400\n"};
    return reply;
  };
}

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
  EXPECT_EQ(rig->SavedFrequency(), "7030000");
  EXPECT_EQ(rig->SavedMode(), "LSB");
  EXPECT_EQ(rig->SavedPassband(), "2400");
  EXPECT_TRUE(rig->Idle());
}

// localhost may name ::1 before 127.0.0.1, where the daemon listens.
TEST_F(RigClientTest, ConnectTriesEachAddressOfTheName) {
  RigClient rig(RigAddress{"localhost", daemon.Port()});
  rig.Connect();
  EXPECT_EQ(rig.SavedFrequency(), "7030000");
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
      {"no reply", [](const std::string&) { return testing::kStall; },
       " did not tell its frequency and mode (no reply within 500 ms)"},
      {"hangs up", [](const std::string&) { return testing::kHangUp; },
       " did not tell its frequency and mode (it closed the connection)"},
      {"a frequency that is no number",
       [](const std::string& line) -> FakeReply { return {line == "f" ? "abc\n" : "RPRT 0\n"}; },
       " did not tell its frequency and mode (it answered \"abc\" to f)"},
      // A mode is sent back at the end: one with a blank in it is refused.
      {"a mode that is no token",
       [](const std::string& line) -> FakeReply { return {line == "f" ? "7030000\n" : "CW T\n500\n"}; },
       " did not tell its frequency and mode (it answered \"CW T\" to m)"},
  };
  for (const Case& c : cases) {
    std::string message;
    auto daemon = std::make_unique<FakeRigDaemon>();
    const std::uint16_t port = daemon->Port();
    if (c.responder) {
      daemon->SetResponder(*c.responder);
    } else {
      daemon.reset();  // its port is free again, and nothing listens there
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

// --- Tuning ----------------------------------------------------------------------

TEST_F(RigClientTest, EachBandSendsCwThenItsBeaconFrequency) {
  struct Case {
    int band;
    std::string frequency;
  };
  const std::vector<Case> cases = {{1, "14100000"}, {2, "18110000"}, {3, "21150000"}, {4, "24930000"}, {5, "28200000"}};
  const auto rig = Connected();
  Lines expected = kConnectLines;
  for (const Case& c : cases) {
    rig->TuneToBand(c.band);
    expected.insert(expected.end(), {"M CW 0", "F " + c.frequency});
    ASSERT_TRUE(daemon.WaitForLines(expected.size())) << "band " << c.band;
    EXPECT_EQ(daemon.Lines(), expected) << "band " << c.band;
    rig->WaitForReplies(5s);
    EXPECT_TRUE(rig->Idle()) << "band " << c.band;
    EXPECT_EQ(daemon.Frequency(), c.frequency);
    EXPECT_EQ(daemon.Mode(), "CW 0");
  }
  EXPECT_EQ(rig->MissedTunings(), 0);
  EXPECT_EQ(rig->EndNotice(), std::nullopt);
}

// Tuning is queued and sent, never waited for: with a rig that has not
// answered, the lines are out and the client still waits for the replies.
TEST_F(RigClientTest, TuningReturnsBeforeTheReplies) {
  const auto rig = Connected(kShortLimits);
  daemon.ReplyToEverything(testing::kStall);
  rig->TuneToBand(3);
  rig->TuneToBand(4);
  EXPECT_FALSE(rig->Idle());
  ASSERT_TRUE(daemon.WaitForLines(6));
  EXPECT_EQ(daemon.Lines(), Concatenated({kConnectLines, {"M CW 0", "F 21150000", "M CW 0", "F 24930000"}}));
  EXPECT_FALSE(rig->Idle());
  EXPECT_EQ(rig->MissedTunings(), 0);
}

// Whatever the rig answers to a tuning, the client goes on: a refusal
// leaves the connection; a wrong, a late or no answer drops it, and the
// next tuning connects again and reaches the rig.
TEST_F(RigClientTest, AnswersToATuning) {
  struct Case {
    const char* name;
    FakeReply reply;
    int missed;
    bool wentAway;
    std::optional<std::string> notice;  // after "the rig at 127.0.0.1:PORT"
  };
  const std::vector<Case> cases = {
      {"taken", {"RPRT 0\n"}, 0, false, std::nullopt},
      {"refused", testing::kRefuse, 1, false, " did not take 1 tuning (it answered RPRT -1 to F 14100000)"},
      {"refused as not available",
       {"RPRT -11\n"},
       1,
       false,
       " did not take 1 tuning (it answered RPRT -11 to F 14100000)"},
      {"answered with a value",
       {"14100000\n"},
       1,
       true,
       " went away during the run (it answered \"14100000\" to M CW 0); 1 tuning did not reach it"},
      {"not answered", testing::kStall, 1, true,
       " went away during the run (no reply within 500 ms); 1 tuning did not reach it"},
      {"hung up on", testing::kHangUp, 1, true,
       " went away during the run (it closed the connection); 1 tuning did not reach it"},
  };
  for (const Case& c : cases) {
    FakeRigDaemon rigDaemon;
    RigClient rig(rigDaemon.Address(), kShortLimits);
    rig.Connect();
    rigDaemon.SetResponder(TuningsAnsweredBy(c.reply));
    rig.TuneToBand(1);
    ASSERT_TRUE(ServiceUntil(rig, [&] { return rig.Idle(); })) << c.name;
    EXPECT_EQ(rig.MissedTunings(), c.missed) << c.name;
    EXPECT_EQ(rig.WentAway(), c.wentAway) << c.name;

    rigDaemon.SetResponder(nullptr);
    rig.TuneToBand(2);
    ASSERT_TRUE(ServiceUntil(rig, [&] { return rig.Idle(); })) << c.name;
    EXPECT_EQ(rigDaemon.Frequency(), "18110000") << c.name << ": the next tuning";
    EXPECT_EQ(rigDaemon.ConnectionsAccepted(), c.wentAway ? 2 : 1) << c.name;
    EXPECT_EQ(rig.MissedTunings(), c.missed) << c.name;
    const std::string where = "the rig at " + ToText(rigDaemon.Address());
    EXPECT_EQ(rig.EndNotice(), c.notice ? std::optional(where + *c.notice) : std::nullopt) << c.name;
    ExpectReceiveOnly(rigDaemon.Lines());
  }
}

// A rig that goes while nothing is asked is seen gone at once, and the
// next tuning finds it back.
TEST_F(RigClientTest, ARigLostWhileIdleIsReachedAgainByTheNextTuning) {
  const auto rig = Connected();
  daemon.DropConnections();
  ASSERT_TRUE(ServiceUntil(*rig, [&] { return rig->WentAway(); }));
  EXPECT_EQ(rig->Watch().fd, -1);
  rig->TuneToBand(4);
  ASSERT_TRUE(ServiceUntil(*rig, [&] { return rig->Idle(); }));
  EXPECT_EQ(daemon.Frequency(), "24930000");
  EXPECT_EQ(rig->MissedTunings(), 0);
  EXPECT_EQ(rig->EndNotice(), "the rig at " + ToText(daemon.Address()) +
                                  " went away during the run (it closed the connection); 0 tunings did not reach it");
}

TEST(RigClientLost, TuningsWhileTheRigIsGoneAreCountedAndTheGiveBackFails) {
  auto daemon = std::make_unique<FakeRigDaemon>();
  const RigAddress address = daemon->Address();
  RigClient rig(address, kShortLimits);
  rig.Connect();
  rig.TuneToBand(1);
  rig.WaitForReplies(5s);
  daemon.reset();
  ASSERT_TRUE(ServiceUntil(rig, [&] { return rig.WentAway(); }));
  rig.TuneToBand(2);
  rig.TuneToBand(3);
  ASSERT_TRUE(ServiceUntil(rig, [&] { return rig.Idle(); }));
  rig.FinishAndGiveBack();
  EXPECT_EQ(rig.MissedTunings(), 2);
  EXPECT_TRUE(rig.GiveBackFailed());
  EXPECT_EQ(rig.EndNotice(), "the rig at " + ToText(address) +
                                 " went away during the run (it closed the connection); 2 tunings did not reach it;"
                                 " its frequency and mode were not given back");
}

// --- The end ------------------------------------------------------------------------

TEST_F(RigClientTest, TheEndGivesBackTheFrequencyAndModeOnce) {
  const auto rig = Connected();
  rig->TuneToBand(3);
  rig->FinishAndGiveBack();
  ASSERT_TRUE(daemon.WaitForLines(7));
  EXPECT_EQ(daemon.Lines(), Concatenated({kConnectLines, {"M CW 0", "F 21150000"}, kGiveBackLines}));
  EXPECT_EQ(daemon.Frequency(), "7030000");
  EXPECT_EQ(daemon.Mode(), "LSB 2400");
  EXPECT_FALSE(rig->GiveBackFailed());
  EXPECT_EQ(rig->EndNotice(), std::nullopt);

  rig->FinishAndGiveBack();
  rig->TuneToBand(5);
  ASSERT_TRUE(daemon.WaitForNoConnection());
  EXPECT_EQ(daemon.Lines().size(), 7u) << "sent after the end";
}

TEST_F(RigClientTest, ARigNeverTunedIsLeftAsItStands) {
  const auto rig = Connected();
  rig->FinishAndGiveBack();
  ASSERT_TRUE(daemon.WaitForLines(3));
  EXPECT_EQ(daemon.Lines(), Concatenated({kConnectLines, {"q"}}));
}

// The give-back waits for the tunings still unanswered and its own
// replies, within its limit and no longer.
TEST_F(RigClientTest, TheEndWaitsForASilentRigNoLongerThanItsLimit) {
  const auto rig = Connected(RigLimits{10s, 300ms});
  daemon.ReplyToEverything(testing::kStall);
  rig->TuneToBand(2);
  rig->FinishAndGiveBack();
  EXPECT_TRUE(daemon.WaitForLines(7));
  EXPECT_EQ(daemon.Lines(), Concatenated({kConnectLines, {"M CW 0", "F 18110000"}, kGiveBackLines}));
  EXPECT_EQ(rig->MissedTunings(), 1);
  EXPECT_TRUE(rig->GiveBackFailed());
  EXPECT_EQ(rig->EndNotice(), "the rig at " + ToText(daemon.Address()) +
                                  " did not take 1 tuning (no reply within 300 ms at the end);"
                                  " its frequency and mode were not given back");
}

TEST_F(RigClientTest, ARefusedGiveBackIsTold) {
  const auto rig = Connected();
  rig->TuneToBand(2);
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
