/*
 * Paints two gradient bands from stored settings. Each setter saves its value and calls update(),
 * so several changes in a row can share one repaint. paintEvent then turns each margin into an
 * alpha through bandAlpha and passes it to FillShadowBand, skipping a hidden band.
 */
#include "app/uikit/ITShadowView.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace {

// A band fading from full alpha at strongY to nothing at clearY.
void FillShadowBand(QPainter& painter, const QRectF& band, qreal strongY, qreal clearY, QColor color,
                    float alpha) {
  // strongY may be greater than clearY: the bottom band passes the view's height as strongY, so
  // its gradient runs upwards.
  QLinearGradient gradient(0, strongY, 0, clearY);
  // A negative margin, as from content shorter than the viewport, gives a negative alpha; the
  // clamp turns it into an invisible band.
  color.setAlphaF(std::clamp(alpha, 0.f, 1.f));
  gradient.setColorAt(0, color);
  color.setAlphaF(0);
  gradient.setColorAt(1, color);
  painter.fillRect(band, gradient);
}

}  // namespace

ITShadowView::ITShadowView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

float ITShadowView::bandAlpha(float shadowOpacity, float fadeMargin, float margin) {
  // Linear up to fadeMargin, then constant: with opacity 0.3 and fadeMargin 10, a margin of 4
  // gives 0.12 and a margin of 25 gives 0.3.
  return shadowOpacity / fadeMargin * std::min(fadeMargin, margin);
}

bool ITShadowView::event(QEvent* event) {
  // The base class handles the event first, so that clearing the attribute has the last word.
  const bool handled = QWidget::event(event);
  // A style sheet of an ancestor would give the view its background, over
  // the content the bands lie on.
  if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
    setAttribute(Qt::WA_StyledBackground, false);
  return handled;
}

void ITShadowView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const qreal width = this->width();
  const qreal height = this->height();
  if (!hidenTopShadow_) {
    FillShadowBand(painter, QRectF(0, 0, width, shadowHeight_), 0, shadowHeight_, bandColor(),
                   bandAlpha(shadowOpacity_, fadeMargin_, topMargin_));
  }
  if (!hidenBottomShadow_) {
    FillShadowBand(painter, QRectF(0, height - shadowHeight_, width, shadowHeight_), height,
                   height - shadowHeight_, bandColor(),
                   bandAlpha(shadowOpacity_, fadeMargin_, bottomMargin_));
  }
}

void ITShadowView::setShadowHeight(float height) {
  shadowHeight_ = height;
  update();
}

void ITShadowView::setFadeMargin(float margin) {
  fadeMargin_ = margin;
  update();
}

void ITShadowView::setShadowOpacity(float opacity) {
  shadowOpacity_ = opacity;
  update();
}

void ITShadowView::setTopMargin(float margin) {
  topMargin_ = margin;
  update();
}

void ITShadowView::setBottomMargin(float margin) {
  bottomMargin_ = margin;
  update();
}

void ITShadowView::setShadowBorderColor(const std::optional<QColor>& color) {
  shadowBorderColor_ = color;
  update();
}

void ITShadowView::setHidenTopShadow(bool hide) {
  hidenTopShadow_ = hide;
  update();
}

void ITShadowView::setHidenBottomShadow(bool hide) {
  hidenBottomShadow_ = hide;
  update();
}
