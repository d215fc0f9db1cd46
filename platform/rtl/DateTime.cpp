#include "platform/rtl/DateTime.h"

#include <chrono>
#include <ctime>

TDateTime Now() {
  using namespace std::chrono;
  // The local wall clock has a resolution of one millisecond: a duration is a whole number of them.
  const int64_t utc = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const time_t seconds = static_cast<time_t>(utc / 1000);
  tm local{};
  localtime_r(&seconds, &local);
  constexpr int64_t msPerDay = 24 * 60 * 60 * 1000;
  const int64_t wall = utc + static_cast<int64_t>(local.tm_gmtoff) * 1000;
  // 25569 days lie between 30 December 1899 and 1 January 1970.
  return 25569.0 + static_cast<double>(wall / msPerDay) +
         static_cast<double>(wall % msPerDay) / MSecsPerDay;
}
