// The plain entry field inside the login window's icon fields: it reports the
// beginning (focus in), each user edit and the end (focus out) of editing to
// its responder delegate. Changes made by code are not reported. Main
// thread; the delegate must outlive the field or unset itself.
#pragma once

#include <QLineEdit>

class QVLoginTextField;

class QVLoginTextFieldDelegate {
 public:
  virtual ~QVLoginTextFieldDelegate() = default;
  virtual void textFieldDidBeginEditing(QVLoginTextField* field) = 0;
  virtual void textFieldDidChange(QVLoginTextField* field) = 0;
  virtual void textFieldDidEndEditing(QVLoginTextField* field) = 0;
};

class QVLoginTextField : public QLineEdit {
 public:
  explicit QVLoginTextField(QWidget* parent = nullptr);

  void setResponderDelegate(QVLoginTextFieldDelegate* delegate) { responderDelegate_ = delegate; }

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QVLoginTextFieldDelegate* responderDelegate_ = nullptr;
};
