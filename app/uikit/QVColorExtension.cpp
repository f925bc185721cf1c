/*
 * Builds colours from numbers, texts and the desktop's palette. Texts pass through ScanHex to a
 * number and FromComponents splits that into channels; the branding colour takes the same path
 * with a text from the shared source, and falls back to the blue.
 */
#include "app/uikit/QVColorExtension.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>

#include <cctype>
#include <limits>

namespace {

// The source is created on first use, so it can be set or asked even while other globals are still
// being initialised.
QVColorExtension::BrandingColorSource& BrandingSource() {
  static QVColorExtension::BrandingColorSource source;
  return source;
}

// Reads as a hexadecimal scanner does: leading blanks, an optional "0x", then
// digits; a value beyond 32 bits is all ones.
uint32_t ScanHex(const std::string& text, size_t from) {
  // The start must not lie beyond the end of the text, since compare below throws there. The
  // caller passes 1 only for a text that is not empty.
  size_t at = from;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  const bool prefixed = text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0;
  // The prefix is skipped only if a digit follows it; otherwise its "0" is read as the number and
  // scanning stops at the "x".
  if (prefixed && at + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[at + 2]))) at += 2;
  uint64_t value = 0;
  for (; at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])); ++at) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
    value = value * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
    // Checked after each digit, so the value stays under 36 bits and the 64-bit sum cannot
    // overflow.
    if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(value);
}

QColor FromComponents(uint32_t hex, float alpha) {
  // For 0x00C853 the channels are 0, 200 / 255 and 83 / 255.
  return QColor::fromRgbF(((hex >> 16) & 0xFF) / 255.f, ((hex >> 8) & 0xFF) / 255.f, (hex & 0xFF) / 255.f,
                          alpha);
}

}  // namespace

QColor QVColorExtension::quorvelGridColor() {
  return QColor(0xCC, 0xCC, 0xCC);
}

QBrush QVColorExtension::quorvelPageTextureColor() {
  // The paper's grain: a pale grey with a faint fleck every fourth pixel.
  static const QImage tile = [] {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(QColor(0xF4, 0xF4, 0xF2));
    image.setPixelColor(1, 1, QColor(0xEC, 0xEC, 0xE9));
    image.setPixelColor(3, 2, QColor(0xEF, 0xEF, 0xEC));
    image.setText("name", "texture_page");
    return image;
  }();
  return QBrush(tile);
}

QColor QVColorExtension::quorvelColorWithHex(uint32_t hex, double alpha) {
  return FromComponents(hex, static_cast<float>(alpha));
}

std::optional<QColor> QVColorExtension::quorvelColorWithHexString(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  // Scanning starts after the first character, so "#" alone has no digits and gives black, not
  // none.
  return FromComponents(ScanHex(*text, 1), 1.f);
}

QColor QVColorExtension::quorvelBrandingColor() {
  const std::optional<std::string> branding = BrandingSource() ? BrandingSource()() : std::nullopt;
  // Safe to dereference: the conversion answers none only for a missing or empty text, and both
  // are ruled out here.
  if (branding && !branding->empty()) return *quorvelColorWithHexString(branding);
  return quorvelBlueColor();
}

void QVColorExtension::setBrandingColorSource(BrandingColorSource source) {
  BrandingSource() = std::move(source);
}

bool QVColorExtension::isDarkMode() {
  const QPalette palette = QGuiApplication::palette();
  return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}
