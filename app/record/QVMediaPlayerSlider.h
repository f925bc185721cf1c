// The player's time slider: a dark rounded groove and a small light knob,
// both in translucent greys with vertical gradients. Only the look is its
// own; values and dragging are QSlider's. Main thread.
#pragma once

#include <QSlider>

class QVMediaPlayerSlider final : public QSlider {
 public:
  explicit QVMediaPlayerSlider(QWidget* parent);

  // The groove and the knob in a slider of that size with the value at
  // "fraction" (0 to 1) of the way: the knob is 8 × 8 inside a 20-point
  // standard knob square moved by (6, 7.5); the groove is 11 high, 2 in
  // from the ends, and centred on the knob.
  static QRectF barRect(const QSizeF& size);
  static QRectF knobRect(const QSizeF& size, double fraction);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
