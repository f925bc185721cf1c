/*
 * Turns printf-style messages into dated lines and keeps them in one ring shared by the whole
 * process. QVLog formats the text and hands it to Append, which builds the line before it takes
 * the ring's lock; QVLogToServer goes through QVLog first and then posts. QVLogDump reads under
 * the same lock, so it sees whole lines in order.
 */
#include "model/common/QVLog.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <any>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "model/common/QVNotificationCenter.h"

namespace {

struct Ring {
  std::recursive_mutex lock;
  // Slot n (1 to 800) at index n - 1.
  std::array<std::string, kQVLogRingLines> lines;
  // The slot of the newest line; 0 before the first.
  int newest = 0;
};

// Never destroyed: threads may still log while the process exits.
Ring& TheRing() {
  static Ring* ring = new Ring;
  return *ring;
}

std::string FormatV(const char* format, va_list args) {
  // The measuring call uses up its argument list, so it works on a copy and leaves args for the
  // call that writes.
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A formatting error (negative) ends like an empty result: Append drops the empty string.
  if (length <= 0) return std::string();
  // One byte more for the terminating null, cut off again below: "abc" measures 3, is written into
  // 4 and ends as 3.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(length));
  return text;
}

void Append(const std::string& message) {
  if (message.empty()) return;
  static const int pid = getpid();
  const std::string date = QVLogDateText(std::chrono::system_clock::now());
  char ids[64];
  std::snprintf(ids, sizeof ids, " pid=%d, tid=%x]", pid, static_cast<unsigned>(gettid()));
  std::string line = date + "[" + date + ids + " " + message;
  Ring& ring = TheRing();
  std::lock_guard<std::recursive_mutex> guard(ring.lock);
  ring.newest = ring.newest < kQVLogRingLines ? ring.newest + 1 : 1;
  ring.lines[ring.newest - 1] = std::move(line);
}

}  // namespace

void QVLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = FormatV(format, args);
  va_end(args);
  Append(message);
}

void QVLogToServer(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string message = FormatV(format, args);
  va_end(args);
  // Passed through "%s" because the text is already formatted: a percent sign left in it must not
  // be read as a conversion again.
  QVLog("%s", message.c_str());
  QVNotificationCenter::defaultCenter().postNotification(kQVAddLog2ServerNotification, message);
}

std::string QVLogDump() {
  Ring& ring = TheRing();
  std::lock_guard<std::recursive_mutex> guard(ring.lock);
  std::string text;
  // Slots after the newest hold the older lines once the ring has wrapped.
  for (int slot = ring.newest + 1; slot <= kQVLogRingLines; ++slot) {
    // Until the ring wraps these slots are still empty and are skipped; a stored line is never
    // empty, as it starts with its date.
    if (!ring.lines[slot - 1].empty()) text += ring.lines[slot - 1] + "\n";
  }
  for (int slot = 1; slot <= ring.newest; ++slot) {
    if (!ring.lines[slot - 1].empty()) text += ring.lines[slot - 1] + "\n";
  }
  return text;
}

QVFreeMemory QVGetFreeMemory() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return {};
  // The system counts free memory in blocks of mem_unit bytes.
  const double bytes = static_cast<double>(info.freeram) * info.mem_unit;
  return {bytes / 1024 / 1024, bytes};
}

std::string QVLogDateText(std::chrono::system_clock::time_point time) {
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  const time_t seconds = static_cast<time_t>(milliseconds / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  // %Y is the calendar year; the week-based year (%G) differs around New Year.
  char text[40];
  const size_t length = std::strftime(text, sizeof text, "%m-%d-%Y %H:%M:%S", &local);
  // Written where strftime stopped: 1735563845123 splits into 1735563845 seconds and ".123".
  std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(milliseconds % 1000));
  return text;
}
