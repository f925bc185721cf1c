/*
 * Turns the kernel's running tick totals into percentages by subtracting the totals kept from the
 * previous sample; the first sample therefore averages since boot.
 */
#include "tracer/CCpuUsage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr uint32_t kSampleInterval = 101;
constexpr uint32_t kMinute = 60000;

// The host's user, system and idle ticks from the first line of /proc/stat.
bool ReadHostTicks(uint64_t ticks[3]) {
  int fd = open("/proc/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[256];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  unsigned long long user, nice, system, idle;
  if (std::sscanf(text, "cpu %llu %llu %llu %llu", &user, &nice, &system, &idle) != 4) return false;
  ticks[0] = user;
  ticks[1] = system;
  ticks[2] = idle;
  return true;
}

}  // namespace

bool CCpuUsage::SampleIfDue(uint32_t msInMinute, int& user, int& busy) {
  std::lock_guard<std::mutex> lock(mutex_);
  // After a turn of the minute, last 59,950 and now 60 compare as 60,060 - 59,950 = 110, so a
  // sample is due.
  uint32_t now = msInMinute < lastSampleMs_ ? msInMinute + kMinute : msInMinute;
  if (now - lastSampleMs_ < kSampleInterval) return false;
  lastSampleMs_ = msInMinute;
  // The result is dropped: a failed read still returns true, with both figures -1, and waits a
  // full interval before the next try.
  GetCPUUsage(user, busy);
  return true;
}

int CCpuUsage::GetCPUUsage(int& user, int& busy) {
  uint64_t ticks[3];
  if (!ReadHostTicks(ticks)) {
    user = busy = -1;
    return 1;
  }
  // Unsigned differences, so a counter that wrapped still gives a small step.
  auto du = static_cast<float>(ticks[0] - previous_[0]);
  auto ds = static_cast<float>(ticks[1] - previous_[1]);
  auto di = static_cast<float>(ticks[2] - previous_[2]);
  float total = di + ds + du;
  user = busy = 0;
  // With no tick elapsed both stay 0, avoiding a division by zero. Steps of 10 user, 5 system and
  // 85 idle give 10 and 15.
  if (total > 0.000001f) {
    user = static_cast<int>(du * 100 / total);
    busy = static_cast<int>((ds + du) * 100 / total);
  }
  for (int i = 0; i < 3; ++i) previous_[i] = ticks[i];
  return 0;
}
