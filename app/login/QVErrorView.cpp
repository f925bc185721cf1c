#include "QVErrorView.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "QVLoginLook.h"
#include "uikit/QVColorExtension.h"
#include "uikit/QVFontExtension.h"

QVErrorView::QVErrorView(QWidget* parent) : QWidget(parent), textField_(new QLabel) {
  textField_->setFont(QVFontExtension::operationTextLabelFont());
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
