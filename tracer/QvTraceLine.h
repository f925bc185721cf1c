// One line of the application log, built in a fixed buffer on the caller's
// stack: time stamp, process and thread ids, optionally CPU figures, then the
// message, cut so that the line with its CR LF and NUL fits 4,096 bytes.
// Every line of the log is built here, and every control character of a
// message becomes a blank: text from outside (a server's status line, say)
// could otherwise end the line and forge the next one. Only the line's own
// CR LF ends it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>

struct QvTimeStamp {
  char text[64];        // local time, "%04d-%02d-%02d %02d:%02d:%02d.%03d"
  uint32_t msInMinute;  // seconds of the minute × 1,000 + milliseconds
};
QvTimeStamp FormatTimeStamp();

class QvTraceLine {
 public:
  static constexpr size_t kCapacity = 4096;

  // "<time> [<pid>:<tid>]", a blank when blankAfterIds, and with cpu (user and
  // busy percentages) " [%3d:%3d] " in place of that blank.
  QvTraceLine(const QvTimeStamp& stamp, bool blankAfterIds, const int* cpu = nullptr);
  QvTraceLine(const QvTraceLine&) = delete;
  QvTraceLine& operator=(const QvTraceLine&) = delete;

  void AppendFormatted(const char* format, va_list arguments);
  // Cut at a character boundary when it does not fit.
  void AppendText(std::string_view text);

  // The line so far, NUL-terminated, without a line end.
  const char* Text() const { return buffer_; }
  // Ends the line with CR LF and returns it.
  std::string_view EndLine();

 private:
  size_t Room() const { return kCapacity - 3 - used_; }
  void CutToCharacter();
  // Blanks out the control characters of the message from offset on.
  void ReplaceControlCharacters(size_t from);

  size_t used_ = 0;
  char buffer_[kCapacity];
};
