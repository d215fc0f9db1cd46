#include "platform/rtl/DateTime.h"

#include <chrono>
#include <ctime>

TDateTime Now() {
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  const time_t seconds = duration_cast<std::chrono::seconds>(since).count();
  tm local{};
  localtime_r(&seconds, &local);
  const double utcDays = duration<double, std::ratio<86400>>(since).count();
  // 25569 days lie between 30 December 1899 and 1 January 1970.
  return 25569.0 + utcDays + static_cast<double>(local.tm_gmtoff) / 86400.0;
}
