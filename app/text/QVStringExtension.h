// Operations on texts (UTF-8) that every window uses: trimming, shortening,
// digit filtering, path comparison, URL encoding, JSON parsing, substring and
// e-mail tests, any thread; measuring a text set in a font, on the main thread
// of a running application.
#pragma once

#include <json/value.h>

#include <QSizeF>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QFont;
class QString;

class QVStringExtension {
 public:
  // Each "%@" of the format takes the next item; one without an item stays.
  static std::string stringWithFormat(std::string_view format, const std::vector<std::string>& items);
  // Without white space and line breaks at either end.
  static std::string trim(std::string_view text);
  static bool isNotEmpty(std::string_view text) { return !text.empty(); }
  // The text itself when it has at most n characters; else its first n/2
  // characters, "..." and its last n/2 - 2 characters (none when n < 4).
  static std::string briefStringWithLength(std::string_view text, int32_t n);
  static std::string safeStringForArrayItem(const std::optional<std::string>& item) { return item.value_or(""); }
  static std::string filterNumbers(std::string_view text);
  // Equal after one trailing "/" is removed from each.
  static bool isSamePath(std::string_view text, const std::optional<std::string>& path);
  // Percent-encodes the UTF-8 bytes of the 21 reserved characters and of every
  // character outside ASCII; other ASCII characters stay.
  static std::string urlEncode(std::string_view text);
  // The object or array of the text; none for anything else.
  static std::optional<Json::Value> JSONValue(std::string_view text);
  static bool containsString(std::string_view text, std::string_view part, bool caseInsensitive = false);
  static bool isValidateEmail(const std::optional<std::string>& text);
  // The same for a field's text.
  static bool isValidateEmail(const QString& text);
  // The text without its combining marks ("é" reads as "e").
  static QString withoutDiacritics(const QString& text);
  // Whether text contains part, ignoring case and diacritics; an empty part
  // is in every text.
  static bool containsIgnoringCaseAndDiacritics(const QString& text, const QString& part);
  // The size of the text set in the font from the top left, its lines spaced
  // with the font's leading and wrapped at rowWidth (or only at its line
  // breaks); an empty text measures nothing. The names are spelled so.
  static QSizeF caculateSizeWithFontType(std::string_view text, const QFont& font, double rowWidth);
  static QSizeF caculateSizeWithFontType(std::string_view text, const QFont& font);
  static double caculateHeightWithFontType(std::string_view text, const QFont& font, double rowWidth) {
    return caculateSizeWithFontType(text, font, rowWidth).height();
  }
  static double caculateHeightWithFontType(std::string_view text, const QFont& font) {
    return caculateSizeWithFontType(text, font).height();
  }

  // Characters that the URL encoding always escapes.
  static constexpr std::string_view kUrlReserved = "!*'();:@&=+$,/?%#[]\" ";
};
