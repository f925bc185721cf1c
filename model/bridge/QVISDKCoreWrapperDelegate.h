// What the core wrapper reports: the core's later answers and its questions.
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QVISDKCoreWrapperDelegate {
 public:
  virtual ~QVISDKCoreWrapperDelegate() = default;
  // A later answer or an event under its request id; empty texts arrive absent.
  virtual void sdkCoreWrapperResponse(const std::optional<std::string>& response,
                                      const std::optional<std::string>& requestId) = 0;
  // The occurrence times (milliseconds since 1970) of the rule, expanded from
  // dtstart (milliseconds) in the time zone, that fall in the period
  // (milliseconds). The default gives none.
  virtual std::vector<uint64_t> sdkCoreWrapperGetRecurrenceEvents(const std::optional<std::string>& /*timezone*/,
                                                                  uint64_t /*dtstart*/,
                                                                  const std::optional<std::string>& /*rrule*/,
                                                                  uint64_t /*periodStart*/, uint64_t /*periodEnd*/) {
    return {};
  }
};
