// The selection surface of one display: dims it, keeps the selection clear,
// shows the border with handles, the hint "Press ESC key to exit" and, after
// the first release, the owner's toolbar. The rules live in QVClipSelection;
// this widget forwards the pointer to it (flipping to its y-up coordinates)
// and paints what it says. Main thread.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "app/clip/GKImageCropOverlayView.h"
#include "app/clip/QVClipSelection.h"
#include "app/clip/QVDisplayList.h"

class GKCropBorderView;
class QPropertyAnimation;
class QLabel;

class QVClipView : public GKImageCropOverlayView {
 public:
  // displays: to tell the owner where the pointer is in screen coordinates.
  QVClipView(const QSize& size, QVClipSelection::Type type, QVDisplayList displays, QWidget* parent);

  QVClipSelection& selection() { return selection_; }
  const QVClipSelection& selection() const { return selection_; }
  void setDelegate(QVClipViewDelegate* delegate) { selection_.setDelegate(delegate); }
  // The toolbar becomes a child, hidden until the first release that shows it.
  void showClipViewWithFrame(const QRectF& rect, QWidget* toolbar);
  // The rectangle as a chosen selection, its border and toolbar shown at once.
  void showSelectedWithFrame(const QRectF& rect, QWidget* toolbar);
  void setFrameForContentView(const QRectF& rect);
  void setContentFrame(const QRectF& rect);
  double overlayAlpha() const { return overlayAlpha_; }
  void setOverlayAlpha(double alpha);
  // A colour beneath the drawing (the owner's dimming before the first move).
  void setLayerBackground(const std::optional<QColor>& color);
  // The screen under the view (its size), drawn beneath the dimming where
  // translucency does not show it; a null image draws none.
  void setBackdrop(const QImage& picture);
  bool hasBackdrop() const { return !backdrop_.isNull(); }
  bool haveSetClearColor() const { return haveSetClearColor_; }
  void setHaveSetClearColor(bool set) { haveSetClearColor_ = set; }
  GKCropBorderView* cropBorderView() const { return cropBorderView_; }
  QLabel* indicatorField() const { return indicatorField_; }
  // The selection's frame in this widget (y down).
  QRect contentViewGeometry() const;
  // A point in screen coordinates (y up) in this view's coordinates (y up
  // from its bottom-left corner).
  QPointF fetchLocationFromScreen(const QPointF& screenPoint) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPointF toView(const QPointF& widgetPoint) const { return QPointF(widgetPoint.x(), height() - widgetPoint.y()); }
  QRectF toWidget(const QRectF& viewRect) const;
  // Puts the border, toolbar and hint where the selection says.
  void layOut();
  void adoptToolbar(QWidget* toolbar);
  // The bar shown by a release moves in from the main display's middle.
  void slideToolbarIn();
  void updateCursor(const QPointF& viewPoint);

  QVClipSelection selection_;
  QVDisplayList displays_;
  double overlayAlpha_ = 0.5;
  std::optional<QColor> layerBackground_;
  QImage backdrop_;
  bool haveSetClearColor_ = false;
  GKCropBorderView* cropBorderView_ = nullptr;
  QLabel* indicatorField_ = nullptr;
  QPointer<QWidget> toolbarView_;
  bool toolbarAppeared_ = false;
  QPointer<QPropertyAnimation> toolbarSlide_;
};
