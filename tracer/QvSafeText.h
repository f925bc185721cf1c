// Text built in a fixed buffer, for the crash handler: a signal handler may not
// allocate, take locks or use stdio, so everything here is plain copying and
// write(2). With a descriptor the text is written out as the buffer fills and
// at Flush(); without one (fd < 0) it is kept, cut at the capacity, for c_str().
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

class QvSafeText {
 public:
  explicit QvSafeText(int fd = -1) : fd_(fd) {}
  ~QvSafeText() { Flush(); }
  QvSafeText(const QvSafeText&) = delete;
  QvSafeText& operator=(const QvSafeText&) = delete;

  QvSafeText& Add(const char* text);
  QvSafeText& Add(const char* text, size_t length);
  // Decimal, at least width digits (zero padded).
  QvSafeText& AddDecimal(long long value, int width = 0);
  // "0x" and exactly digits hexadecimal digits.
  QvSafeText& AddHex(uintptr_t value, int digits);
  // seconds (since 1970, UTC) shifted by utcOffset seconds, as
  // "%04d-%02d-%02d.%02d.%02d.%02d": the time text of crash files.
  QvSafeText& AddTimeText(time_t seconds, long utcOffset);

  // Writes what is buffered when there is a descriptor.
  void Flush();
  const char* c_str();
  size_t size() const { return used_; }

  static constexpr size_t kCapacity = 1024;

 private:
  int fd_;
  size_t used_ = 0;
  char buffer_[kCapacity + 1];
};

// write(2) until all is written or an error other than EINTR; async-signal-safe.
bool WriteAll(int fd, const void* data, size_t length);

struct QvCivilTime {
  long long year;
  int month, day, hour, minute, second;
};
// The calendar time of seconds since 1970 (proleptic Gregorian, no leap
// seconds); async-signal-safe, unlike localtime_r.
QvCivilTime ToCivilTime(long long seconds);
