#pragma once

#include <malloc.h>

#include <cstddef>

// AddressSanitizer puts an allocator of its own in place of the C
// library's, and mallinfo2 sees nothing of it; it counts its own bytes.
#if defined(__SANITIZE_ADDRESS__)
#define VELMARIS_HEAP_OF_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMARIS_HEAP_OF_ASAN 1
#endif
#endif

#ifdef VELMARIS_HEAP_OF_ASAN
// From the sanitizer's allocator interface, whose header only clang ships.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();  // NOLINT(bugprone-reserved-identifier)
#endif

namespace velmaris::testing {

// The bytes allocated on the heap and not yet freed, under whichever
// allocator the tests were built with: for the checks that a long run
// does not make the heap grow.
inline std::size_t HeapBytesInUse() {
#ifdef VELMARIS_HEAP_OF_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

}  // namespace velmaris::testing
