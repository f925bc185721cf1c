// A borderless secure entry field underlined by a grey line, with a blue line
// that grows across it while it has the focus and shrinks away when editing
// ends. Its delegate hears the focus arriving, the first edit, every edit and
// the end of editing. Main thread; the delegate must outlive the field or
// unset itself.
#pragma once

#include <QLineEdit>

class QPropertyAnimation;
class QVSecureTextField;

// Every message is optional.
class QVSecureTextFieldDelegate {
 public:
  virtual ~QVSecureTextFieldDelegate() = default;
  virtual void textDidBecomeFirstResponder(QVSecureTextField*) {}
  virtual void textDidBeginEditing(QVSecureTextField*) {}
  virtual void textDidEndEditing(QVSecureTextField*) {}
  virtual void textDidChange(QVSecureTextField*) {}
};

class QVSecureTextField : public QLineEdit {
 public:
  explicit QVSecureTextField(QWidget* parent = nullptr);

  void setQvDelegate(QVSecureTextFieldDelegate* delegate) { qvDelegate_ = delegate; }
  bool isEditing() const { return isEditing_; }
  QWidget* inactiveBorderLine() const { return inactiveBorderLine_; }
  QWidget* activeBorderLine() const { return activeBorderLine_; }
  // The blue line's frame once its animation has run: the field's width
  // while editing, none otherwise.
  QRect activeBorderTarget() const;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateBorder();

  QVSecureTextFieldDelegate* qvDelegate_ = nullptr;
  bool isEditing_ = false;
  // An edit since the focus arrived (the first one begins editing).
  bool began_ = false;
  QWidget* inactiveBorderLine_;
  QWidget* activeBorderLine_;
  QPropertyAnimation* animation_;
};
