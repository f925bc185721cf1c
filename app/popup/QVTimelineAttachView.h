// The strip above the timeline's bottom bar that shows the hovered button's
// title: a light background with a one-point grey line along its bottom
// edge that fades out at both ends (none on a strip narrower than 20 pt).
// Main thread.
#pragma once

#include <QWidget>

#include <optional>

class QVTimelineAttachView : public QWidget {
 public:
  using QWidget::QWidget;
  // Where the bottom line goes in a strip of that width; none when too narrow.
  static std::optional<QRectF> lineRect(double width);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
