/*
 * Implements the text helpers as functions that share no state; the e-mail pattern alone is kept
 * between calls. Most of them work directly on the UTF-8 bytes, while shortening counts in wide
 * characters, and the diacritics and measuring functions work on QString. The two substring tests
 * treat an empty part in opposite ways, so one cannot simply stand in for the other.
 */
#include "app/text/QVStringExtension.h"

#include <QFontMetricsF>
#include <QString>
#include <algorithm>
#include <limits>
#include <regex>

#include "base/QvTracerClient.h"
#include "base/QvWideString.h"
#include "model/records/QVString.h"

namespace {

// A fixed ASCII set, independent of the locale; other Unicode spaces are not trimmed.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The lambda takes unsigned char because tolower is undefined for negative values, which bytes
// above 0x7F would be as signed char.
std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

}  // namespace

std::string QVStringExtension::stringWithFormat(std::string_view format, const std::vector<std::string>& items) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '@' && next < items.size()) {
      // An inserted item goes straight to the output and is not scanned again, so a "%@" inside it
      // takes no further item.
      out += items[next++];
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::string QVStringExtension::trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string QVStringExtension::briefStringWithLength(std::string_view text, int32_t n) {
  const std::wstring wide = toWideString(text);
  // A negative length compares as a very large one.
  if (n < 0 || static_cast<size_t>(n) >= wide.size()) return std::string(text);
  // With n = 10 and the 12 characters "abcdefghijkl", head is 5 and tail is 5 - 2 = 3, which gives
  // "abcde...jkl".
  const size_t head = static_cast<size_t>(n / 2);
  // Below n = 4 the tail would be negative: it is empty instead.
  const size_t tail = n / 2 >= 2 ? static_cast<size_t>(n / 2 - 2) : 0;
  return toNarrowString(wide.substr(0, head)) + "..." + toNarrowString(wide.substr(wide.size() - tail));
}

// Keeps ASCII digits in their order and drops everything else, signs and decimal points included.
std::string QVStringExtension::filterNumbers(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

bool QVStringExtension::isSamePath(std::string_view text, const std::optional<std::string>& path) {
  if (!path) return false;
  auto strip = [](std::string_view p) {
    // Only one slash goes: "a/" equals "a", but "a//" becomes "a/" and does not. A lone "/" equals
    // the empty text.
    if (!p.empty() && p.back() == '/') p.remove_suffix(1);
    return p;
  };
  return strip(text) == strip(*path);
}

std::string QVStringExtension::urlEncode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // Works byte by byte, so "é", the bytes C3 A9, becomes "%C3%A9". The percent sign is reserved
    // too, so text that is encoded twice is escaped twice.
    if (byte < 0x80 && kUrlReserved.find(c) == std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xF];
    }
  }
  return out;
}

std::optional<Json::Value> QVStringExtension::JSONValue(std::string_view text) {
  QV_LOG_INFO("JSONValue");
  return QVString::jsonObj(std::string(text));
}

bool QVStringExtension::containsString(std::string_view text, std::string_view part, bool caseInsensitive) {
  // Without this test find would report an empty part at position 0, as contained in any text.
  if (part.empty()) return false;
  if (!caseInsensitive) return text.find(part) != std::string_view::npos;
  return Lower(text).find(Lower(part)) != std::string::npos;
}

// Form D splits an accented letter into its base letter and combining marks, and the marks are
// then left out. A letter without such a decomposition, such as "ø", stays as it is.
QString QVStringExtension::withoutDiacritics(const QString& text) {
  QString plain;
  for (const QChar c : text.normalized(QString::NormalizationForm_D)) {
    if (c.category() != QChar::Mark_NonSpacing) plain.append(c);
  }
  return plain;
}

bool QVStringExtension::containsIgnoringCaseAndDiacritics(const QString& text, const QString& part) {
  return withoutDiacritics(text).contains(withoutDiacritics(part), Qt::CaseInsensitive);
}

bool QVStringExtension::isValidateEmail(const QString& text) { return isValidateEmail(text.toStdString()); }

bool QVStringExtension::isValidateEmail(const std::optional<std::string>& text) {
  if (!text || text->empty()) return false;
  // The dot before the ending is escaped: "a@example" is no address.
  static const std::regex pattern("^[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,4}$", std::regex::icase);
  return std::regex_match(*text, pattern);
}

QSizeF QVStringExtension::caculateSizeWithFontType(std::string_view text, const QFont& font, double rowWidth) {
  if (text.empty()) return QSizeF(0, 0);
  // No height limit: the whole text is laid out, however tall.
  const QRectF area(0, 0, rowWidth, std::numeric_limits<double>::max());
  // The view need not end in a zero byte, so its length is passed along.
  const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return QFontMetricsF(font).boundingRect(area, Qt::TextWordWrap, string).size();
}

QSizeF QVStringExtension::caculateSizeWithFontType(std::string_view text, const QFont& font) {
  return caculateSizeWithFontType(text, font, std::numeric_limits<double>::max());
}
