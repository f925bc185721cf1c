// The registration form of the login window: e-mail, first and last name,
// password with the server's rule as a live checklist, the terms box with a
// link to the policies, Sign Up, a link back to the login form and the Google
// way in. It gives feedback while the user types (a check mark on a
// well-formed address, the checklist, Sign Up following the password's
// verdict); the checks that refuse a sign-up are its owner's. Main thread.
#pragma once

#include <QWidget>
#include <functional>

#include "app/login/QVCustomTextView.h"
#include "app/login/QVPassValidView.h"
#include "model/records/QVError.h"

class QCheckBox;
class QLabel;
class QVCursorButton;
class QVLineSpinnerView;
class QVOtherWayLogInView;
class QVariantAnimation;

class QVSignUpView : public QWidget, QVCustomTextViewDelegate {
 public:
  using Block = std::function<void(QObject* sender)>;
  static constexpr char kPoliciesUrl[] = "http://www.quorvel.com/policies";

  explicit QVSignUpView(const QVPassValidView::RuleFetcher& fetchRule, QWidget* parent = nullptr);

  QVCustomTextView* emailAddressTextView() const { return emailAddressTextView_; }
  QLabel* errorLabel() const { return errorLabel_; }
  QVCustomTextView* firstNameTextView() const { return firstNameTextView_; }
  QVCustomTextView* lastNameTextView() const { return lastNameTextView_; }
  QVCustomTextView* passwordTextView() const { return passwordTextView_; }
  QVPassValidView* passValidView() const { return passValidView_; }
  QCheckBox* termsCheckbox() const { return termsCheckbox_; }
  QLabel* termsAndPolicyTextField() const { return termsAndPolicyTextField_; }
  QVCursorButton* signUpButton() const { return signUpButton_; }
  QVCursorButton* switchTologinButton() const { return switchTologinButton_; }
  QVOtherWayLogInView* otherLogInView() const { return otherLogInView_; }
  // The error row's height: 0, or 20 while an error shows.
  int errorLabelHeight() const;
  // The height the checklist goes to (10 while it has nothing to show); it
  // changes in an animation of QVCustomTextView::kLookMilliseconds.
  double passValidViewHeight() const { return passValidViewHeight_; }

  Block signupButtonClicked;
  Block switchToLoginButtonClicked;
  Block googleButtonClicked;
  // After each password edit, with the password view.
  std::function<void(QVCustomTextView* sender)> passWordDidChange;

  void updateActions();
  void setEnabled(bool enabled);
  // The code could not be sent: "X  Email is already in use" for 409, else
  // the error's description, under the e-mail field, which turns red.
  void sendCodeToEmailError(const QVError& error);
  void signupButtonClick(QObject* sender);
  void switchToLoginButtonClick(QObject* sender);
  void refreshUIForSignupButton();
  void updatePassValidViewHeight(double height);
  static QString termsAttributedString();

 private:
  void textViewDidChange(QVCustomTextView* sender) override;
  void secureTextViewDidBeginEditing(QVCustomTextView* sender) override;
  void secureTextViewDidChange(QVCustomTextView* sender) override;
  void secureTextViewDidEndEditing(QVCustomTextView* sender) override;
  // Shows or hides the checklist by its verdict on the password; the
  // verdict's all-met flag is passed on.
  bool updateChecklist(QVCustomTextView* sender);
  void setErrorLabelHeight(int height);

  QVCustomTextView* emailAddressTextView_;
  QLabel* errorLabel_;
  QVCustomTextView* firstNameTextView_;
  QVCustomTextView* lastNameTextView_;
  QVCustomTextView* passwordTextView_;
  QVPassValidView* passValidView_;
  QCheckBox* termsCheckbox_;
  QLabel* termsAndPolicyTextField_;
  QVCursorButton* signUpButton_;
  QVCursorButton* switchTologinButton_;
  QVOtherWayLogInView* otherLogInView_;
  QVLineSpinnerView* progressIndicator_;
  double passValidViewHeight_ = QVPasswordChecklist::kNoRuleHeight;
  // A child: the fields' end of editing reaches the form while it closes.
  QVariantAnimation* passValidHeightAnimation_ = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};
