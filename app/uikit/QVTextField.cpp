/*
 * Drives two thin child views along the bottom edge of a frameless line edit from one flag,
 * isEditing_. Focus events and editingFinished change the flag and then call updateBorder, which
 * starts or stops the growth. No layout manages the lines, so resizing places them by hand.
 */
#include "app/uikit/QVTextField.h"

#include <QPropertyAnimation>

#include "app/uikit/QVBackgroundColorView.h"

QVTextField::QVTextField(QWidget* parent)
    : QLineEdit(parent),
      inactiveBorderLine_(new QVBackgroundColorView(this)),
      activeBorderLine_(new QVBackgroundColorView(this)),
      grow_(new QPropertyAnimation(activeBorderLine_, "geometry", this)) {
  setFrame(false);
  QPalette clear = palette();
  clear.setColor(QPalette::Base, Qt::transparent);
  setPalette(clear);
  inactiveBorderLine_->setBackgroundColor(QColor::fromRgbF(2 / 3.f, 2 / 3.f, 2 / 3.f));
  activeBorderLine_->setBackgroundColor(activeLineColor());
  activeBorderLine_->hide();
  grow_->setDuration(kGrowMilliseconds);
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (qvDelegate_) qvDelegate_->textFieldDidChange(this);
  });
  // Return emits this signal too, so the blue line can go while the field keeps the keyboard.
  connect(this, &QLineEdit::editingFinished, this, [this] {
    isEditing_ = false;
    updateBorder();
  });
}

QWidget* QVTextField::inactiveBorderLine() const {
  return inactiveBorderLine_;
}

QWidget* QVTextField::activeBorderLine() const {
  return activeBorderLine_;
}

void QVTextField::updateBorder() {
  // Stopped first, so that a running growth can't write its next step over the geometry set below.
  grow_->stop();
  activeBorderLine_->setVisible(isEditing_);
  const QRect end(0, height() - 2, isEditing_ ? width() : 0, 2);
  if (!isEditing_) {
    activeBorderLine_->setGeometry(end);
    return;
  }
  grow_->setStartValue(QRect(0, height() - 2, 0, 2));
  grow_->setEndValue(end);
  grow_->start();
}

void QVTextField::focusInEvent(QFocusEvent* event) {
  isEditing_ = true;
  updateBorder();
  QLineEdit::focusInEvent(event);
}

void QVTextField::focusOutEvent(QFocusEvent* event) {
  // The base class may emit editingFinished in here, which already clears the flag.
  QLineEdit::focusOutEvent(event);
  // Losing focus ends editing even when the text did not change.
  if (isEditing_) {
    isEditing_ = false;
    updateBorder();
  }
}

void QVTextField::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  inactiveBorderLine_->setGeometry(0, height() - 1, width(), 1);
  // While the growth runs, the animation owns the blue line's geometry.
  if (grow_->state() != QAbstractAnimation::Running) {
    activeBorderLine_->setGeometry(0, height() - 2, isEditing_ ? width() : 0, 2);
  }
}
