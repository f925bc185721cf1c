// The block under the login and sign-up forms with the other ways to log in:
// an "Or Log in with" heading between two lines, then a Single Sign On and a
// Google button (kind 0, the login form) or the Google button alone (any
// other kind). It only forwards clicks to the blocks its form sets. Main
// thread.
#pragma once

#include <QWidget>
#include <functional>

class QVCursorButton;

class QVOtherWayLogInView : public QWidget {
 public:
  using Block = std::function<void(QVCursorButton* sender)>;

  explicit QVOtherWayLogInView(unsigned kind, QWidget* parent = nullptr);

  QWidget* topView() const { return topView_; }
  // Null for kinds other than 0.
  QVCursorButton* ssoButton() const { return ssoButton_; }
  QVCursorButton* googleButton() const { return googleButton_; }
  Block ssoBtnClicked;
  Block googleBtnClicked;

  void ssoLoginButtonClicked(QVCursorButton* sender);
  void googleLoginButtonClicked(QVCursorButton* sender);

 private:
  QVCursorButton* fetchButtonWithTitle(const char* title, void (QVOtherWayLogInView::*action)(QVCursorButton*));

  QWidget* topView_;
  QVCursorButton* ssoButton_ = nullptr;
  QVCursorButton* googleButton_ = nullptr;
};
