// The e-mail-and-password form of the login window. It collects the two
// texts, makes Log In usable exactly while both hold text, turns Return in
// the password field into a login, shows a spinner while a login runs, and
// reports every click through a block; the checks and messages are its
// owner's. Main thread.
#pragma once

#include <QWidget>
#include <functional>

#include "app/login/QVCustomTextView.h"

class QVCursorButton;
class QVLineSpinnerView;
class QVOtherWayLogInView;

class QVLoginView : public QWidget, QVCustomTextViewDelegate {
 public:
  // The sender: the clicked button, or null when Return started the login.
  using Block = std::function<void(QObject* sender)>;

  explicit QVLoginView(QWidget* parent = nullptr);

  QVCustomTextView* emailAddressTextView() const { return emailAddressTextView_; }
  QVCustomTextView* passwordTextView() const { return passwordTextView_; }
  QVCursorButton* loginButton() const { return loginButton_; }
  QVCursorButton* forgotPasswordButton() const { return forgotPasswordButton_; }
  QVCursorButton* switchToSignUpButton() const { return switchToSignUpButton_; }
  QVOtherWayLogInView* otherLogInView() const { return otherLogInView_; }
  QVLineSpinnerView* progressIndicator() const { return progressIndicator_; }

  Block loginButtonClicked;
  Block forgotPassButtonClicked;
  Block switchToSignupButtonClicked;
  Block ssoLoginBtnClicked;
  Block googleLoginBtnClicked;

  // Hands the single-sign-on and Google blocks to the other-ways row; call
  // it after setting them.
  void updateActions();
  // Off while a login runs: every input and button, the password's typing
  // field included, and the spinner turns.
  void setEnabled(bool enabled);

  void loginButtonClick(QObject* sender);
  void forgotPassButtonClick(QObject* sender);
  void switchToSignUpButtonClick(QObject* sender);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void textViewDidChange(QVCustomTextView*) override;
  void secureTextViewDidChange(QVCustomTextView*) override;
  void secureTextViewDidClickedEnterKey(QVCustomTextView*) override;
  void refreshLoginButton();
  bool bothTextsPresent() const;

  QVCustomTextView* emailAddressTextView_;
  QVCustomTextView* passwordTextView_;
  QVCursorButton* loginButton_;
  QVCursorButton* forgotPasswordButton_;
  QVCursorButton* switchToSignUpButton_;
  QVOtherWayLogInView* otherLogInView_;
  QVLineSpinnerView* progressIndicator_;
};
