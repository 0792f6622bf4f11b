/*
 * Turns a slot into a topic and a JSON payload, and checks and reads one back. DecodeSlotMessage()
 * goes by steps: size, JSON syntax, then the fields in three groups through one Reader, and last
 * the topic. The Reader keeps the first fault, and once it has one each later Field() gives
 * nothing, so the groups need few checks of their own. The encoder writes null for a figure that
 * is not there, since the decoder counts a missing field as a fault.
 */
#include "share/slot_message.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/nanoseconds.hpp"
#include "base/utc_text.hpp"
#include "data/bands.hpp"
#include "data/locator.hpp"

namespace velmaris {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kTopicVersion = "v1";
constexpr std::int64_t kSlotSeconds = 10;
constexpr int kMostDashes = 4;
constexpr std::size_t kLongestSoftware = 64;
constexpr std::size_t kLongestLocator = 8;
// The bounds a measured figure may have; anything outside was never heard.
constexpr double kLeastSnrDb = -100;
constexpr double kMostSnrDb = 150;
constexpr double kLeastPitchHz = 0;
constexpr double kMostPitchHz = 24000;  // half the highest sample rate taken
constexpr double kLeastDelayMs = -1000;
constexpr double kMostDelayMs = 2000;

bool IsAsciiLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Sent to the nearest whole unit, 38.6 as 39; no value is sent as null.
Json OptionalWhole(const std::optional<double>& value) {
  if (!value) return nullptr;
  return std::llround(*value);
}

// Sent to a tenth: 12.34 becomes 123.4, rounds to 123 and goes out as 12.3.
Json OptionalDecibels(const std::optional<double>& value) {
  if (!value) return nullptr;
  return std::round(*value * 10.0) / 10.0;
}

// The reader's steps each say why a field fails, the first fault ending it.
class Reader {
 public:
  // Holds a reference, so the object must outlive the reader and the pointers Field() gives out.
  explicit Reader(const Json& object) : object_(object) {}

  const std::optional<MessageFault>& Fault() const { return fault_; }

  const Json* Field(std::string_view name) {
    if (fault_) return nullptr;
    const auto found = object_.find(name);
    if (found == object_.end()) {
      Fail("\"" + std::string(name) + "\" missing");
      return nullptr;
    }
    return &*found;
  }

  std::string Text(std::string_view name) {
    const Json* field = Field(name);
    if (field == nullptr) return {};
    if (!field->is_string()) {
      Fail("\"" + std::string(name) + "\" not a string");
      return {};
    }
    return field->get<std::string>();
  }

  bool Boolean(std::string_view name) {
    const Json* field = Field(name);
    if (field == nullptr) return false;
    if (!field->is_boolean()) {
      Fail("\"" + std::string(name) + "\" not true or false");
      return false;
    }
    return field->get<bool>();
  }

  // A number within [least, most], or null when `nullable`.
  std::optional<double> Number(const Json& field, std::string_view name, double least, double most) {
    if (fault_ || field.is_null()) return std::nullopt;
    if (!field.is_number()) {
      Fail("\"" + std::string(name) + "\" not a number");
      return std::nullopt;
    }
    const double value = field.get<double>();
    // A NaN compares false with both bounds, so it needs a test of its own.
    if (!std::isfinite(value) || value < least || value > most) {
      Fail("\"" + std::string(name) + "\" out of range");
      return std::nullopt;
    }
    return value;
  }

  void Fail(std::string reason) {
    if (!fault_) fault_ = MessageFault{std::move(reason)};
  }

 private:
  const Json& object_;
  std::optional<MessageFault> fault_;
};

std::optional<Band> BandNamed(std::string_view name) {
  for (std::size_t index = 0; index < kBandFrequencies.size(); ++index) {
    // Bands count from 1 and the table from 0: the entry at index 0 is band 1.
    if (kBandFrequencies[index].name == name) return static_cast<Band>(index + 1);
  }
  return std::nullopt;
}

bool IsLocatorText(std::string_view text) {
  return text.size() <= kLongestLocator && LocatorCentre(text).has_value() &&
         std::all_of(text.begin(), text.end(), IsAsciiLetterOrDigit);
}

// Quotes and commas are refused, so that the name can stand in a CSV field as it is.
bool IsSoftwareText(std::string_view text) {
  return !text.empty() && text.size() <= kLongestSoftware &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~' && c != '"' && c != ','; });
}

void ReadWhere(Reader& reader, SlotMessage& message) {
  const std::string utc = reader.Text("utc");
  if (reader.Fault()) return;
  const auto seconds = ParseUtcSecond(utc);
  const auto nanos = ParseUtcInstant(utc);
  // The division rounds down to a multiple of ten: a time ending in :10 comes back unchanged and
  // passes, one in :15 comes back as :10 and fails.
  if (!seconds || !nanos || FloorDiv(*seconds, kSlotSeconds) * kSlotSeconds != *seconds) {
    reader.Fail("\"utc\" not the start of a slot, as 2026-12-25T14:03:10Z");
    return;
  }
  message.startNanos = *nanos;
  const auto band = BandNamed(reader.Text("band"));
  if (!reader.Fault() && !band) reader.Fail("\"band\" not one of the five beacon bands");
  // Band 1 only fills the place after a fault; DecodeSlotMessage() then returns the fault and not
  // the message.
  message.band = band.value_or(1);
  message.beacon = reader.Text("beacon");
  if (!reader.Fault() && !IsShareableCallSign(message.beacon)) reader.Fail("\"beacon\" not a call sign");
  message.listedOn = reader.Boolean("listed");
}

void ReadWho(Reader& reader, SlotMessage& message) {
  message.listener = reader.Text("listener");
  if (!reader.Fault() && !IsShareableCallSign(message.listener)) reader.Fail("\"listener\" not a call sign");
  message.locator = reader.Text("locator");
  if (!reader.Fault() && !IsLocatorText(message.locator)) reader.Fail("\"locator\" not a Maidenhead locator");
  message.software = reader.Text("software");
  if (!reader.Fault() && !IsSoftwareText(message.software)) reader.Fail("\"software\" not a short printable name");
}

// A missing field makes this false too, and leaves its own fault in the reader.
bool AllNull(Reader& reader, std::initializer_list<std::string_view> names) {
  return std::all_of(names.begin(), names.end(), [&reader](std::string_view name) {
    const Json* field = reader.Field(name);
    return field != nullptr && field->is_null();
  });
}

void ReadHeard(Reader& reader, SlotMessage& message) {
  const Json* heard = reader.Field("heard");
  if (heard == nullptr) return;
  if (!heard->is_null() && !heard->is_boolean()) return reader.Fail("\"heard\" not true, false or null");
  message.measured = !heard->is_null();
  message.heard = heard->is_boolean() && heard->get<bool>();
  const Json* dashes = reader.Field("dashes");
  if (dashes == nullptr) return;
  // A slot not heard must carry nothing of a heard one: dashes 0 when measured, null when not, and
  // the other figures null. Returning here leaves the message's figures at their defaults.
  if (!message.heard) {
    const bool zero =
        message.measured ? (dashes->is_number_integer() && dashes->get<std::int64_t>() == 0) : dashes->is_null();
    if (!zero || !AllNull(reader, {"snr_db", "pitch_hz", "delay_ms", "path"})) {
      if (!reader.Fault()) reader.Fail("a slot not heard with figures of one heard");
    }
    return;
  }
  if (!dashes->is_number_integer()) return reader.Fail("\"dashes\" not a whole number");
  // A negative count reads as signed, every other as unsigned.
  if (!dashes->is_number_unsigned() || dashes->get<std::uint64_t>() > kMostDashes)
    return reader.Fail("\"dashes\" out of range");
  // Narrowed only after the range check, or 4294967297 would become 1 in a 32-bit int.
  message.dashes = static_cast<int>(dashes->get<std::uint64_t>());
  const Json* snr = reader.Field("snr_db");
  if (snr == nullptr) return;
  if (!snr->is_array() || snr->size() != message.snrDb.size()) return reader.Fail("\"snr_db\" not four numbers");
  for (std::size_t index = 0; index < message.snrDb.size(); ++index) {
    message.snrDb[index] = reader.Number((*snr)[index], "snr_db", kLeastSnrDb, kMostSnrDb);
  }
  // Number() gives no value for null, so a heard slot may lack a pitch or a delay.
  if (const Json* pitch = reader.Field("pitch_hz"))
    message.pitchHz = reader.Number(*pitch, "pitch_hz", kLeastPitchHz, kMostPitchHz);
  if (const Json* delay = reader.Field("delay_ms"))
    message.delayMs = reader.Number(*delay, "delay_ms", kLeastDelayMs, kMostDelayMs);
  const Json* path = reader.Field("path");
  if (path == nullptr || path->is_null()) return;
  const auto verdict = path->is_string() ? PathVerdictNamed(path->get<std::string>()) : std::nullopt;
  if (!verdict) return reader.Fail("\"path\" not short, long, undecided or null");
  message.path = verdict;
}

}  // namespace

bool IsShareableCallSign(std::string_view call) {
  return !call.empty() && call.size() <= kLongestCallSign &&
         std::all_of(call.begin(), call.end(), [](char c) { return IsAsciiLetterOrDigit(c) || c == '/' || c == '-'; });
}

// A '/' left in would split the topic: N0CALL/P becomes N0CALL.P. A shareable call sign has no
// '.', so two different ones never end as the same level.
std::string TopicLevel(std::string_view call) {
  std::string level(call);
  std::replace(level.begin(), level.end(), '/', '.');
  return level;
}

// For example velmaris/v1/N0CALL/14.100/4U1UN. The decoder builds the topic again to compare, so a
// change here must suit both ends.
std::string SlotTopic(std::string_view prefix, const SlotMessage& message) {
  return std::string(prefix) + "/" + std::string(kTopicVersion) + "/" + TopicLevel(message.listener) + "/" +
         std::string(FrequencyOfBand(message.band).name) + "/" + TopicLevel(message.beacon);
}

std::string StatusTopic(std::string_view prefix, std::string_view listener) {
  return std::string(prefix) + "/" + std::string(kTopicVersion) + "/" + TopicLevel(listener) + "/status";
}

// Each + matches exactly one level. Three of them after v1 fit listener, band and beacon, but not
// a status topic, which has two levels there.
std::string SlotsSubscription(std::string_view prefix) {
  return std::string(prefix) + "/" + std::string(kTopicVersion) + "/+/+/+";
}

std::string EncodeSlotMessage(const SlotMessage& message) {
  // ordered_json keeps the fields in the order they are set; the decoder finds them by name.
  nlohmann::ordered_json json;
  json["utc"] = UtcInstantText(message.startNanos);
  json["band"] = FrequencyOfBand(message.band).name;
  json["beacon"] = message.beacon;
  json["listed"] = message.listedOn;
  // The figures are sent only when this holds; those left in a message not heard are replaced by 0
  // or null, as ReadHeard() demands.
  const bool heard = message.measured && message.heard;
  json["heard"] = message.measured ? Json(message.heard) : Json(nullptr);
  json["dashes"] = message.measured ? Json(heard ? message.dashes : 0) : Json(nullptr);
  if (heard) {
    Json snr = Json::array();
    for (const auto& value : message.snrDb) snr.push_back(OptionalDecibels(value));
    json["snr_db"] = snr;
  } else {
    json["snr_db"] = nullptr;
  }
  json["pitch_hz"] = heard ? OptionalWhole(message.pitchHz) : Json(nullptr);
  json["delay_ms"] = heard ? OptionalWhole(message.delayMs) : Json(nullptr);
  json["path"] = heard && message.path ? Json(PathVerdictName(*message.path)) : Json(nullptr);
  json["listener"] = message.listener;
  json["locator"] = message.locator;
  json["software"] = message.software;
  return json.dump();
}

std::variant<SlotMessage, MessageFault> DecodeSlotMessage(std::string_view prefix, std::string_view topic,
                                                          std::string_view payload) {
  // Checked before parsing, so that an oversized payload costs no more than this.
  if (payload.size() > kLongestSlotMessage) return MessageFault{"over 4 KiB"};
  // The last argument turns exceptions off; bad text gives a discarded value instead.
  const Json json = Json::parse(payload.begin(), payload.end(), nullptr, false);
  if (json.is_discarded()) return MessageFault{"not JSON"};
  if (!json.is_object()) return MessageFault{"not a JSON object"};
  SlotMessage message;
  Reader reader(json);
  ReadWhere(reader, message);
  ReadHeard(reader, message);
  ReadWho(reader, message);
  if (reader.Fault()) return *reader.Fault();
  // Compared last, because the expected topic is made of the payload's band and call signs, which
  // must be valid by then.
  if (topic != SlotTopic(prefix, message))
    return MessageFault{"a topic that is not its listener's, band's and beacon's"};
  return message;
}

}  // namespace velmaris
