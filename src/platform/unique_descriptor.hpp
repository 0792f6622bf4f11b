#pragma once

#include <unistd.h>

#include <utility>

namespace velmaris {

// The one owner of a file descriptor: closed when it goes, or when it is
// given another; moved, never copied. Standard input and output are never
// put in one: they are the process's, not the owner's.
class UniqueDescriptor {
 public:
  UniqueDescriptor() = default;
  explicit UniqueDescriptor(int descriptor) : descriptor_(descriptor) {}
  ~UniqueDescriptor() { Reset(); }
  UniqueDescriptor(UniqueDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  UniqueDescriptor& operator=(UniqueDescriptor&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.descriptor_, -1));
    return *this;
  }
  UniqueDescriptor(const UniqueDescriptor&) = delete;
  UniqueDescriptor& operator=(const UniqueDescriptor&) = delete;

  // The descriptor, or -1 for none.
  int Get() const { return descriptor_; }
  explicit operator bool() const { return descriptor_ >= 0; }
  // Closes the one held, if any, and holds `descriptor` instead.
  void Reset(int descriptor = -1) {
    if (descriptor_ >= 0 && descriptor_ != descriptor) ::close(descriptor_);
    descriptor_ = descriptor;
  }

 private:
  int descriptor_ = -1;
};

}  // namespace velmaris
