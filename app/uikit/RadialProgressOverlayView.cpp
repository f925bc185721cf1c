/*
 * Draws the darkened overlay from three values: the state, the animation fraction and the
 * progress. The setters and starters change these, the timer moves the fraction on, and radius()
 * turns them into pixels at each painting. Because nothing drawn is stored, a resized view is
 * right at its next paint.
 */
#include "app/uikit/RadialProgressOverlayView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

RadialProgressOverlayView::RadialProgressOverlayView(QWidget* parent) : QWidget(parent) {
  timer_.setInterval(static_cast<int>(kTickSeconds * 1000));
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { updateAnimation(); });
}

void RadialProgressOverlayView::setProgress(double progress) {
  // A repeated 1 ends here, so it does not start the finish animation over.
  if (progress == progress_) return;
  progress_ = std::clamp(progress, 0.0, 1.0);
  if (progress > 0 && progress < 1) {
    state_ = kInProgress;
    update();
  } else if (progress == 1 && triggersFinishAnimation_) {
    displayOperationDidFinishAnimation();
  }
}

void RadialProgressOverlayView::displayOperationWillTriggerAnimation() {
  startAnimation(kWaiting);
}

void RadialProgressOverlayView::displayOperationDidFinishAnimation() {
  startAnimation(kFinished);
}

void RadialProgressOverlayView::startAnimation(State state) {
  state_ = state;
  animationProggress_ = 0;
  timer_.start();
}

void RadialProgressOverlayView::updateAnimation() {
  // With the default 0.25 s a tick adds 0.04 / 0.25 = 0.16, so the seventh one passes 1 (1.12), is
  // cut to 1 and stops the timer.
  animationProggress_ += kTickSeconds / stateChangeAnimationDuration_;
  if (animationProggress_ >= 1) {
    animationProggress_ = 1;
    timer_.stop();
  }
  update();
}

double RadialProgressOverlayView::radius(double ratio) const {
  const double base = std::min(width(), height()) * 0.5 * ratio;
  switch (state_) {
    case kWaiting:
      return base * animationProggress_;
    case kFinished:
      // Grows to half the diagonal of a square on the longer side, which reaches past the corners:
      // in a 200 x 100 view to about 141, with the corners at about 112.
      return base + animationProggress_ * (std::max(width(), height()) / 1.41421354f - base);
    default:
      return base;
  }
}

void RadialProgressOverlayView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(width() / 2.0, height() / 2.0);
  // The whole view but the disc of the outer radius.
  QPainterPath overlay;
  overlay.setFillRule(Qt::OddEvenFill);
  overlay.addRect(QRectF(-width() / 2.0, -height() / 2.0, width(), height()));
  const double outer = outerRadius();
  overlay.addEllipse(QPointF(0, 0), outer, outer);
  painter.fillPath(overlay, overlayColor_);
  if (progress_ >= 1) return;
  // What the progress has not reached yet: from the top, counter-clockwise,
  // so the clear part grows clockwise.
  const double inner = innerRadius();
  QPainterPath pie;
  pie.moveTo(0, 0);
  // Qt counts angles from three o'clock, so 90 is the top. At progress 0.25 the pie spans 270
  // degrees and leaves the top right quarter clear.
  pie.arcTo(QRectF(-inner, -inner, 2 * inner, 2 * inner), 90, 360 - 360 * progress_);
  pie.closeSubpath();
  painter.fillPath(pie, overlayColor_);
}
