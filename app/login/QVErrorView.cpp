#include "app/login/QVErrorView.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/login/QVLoginLook.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVFontExtension.h"

QVErrorView::QVErrorView(QWidget* parent) : QWidget(parent), textField_(new QLabel) {
  textField_->setAlignment(Qt::AlignCenter);
  textField_->setWordWrap(true);
  textField_->setMinimumHeight(10);
  QVSetTextColor(textField_, QVColorExtension::quorvelWhiteColor());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(textField_, 0, Qt::AlignVCenter);
}

QString QVErrorView::text() const {
  return textField_->text();
}

void QVErrorView::setText(const QString& text) {
  textField_->setText(text);
  fitText();
}

void QVErrorView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitText();
}

// The banner keeps its height: a message that needs more lines than the
// desktop's font gives it at the regular size is set a size smaller, and
// again, until its lines fit (the smallest size is the last tried).
void QVErrorView::fitText() {
  QFont font = QVFontExtension::operationTextLabelFont();
  textField_->setFont(font);
  while (font.pointSizeF() > kSmallestFontSize && textField_->heightForWidth(width()) > height()) {
    font.setPointSizeF(font.pointSizeF() - 1);
    textField_->setFont(font);
  }
}

void QVErrorView::setBackgroundColor(const QColor& color) {
  backgroundColor_ = color;
  update();
}

void QVErrorView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(backgroundColor_);
  painter.drawRoundedRect(QRectF(rect()), 3, 3);
}
