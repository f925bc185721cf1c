/*
 * Paints a ring of lines around the widget's centre, with a timer moving the solid line one place
 * per tick. The step is the only animation state, and the timer runs just between show and hide
 * events, so a hidden spinner causes no repaints.
 */
#include "app/uikit/QVLineSpinnerView.h"

#include <QPainter>

namespace {

constexpr int kSpinnerStepMilliseconds = 80;

}  // namespace

QVLineSpinnerView::QVLineSpinnerView(QWidget* parent) : QWidget(parent) {
  timer_.setInterval(kSpinnerStepMilliseconds);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % numberOfLines_;
    update();
  });
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QVLineSpinnerView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(width() / 2.0, height() / 2.0);
  for (int line = 0; line < numberOfLines_; ++line) {
    // The current step's line is solid; the ones behind it fade out.
    const int behind = (step_ - line + numberOfLines_) % numberOfLines_;
    QColor color = color_;
    color.setAlphaF(color_.alphaF() * (1.0 - 0.85 * behind / numberOfLines_));
    painter.setPen(QPen(color, lineWidth_, Qt::SolidLine, Qt::RoundCap));
    painter.save();
    painter.rotate(360.0 * line / numberOfLines_);
    painter.drawLine(QPointF(0, -innerMargin_), QPointF(0, -innerMargin_ - lineLength_));
    painter.restore();
  }
}

void QVLineSpinnerView::showEvent(QShowEvent*) {
  timer_.start();
}

void QVLineSpinnerView::hideEvent(QHideEvent*) {
  timer_.stop();
}
