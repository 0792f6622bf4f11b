#include "share/slot_message.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/utc_text.hpp"

namespace velmaris {
namespace {

SlotMessage Heard() {
  SlotMessage message;
  message.startNanos = *ParseUtcInstant("2026-12-25T14:03:10Z");
  message.band = 1;
  message.beacon = "4U1UN";
  message.heard = true;
  message.dashes = 3;
  message.snrDb = {12.3, 2.5, -7.4, std::nullopt};
  message.pitchHz = 702;
  message.delayMs = 38;
  message.path = PathVerdict::kLong;
  message.listener = "N0CALL/P";
  message.locator = "FN30as";
  message.software = "velmaris 1.11";
  return message;
}

SlotMessage NotHeard() {
  SlotMessage message = Heard();
  message.heard = false;
  message.dashes = 0;
  message.snrDb = {};
  message.pitchHz.reset();
  message.delayMs.reset();
  message.path.reset();
  return message;
}

SlotMessage NotMeasured() {
  SlotMessage message = NotHeard();
  message.measured = false;
  message.listedOn = false;
  return message;
}

void ExpectSame(const SlotMessage& a, const SlotMessage& b) {
  EXPECT_EQ(a.startNanos, b.startNanos);
  EXPECT_EQ(a.band, b.band);
  EXPECT_EQ(a.beacon, b.beacon);
  EXPECT_EQ(a.listedOn, b.listedOn);
  EXPECT_EQ(a.measured, b.measured);
  EXPECT_EQ(a.heard, b.heard);
  EXPECT_EQ(a.dashes, b.dashes);
  EXPECT_EQ(a.snrDb, b.snrDb);
  EXPECT_EQ(a.pitchHz, b.pitchHz);
  EXPECT_EQ(a.delayMs, b.delayMs);
  EXPECT_EQ(a.path, b.path);
  EXPECT_EQ(a.listener, b.listener);
  EXPECT_EQ(a.locator, b.locator);
  EXPECT_EQ(a.software, b.software);
}

TEST(SlotMessage, GoesOnItsListenersBandsAndBeaconsTopic) {
  EXPECT_EQ(SlotTopic("velmaris", Heard()), "velmaris/v1/N0CALL.P/14.100/4U1UN");
  EXPECT_EQ(StatusTopic("club/x", "VE3/N0CALL"), "club/x/v1/VE3.N0CALL/status");
  EXPECT_EQ(SlotsSubscription("velmaris"), "velmaris/v1/+/+/+");
}

TEST(SlotMessage, SaysEachStateAsTheLogDoes) {
  EXPECT_EQ(EncodeSlotMessage(Heard()),
            R"({"utc":"2026-12-25T14:03:10Z","band":"14.100","beacon":"4U1UN","listed":true,"heard":true,)"
            R"("dashes":3,"snr_db":[12.3,2.5,-7.4,null],"pitch_hz":702,"delay_ms":38,"path":"long",)"
            R"("listener":"N0CALL/P",)"
            R"("locator":"FN30as","software":"velmaris 1.11"})");
  EXPECT_NE(EncodeSlotMessage(NotHeard()).find(R"("heard":false,"dashes":0,"snr_db":null,"pitch_hz":null,)"),
            std::string::npos);
  EXPECT_NE(EncodeSlotMessage(NotMeasured()).find(R"("listed":false,"heard":null,"dashes":null,"snr_db":null,)"),
            std::string::npos);
}

TEST(SlotMessage, ReadsBackWhatItWrites) {
  for (const SlotMessage& message : {Heard(), NotHeard(), NotMeasured()}) {
    const auto read = DecodeSlotMessage("velmaris", SlotTopic("velmaris", message), EncodeSlotMessage(message));
    ASSERT_TRUE(std::holds_alternative<SlotMessage>(read)) << std::get<MessageFault>(read).reason;
    ExpectSame(std::get<SlotMessage>(read), message);
  }
}

// A field of the heard message's JSON replaced by another value.
std::string WithField(std::string_view name, std::string_view value) {
  std::string json = EncodeSlotMessage(Heard());
  const std::string key = "\"" + std::string(name) + "\":";
  const std::size_t start = json.find(key) + key.size();
  std::size_t end = start;
  int depth = 0;
  for (; end < json.size(); ++end) {
    if (json[end] == '[') ++depth;
    if (json[end] == ']') --depth;
    if (depth == 0 && (json[end] == ',' || json[end] == '}')) break;
  }
  return json.replace(start, end - start, value);
}

TEST(SlotMessage, DropsWhatIsNoSlotOfOursSayingWhy) {
  const std::string topic = SlotTopic("velmaris", Heard());
  const struct {
    const char* name;
    std::string payload;
    std::string topic;
    const char* why;
  } cases[] = {
      {"not JSON", "{\"utc\":", topic, "not JSON"},
      {"not an object", "[1,2]", topic, "not a JSON object"},
      {"over 4 KiB", std::string(4097, ' '), topic, "over 4 KiB"},
      {"a field missing", "{}", topic, "\"utc\" missing"},
      {"a time that is no slot's start", WithField("utc", "\"2026-12-25T14:03:11Z\""), topic, "\"utc\""},
      {"a time of no date", WithField("utc", "\"2026-02-30T14:03:10Z\""), topic, "\"utc\""},
      {"a time past nanoseconds", WithField("utc", "\"9999-12-25T14:03:10Z\""), topic, "\"utc\""},
      {"a time as a number", WithField("utc", "1766671390"), topic, "\"utc\" not a string"},
      {"no beacon band", WithField("band", "\"7.040\""), topic, "\"band\""},
      {"a beacon with a comma", WithField("beacon", "\"4U1UN,x\""), topic, "\"beacon\" not a call sign"},
      {"a listener with a quote", WithField("listener", "\"N0\\\"CALL\""), topic, "\"listener\" not a call sign"},
      {"a listener with a control byte", WithField("listener", "\"N0\\u001bCALL\""), topic, "\"listener\""},
      {"a listener too long", WithField("listener", "\"" + std::string(21, 'A') + "\""), topic, "\"listener\""},
      {"no locator", WithField("locator", "\"ZZ99\""), topic, "\"locator\""},
      {"a software name with a comma", WithField("software", "\"a,b\""), topic, "\"software\""},
      {"listed as text", WithField("listed", "\"on\""), topic, "\"listed\" not true or false"},
      {"heard as a number", WithField("heard", "1"), topic, "\"heard\""},
      {"dashes negative", WithField("dashes", "-1"), topic, "\"dashes\" out of range"},
      {"dashes too many", WithField("dashes", "5"), topic, "\"dashes\" out of range"},
      {"dashes a fraction", WithField("dashes", "2.5"), topic, "\"dashes\" not a whole number"},
      {"three SNRs", WithField("snr_db", "[1,2,3]"), topic, "\"snr_db\" not four numbers"},
      {"an SNR as text", WithField("snr_db", "[1,2,3,\"4\"]"), topic, "\"snr_db\" not a number"},
      {"an SNR out of range", WithField("snr_db", "[1e300,2,3,4]"), topic, "\"snr_db\" out of range"},
      {"a pitch out of range", WithField("pitch_hz", "-5"), topic, "\"pitch_hz\" out of range"},
      {"a delay out of range", WithField("delay_ms", "86400000"), topic, "\"delay_ms\" out of range"},
      {"not heard with figures", WithField("heard", "false"), topic, "not heard"},
      {"no way round", WithField("path", "\"west\""), topic, "\"path\""},
      {"a way round as a number", WithField("path", "1"), topic, "\"path\""},
      {"on another listener's topic", EncodeSlotMessage(Heard()), "velmaris/v1/N0CALL/14.100/4U1UN", "topic"},
      {"on another band's topic", EncodeSlotMessage(Heard()), "velmaris/v1/N0CALL.P/18.110/4U1UN", "topic"},
      {"not UTF-8", WithField("software", "\"\xff\""), topic, "not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = DecodeSlotMessage("velmaris", c.topic, c.payload);
    ASSERT_TRUE(std::holds_alternative<MessageFault>(read));
    EXPECT_NE(std::get<MessageFault>(read).reason.find(c.why), std::string::npos)
        << std::get<MessageFault>(read).reason;
  }
}

TEST(SlotMessage, TakesACallSignOfLettersDigitsSlashesAndHyphens) {
  for (const char* call : {"N0CALL", "VE3/N0CALL/P", "dl1abc-2", "A"}) EXPECT_TRUE(IsShareableCallSign(call)) << call;
  for (const char* call : {"", "N0 CALL", "N0,CALL", "N0\"CALL", "N0+", "N0#", "N0.CALL", "N0\nCALL", "\xc3\x84"})
    EXPECT_FALSE(IsShareableCallSign(call)) << call;
}

}  // namespace
}  // namespace velmaris
