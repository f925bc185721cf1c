/*
 * Paints the label's text itself in place of QLabel's own painting. paintEvent passes the widget's
 * rectangle to titleRectForBounds and draws the wrapped text from the top of the result.
 */
#include "app/uikit/QVCenterTextFieldCell.h"

#include <QPainter>

#include "app/text/QVStringExtension.h"
#include "app/uikit/QVFontExtension.h"

QRectF QVCenterTextFieldCell::titleRectForBounds(const QRectF& bounds) const {
  const QSizeF measured = QVStringExtension::caculateSizeWithFontType(
      text().toStdString(), QVFontExtension::quorvelRegularFontWithSize(15), bounds.width());
  QRectF title = bounds.marginsRemoved(contentsMargins());
  // With bounds 40 high and text measured at 18, the top lands 11 below that of the bounds. Text
  // taller than the bounds starts above them.
  title.moveTop(bounds.y() + (bounds.height() - measured.height()) / 2);
  return title;
}

void QVCenterTextFieldCell::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.drawText(titleRectForBounds(rect()), Qt::TextWordWrap | (alignment() & Qt::AlignHorizontal_Mask),
                   text());
}
