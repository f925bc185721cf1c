/*
 * Builds the login form and routes its events to blocks that the owner sets. Edits in either field
 * arrive through the delegate methods, which work out anew from both texts whether Log In is
 * active. A click and Return in the password field meet in loginButtonClick, which calls the
 * owner's block. The blocks of the other login ways are instead handed over by updateActions, so
 * one assigned later takes effect only when that runs again.
 */
#include "app/login/QVLoginView.h"

#include <QVBoxLayout>

#include <algorithm>

#include "app/login/QVLoginText.h"
#include "app/login/QVOtherWayLogInView.h"
#include "app/uikit/QVCursorButton.h"
#include "app/uikit/QVLineSpinnerView.h"
#include "base/QvTracerClient.h"

// The lambdas read their button member when clicked, not when created, so a button can be named
// inside its own initializer. The two fields and the other-ways row start without a parent; adding
// them to the layout below makes this view their owner.
QVLoginView::QVLoginView(QWidget* parent)
    : QWidget(parent),
      emailAddressTextView_(
          new QVCustomTextView("common_email_indicator", QVLocalizedText("Email Address"), 0)),
      passwordTextView_(new QVCustomTextView("common_key", QVLocalizedText("Password"), 1)),
      loginButton_(QVCursorButton::customButtonWithTitle(QVLocalizedText("Log In"), this,
                                                         [this] { loginButtonClick(loginButton_); })),
      forgotPasswordButton_(
          QVCursorButton::linkStyleButtonWithTitle(QVLocalizedText("Forgot Password?"), this,
                                                   [this] { forgotPassButtonClick(forgotPasswordButton_); })),
      switchToSignUpButton_(QVCursorButton::linkStyleButtonWithTitle(
          QVLocalizedText("Need an account?"), this,
          [this] { switchToSignUpButtonClick(switchToSignUpButton_); })),
      otherLogInView_(new QVOtherWayLogInView(0)),
      progressIndicator_(new QVLineSpinnerView(this)) {
  QV_LOG_INFO("");
  emailAddressTextView_->setDelegate(this);
  passwordTextView_->setDelegate(this);
  // Both fields start empty, so the button starts as refreshLoginButton would leave it.
  loginButton_->setActive(false);
  for (QVCursorButton* button : {loginButton_, forgotPasswordButton_, switchToSignUpButton_}) {
    button->setCursor(Qt::PointingHandCursor);
  }
  emailAddressTextView_->setMinimumHeight(45);
  passwordTextView_->setMinimumHeight(45);
  loginButton_->setFixedHeight(40);
  // 20 high, or the line of their font where it is taller.
  for (QVCursorButton* link : {forgotPasswordButton_, switchToSignUpButton_})
    link->setFixedHeight(std::max(20, link->sizeHint().height()));
  otherLogInView_->setFixedHeight(150);

  auto* layout = new QVBoxLayout(this);
  // The top margin of 100 leaves room for the spinner, which is outside the layout and placed by
  // resizeEvent.
  layout->setContentsMargins(30, 100, 30, 15);
  layout->setSpacing(15);
  layout->addWidget(emailAddressTextView_);
  layout->addWidget(passwordTextView_);
  layout->addWidget(loginButton_);
  layout->addWidget(forgotPasswordButton_, 0, Qt::AlignHCenter);
  layout->addWidget(switchToSignUpButton_, 0, Qt::AlignHCenter);
  layout->addStretch();
  layout->addWidget(otherLogInView_);
  progressIndicator_->hide();
  // Tab from the e-mail goes to the inner masked field, where the password is typed.
  setTabOrder(emailAddressTextView_->textField(), passwordTextView_->secureField());
}

void QVLoginView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Centred across the view: at a width of 400 the spinner starts at x = 185 and covers y 30 to
  // 60, above the first field.
  progressIndicator_->setGeometry((width() - 30) / 2, 30, 30, 30);
}

void QVLoginView::updateActions() {
  QV_LOG_INFO("");
  otherLogInView_->ssoBtnClicked = ssoLoginBtnClicked;
  otherLogInView_->googleBtnClicked = googleLoginBtnClicked;
}

// QWidget::setEnabled is not virtual, so a call through a QWidget pointer does not come here. The
// view itself stays enabled; only the listed children change.
void QVLoginView::setEnabled(bool enabled) {
  QV_LOG_INFO("");
  emailAddressTextView_->textField()->setEnabled(enabled);
  passwordTextView_->textField()->setEnabled(enabled);
  // The typing field too: a second Return must not start a second login.
  passwordTextView_->secureField()->setEnabled(enabled);
  for (QWidget* control :
       {static_cast<QWidget*>(loginButton_), static_cast<QWidget*>(forgotPasswordButton_),
        static_cast<QWidget*>(switchToSignUpButton_), static_cast<QWidget*>(otherLogInView_->ssoButton()),
        static_cast<QWidget*>(otherLogInView_->googleButton())}) {
    control->setEnabled(enabled);
  }
  progressIndicator_->setVisible(!enabled);
}

void QVLoginView::loginButtonClick(QObject* sender) {
  QV_LOG_INFO("");
  // Calling an empty std::function throws, so a block left unset makes the click do nothing.
  if (loginButtonClicked) loginButtonClicked(sender);
}

void QVLoginView::forgotPassButtonClick(QObject* sender) {
  QV_LOG_INFO("");
  if (forgotPassButtonClicked) forgotPassButtonClicked(sender);
}

void QVLoginView::switchToSignUpButtonClick(QObject* sender) {
  QV_LOG_INFO("");
  if (switchToSignupButtonClicked) switchToSignupButtonClicked(sender);
}

bool QVLoginView::bothTextsPresent() const {
  return !emailAddressTextView_->text().isEmpty() && !passwordTextView_->text().isEmpty();
}

void QVLoginView::refreshLoginButton() {
  loginButton_->setActive(bothTextsPresent());
}

void QVLoginView::textViewDidChange(QVCustomTextView*) {
  QV_LOG_INFO("");
  refreshLoginButton();
}

void QVLoginView::secureTextViewDidChange(QVCustomTextView*) {
  QV_LOG_INFO("");
  refreshLoginButton();
}

void QVLoginView::secureTextViewDidClickedEnterKey(QVCustomTextView*) {
  // Return does not pass through the button, so its inactive state cannot stop a login here and
  // the texts are tested again.
  if (bothTextsPresent()) loginButtonClick(nullptr);
}
