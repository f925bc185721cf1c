// The login window's background under its flow: a rounded rectangle (corner
// radius 5) filled from top to bottom with a gradient between two colours.
// Both are white, or the palette's dark colour when the desktop's look is
// dark as the class is first used; they stay so for the process's life,
// whatever the look becomes afterwards. Main thread.
#pragma once

#include <QColor>
#include <QWidget>

class QVUserStoryBackgroundView : public QWidget {
 public:
  explicit QVUserStoryBackgroundView(QWidget* parent = nullptr);

  static QColor startColor();
  static QColor endColor();
  static constexpr qreal kCornerRadius = 5.0;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
