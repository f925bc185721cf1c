// One event of the meeting calendar: a meeting's title, scheduled times, link
// back into the application, identifier (as notes and as the event's UID),
// recurrence and reminder.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/meet/QVRecurrenceRule.h"

struct QVCalendarEvent {
  using Date = std::chrono::system_clock::time_point;
  // The reminder: 15 minutes before the start.
  static constexpr int kAlarmOffsetSeconds = -900;

  std::string uid;
  std::string title;
  Date start;
  Date end;
  std::optional<std::string> url;
  std::string notes;
  std::optional<QVRecurrenceRule> recurrenceRule;
  // Seconds relative to the start; none without a reminder.
  std::optional<int> alarmOffset;
};
