// Colours that keep a text readable on the ground it is drawn on: the contrast
// ratio of two colours by their relative luminance, and grounds and texts
// chosen to reach 4.5:1, the ratio that ordinary text needs to be read by
// people with low vision. Stateless.
#pragma once

#include <QColor>

class QVReadableColors {
 public:
  static constexpr double kTextContrast = 4.5;

  // From 1 (the same luminance) to 21 (black on white); alpha is ignored.
  static double contrastRatio(const QColor& a, const QColor& b);
  // Black or white, whichever reads better on the ground.
  static QColor textOn(const QColor& ground);
  // The fill, darkened (for a light text) or lightened (for a dark one) as
  // little as it takes for the text on it to reach kTextContrast.
  static QColor fillUnder(const QColor& text, const QColor& fill);
  // A light tint of the accent over the ground (a dark one over a dark
  // ground), for a highlight that the ground's texts stay readable on.
  static QColor tint(const QColor& accent, const QColor& ground);
};
