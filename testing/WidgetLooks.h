// Whether a widget shows what it should in each look: the dark system palette
// that the pictures and tests draw under, and how much ink a part of a
// widget carries against its background, as the window shows it.
#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace qvtest {

// A dark system palette: the windows that follow the system's appearance
// draw their dark look under it.
inline QPalette DarkPalette() {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2d));
  dark.setColor(QPalette::WindowText, Qt::white);
  dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
  dark.setColor(QPalette::Text, Qt::white);
  dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
  dark.setColor(QPalette::ButtonText, Qt::white);
  dark.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 128));
  return dark;
}

// The application's palette set for as long as this lives.
class ScopedPalette {
 public:
  explicit ScopedPalette(const QPalette& palette) : kept_(QApplication::palette()) {
    QApplication::setPalette(palette);
  }
  ~ScopedPalette() { QApplication::setPalette(kept_); }
  ScopedPalette(const ScopedPalette&) = delete;
  ScopedPalette& operator=(const ScopedPalette&) = delete;

 private:
  QPalette kept_;
};

// The contrast ratio of two colours by their relative luminance, from 1 (the
// same) to 21 (black on white); large text wants 3 or more, other text 4.5.
inline double ContrastRatio(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& colour) {
    const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
  };
  const double first = luminance(a), second = luminance(b);
  return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The widget as it draws itself at the scale (2 for a screen of double
// density), its children and their grounds included.
inline QImage Drawn(QWidget& widget, qreal scale) {
  QPixmap pixmap(widget.size() * scale);
  pixmap.setDevicePixelRatio(scale);
  pixmap.fill(Qt::transparent);
  widget.render(&pixmap);
  return pixmap.toImage();
}

// The widget's own painting and its children's over a ground of the colour
// (no background of its own), at the widget's size.
inline QImage PaintedOver(QWidget& widget, const QColor& ground) {
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(ground);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// Where a widget lies in a window it is inside, in the window's points.
inline QRect PartOf(const QWidget& window, const QWidget& widget) {
  return QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size());
}

// The contrast of a text with its ground as the picture shows them inside
// the part (in points, less the inset on every side): the ground is the
// part's commonest colour, the text the colour that stands out of it most
// (a glyph's stem, which antialiasing leaves whole). 1 when the part shows
// one colour only.
inline double TextContrast(const QImage& drawn, const QRect& part, int inset = 0) {
  const qreal scale = drawn.devicePixelRatio();
  const QRect inner = part.adjusted(inset, inset, -inset, -inset);
  const QRect pixels((QPointF(inner.topLeft()) * scale).toPoint(), (QSizeF(inner.size()) * scale).toSize());
  std::map<QRgb, int> counts;
  for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
    for (int x = pixels.left(); x <= pixels.right(); ++x) ++counts[drawn.pixel(x, y)];
  }
  if (counts.empty()) return 1;
  const QRgb ground =
      std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  double best = 1;
  for (const auto& [colour, count] : counts) best = std::max(best, ContrastRatio(QColor(colour), QColor(ground)));
  return best;
}

// How many pixels of the widget's part (its frame less three pixels when none
// is given) differ clearly in lightness from the part's first pixel, its
// background. The widget is drawn with its own background, not its parent's:
// give the window and a part of it to see what the user sees.
inline int InkedPixels(QWidget& widget, QRect part = {}) {
  const QImage picture = widget.grab().toImage();
  if (part.isNull()) part = widget.rect().adjusted(3, 3, -3, -3);
  // The picture has the screen's scale.
  const qreal scale = picture.devicePixelRatio();
  part = QRect((QPointF(part.topLeft()) * scale).toPoint(), (QSizeF(part.size()) * scale).toSize());
  const QColor background = picture.pixelColor(part.topLeft());
  int inked = 0;
  for (int y = part.top(); y <= part.bottom(); ++y) {
    for (int x = part.left(); x <= part.right(); ++x) {
      if (std::abs(picture.pixelColor(x, y).lightness() - background.lightness()) > 60) ++inked;
    }
  }
  return inked;
}

}  // namespace qvtest
