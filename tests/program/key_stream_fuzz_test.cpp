// Random keys at random moments typed into the whole program, from the
// start with the sample beacon file, on the simulated machine. Ordinary,
// control and extended keys, the monitor's keys, times for the dialog,
// waits from none to minutes. Each run must end by the exit key (status
// 0), by the keys running out, or, with a clock that refuses to be set,
// by the abort (status 1) right after a key that set the clock; it must
// not crash or spin; every key must be read on the screen that should be
// waiting for it, and each time the menu waits it must be the whole menu.
//
// A small model follows the keys the program reads and knows which screen
// each key leaves for which: the menu's letters open their screens, the
// monitor's 0, o and O leave it, the data base view and each instruction
// page take any key, the dialog's question takes n or N to go back and
// any other key to ask for the time, which Enter ends.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/exit_status.hpp"
#include "data/beacon_file.hpp"
#include "platform/services.hpp"
#include "program/main_menu.hpp"
#include "program/program.hpp"
#include "screen_base/program_context.hpp"
#include "screens/screen_check.hpp"
#include "support/simulated_machine.hpp"

namespace velmaris {
namespace {

namespace fs = std::filesystem;

fs::path SampleDataDirectory() {
  if (const char* dir = std::getenv("VELMARIS_SOURCE_DIR")) return fs::path(dir) / "data";
  return fs::path(__FILE__).parent_path().parent_path().parent_path() / "data";
}

// splitmix64: the same numbers from a seed on every standard library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  double Between(double low, double high) { return low + (high - low) * static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  char OneOf(std::string_view characters) {
    return characters[static_cast<std::size_t>(Below(static_cast<int>(characters.size())))];
  }

 private:
  std::uint64_t state_;
};

// --- The key stream ------------------------------------------------------

struct TypedKey {
  std::string text;
  double afterSeconds;  // after the key before it
};

std::string One(char c) { return std::string(1, c); }

std::string TwoDigits(int n) { return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)}; }

// Mostly keys in bursts and quick typing, now and then a pause long
// enough to cross slots, the dialog's message or whole cycles.
double RandomWait(Random& random) {
  const int pick = random.Below(100);
  if (pick < 25) return 0;
  if (pick < 70) return random.Between(0, 0.4);
  if (pick < 92) return random.Between(0.4, 3);
  if (pick < 99) return random.Between(3, 12);
  return random.Between(20, 120);
}

// Any printable character but the exit key, which has a weight of its own.
char RandomPrintable(Random& random) {
  const char c = static_cast<char>(32 + random.Below(95));
  return c == 'e' || c == 'E' ? 'x' : c;
}

std::string RandomKey(Random& random) {
  const int pick = random.Below(1000);
  if (pick < 130) return One(random.OneOf("bBiIvVaA"));      // the menu's screens
  if (pick < 131) return One(random.OneOf("eE"));            // the exit key, rarely
  if (pick < 200) return One(random.OneOf("0oO"));           // out of the monitor
  if (pick < 290) return One(random.OneOf("12345"));         // bands
  if (pick < 350) return One(random.OneOf("+-"));            // the clock nudge
  if (pick < 480) return One(random.OneOf("0123456789::"));  // times in the dialog
  if (pick < 520) return One(random.OneOf("nNyY"));          // the dialog's question
  if (pick < 640) return One(RandomPrintable(random));
  if (pick < 700) return std::string(keys::kEnter);
  if (pick < 720) return std::string(keys::kEscape);
  if (pick < 750) return std::string(random.Below(2) == 0 ? keys::kBackspace : keys::kLeft);
  if (pick < 800) return One(static_cast<char>(random.Below(2) == 0 ? 127 : 1 + random.Below(31)));  // control
  if (pick < 830) return One(static_cast<char>(128 + random.Below(128)));                            // code page 850
  if (pick < 870) {
    const int common[] = {72, 75, 77, 80, 59, 68, 71, 79, 83, 3};
    return keys::Extended(common[random.Below(10)]);
  }
  if (pick < 998) return keys::Extended(random.Below(256));
  return std::string(1, '\0');  // a bare code 0
}

std::string RandomValidTime(Random& random) {
  std::string time =
      TwoDigits(random.Below(24)) + ":" + TwoDigits(random.Below(60)) + ":" + TwoDigits(random.Below(60));
  switch (random.Below(4)) {
    case 0: return time.substr(0, 7);                        // one digit of seconds
    case 1: return time.substr(0, 7) + random.OneOf("x .");  // a stray eighth character
    default: return time;
  }
}

// Entries that look like times but are slips of the hand.
const char* const kSlips[] = {"12:30:",   " 9:30:00", "+9:30:00", "ab:cd:ef",  "24:00:00", "12:60:00",
                              "12:30:60", "1:30:00",  "",         "12:30:000", "-1:30:00", "12.30.00",
                              "12:3 :00", "12:30:+5", "0x:10:10", "23:59:59.9"};

void Type(std::vector<TypedKey>& stream, std::string_view text, Random& random) {
  for (char c : text) stream.push_back({One(c), random.Between(0.05, 0.4)});
}

// Keys that mean something when they start in the menu: a visit to the
// dialog with a time, with a slip, with an edited or an overlong entry,
// or a stay in the monitor with bands and nudges.
void AddPhrase(std::vector<TypedKey>& stream, Random& random) {
  stream.push_back({One(random.OneOf("aA")), RandomWait(random)});
  const int pick = random.Below(40);
  if (pick >= 32) {
    stream.back().text = One(random.OneOf("bB"));
    for (int keys = random.Below(12); keys > 0; --keys) {
      stream.push_back({One(random.OneOf("12345+-+-x")), random.Between(0.1, 12)});
    }
    stream.push_back({One(random.OneOf("0oO")), random.Between(0.1, 12)});
    return;
  }
  stream.push_back({One(random.OneOf("yY\r ")), random.Between(0.2, 1)});
  if (pick < 14) {
    Type(stream, RandomValidTime(random), random);
  } else if (pick < 26) {
    Type(stream, kSlips[random.Below(sizeof kSlips / sizeof kSlips[0])], random);
  } else if (pick < 31) {
    Type(stream, "99:9", random);
    stream.push_back({std::string(random.Below(2) == 0 ? keys::kEscape : keys::kBackspace), 0.2});
    Type(stream, RandomValidTime(random), random);
  } else {
    for (int i = 0; i < 270; ++i) stream.push_back({One(RandomPrintable(random)), 0.02});
  }
  stream.push_back({std::string(keys::kEnter), random.Between(0.1, 1)});
}

std::vector<TypedKey> RandomKeyStream(Random& random, int events) {
  std::vector<TypedKey> stream;
  for (int event = 0; event < events; ++event) {
    if (random.Below(12) == 0) {
      AddPhrase(stream, random);
    } else {
      stream.push_back({RandomKey(random), RandomWait(random)});
    }
  }
  return stream;
}

std::string RandomStartTime(Random& random) {
  const int hour = random.Below(4) == 0 ? 23 : random.Below(24);
  const int minute = hour == 23 && random.Below(2) == 0 ? 59 : random.Below(60);
  return TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(random.Below(60)) + "." +
         TwoDigits(random.Below(100));
}

std::string Printable(const std::string& key) {
  std::string text;
  for (const char raw : key) {
    const auto c = static_cast<unsigned char>(raw);
    char hex[8];
    (void)std::snprintf(hex, sizeof hex, c >= 32 && c < 127 ? "%c" : "\\x%02x", c);
    text += hex;
  }
  return '"' + text + '"';
}

// --- What the program should be doing ------------------------------------

enum class Where { kMenu, kMonitor, kDataBase, kPage1, kPage2, kQuestion, kEntry, kEnded };
constexpr int kScreenCount = static_cast<int>(Where::kEnded);

const char* NameOf(Where where) {
  switch (where) {
    case Where::kMenu: return "the menu";
    case Where::kMonitor: return "the monitor";
    case Where::kDataBase: return "the data base view";
    case Where::kPage1: return "instruction page 1";
    case Where::kPage2: return "instruction page 2";
    case Where::kQuestion: return "the dialog's question";
    case Where::kEntry: return "the dialog's time entry";
    case Where::kEnded: return "nothing (the program should have ended)";
  }
  return "?";
}

bool Begins(const ScreenBuffer& screen, int row, std::string_view text) {
  return screen.RowText(row).starts_with(text);
}
bool Ends(const ScreenBuffer& screen, int row, std::string_view text) { return screen.RowText(row).ends_with(text); }

bool SameCells(const ScreenBuffer& a, const ScreenBuffer& b) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (!(a.At(row, column) == b.At(row, column))) return false;
    }
  }
  return true;
}

// Whether `screen` is the one `where` names; the menu to the last cell
// and colour, the others by their fixed texts.
bool Shows(const ScreenBuffer& screen, Where where, const ScreenBuffer& menu) {
  switch (where) {
    case Where::kMenu: return SameCells(screen, menu) && !screen.cursorVisible;
    case Where::kMonitor: return Begins(screen, 20, "Beacon time slot monitor for NCDXF/IARU beacons.");
    case Where::kDataBase: return Begins(screen, 1, "View data base: ");
    case Where::kPage1: return Ends(screen, 2, "Page 1 of 2 ");
    case Where::kPage2: return Ends(screen, 2, "Page 2 of 2 ");
    case Where::kQuestion:
      return Begins(screen, 1, "Set system-clock") && Begins(screen, 5, "Change time (y)es or (n)o ?");
    case Where::kEntry:
      return Begins(screen, 1, "Set system-clock") && Begins(screen, 5, "New time (hh:mm:ss) ") && screen.cursorVisible;
    case Where::kEnded: return false;
  }
  return false;
}

struct Model {
  bool clockRefuses = false;
  Where where = Where::kMenu;
  bool exitKeyPressed = false;
  bool lastKeyMaySetClock = false;  // a nudge, or the Enter of a time entry, just read

  void Read(const std::string& key) {
    lastKeyMaySetClock = false;
    auto is = [&](std::string_view choices) {
      return key.size() == 1 && choices.find(key[0]) != std::string_view::npos;
    };
    switch (where) {
      case Where::kMenu:
        if (is("eE")) {
          where = Where::kEnded;
          exitKeyPressed = true;
        } else if (is("bB")) {
          where = Where::kMonitor;
        } else if (is("iI")) {
          where = Where::kPage1;
        } else if (is("vV")) {
          where = Where::kDataBase;
        } else if (is("aA")) {
          where = Where::kQuestion;
        }
        break;
      case Where::kMonitor:
        if (is("0oO")) where = Where::kMenu;
        if (is("+-")) {
          lastKeyMaySetClock = true;
          if (clockRefuses) where = Where::kEnded;
        }
        break;
      case Where::kDataBase: where = Where::kMenu; break;
      case Where::kPage1: where = Where::kPage2; break;
      case Where::kPage2: where = Where::kMenu; break;
      case Where::kQuestion: where = is("nN") ? Where::kMenu : Where::kEntry; break;
      case Where::kEntry:
        // A time well formed is set, a slip gets the message; either way
        // the menu comes next, unless the clock refuses the time.
        if (key == keys::kEnter) {
          where = Where::kMenu;
          lastKeyMaySetClock = true;
        }
        break;
      case Where::kEnded: break;
    }
  }
};

// --- A run ------------------------------------------------------------------

// Stops a run at the first fault; it passes through the program, which
// catches nothing but its own failures.
struct FaultFound {};

struct Tally {
  int runs = 0;
  std::array<long, kScreenCount> keysReadIn{};  // by Where
  long keysTyped = 0;
  long keysRead = 0;
  long menuReturns = 0;
  int exits = 0;
  int aborts = 0;
  long pictures = 0;
  long clockSettings = 0;
  double virtualSeconds = 0;
};

// The simulated machine, watching each key the program reads.
class WatchedMachine : public SimulatedMachine {
 public:
  std::function<void(const std::string&)> onKeyRead;

  std::string TakeKey() override {
    std::string key = SimulatedMachine::TakeKey();
    if (!key.empty()) {
      idlePolls_ = 0;
      onKeyRead(key);
    } else if (NowSeconds() != lastPollSeconds_) {
      idlePolls_ = 0;
    } else if (++idlePolls_ > kSpinLimit) {
      ADD_FAILURE() << "the program polls the keyboard without waiting, at " << NowSeconds() << " s";
      throw FaultFound{};
    }
    lastPollSeconds_ = NowSeconds();
    return key;
  }

 private:
  // A key wait polls once, sleeps, and polls again; a monitor pass polls
  // once after its wait. Far more polls at one moment is a spin.
  static constexpr int kSpinLimit = 100;
  int idlePolls_ = 0;
  double lastPollSeconds_ = -1;
};

class KeyStreamRun {
 public:
  KeyStreamRun(std::uint64_t seed, int events, bool clockRefuses, const ScreenBuffer& menu, Tally& tally)
      : menu_(menu), tally_(tally) {
    Random random(seed);
    model_.clockRefuses = clockRefuses;
    sim_.StartAt(RandomStartTime(random)).StartWithinTick(random.Between(0, 0.999));
    const std::vector<TypedKey> stream = RandomKeyStream(random, events);
    for (const TypedKey& key : stream) sim_.Press(key.text, key.afterSeconds);
    // Time enough after the last key for every key still queued to be
    // read: a monitor pass reads one key, the dialog's message holds the
    // keys for 5.4 s after an Enter, every other screen reads at once.
    double drainSeconds = 10;
    for (const TypedKey& key : stream) {
      scriptEnd_ += key.afterSeconds;
      drainSeconds += key.text == keys::kEnter ? 5.5 : 0.3;
    }
    sim_.StopAt(scriptEnd_ + drainSeconds);
    sim_.RefuseClockSettings(clockRefuses);
    keysTyped_ = stream.size();
  }

  void Run() {
    sim_.onKeyRead = [this](const std::string& key) { Read(key); };
    sim_.OnPresent([this](const ScreenBuffer& screen) { Presented(screen); });
    Services io(sim_);
    try {
      JudgeEnding(RunScenario(sim_, [&] { RunProgram(io, {SampleDataDirectory()}); }));
    } catch (const FaultFound&) {
      // Reported where it was found.
    }
    ++tally_.runs;
    tally_.keysTyped += static_cast<long>(keysTyped_);
    tally_.virtualSeconds += sim_.NowSeconds();
    tally_.pictures += sim_.PresentCount();
    tally_.clockSettings += static_cast<long>(sim_.ClockSettings().size());
  }

 private:
  [[noreturn]] void Fault(const std::string& what, const ScreenBuffer& screen) {
    ADD_FAILURE() << what << "\n  after key " << keysRead_ << ", last keys read:" << RecentKeys() << "\n"
                  << testing::PrintableRows(screen);
    throw FaultFound{};
  }

  std::string RecentKeys() const {
    std::string text;
    for (const std::string& key : recent_) text += " " + key;
    return text;
  }

  // Every picture that carries the menu's title or its bar is the whole
  // menu: it is never shown half drawn or over another screen's rest.
  void Presented(const ScreenBuffer& screen) {
    const bool looksLikeMenu = screen.RowText(2) == menu_.RowText(2) || screen.RowText(24) == menu_.RowText(24);
    if (looksLikeMenu && !SameCells(screen, menu_))
      Fault("a picture with the menu's bars that is not the menu", screen);
  }

  void Read(const std::string& key) {
    const ScreenBuffer& screen = sim_.Screen();
    if (!Shows(screen, model_.where, menu_)) {
      Fault("key " + Printable(key) + " read while the screen is not " + NameOf(model_.where), screen);
    }
    if (model_.where == Where::kMenu && cameFromScreen_) ++tally_.menuReturns;
    cameFromScreen_ = model_.where != Where::kMenu;
    recent_.push_back(Printable(key));
    if (recent_.size() > 12) recent_.erase(recent_.begin());
    ++keysRead_;
    ++tally_.keysRead;
    ++tally_.keysReadIn[static_cast<std::size_t>(model_.where)];
    model_.Read(key);
  }

  void JudgeEnding(const ScenarioResult& result) {
    const ScreenBuffer& screen = sim_.Screen();
    switch (result.ending) {
      case ScenarioResult::Ending::kReturned: Fault("the program returned", screen);
      case ScenarioResult::Ending::kExited:
        if (result.exitStatus == kExitNormal && model_.exitKeyPressed) {
          ++tally_.exits;
          return;
        }
        if (result.exitStatus == kExitFailure && model_.clockRefuses && model_.lastKeyMaySetClock) {
          ++tally_.aborts;
          return;
        }
        Fault(
            "the program ended with status " + std::to_string(result.exitStatus) + " while in " + NameOf(model_.where),
            screen);
      case ScenarioResult::Ending::kStopTime:
      case ScenarioResult::Ending::kNoMoreKeys:
        if (model_.where == Where::kEnded) Fault("the program went on after it should have ended", screen);
        if (sim_.KeysLeft() != 0) {
          Fault(std::to_string(sim_.KeysLeft()) + " keys were never read, " +
                    std::to_string(sim_.NowSeconds() - scriptEnd_) + " s after the last was typed",
                screen);
        }
        if (model_.where == Where::kMenu && !Shows(screen, Where::kMenu, menu_)) {
          Fault("the run ended waiting in the menu, but the menu is not shown", screen);
        }
        return;
    }
  }

  const ScreenBuffer& menu_;
  Tally& tally_;
  WatchedMachine sim_;
  Model model_;
  double scriptEnd_ = 0;
  std::size_t keysTyped_ = 0;
  long keysRead_ = 0;
  bool cameFromScreen_ = false;
  std::vector<std::string> recent_;
};

// The menu as DrawMainMenu draws it for the sample file.
ScreenBuffer ExpectedMenu() {
  const BeaconTable table = LoadBeaconTable({SampleDataDirectory()});
  SimulatedMachine drawing;
  Services io(drawing);
  ProgramContext program(io);
  DrawMainMenu(program, table);
  return ShowDrawn(drawing, io);
}

Tally RunSeeds(std::uint64_t firstSeed, int seeds, int events, bool clockRefuses) {
  const ScreenBuffer menu = ExpectedMenu();
  Tally tally;
  for (std::uint64_t seed = firstSeed; seed < firstSeed + static_cast<std::uint64_t>(seeds); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    KeyStreamRun(seed, events, clockRefuses, menu, tally).Run();
    if (::testing::Test::HasFailure()) break;
  }
  std::printf(
      "key stream: %d runs, %ld keys typed, %ld read, %ld returns to the menu, %d exits, %d aborts, %ld clock "
      "settings, %ld pictures, %.0f s simulated\n",
      tally.runs, tally.keysTyped, tally.keysRead, tally.menuReturns, tally.exits, tally.aborts, tally.clockSettings,
      tally.pictures, tally.virtualSeconds);
  for (int where = 0; where < kScreenCount; ++where) {
    std::printf("  %6ld keys read in %s\n", tally.keysReadIn[static_cast<std::size_t>(where)],
                NameOf(static_cast<Where>(where)));
  }
  return tally;
}

// Blocks of seeds, so that ctest runs them side by side.
class KeyStreamFuzz : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(KeyStreamFuzz, RandomKeysNeverBreakTheProgram) {
  const Tally tally = RunSeeds(GetParam(), 25, 800, false);
  EXPECT_EQ(tally.aborts, 0);
  // The streams reach every screen and the clock, and some runs end by
  // the exit key.
  for (long keys : tally.keysReadIn) EXPECT_GT(keys, 100);
  EXPECT_GT(tally.clockSettings, 100);
  EXPECT_GT(tally.exits, 0);
}

INSTANTIATE_TEST_SUITE_P(SeedBlocks, KeyStreamFuzz, ::testing::Values(1, 26, 51, 76));

TEST(KeyStreamFuzzWithARefusingClock, TheOnlyFailureIsTheAbort) {
  const Tally tally = RunSeeds(1001, 60, 150, true);
  EXPECT_GT(tally.aborts, 0);
}

}  // namespace
}  // namespace velmaris
