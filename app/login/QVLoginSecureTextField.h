// The secure entry field inside the login window's password fields: it
// reports the beginning, each user edit and the end of editing to its
// responder delegate, and turns Return or Enter into a report of its own
// (the key goes no further: no default button, no line break). Tab and the
// other keys keep their default handling. A password longer than the field
// scrolls by whole dots: the dot that the scrolling cuts at the left edge is
// kept out of view. Main thread; the delegate must outlive the field or
// unset itself.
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
  void paintEvent(QPaintEvent* event) override;

 private:
  // The left text margin that begins the view at the first whole dot, for
  // the scroll of the last paint.
  int wholeDotsMargin() const;

  QVLoginSecureTextFieldDelegate* responderDelegate_ = nullptr;
};
