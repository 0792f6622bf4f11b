#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "data/schedule.hpp"
#include "listen/path_verdict.hpp"

namespace velmaris {

// One listener's slot as it travels through the broker: every field of a
// row of the listening log, and who heard it where with what. As JSON:
//
//   {"utc":"2026-12-25T14:03:10Z","band":"14.100","beacon":"4U1UN",
//    "listed":true,"heard":true,"dashes":3,"snr_db":[12.3,2.5,-7.4,null],
//    "pitch_hz":702,"delay_ms":38,"path":"short","listener":"N0CALL",
//    "locator":"FN30as","software":"velmaris 1.11"}
//
// A slot not measured has "heard", "dashes", "snr_db", "pitch_hz",
// "delay_ms" and "path" null; one not heard has "heard" false, "dashes" 0
// and the rest null. "path" (short, long, undecided) is null too when the
// way round was not told.
struct SlotMessage {
  std::int64_t startNanos = 0;  // the slot's start in UTC, a whole ten seconds
  Band band = 1;
  std::string beacon;
  bool listedOn = true;
  bool measured = true;
  bool heard = false;
  int dashes = 0;
  std::array<std::optional<double>, 4> snrDb{};
  std::optional<double> pitchHz;
  std::optional<double> delayMs;
  std::optional<PathVerdict> path;
  std::string listener;
  std::string locator;
  std::string software;
};

// The most a message may hold: far more than any slot's, so that a
// larger one is no slot of ours.
inline constexpr std::size_t kLongestSlotMessage = 4096;

// The longest call sign taken, a listener's or a beacon's.
inline constexpr std::size_t kLongestCallSign = 20;

// A call sign as the topics and the gathered log take it: 1 to 20 ASCII
// letters, digits, '/' and '-'. Nothing that could end a CSV field, drive
// a terminal or stand for a topic wildcard.
bool IsShareableCallSign(std::string_view call);

// A call sign as one topic level: each '/' becomes '.'.
std::string TopicLevel(std::string_view call);

// PREFIX/v1/LISTENER/BAND/BEACON, and PREFIX/v1/LISTENER/status.
std::string SlotTopic(std::string_view prefix, const SlotMessage& message);
std::string StatusTopic(std::string_view prefix, std::string_view listener);
// What a gatherer subscribes to: every listener's slots.
std::string SlotsSubscription(std::string_view prefix);

std::string EncodeSlotMessage(const SlotMessage& message);

// Why a message was dropped: a short reason ("not JSON", "\"dashes\" out of
// range").
struct MessageFault {
  std::string reason;
};

// Reads a message that arrived on `topic` under `prefix`: every field
// present with its type and in its range, the call signs shareable, and
// the topic's listener, band and beacon those of the payload.
std::variant<SlotMessage, MessageFault> DecodeSlotMessage(std::string_view prefix, std::string_view topic,
                                                          std::string_view payload);

}  // namespace velmaris
