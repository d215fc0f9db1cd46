#pragma once
// The platform's date-time value: days since 30 December 1899 in local time, the fraction being
// the time of day.
using TDateTime = double;

inline constexpr double MSecsPerDay = 24.0 * 60 * 60 * 1000;

// The local wall-clock time to the millisecond.
TDateTime Now();
