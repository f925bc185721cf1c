// The kit's indeterminate spinner: a ring of short lines, the brightest one
// stepping round while it animates. It animates from the moment it exists
// whenever it is shown. Main thread.
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

class QVLineSpinnerView : public QWidget {
 public:
  explicit QVLineSpinnerView(QWidget* parent = nullptr);

  void setColor(const QColor& color) { color_ = color; }
  void setLineLength(double length) { lineLength_ = length; }
  void setLineWidth(double width) { lineWidth_ = width; }
  void setNumberOfLines(int lines) { numberOfLines_ = qMax(lines, 1); }
  // The gap between the middle and each line's inner end.
  void setInnerMargin(double margin) { innerMargin_ = margin; }
  QColor color() const { return color_; }
  double lineLength() const { return lineLength_; }
  double lineWidth() const { return lineWidth_; }
  int numberOfLines() const { return numberOfLines_; }
  double innerMargin() const { return innerMargin_; }
  bool isAnimating() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer timer_;
  QColor color_ = Qt::black;
  double lineLength_ = 7;
  double lineWidth_ = 2;
  double innerMargin_ = 6;
  int numberOfLines_ = 12;
  int step_ = 0;
};
