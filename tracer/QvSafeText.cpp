/*
 * Builds text piece by piece in a fixed buffer and writes it to a descriptor, doing its own number
 * and date conversion instead of calling printf or localtime. The Add functions all end in the one
 * that takes a length, which flushes when the buffer is full; what remains goes out with Flush.
 */
#include "tracer/QvSafeText.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

// Repeats after short writes and interrupted calls. On false, part of the data may already have
// been written.
bool WriteAll(int fd, const void* data, size_t length) {
  auto* bytes = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

QvCivilTime ToCivilTime(long long seconds) {
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  // Division rounds toward zero, so times before 1970 are moved back a day: −1 becomes day −1 with
  // 86,399 seconds, 23:59:59 on 31 December 1969.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days to a date in the proleptic Gregorian calendar, counted in 400-year eras
  // that begin on 1 March so that the leap day ends each year.
  long long z = days + 719468;
  // Day 0 gives z = 719,468, era 4, year of era 369 and day of year 306. That is month index 10,
  // so January, and the year is 369 + 1600 + 1 = 1970.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long dayOfEra = z - era * 146097;
  long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  long long monthIndex = (5 * dayOfYear + 2) / 153;
  QvCivilTime civil;
  civil.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  civil.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  civil.year = yearOfEra + era * 400 + (civil.month <= 2 ? 1 : 0);
  civil.hour = static_cast<int>(rest / 3600);
  civil.minute = static_cast<int>(rest / 60 % 60);
  civil.second = static_cast<int>(rest % 60);
  return civil;
}

QvSafeText& QvSafeText::Add(const char* text, size_t length) {
  while (length > 0) {
    if (used_ == kCapacity) {
      // Without a descriptor there is nowhere to empty the buffer, so the text is cut at its
      // capacity.
      if (fd_ < 0) return *this;
      Flush();
    }
    size_t part = length < kCapacity - used_ ? length : kCapacity - used_;
    std::memcpy(buffer_ + used_, text, part);
    used_ += part;
    text += part;
    length -= part;
  }
  return *this;
}

QvSafeText& QvSafeText::Add(const char* text) {
  return text ? Add(text, std::strlen(text)) : *this;
}

QvSafeText& QvSafeText::AddDecimal(long long value, int width) {
  char digits[24];
  int n = 0;
  // Negated digit by digit, so the most negative value needs no special case.
  bool negative = value < 0;
  do {
    long long digit = value % 10;
    digits[n++] = static_cast<char>('0' + (digit < 0 ? -digit : digit));
    value /= 10;
  } while (value != 0);
  while (n < width && n < static_cast<int>(sizeof digits) - 1) digits[n++] = '0';
  // Padding stops at 23 digits to leave room for the sign, which width does not count: −7 with
  // width 2 gives "-07".
  if (negative) digits[n++] = '-';
  while (n > 0) Add(&digits[--n], 1);
  return *this;
}

// Writes exactly the given number of digits, dropping higher ones: 0x12345 with 4 gives "0x2345".
QvSafeText& QvSafeText::AddHex(uintptr_t value, int digits) {
  Add("0x");
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    Add(&"0123456789abcdef"[(value >> shift) & 0xF], 1);
  return *this;
}

QvSafeText& QvSafeText::AddTimeText(time_t seconds, long utcOffset) {
  QvCivilTime t = ToCivilTime(static_cast<long long>(seconds) + utcOffset);
  AddDecimal(t.year, 4).Add("-").AddDecimal(t.month, 2).Add("-").AddDecimal(t.day, 2);
  return Add(".").AddDecimal(t.hour, 2).Add(".").AddDecimal(t.minute, 2).Add(".").AddDecimal(t.second, 2);
}

void QvSafeText::Flush() {
  if (fd_ < 0 || used_ == 0) return;
  WriteAll(fd_, buffer_, used_);
  // Emptied even when the write failed; otherwise Add would find no room and loop forever.
  used_ = 0;
}

// The next added character replaces the NUL, so call this again after adding text.
const char* QvSafeText::c_str() {
  buffer_[used_] = '\0';
  return buffer_;
}
