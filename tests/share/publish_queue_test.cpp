#include "share/publish_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmaris {
namespace {

constexpr std::int64_t kSlot = 10'000'000'000;

QueuedMessage Slot(int index) { return {index * kSlot, "t/" + std::to_string(index), std::to_string(index)}; }

// Sends what the queue offers, with ids from `nextId` on; the payloads sent.
std::vector<std::string> SendAll(PublishQueue& queue, int& nextId) {
  std::vector<std::string> sent;
  while (const QueuedMessage* next = queue.NextToSend()) {
    sent.push_back(next->payload);
    queue.MarkSent(nextId++);
  }
  return sent;
}

TEST(PublishQueue, SendsInOrderAndForgetsOnlyWhatWasAcknowledged) {
  PublishQueue queue;
  int id = 1;
  for (int slot = 0; slot < 3; ++slot) queue.Push(Slot(slot));
  EXPECT_EQ(SendAll(queue, id), (std::vector<std::string>{"0", "1", "2"}));
  queue.Acknowledged(2);   // the middle one first
  queue.Acknowledged(99);  // an id of no message of the queue (the status)
  EXPECT_EQ(queue.Size(), 2U);
  // The connection goes: the two not acknowledged go again, in order,
  // before one queued meanwhile.
  queue.ConnectionLost();
  queue.Push(Slot(3));
  EXPECT_EQ(SendAll(queue, id), (std::vector<std::string>{"0", "2", "3"}));
  for (int acknowledged = 4; acknowledged < 7; ++acknowledged) queue.Acknowledged(acknowledged);
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.TakeDroppedCount(), 0U);
}

TEST(PublishQueue, KeepsAtMostSoManyInFlight) {
  PublishQueue queue;
  int id = 1;
  for (int slot = 0; slot < 250; ++slot) queue.Push(Slot(slot));
  EXPECT_EQ(SendAll(queue, id).size(), PublishQueue::kMostInFlight);
  queue.Acknowledged(1);
  EXPECT_EQ(SendAll(queue, id), (std::vector<std::string>{"100"}));
}

TEST(PublishQueue, DropsWhatIsOlderThanItKeepsCountingItOnce) {
  PublishQueue queue(3 * kSlot);
  int id = 1;
  queue.Push(Slot(0));
  queue.Push(Slot(1));
  (void)SendAll(queue, id);  // both in flight when the broker goes
  queue.ConnectionLost();
  for (int slot = 2; slot <= 5; ++slot) queue.Push(Slot(slot));
  EXPECT_EQ(queue.TakeDroppedCount(), 2U);
  EXPECT_EQ(queue.TakeDroppedCount(), 0U);
  EXPECT_EQ(SendAll(queue, id), (std::vector<std::string>{"2", "3", "4", "5"}));
  // Dropping one in flight keeps the count of those in flight right.
  queue.Push(Slot(9));
  EXPECT_EQ(queue.TakeDroppedCount(), 4U);
  EXPECT_EQ(SendAll(queue, id), (std::vector<std::string>{"9"}));
  queue.Acknowledged(id - 1);
  EXPECT_TRUE(queue.Empty());
}

TEST(ReconnectPause, GrowsFromOneSecondToAMinuteAndStartsOverOnceConnected) {
  ReconnectPause pause;
  std::vector<std::int64_t> seconds;
  seconds.reserve(8);
  for (int attempt = 0; attempt < 8; ++attempt) seconds.push_back(pause.Next() / 1'000'000'000);
  EXPECT_EQ(seconds, (std::vector<std::int64_t>{1, 2, 4, 8, 16, 32, 60, 60}));
  pause.Connected();
  EXPECT_EQ(pause.Next(), ReconnectPause::kFirstNanos);
}

}  // namespace
}  // namespace velmaris
