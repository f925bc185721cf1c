/*
 * Paints the view's own background, then a rounded fill behind the input. paintEvent takes its
 * rectangle from inputFrame and its colour from inputFillColor.
 */
#include "app/uikit/QVCommentInputView.h"

#include <QAbstractScrollArea>
#include <QPainter>

#include "app/uikit/QVColorExtension.h"

std::optional<QRectF> QVCommentInputView::inputFrame() const {
  // The pointer clears itself when the scroll view is destroyed, so later paints skip the fill.
  if (!inputScrollView_) return std::nullopt;
  // A scroll view at (10, 10) sized 100 by 40 gives (5, 5) sized 110 by 50.
  return QRectF(inputScrollView_->geometry()).adjusted(-5, -5, 5, 5);
}

QColor QVCommentInputView::inputFillColor() {
  return QVColorExtension::isDarkMode() ? QVColorExtension::darkColor() : QColor(Qt::white);
}

void QVCommentInputView::paintEvent(QPaintEvent* event) {
  QVBackgroundColorView::paintEvent(event);
  const std::optional<QRectF> frame = inputFrame();
  if (!frame) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(inputFillColor());
  painter.drawRoundedRect(*frame, 5, 5);
}
