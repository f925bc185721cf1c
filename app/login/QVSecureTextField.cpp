/*
 * Draws a password entry's underline and turns focus and edit events into delegate messages.
 * isEditing_ decides the blue line's width: updateBorder animates towards activeBorderTarget,
 * while a resize jumps there. began_ is cleared on both focus changes, so a focus that comes and
 * goes without an edit sends no textDidEndEditing.
 */
#include "app/login/QVSecureTextField.h"

#include <QPropertyAnimation>

namespace {

QWidget* Line(QWidget* parent, const QColor& color) {
  auto* line = new QWidget(parent);
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, color);
  line->setPalette(palette);
  return line;
}

}  // namespace

QVSecureTextField::QVSecureTextField(QWidget* parent)
    : QLineEdit(parent),
      inactiveBorderLine_(Line(this, Qt::lightGray)),
      activeBorderLine_(Line(this, QColor(45, 156, 245))),
      animation_(new QPropertyAnimation(activeBorderLine_, "geometry", this)) {
  setEchoMode(QLineEdit::Password);
  setFrame(false);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  QPalette clear = palette();
  clear.setColor(QPalette::Base, Qt::transparent);
  setPalette(clear);
  activeBorderLine_->hide();
  // textEdited follows the user's edits and not setText, so filling the field from code tells the
  // delegate nothing.
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (!began_) {
      began_ = true;
      if (qvDelegate_) qvDelegate_->textDidBeginEditing(this);
    }
    if (qvDelegate_) qvDelegate_->textDidChange(this);
  });
}

// A field 200 wide and 30 high gives (0, 28, 200, 2) while editing and (0, 28, 0, 2) otherwise.
QRect QVSecureTextField::activeBorderTarget() const {
  return QRect(0, height() - 2, isEditing_ ? width() : 0, 2);
}

void QVSecureTextField::updateBorder() {
  activeBorderLine_->setVisible(isEditing_);
  animation_->stop();
  animation_->setStartValue(activeBorderLine_->geometry());
  animation_->setEndValue(activeBorderTarget());
  animation_->start();
}

void QVSecureTextField::focusInEvent(QFocusEvent* event) {
  isEditing_ = true;
  began_ = false;
  updateBorder();
  if (qvDelegate_) qvDelegate_->textDidBecomeFirstResponder(this);
  QLineEdit::focusInEvent(event);
}

void QVSecureTextField::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  isEditing_ = false;
  updateBorder();
  if (began_ && qvDelegate_) qvDelegate_->textDidEndEditing(this);
  began_ = false;
}

void QVSecureTextField::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  inactiveBorderLine_->setGeometry(0, height() - 1, width(), 1);
  // A running animation still aims at the old size and would overwrite the frame set below.
  animation_->stop();
  activeBorderLine_->setGeometry(activeBorderTarget());
}
