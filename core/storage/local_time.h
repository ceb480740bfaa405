#pragma once

// A time broken down as a calendar shows it, in UTC or in the local time zone, with the
// thread-safe form of the C library each system has: the one place that tells them apart.

#include <chrono>
#include <ctime>

namespace vendrel {

inline std::tm UtcCalendarTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &seconds);
#else
  gmtime_r(&seconds, &parts);
#endif
  return parts;
}

inline std::tm LocalCalendarTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  return local;
}

}  // namespace vendrel
