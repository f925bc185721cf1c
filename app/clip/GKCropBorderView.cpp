/*
 * Takes y-up rectangles from GKCropBorderGeometry, turns them to the widget's y-down and paints
 * them over the frame line. The setters that change the look store their value and schedule a
 * repaint.
 */
#include "app/clip/GKCropBorderView.h"

#include <QGuiApplication>
#include <QPainter>

#include "app/clip/GKCropBorderGeometry.h"
#include "app/uikit/QVColorExtension.h"

namespace {

// A rectangle of the border's y-up geometry in the widget's y-down one.
QRectF Flipped(const QRectF& rect, double height) {
  // A 10-point rectangle at y 0 in a border 100 high lands at y 90.
  return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

}  // namespace

GKCropBorderView::GKCropBorderView(QWidget* parent)
    : QWidget(parent), borderColor_(QColor::fromRgbF(0.f, 130 / 255.f, 213 / 255.f, 0.85f)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Qt fills nothing behind the painting, so what lies below shows between the line and the
  // handles.
  setAttribute(Qt::WA_NoSystemBackground);
}

GKCropBorderView::~GKCropBorderView() {
  if (parentWidget()) parentWidget()->unsetCursor();
}

void GKCropBorderView::setBorderColor(const QColor& color) {
  borderColor_ = color;
  update();
}

void GKCropBorderView::setHideHandleRect(bool hide) {
  hideHandleRect_ = hide;
  update();
}

void GKCropBorderView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double w = width();
  const double h = height();
  painter.setPen(QPen(borderColor_, 1));
  painter.setBrush(Qt::NoBrush);
  // In a 200 by 100 widget the line runs from (5, 5) to (195, 95); the handles come later and lie
  // on top.
  painter.drawRect(QRectF(5, 5, w - 10, h - 10));
  if (hideHandleRect_) return;
  painter.setPen(Qt::NoPen);
  QColor handle = QVColorExtension::quorvelBrandingColor();
  handle.setAlphaF(0.85f);
  painter.setBrush(handle);
  for (const QRectF& rect : GKCropBorderGeometry::handleRects(w, h)) painter.drawEllipse(Flipped(rect, h));
  painter.setBrush(QColor::fromRgbF(1.f, 1.f, 1.f, 0.95f));
  for (const QRectF& rect : GKCropBorderGeometry::dotRects(w, h)) painter.drawEllipse(Flipped(rect, h));
}
