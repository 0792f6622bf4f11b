#pragma once

#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace velmaris::testing {

// Lets a test set TZ as it likes and puts the old value back when it
// ends, so that no zone leaks into the next test.
class TimeZoneScope {
 public:
  TimeZoneScope() {
    if (const char* zone = std::getenv("TZ")) saved_ = zone;
  }
  ~TimeZoneScope() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  TimeZoneScope(const TimeZoneScope&) = delete;
  TimeZoneScope& operator=(const TimeZoneScope&) = delete;

  static void Use(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

}  // namespace velmaris::testing
