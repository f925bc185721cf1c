// A stream-style text builder over a caller's fixed buffer, with which the
// media runtime composes its log lines; and Int64ToText, the signed integer
// to decimal text helper. The last 64 bytes of the buffer are never written,
// so the buffer (zero-filled on construction) always holds a terminated text;
// a buffer of fewer than 64 bytes stays empty.
//
// Not thread-safe; the buffer must outlive the formatter.
#pragma once

#include <cstdint>
#include <string>

// Writes the decimal text of value (with a leading minus sign when negative)
// and a terminating zero into text. 0 done; kWseFailure (2) when the text does
// not fit in size - 1 characters (text then holds ""); kWseInvalidArgument (4)
// for a null text or a size below 3.
int Int64ToText(long long value, char* text, int size);

class CTextFormator {
 public:
  // The next integer in hexadecimal (hex) or in decimal (dec); other values
  // change nothing.
  enum Ordix { hex = 0, dec = 1 };

  CTextFormator(char* buffer, unsigned long capacity);
  virtual ~CTextFormator() = default;
  CTextFormator(const CTextFormator&) = delete;
  CTextFormator& operator=(const CTextFormator&) = delete;

  // Zero-fills the buffer and starts again at its beginning.
  void reset();

  CTextFormator& operator<<(const char* text);  // nothing for null
  CTextFormator& operator<<(const std::string& text);
  // Small integers, char included, are written as numbers, never as characters.
  CTextFormator& operator<<(char value) { return Int(value); }
  CTextFormator& operator<<(unsigned char value) { return Int(value); }
  CTextFormator& operator<<(short value) { return Int(value); }
  CTextFormator& operator<<(unsigned short value) { return Int(value); }
  CTextFormator& operator<<(int value) { return Int(value); }
  CTextFormator& operator<<(unsigned int value);
  CTextFormator& operator<<(long value);
  CTextFormator& operator<<(unsigned long value);
  // Always decimal; the hexadecimal flag is kept for the next integer.
  CTextFormator& operator<<(long long value);
  CTextFormator& operator<<(float value) { return *this << static_cast<double>(value); }
  CTextFormator& operator<<(double value);
  // "0x" and the address in hexadecimal.
  CTextFormator& operator<<(const void* pointer);
  CTextFormator& operator<<(Ordix ordix);

  const char* c_str() const { return buffer_; }
  unsigned long length() const { return position_; }

 private:
  CTextFormator& Int(int value);
  // value with the format the hexadecimal flag picks; clears the flag.
  template <typename T>
  CTextFormator& Number(T value, const char* hex_format, const char* decimal_format);
  // Appends text, cut to what the buffer takes while keeping its last 64 bytes.
  void advance(const char* text);

  char* buffer_;
  unsigned long capacity_;
  unsigned long position_ = 0;
  bool hex_ = false;
};
