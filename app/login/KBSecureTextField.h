// A secure entry field in the kit's rounded-border look (the password twin of
// KBTextField): for windows that want that look on a password. It draws no
// background of its own beyond the rounded inside. Main thread.
#pragma once

#include "app/uikit/KBTextField.h"

class KBSecureTextField : public KBTextField {
 public:
  explicit KBSecureTextField(QWidget* parent = nullptr) : KBTextField(parent) { setEchoMode(QLineEdit::Password); }
};
