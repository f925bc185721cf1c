/*
 * Cuts the stamp to whole seconds and prints it in UTC, whatever zone the host uses.
 */
#include "app/text/QVDateDescription.h"

#include <ctime>

std::string QVDateDescription(uint64_t milliseconds) {
  const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char date[40];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S +0000", &utc);
  return date;
}
