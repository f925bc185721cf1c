/*
 * Shows one of three verification results as a tinted picture over a line of text, on a
 * translucent white ground. showWithType fills the two labels, resizeEvent places them from the
 * bottom edge up, and paintEvent draws only the ground, since the labels paint themselves.
 */
#include "app/login/QVVerifyCenterView.h"

#include <QLabel>
#include <QPainter>
#include <algorithm>

#include "app/login/QVLoginImages.h"
#include "app/login/QVLoginLook.h"
#include "app/login/QVLoginText.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVFontExtension.h"
#include "app/uikit/QVImageExtension.h"

QVVerifyCenterView::QVVerifyCenterView(QWidget* parent)
    : QWidget(parent), flagImageView_(new QLabel(this)), titleField_(new QLabel(this)) {
  titleField_->setFont(QVFontExtension::quorvelRegularFontWithSize(15));
  titleField_->setAlignment(Qt::AlignCenter);
  flagImageView_->setAlignment(Qt::AlignCenter);
  showWithType(kInvalid);
}

void QVVerifyCenterView::showWithType(unsigned type) {
  struct Row {
    const char* text;
    QColor color;
    const char* image;
  };
  // The rows are picked by the type's number, so their order must stay that of ResultType: type 1
  // takes the second row, "Confirmed".
  const Row rows[] = {
      {"Invalid Code", QVColorExtension::quorvelRedColor(), "common_close"},
      {"Confirmed", QVColorExtension::quorvelGreenColor(), "common_checkmark"},
      {"Code Expired", QVColorExtension::quorvelGray60Color(), "common_lock"},
  };
  // The type is unsigned, so this one test keeps every index within the table; it must come before
  // the row is read.
  if (type > kExpired) {
    titleField_->clear();
    flagImageView_->clear();
    return;
  }
  const Row& row = rows[type];
  QVSetTextColor(titleField_, row.color);
  titleField_->setText(QVLocalizedText(row.text));
  flagImageView_->setPixmap(
      QPixmap::fromImage(QVImageExtension::maskImageNamed(QVLoginImages::imageNamed(row.image), row.color)));
}

void QVVerifyCenterView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Leaves 40 below the picture for the text. At a height of 120 the picture runs from 56 to 80
  // and the text starts at 80.
  const int pictureTop = height() - 40 - 24;
  flagImageView_->setGeometry((width() - 24) / 2, pictureTop, 24, 24);
  // 20 high, or the line's height where the desktop's font needs more.
  titleField_->setGeometry(0, pictureTop + 24, width(), std::max(20, titleField_->sizeHint().height()));
}

void QVVerifyCenterView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setOpacity(0.8);
  painter.fillRect(rect(), QVColorExtension::quorvelWhiteColor());
}
