/*
 * Lays a drawn placeholder over an ordinary text edit. The setters store text and colour and ask
 * for a repaint; paintEvent lets the text edit paint first, then adds the placeholder if there is
 * nothing typed.
 */
#include "app/uikit/QVChatInputView.h"

#include <QPainter>
#include <QTextOption>

#include "app/text/QVStringExtension.h"

QVChatInputView::QVChatInputView(QWidget* parent) : QTextEdit(parent) {
  QFont font = this->font();
  font.setPointSizeF(12);
  setFont(font);
}

void QVChatInputView::setPlaceHolder(const QString& text) {
  placeHolder_ = text;
  // The placeholder is drawn, and gone once typed over: a screen reader
  // names the field by it.
  setAccessibleName(text);
  // The text area is painted on the viewport, so that is the widget to refresh.
  viewport()->update();
}

void QVChatInputView::setPlaceHolderTextColor(const std::optional<QColor>& color) {
  placeHolderTextColor_ = color;
  viewport()->update();
}

QRectF QVChatInputView::placeHolderRect(double width) const {
  const double height = QVStringExtension::caculateHeightWithFontType(placeHolder_.toStdString(), font(), width);
  return QRectF(6, 0, width - 6, height);
}

void QVChatInputView::paintEvent(QPaintEvent* event) {
  QTextEdit::paintEvent(event);
  // The default is stored, not just used, so after the first paint placeHolderTextColor() answers
  // grey instead of none.
  if (!placeHolderTextColor_) placeHolderTextColor_ = QColor(Qt::gray);
  // Cleared before the early return, so that drewPlaceHolder() tells of this paint and not an
  // earlier one.
  drewPlaceHolder_ = false;
  if (!toPlainText().isEmpty() || placeHolder_.isEmpty()) return;
  QPainter painter(viewport());
  painter.setFont(font());
  painter.setPen(*placeHolderTextColor_);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  painter.drawText(placeHolderRect(viewport()->width()), placeHolder_, option);
  drewPlaceHolder_ = true;
}
