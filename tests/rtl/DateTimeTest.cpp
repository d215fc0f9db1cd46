// Now: the local wall-clock time to the millisecond, in days since 30 December 1899.
#include "platform/rtl/DateTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// The time zone in place while it lives.
class TTimeZone {
 public:
  explicit TTimeZone(const char* zone) {
    if (const char* saved = std::getenv("TZ")) {
      FSaved = saved;
    }
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  TTimeZone(const TTimeZone&) = delete;
  TTimeZone& operator=(const TTimeZone&) = delete;
  ~TTimeZone() {
    if (FSaved) {
      ::setenv("TZ", FSaved->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> FSaved;
};

TEST(DateTime, NowHasAResolutionOfOneMillisecond) {
  TDateTime last = 0;
  for (int distinct = 0; distinct < 10;) {
    const TDateTime now = Now();
    if (now == last) {
      continue;
    }
    last = now;
    ++distinct;
    const double milliseconds = (now - std::floor(now)) * MSecsPerDay;
    EXPECT_NEAR(milliseconds, std::round(milliseconds), 1e-3) << distinct;
  }
}

TEST(DateTime, NowIsTheLocalWallClock) {
  // Half an hour in the offset shows a zone taken in whole hours.
  const TTimeZone zone("<+0530>-5:30");
  const double offset = 5.5 * 3600;
  // The clock Now reads, to the second: time() may read a coarser clock that trails it by a tick.
  const auto wallSeconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  const int64_t before = wallSeconds();
  const double seconds = Now() * 86400;
  const int64_t after = wallSeconds();
  // 25569 days lie between 30 December 1899 and 1 January 1970.
  EXPECT_GE(seconds, 25569.0 * 86400 + static_cast<double>(before) + offset);
  EXPECT_LT(seconds, 25569.0 * 86400 + static_cast<double>(after) + offset + 1);
}

}  // namespace
