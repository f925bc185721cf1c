/*
 * Appends text and numbers to a caller's buffer, cutting off whatever would reach its reserved
 * tail. The buffer is zeroed on reset and appends copy no terminator, so the zeros that follow the
 * text end the string. Numbers are first formatted in a local array and then take the same path as
 * plain text.
 */
#include "transport/net/CTextFormator.h"

#include <cstdio>
#include <cstring>

#include "transport/net/WseResult.h"

namespace {

// The part of every buffer that text never reaches.
constexpr unsigned long kReserved = 64;

}  // namespace

// Digits are produced lowest first and then copied out in reverse. Text that does not fit is
// refused, not cut, and leaves an empty string.
int Int64ToText(long long value, char* text, int size) {
  if (!text || size < 3) return kWseInvalidArgument;
  // The magnitude as unsigned: negating the smallest value would overflow.
  unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  // A 64-bit magnitude has at most 20 decimal digits.
  char digits[24];
  int count = 0;
  // The body runs at least once, so zero gives one digit.
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  const int length = count + (value < 0 ? 1 : 0);
  // One byte is kept for the terminator: -12 has length 3 and needs a size of 4.
  if (length > size - 1) {
    text[0] = '\0';
    return kWseFailure;
  }
  int at = 0;
  if (value < 0) text[at++] = '-';
  while (count > 0) text[at++] = digits[--count];
  text[at] = '\0';
  return kWseOk;
}

CTextFormator::CTextFormator(char* buffer, unsigned long capacity) : buffer_(buffer), capacity_(capacity) {
  reset();
}

void CTextFormator::reset() {
  if (buffer_ && capacity_ > 0) memset(buffer_, 0, capacity_);
  position_ = 0;
  hex_ = false;
}

void CTextFormator::advance(const char* text) {
  if (!text || !buffer_) return;
  // Unsigned room: a buffer of fewer than kReserved bytes takes nothing.
  const unsigned long used = position_ + kReserved;
  // With capacity 100 and position 30, 94 bytes count as used and 6 characters still fit.
  const unsigned long room = capacity_ > used ? capacity_ - used : 0;
  // The scan stops at the room left, so longer text is cut there.
  const unsigned long length = strnlen(text, room);
  memcpy(buffer_ + position_, text, length);
  position_ += length;
}

CTextFormator& CTextFormator::operator<<(const char* text) {
  advance(text);
  return *this;
}

CTextFormator& CTextFormator::operator<<(const std::string& text) {
  // Text after an embedded null character is dropped, since the length is measured again from the
  // C string.
  advance(text.c_str());
  return *this;
}

template <typename T>
CTextFormator& CTextFormator::Number(T value, const char* hex_format, const char* decimal_format) {
  char text[32];
  snprintf(text, sizeof text, hex_ ? hex_format : decimal_format, value);
  // Hex applies to one number, and the next is decimal again.
  hex_ = false;
  advance(text);
  return *this;
}

CTextFormator& CTextFormator::Int(int value) {
  // In hex a negative value shows its two's complement bits, so -1 gives ffffffff.
  return Number(value, "%x", "%d");
}

CTextFormator& CTextFormator::operator<<(unsigned int value) {
  return Number(value, "%x", "%u");
}

CTextFormator& CTextFormator::operator<<(long value) {
  return Number(value, "%lx", "%ld");
}

CTextFormator& CTextFormator::operator<<(unsigned long value) {
  return Number(value, "%lx", "%lu");
}

CTextFormator& CTextFormator::operator<<(long long value) {
  char text[65];
  if (Int64ToText(value, text, sizeof text) == kWseOk) advance(text);
  return *this;
}

CTextFormator& CTextFormator::operator<<(double value) {
  char text[400];  // "%f" of the largest double has 309 digits before the point
  snprintf(text, sizeof text, "%f", value);
  advance(text);
  return *this;
}

CTextFormator& CTextFormator::operator<<(const void* pointer) {
  advance("0x");
  // Number clears the flag again, so a pointer leaves decimal output behind it.
  hex_ = true;
  return *this << reinterpret_cast<unsigned long>(pointer);
}

CTextFormator& CTextFormator::operator<<(Ordix ordix) {
  if (ordix == hex) hex_ = true;
  if (ordix == dec) hex_ = false;
  return *this;
}
