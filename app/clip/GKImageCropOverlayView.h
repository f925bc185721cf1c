// A plain view with a crop size: darkened, with a light frame around a clear
// crop rectangle in its middle. Its subclasses keep the crop size equal to
// their selection's and paint over the whole of this drawing. Main thread.
#pragma once

#include <QPointF>
#include <QSizeF>
#include <QWidget>

class QPainter;

class GKImageCropOverlayView : public QWidget {
 public:
  explicit GKImageCropOverlayView(QWidget* parent);

  QSizeF cropSize() const { return cropSize_; }
  void setCropSize(const QSizeF& size) { cropSize_ = size; }

  // The crop rectangle's origin in a view of that size: centred, rounded
  // down, y up from the bottom.
  static QPointF cropOrigin(const QSizeF& view, const QSizeF& crop);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The drawing of this view, each fill replacing what lies below.
  void drawCropOverlay(QPainter& painter) const;

 private:
  QSizeF cropSize_;
};
