// The host's CPU figures for collect lines: user time, and user plus system
// time, as percentages of all CPU time since the previous sample (of the whole
// host, not of this process). Safe to call from any thread.
#pragma once

#include <cstdint>
#include <mutex>

class CCpuUsage {
 public:
  // When at least 101 ms have passed since the last sample on the clock of
  // milliseconds within the minute (msInMinute, 0 to 60,999; one turn of the
  // minute is allowed for), samples and returns true.
  bool SampleIfDue(uint32_t msInMinute, int& user, int& busy);

 private:
  // 0 after a sample; 1 when the host figures cannot be read (both -1 then,
  // and the previous sample stays).
  int GetCPUUsage(int& user, int& busy);

  std::mutex mutex_;
  uint64_t previous_[3] = {};  // user, system, idle ticks
  uint32_t lastSampleMs_ = 0;
};
