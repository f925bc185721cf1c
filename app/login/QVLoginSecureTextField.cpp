#include "app/login/QVLoginSecureTextField.h"

#include <QKeyEvent>
#include <QTextLayout>
#include <cmath>

namespace {

// The line edit's cursor rectangle begins this far left of the cursor.
constexpr int kCursorRectLead = 5;

}  // namespace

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

void QVLoginSecureTextField::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  // The scroll is known once painted: a new margin paints again, with the
  // text where it was (the scroll keeps the cursor at the right edge).
  const int margin = wholeDotsMargin();
  if (margin != textMargins().left()) setTextMargins(margin, 0, 0, 0);
}

int QVLoginSecureTextField::wholeDotsMargin() const {
  const QString dots = displayText();
  if (dots.isEmpty()) return 0;
  // The scroll follows the cursor only at the end of the text; elsewhere it
  // stands, and so does the margin that made its view begin at a dot.
  if (cursorPosition() != dots.size()) return textMargins().left();
  QTextLayout layout(dots, font());
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();
  // Where the first dot begins, left of the field's edge when scrolled.
  const int origin =
      cursorRect().left() + kCursorRectLead - static_cast<int>(std::lround(line.cursorToX(cursorPosition())));
  if (origin >= 0) return 0;
  for (int position = 1; position <= dots.size(); ++position) {
    const double edge = origin + line.cursorToX(position);
    if (edge >= 0) return static_cast<int>(std::ceil(edge));
  }
  return 0;
}
