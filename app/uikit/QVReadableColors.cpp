#include "app/uikit/QVReadableColors.h"

#include <algorithm>
#include <cmath>

namespace {

double RelativeLuminance(const QColor& colour) {
  const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// The share of the accent in a highlight tint: enough to be seen, little
// enough for the ground's texts.
constexpr double kTintShare = 0.15;
// Each step moves a fill this share of the way towards black or white.
constexpr double kFillStep = 0.05;

}  // namespace

double QVReadableColors::contrastRatio(const QColor& a, const QColor& b) {
  const double first = RelativeLuminance(a), second = RelativeLuminance(b);
  return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor QVReadableColors::textOn(const QColor& ground) {
  return contrastRatio(Qt::black, ground) >= contrastRatio(Qt::white, ground) ? QColor(Qt::black)
                                                                              : QColor(Qt::white);
}

QColor QVReadableColors::fillUnder(const QColor& text, const QColor& fill) {
  const double target = RelativeLuminance(text) > RelativeLuminance(fill) ? 0.0 : 1.0;
  QColor shade = fill;
  // A hundred steps come within a hundredth of black or white, where any
  // text but a mid grey reads.
  for (int step = 0; step < 100 && contrastRatio(text, shade) < kTextContrast; ++step) {
    const auto move = [target](double c) { return c + (target - c) * kFillStep; };
    shade = QColor::fromRgbF(static_cast<float>(move(shade.redF())), static_cast<float>(move(shade.greenF())),
                             static_cast<float>(move(shade.blueF())), fill.alphaF());
  }
  return shade;
}

QColor QVReadableColors::tint(const QColor& accent, const QColor& ground) {
  const auto mix = [](double a, double g) { return static_cast<float>(a * kTintShare + g * (1 - kTintShare)); };
  return QColor::fromRgbF(mix(accent.redF(), ground.redF()), mix(accent.greenF(), ground.greenF()),
                          mix(accent.blueF(), ground.blueF()));
}
