#include "platform/clock_right.hpp"

// The raw system calls, not libcap: the program needs one bit of three
// sets, which two calls and a header of the kernel's give, and so stands
// on the C library and POSIX alone.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "base/failure.hpp"

namespace velmaris {
namespace {

// The three sets of this thread, as the kernel's third version of the
// calls gives them: two words of 32 capabilities each.
struct CapabilitySets {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct words[_LINUX_CAPABILITY_U32S_3]{};
};

constexpr unsigned kWord = CAP_SYS_TIME / 32;
constexpr __u32 kBit = __u32{1} << (CAP_SYS_TIME % 32);
static_assert(kWord < _LINUX_CAPABILITY_U32S_3);

std::string ReasonOf(int error) { return std::generic_category().message(error); }

// 0, or the errno value.
int Read(CapabilitySets& sets) {
  return syscall(SYS_capget, &sets.header, static_cast<__user_cap_data_struct*>(sets.words)) == 0 ? 0 : errno;
}

int Write(CapabilitySets& sets) {
  return syscall(SYS_capset, &sets.header, static_cast<__user_cap_data_struct*>(sets.words)) == 0 ? 0 : errno;
}

bool Holds(__u32 word) { return (word & kBit) != 0; }

// Reads the sets, lets `edit` clear or set the bit, and writes them back
// when it changed anything. The reason when the system refuses.
template <typename Edit>
std::optional<std::string> ChangeBit(Edit edit) {
  CapabilitySets sets;
  if (const int error = Read(sets)) return "capget: " + ReasonOf(error);
  const __user_cap_data_struct before = sets.words[kWord];
  edit(sets.words[kWord]);
  const __user_cap_data_struct& after = sets.words[kWord];
  if (after.effective == before.effective && after.permitted == before.permitted &&
      after.inheritable == before.inheritable) {
    return std::nullopt;
  }
  if (const int error = Write(sets)) return "capset: " + ReasonOf(error);
  return std::nullopt;
}

[[noreturn]] void Refused(const char* what, const std::string& reason) {
  throw FatalFailure{kClockRightRefused, "the right to set the clock (CAP_SYS_TIME)",
                     std::string(what) + ": " + reason};
}

}  // namespace

std::function<int(const timespec&)> WithClockRightRaised(ClockRight& right, std::function<int(const timespec&)> set) {
  return [&right, set = std::move(set)](const timespec& time) {
    right.Raise();
    int error = 0;
    try {
      error = set(time);
    } catch (...) {
      right.Lower();
      throw;
    }
    right.Lower();
    return error;
  };
}

bool HoldsClockRight() {
  CapabilitySets sets;
  return Read(sets) == 0 && Holds(sets.words[kWord].permitted);
}

std::optional<std::string> GiveUpClockRight() {
  return ChangeBit([](__user_cap_data_struct& word) {
    word.effective &= ~kBit;
    word.permitted &= ~kBit;
    word.inheritable &= ~kBit;
  });
}

std::optional<std::string> ProcessClockRight::KeepOnlyPermitted() {
  bool permitted = false;
  auto refusal = ChangeBit([&permitted](__user_cap_data_struct& word) {
    permitted = Holds(word.permitted);
    word.effective &= ~kBit;
    word.inheritable &= ~kBit;
  });
  permitted_ = permitted && !refusal;
  return refusal;
}

void ProcessClockRight::Raise() {
  if (!permitted_) return;
  if (auto refusal = ChangeBit([](__user_cap_data_struct& word) { word.effective |= kBit; })) {
    Refused("cannot be raised", *refusal);
  }
}

void ProcessClockRight::Lower() {
  if (!permitted_) return;
  if (auto refusal = ChangeBit([](__user_cap_data_struct& word) { word.effective &= ~kBit; })) {
    Refused("cannot be lowered again", *refusal);
  }
}

}  // namespace velmaris
