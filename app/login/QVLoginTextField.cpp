/*
 * Passes focus changes and user edits of a line edit to an optional delegate, after QLineEdit has
 * done its own handling, so the delegate sees the updated field.
 */
#include "app/login/QVLoginTextField.h"

QVLoginTextField::QVLoginTextField(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (responderDelegate_) responderDelegate_->textFieldDidChange(this);
  });
}

void QVLoginTextField::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (responderDelegate_) responderDelegate_->textFieldDidBeginEditing(this);
}

void QVLoginTextField::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (responderDelegate_) responderDelegate_->textFieldDidEndEditing(this);
}
