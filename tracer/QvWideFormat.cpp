/*
 * Turns a wide printf format and its arguments into UTF-8 text. WideFormatter walks the format:
 * plain characters are appended as UTF-8, and each '%' goes through Parse, which fills a
 * Conversion without touching the arguments. Convert then fetches the arguments in order and hands
 * the value to the narrow snprintf for numbers and pointers, or to Pad for text. Each va_arg type
 * must match what the caller passed, or the later arguments are misread too.
 */
#include "tracer/QvWideFormat.h"

#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string_view>

#include "base/QvWideString.h"

namespace {

enum class Length { kNone, kChar, kShort, kLong, kLongLong, kMax, kSize, kPtrDiff, kLongDouble };

// One parsed conversion; precision -1 means none was given, while 0 is a real precision.
struct Conversion {
  std::string flags;
  int width = 0;
  bool widthFromArgument = false;
  int precision = -1;
  bool precisionFromArgument = false;
  Length length = Length::kNone;
  wchar_t kind = 0;
};

constexpr std::string_view kFlags = "-+ #0'";

// Stops once the value reaches 100,000, which keeps the int from overflowing; in "%1234567d" the 7
// is left over and Parse fails. No digits give 0, so "%.s" has precision 0.
int ReadNumber(const wchar_t*& p) {
  int value = 0;
  while (*p >= L'0' && *p <= L'9' && value < 100000) value = value * 10 + (*p++ - L'0');
  return value;
}

// Parses the conversion behind a '%'; returns the position after it, or null
// for a conversion this formatter does not know.
const wchar_t* Parse(const wchar_t* p, Conversion& c) {
  // The range check comes before the cast, which could turn U+012D into '-'.
  while (*p && *p < 0x80 && kFlags.find(static_cast<char>(*p)) != std::string_view::npos)
    c.flags.push_back(static_cast<char>(*p++));
  if (*p == L'*') {
    c.widthFromArgument = true;
    ++p;
  } else {
    c.width = ReadNumber(p);
  }
  // A number before '$' is an argument position, which is not supported.
  if (*p == L'$') return nullptr;
  if (*p == L'.') {
    ++p;
    if (*p == L'*') {
      c.precisionFromArgument = true;
      ++p;
    } else {
      c.precision = ReadNumber(p);
    }
  }
  struct LengthName {
    std::wstring_view text;
    Length length;
  };
  // The first match wins, so "hh" must precede "h" and "ll" precede "l".
  static constexpr LengthName kLengths[] = {{L"hh", Length::kChar},     {L"h", Length::kShort},
                                            {L"ll", Length::kLongLong}, {L"l", Length::kLong},
                                            {L"q", Length::kLongLong},  {L"j", Length::kMax},
                                            {L"z", Length::kSize},      {L"Z", Length::kSize},
                                            {L"t", Length::kPtrDiff},   {L"L", Length::kLongDouble}};
  for (const LengthName& entry : kLengths) {
    if (std::wstring_view(p).substr(0, entry.text.size()) == entry.text) {
      c.length = entry.length;
      p += entry.text.size();
      break;
    }
  }
  c.kind = *p;
  constexpr std::wstring_view kKinds = L"diouxXfFeEgGaAcCsSpn%";
  if (c.kind == 0 || kKinds.find(c.kind) == std::wstring_view::npos) return nullptr;
  return p + 1;
}

const char* LengthText(Length length) {
  switch (length) {
    case Length::kChar:
      return "hh";
    case Length::kShort:
      return "h";
    case Length::kLong:
      return "l";
    case Length::kLongLong:
      return "ll";
    case Length::kMax:
      return "j";
    case Length::kSize:
      return "z";
    case Length::kPtrDiff:
      return "t";
    case Length::kLongDouble:
      return "L";
    case Length::kNone:
      break;
  }
  return "";
}

// Serves one message: Format uses up the arguments and moves the text out.
class WideFormatter {
 public:
  // Works on a copy, so the caller's va_list is not advanced; the destructor ends it.
  explicit WideFormatter(va_list arguments) { va_copy(arguments_, arguments); }
  ~WideFormatter() { va_end(arguments_); }

  std::string Format(const wchar_t* format) {
    for (const wchar_t* p = format; *p;) {
      if (*p != L'%') {
        appendUtf8(out_, static_cast<char32_t>(*p++));
        continue;
      }
      // By the logging convention a "%s" that begins at the first or second
      // character takes the narrow signature of the calling function.
      const bool signature = p - format <= 1;
      Conversion c;
      const wchar_t* next = Parse(p + 1, c);
      if (!next) {
        // The type of this argument is not known, so no later one can be fetched: the rest, from
        // this '%' on, is copied as it stands.
        out_ += toNarrowString(p);
        break;
      }
      p = next;
      if (c.kind == L'%') {
        out_.push_back('%');
        continue;
      }
      Convert(c, signature);
    }
    return std::move(out_);
  }

 private:
  // Width, precision and value are fetched in this order, as printf callers pass them.
  void Convert(Conversion& c, bool signature) {
    if (c.widthFromArgument) {
      c.width = va_arg(arguments_, int);
      if (c.width < 0) {
        c.flags.push_back('-');
        // A negative width means left-aligned: -8 becomes the flag '-' and 8. INT_MIN has no
        // positive counterpart and becomes 0.
        c.width = c.width == INT_MIN ? 0 : -c.width;
      }
    }
    if (c.precisionFromArgument) {
      c.precision = va_arg(arguments_, int);
      if (c.precision < 0) c.precision = -1;
    }
    switch (c.kind) {
      case L'd':
      case L'i':
        return Signed(c);
      case L'o':
      case L'u':
      case L'x':
      case L'X':
        return Unsigned(c);
      case L'c':
      case L'C':
        return Pad(c, std::wstring(1, static_cast<wchar_t>(va_arg(arguments_, wint_t))));
      case L's':
        // A length modifier overrides the convention: "%ls" takes a wide string even at the start.
        if (signature && c.length == Length::kNone)
          return Pad(c, Narrow(va_arg(arguments_, const char*), c.precision));
        return Pad(c, Wide(va_arg(arguments_, const wchar_t*), c.precision));
      case L'S':
        return Pad(c, Wide(va_arg(arguments_, const wchar_t*), c.precision));
      case L'p':
        return Printf(c, "", va_arg(arguments_, void*));
      case L'n':
        // The pointer is skipped to keep later arguments in step, and nothing is stored through
        // it.
        va_arg(arguments_, void*);
        return;
      default:
        return Floating(c);
    }
  }

  void Signed(const Conversion& c) {
    switch (c.length) {
      case Length::kLong:
        return Printf(c, "l", va_arg(arguments_, long));
      case Length::kLongLong:
        return Printf(c, "ll", va_arg(arguments_, long long));
      case Length::kMax:
        return Printf(c, "j", va_arg(arguments_, intmax_t));
      case Length::kSize:
        return Printf(c, "z", va_arg(arguments_, ssize_t));
      case Length::kPtrDiff:
        return Printf(c, "t", va_arg(arguments_, ptrdiff_t));
      default:
        // char and short arguments arrive as int; the length text makes snprintf narrow them
        // again, so %hhd of 300 prints 44.
        return Printf(c, LengthText(c.length), va_arg(arguments_, int));
    }
  }

  void Unsigned(const Conversion& c) {
    switch (c.length) {
      case Length::kLong:
        return Printf(c, "l", va_arg(arguments_, unsigned long));
      case Length::kLongLong:
        return Printf(c, "ll", va_arg(arguments_, unsigned long long));
      case Length::kMax:
        return Printf(c, "j", va_arg(arguments_, uintmax_t));
      case Length::kSize:
        return Printf(c, "z", va_arg(arguments_, size_t));
      case Length::kPtrDiff:
        return Printf(c, "t", va_arg(arguments_, ptrdiff_t));
      default:
        return Printf(c, LengthText(c.length), va_arg(arguments_, unsigned));
    }
  }

  void Floating(const Conversion& c) {
    if (c.length == Length::kLongDouble) return Printf(c, "L", va_arg(arguments_, long double));
    // A float arrives as double, and 'l' changes nothing here.
    Printf(c, "", va_arg(arguments_, double));
  }

  // Numbers and pointers look the same in every locale-free printf: let the C
  // library's narrow one write them.
  template <class T>
  void Printf(const Conversion& c, const char* length, T value) {
    std::string spec = "%" + c.flags;
    // A '*' was resolved already, so the value is the one argument snprintf needs.
    if (c.width > 0) spec += std::to_string(c.width);
    if (c.precision >= 0) spec += "." + std::to_string(c.precision);
    spec += length;
    spec.push_back(static_cast<char>(c.kind));
    // Measured first, then written in place: "%5.1f" of 2.25 needs 5 bytes, so out_ grows by 6 to
    // hold the NUL and then gives that one back.
    int n = std::snprintf(nullptr, 0, spec.c_str(), value);
    // Zero is possible too: "%.0d" of 0 prints nothing.
    if (n <= 0) return;
    size_t start = out_.size();
    out_.resize(start + static_cast<size_t>(n) + 1);
    std::snprintf(out_.data() + start, static_cast<size_t>(n) + 1, spec.c_str(), value);
    out_.resize(start + static_cast<size_t>(n));
  }

  static std::wstring Narrow(const char* text, int precision) {
    if (!text) return L"(null)";
    std::wstring wide;
    // Decoded one character at a time: with a precision the text need not end with a NUL.
    for (const char* p = text; (precision < 0 || wide.size() < static_cast<size_t>(precision)) && *p;)
      wide.push_back(static_cast<wchar_t>(decodeUtf8(p, p + 4)));
    return wide;
  }

  static std::wstring Wide(const wchar_t* text, int precision) {
    if (!text) return L"(null)";
    // wcsnlen looks no further than the precision, so text that long needs no terminator.
    return precision < 0 ? std::wstring(text)
                         : std::wstring(text, wcsnlen(text, static_cast<size_t>(precision)));
  }

  // The text, already cut to the precision, padded to the width.
  void Pad(const Conversion& c, const std::wstring& text) {
    // Width counts characters, not bytes: L"wide" at width 8 gets 4 blanks. With the '0' flag text
    // is still padded with blanks.
    size_t padding = static_cast<size_t>(c.width) > text.size() ? c.width - text.size() : 0;
    bool left = c.flags.find('-') != std::string::npos;
    if (!left) out_.append(padding, ' ');
    out_ += toNarrowString(text);
    if (left) out_.append(padding, ' ');
  }

  va_list arguments_;
  std::string out_;
};

}  // namespace

std::string FormatWideMessage(const wchar_t* format, va_list arguments) {
  if (!format) return {};
  return WideFormatter(arguments).Format(format);
}
