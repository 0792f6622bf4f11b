#include "platform/key_queue.hpp"

#include <utility>

namespace velmaris {

void KeyQueue::Push(std::string key) {
  if (size_ == kCapacity) {
    oldest_ = (oldest_ + 1) % kCapacity;  // the newest key overwrites the oldest
    --size_;
  }
  keys_[(oldest_ + size_) % kCapacity] = std::move(key);
  ++size_;
}

std::string KeyQueue::Pop() {
  if (size_ == 0) return "";
  std::string key = std::move(keys_[oldest_]);
  keys_[oldest_].clear();
  oldest_ = (oldest_ + 1) % kCapacity;
  --size_;
  return key;
}

}  // namespace velmaris
