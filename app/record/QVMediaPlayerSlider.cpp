/*
 * Paints a horizontal slider itself instead of leaving it to the style. Two static functions turn
 * a size and a fraction into rectangles, and paintEvent fills them, the groove first so that the
 * knob lies over it.
 */
#include "app/record/QVMediaPlayerSlider.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// The standard knob square and the thin track under it.
constexpr double kKnobSquare = 20;
constexpr double kTrackY = 8;
constexpr double kTrackHeight = 4;

// The opacity of 0.8 comes to an alpha of 204.
QColor Grey(int level) { return QColor(level, level, level, static_cast<int>(0.8 * 255 + 0.5)); }

// From "bottom" at the lower edge to "top" at the upper one.
QLinearGradient Upwards(const QRectF& rect, int bottom, int top) {
  QLinearGradient gradient(rect.bottomLeft(), rect.topLeft());
  gradient.setColorAt(0, Grey(bottom));
  gradient.setColorAt(1, Grey(top));
  return gradient;
}

}  // namespace

QVMediaPlayerSlider::QVMediaPlayerSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setAttribute(Qt::WA_TranslucentBackground);
}

QRectF QVMediaPlayerSlider::barRect(const QSizeF& size) {
  const QRectF track(0, kTrackY, size.width(), kTrackHeight);
  return QRectF(track.x() + 2, track.y() + (track.y() + track.height()) / 2 - 8, track.width() - 4, 11);
}

QRectF QVMediaPlayerSlider::knobRect(const QSizeF& size, double fraction) {
  // The knob's square travels the width less its own 20: at width 200 and fraction 0.5, x is 90
  // and the knob starts at 96. A slider narrower than the square keeps the knob at the left.
  const double x = std::clamp(fraction, 0.0, 1.0) * std::max(0.0, size.width() - kKnobSquare);
  return QRectF(x + 6, 7.5, 8, 8);
}

void QVMediaPlayerSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QRectF bar = barRect(size());
  QPainterPath outer;
  outer.addRoundedRect(bar, 4, 4);
  painter.fillPath(outer, Upwards(bar, 3, 23));
  QPainterPath inner;
  // The inset of 1 leaves the outer gradient showing as a thin rim.
  inner.addRoundedRect(bar.adjusted(1, 1, -1, -1), 4, 4);
  painter.fillPath(inner, Grey(13));
  const int range = maximum() - minimum();
  // An empty range puts the knob at the start instead of dividing by zero.
  const QRectF knob = knobRect(size(), range > 0 ? double(value() - minimum()) / range : 0.0);
  painter.setBrush(Upwards(knob, 193, 120));
  painter.drawEllipse(knob);
  const QRectF knobInner = knob.adjusted(2, 2, -2, -2);
  painter.setBrush(Upwards(knobInner, 154, 127));
  painter.drawEllipse(knobInner);
}
