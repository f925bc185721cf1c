// The orange frame around a chosen region: a line of width 2 inside its
// bounds, over what lies below; it takes no pointer events. Main thread.
#pragma once

#include <QColor>
#include <QWidget>

class QVIndicatorView final : public QWidget {
 public:
  explicit QVIndicatorView(const QRect& frame, QWidget* parent);

  static QColor frameColor() { return QColor::fromRgbF(1.f, 132 / 255.f, 0.f, 1.f); }
  static constexpr int kLineWidth = 2;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
