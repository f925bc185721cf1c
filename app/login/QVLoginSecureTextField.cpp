#include "QVLoginSecureTextField.h"

#include <QKeyEvent>

QVLoginSecureTextField::QVLoginSecureTextField(QWidget* parent) : QLineEdit(parent) {
  setEchoMode(QLineEdit::Password);
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (responderDelegate_) responderDelegate_->secureTextFieldDidChange(this);
  });
}

void QVLoginSecureTextField::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (responderDelegate_) responderDelegate_->secureTextFieldDidBeginEditing(this);
}

void QVLoginSecureTextField::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (responderDelegate_) responderDelegate_->secureTextFieldDidEndEditing(this);
}

void QVLoginSecureTextField::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    if (responderDelegate_) responderDelegate_->secureTextFieldDidClickedEnterKey(this);
    return;
  }
  QLineEdit::keyPressEvent(event);
}
