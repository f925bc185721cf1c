// A binder's cover picture in a frame of rounded corners (radius 4) with a
// one-point light grey border; the picture fills the frame, cropped to
// keep its proportions. Main thread.
#pragma once

#include <QImage>
#include <QWidget>

class QVCoverImageView : public QWidget {
 public:
  static QColor borderColor() { return QColor::fromRgbF(0.75f, 0.75f, 0.75f); }

  explicit QVCoverImageView(QWidget* parent = nullptr) : QWidget(parent) {}

  // Redrawn at the view's size when shown.
  void showCoverImage(const QImage& image);
  const QImage& coverImage() const { return cover_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage cover_;
};
