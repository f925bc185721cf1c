#include "tracer/QvBoxFit.h"

#include <cmath>

namespace {

constexpr double kSmallestBox = 12;

QvRect Integral(const QvRect& rect) {
  double left = std::floor(rect.x);
  double top = std::floor(rect.y);
  return {left, top, std::ceil(rect.x + rect.width) - left, std::ceil(rect.y + rect.height) - top};
}

bool TooSmall(const QvRect& box) {
  return box.width < kSmallestBox || box.height < kSmallestBox;
}

}  // namespace

QvRect boxScaleSizeToBoxCentralFix(QvSize size, QvRect box) {
  if (TooSmall(box)) return kQvRectZero;
  // The ratios are single precision, as the layouts have always computed them.
  auto horizontal = static_cast<float>(size.width / box.width);
  auto vertical = static_cast<float>(size.height / box.height);
  double scale = std::fmax(horizontal, vertical);
  // An empty size has no proportions to keep.
  if (!(scale > 0) || !std::isfinite(scale)) return kQvRectZero;
  double width = size.width / scale;
  double height = size.height / scale;
  return Integral({box.x + (box.width - width) / 2, box.y + (box.height - height) / 2, width, height});
}

QvRect boxScaleSizeToBoxCentralFixEx(double width, double height, int addend, QvRect box) {
  if (TooSmall(box)) return kQvRectZero;
  double limit = box.height - 4;
  double band = addend + height * box.width / width;
  // Also catches the infinite and undefined heights of a zero width.
  if (!(band <= limit)) band = limit;
  return Integral({box.x, box.y + (box.height - band) / 2, box.width, band});
}
