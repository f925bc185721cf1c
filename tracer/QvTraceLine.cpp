#include "tracer/QvTraceLine.h"

#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Process and thread ids are asked for once: on a busy log the system calls
// cost as much as the write. A forked child forgets them, since it has new ones.
std::atomic<int> g_pid{0};
thread_local int t_tid = 0;

void ForgetIds() {
  g_pid = 0;
  t_tid = 0;
}

int ProcessId() {
  static const int registered = pthread_atfork(nullptr, nullptr, ForgetIds);
  (void)registered;
  int pid = g_pid.load(std::memory_order_relaxed);
  if (pid == 0) g_pid = pid = getpid();
  return pid;
}

int ThreadId() {
  if (t_tid == 0) t_tid = gettid();
  return t_tid;
}

// The local time of the last second this thread asked for: localtime_r takes
// a process-wide lock, which threads that log a lot would queue on.
const tm& LocalTime(time_t seconds) {
  thread_local time_t cachedSeconds = -1;
  thread_local tm cached;
  if (seconds != cachedSeconds) {
    localtime_r(&seconds, &cached);
    cachedSeconds = seconds;
  }
  return cached;
}

}  // namespace

QvTimeStamp FormatTimeStamp() {
  timeval now;
  gettimeofday(&now, nullptr);
  const tm& local = LocalTime(now.tv_sec);
  QvTimeStamp stamp;
  int milliseconds = static_cast<int>(now.tv_usec / 1000);
  std::snprintf(stamp.text, sizeof stamp.text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, milliseconds);
  stamp.msInMinute = static_cast<uint32_t>(local.tm_sec * 1000 + milliseconds);
  return stamp;
}

QvTraceLine::QvTraceLine(const QvTimeStamp& stamp, bool blankAfterIds, const int* cpu) {
  int pid = ProcessId();
  int tid = ThreadId();
  int n =
      cpu ? std::snprintf(buffer_, kCapacity, "%s [%d:%d] [%3d:%3d] ", stamp.text, pid, tid, cpu[0], cpu[1])
          : std::snprintf(buffer_, kCapacity, blankAfterIds ? "%s [%d:%d] " : "%s [%d:%d]", stamp.text, pid,
                          tid);
  used_ = n > 0 ? static_cast<size_t>(n) : 0;
}

void QvTraceLine::AppendFormatted(const char* format, va_list arguments) {
  size_t start = used_;
  size_t room = Room();
  int n = std::vsnprintf(buffer_ + used_, room + 1, format, arguments);
  if (n < 0) {
    buffer_[used_] = '\0';
  } else if (static_cast<size_t>(n) > room) {
    used_ += room;
    CutToCharacter();
  } else {
    used_ += static_cast<size_t>(n);
  }
  ReplaceControlCharacters(start);
}

void QvTraceLine::AppendText(std::string_view text) {
  size_t start = used_;
  size_t room = Room();
  bool cut = text.size() > room;
  size_t length = cut ? room : text.size();
  std::memcpy(buffer_ + used_, text.data(), length);
  used_ += length;
  if (cut) CutToCharacter();
  buffer_[used_] = '\0';
  ReplaceControlCharacters(start);
}

void QvTraceLine::ReplaceControlCharacters(size_t from) {
  for (size_t i = from; i < used_; ++i) {
    auto byte = static_cast<unsigned char>(buffer_[i]);
    if (byte < 0x20 || byte == 0x7F) buffer_[i] = ' ';
  }
}

void QvTraceLine::CutToCharacter() {
  // Find where the last character begins; drop it when its bytes were cut off.
  size_t start = used_;
  while (start > 0 && used_ - start < 4 && (static_cast<unsigned char>(buffer_[start - 1]) & 0xC0) == 0x80)
    --start;
  if (start == 0) return;
  auto lead = static_cast<unsigned char>(buffer_[start - 1]);
  size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (used_ - (start - 1) < expected) used_ = start - 1;
  buffer_[used_] = '\0';
}

std::string_view QvTraceLine::EndLine() {
  buffer_[used_++] = '\r';
  buffer_[used_++] = '\n';
  buffer_[used_] = '\0';
  return {buffer_, used_};
}
