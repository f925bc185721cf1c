// The secure entry field inside the login window's password fields: it
// reports the beginning, each user edit and the end of editing to its
// responder delegate, and turns Return or Enter into a report of its own
// (the key goes no further: no default button, no line break). Tab and the
// other keys keep their default handling. Main thread; the delegate must
// outlive the field or unset itself.
#pragma once

#include <QLineEdit>

class QVLoginSecureTextField;

class QVLoginSecureTextFieldDelegate {
 public:
  virtual ~QVLoginSecureTextFieldDelegate() = default;
  virtual void secureTextFieldDidBeginEditing(QVLoginSecureTextField* field) = 0;
  virtual void secureTextFieldDidChange(QVLoginSecureTextField* field) = 0;
  virtual void secureTextFieldDidEndEditing(QVLoginSecureTextField* field) = 0;
  virtual void secureTextFieldDidClickedEnterKey(QVLoginSecureTextField* field) = 0;
};

class QVLoginSecureTextField : public QLineEdit {
 public:
  explicit QVLoginSecureTextField(QWidget* parent = nullptr);

  void setResponderDelegate(QVLoginSecureTextFieldDelegate* delegate) { responderDelegate_ = delegate; }

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QVLoginSecureTextFieldDelegate* responderDelegate_ = nullptr;
};
