// The application's palette: every colour the windows use, colour texts, the
// organisation's branding colour and whether the desktop is dark. Main thread
// (the branding colour is read from its source, which the configuration facade
// sets when it is made); no state besides that source, each call builds its
// colour.
#pragma once

#include <QBrush>
#include <QColor>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QVColorExtension {
 public:
  static QColor quorvelGridColor();
  static QColor quorvelWhiteColor() { return Qt::white; }
  static QColor quorvelMeetBaseColor() { return Rgb(0.99f, 0.52f, 0.14f); }
  static QColor quorvelBackgroundColorStyle1() { return Rgb(0.97f, 0.97f, 0.97f); }
  static QColor quorvelBackgroundColorStyle2() { return Qt::white; }
  static QColor quorvelBackgroundColorStyle3() { return Rgb(0.94f, 0.94f, 0.96f); }
  static QColor quorvelDarkGrayColor() { return Rgb(0.2f, 0.2f, 0.2f); }
  static QColor quorvelBlueColor() { return Rgb(0.f, 0.51f, 0.84f); }
  static QColor quorvelOrangeColor() { return Rgb(1.f, 0.52f, 0.f); }
  static QColor quorvelGreenColor() { return quorvelColorWithHex(0x00C853, 1.0); }
  static QColor quorvelRedColor() { return Qt::red; }
  static QColor quorvelBadgeColor() { return Qt::red; }
  static QColor quorvelDarkBlueColor() { return Rgb(0.02f, 0.22f, 0.42f); }
  static QColor quorvelGray60Color() { return quorvelColorWithHex(0x646466, 1.0); }
  // A pattern, not one colour: the page's paper, the image "texture_page"
  // tiled from the painted area's origin.
  static QBrush quorvelPageTextureColor();
  static QColor darkColor() { return Rgb(48 / 255.f, 48 / 255.f, 50 / 255.f); }
  // Fixed; the organisation's colour is quorvelBrandingColor.
  static QColor brandingColor() { return Rgb(37 / 255.f, 145 / 255.f, 214 / 255.f, 0.81f); }

  // 0xRRGGBB; bits above the 24th are ignored.
  static QColor quorvelColorWithHex(uint32_t hex, double alpha);
  // "#RRGGBB": the first character is skipped whatever it is, then a
  // hexadecimal number is read (0 when none, all ones when it overflows 32
  // bits) and its low 24 bits are the colour, alpha 1. None for an empty or
  // missing text.
  static std::optional<QColor> quorvelColorWithHexString(const std::optional<std::string>& text);
  // The organisation's branding colour, asked of the source at each call, or
  // the blue while there is no source or it answers none.
  static QColor quorvelBrandingColor();
  using BrandingColorSource = std::function<std::optional<std::string>()>;
  static void setBrandingColorSource(BrandingColorSource source);
  // The palette's window colour is darker than its text.
  static bool isDarkMode();

 private:
  static QColor Rgb(float red, float green, float blue, float alpha = 1.f) {
    return QColor::fromRgbF(red, green, blue, alpha);
  }
};
