#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace velmaris {

// The keys typed and not yet taken, oldest first, at most 15 of them, as
// the PC's keyboard buffer held. When it is full a new key still gets in
// and the oldest goes: after a held key is let go, the next key pressed
// acts within 15 takes, and nothing pasted can make the queue grow.
class KeyQueue {
 public:
  static constexpr std::size_t kCapacity = 15;

  void Push(std::string key);
  // The oldest key, or "" when none is queued.
  std::string Pop();
  bool Empty() const { return size_ == 0; }
  std::size_t Size() const { return size_; }

 private:
  std::array<std::string, kCapacity> keys_;
  std::size_t oldest_ = 0;
  std::size_t size_ = 0;
};

}  // namespace velmaris
