// The strip above the timeline's bottom bar that shows the hovered button's
// title: its image "bottom_bar__attach_bg" drawn over its whole area, with a
// one-point grey line along its bottom edge that fades out at both ends
// (none on a strip of 20 pt or narrower). The image is loaded at the first
// drawing and kept. Main thread.
#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

class QVTimelineAttachView : public QWidget {
 public:
  using QWidget::QWidget;
  // Where the bottom line goes in a strip of that width; none when too narrow.
  static std::optional<QRectF> lineRect(double width);
  // Null until the strip was first drawn.
  const QImage& backgroundImage() const { return backgroundImage_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage backgroundImage_;
};
