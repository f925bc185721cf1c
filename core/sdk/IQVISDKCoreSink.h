// The model layer's bridge as the core calls it. Main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <string>

class IQVISDKCoreSink {
 public:
  // A later answer or an event, under the request id it belongs to.
  virtual void OnResponse(const std::string& response_json, const std::string& request_id) = 0;
  // Fills occurrences with the start times (milliseconds) of the recurrence
  // rule that fall in [period_start, period_end].
  virtual void GetRecurrenceEvents(const std::string& time_zone, uint64_t start, const std::string& rrule,
                                   uint64_t period_start, uint64_t period_end, std::set<uint64_t>* occurrences) = 0;
  virtual ~IQVISDKCoreSink() = default;
};
