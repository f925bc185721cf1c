/*
 * Runs the login flow: a login form and a sign-up form share the right half, a picture page fills
 * the left, and an email verification overlay covers both. The views report through blocks set in
 * the constructor; the handlers check the input, call services_ and get the answer in a
 * completion. Password, single-sign-on and Google logins share loginCompletion, which ends in
 * loginSuccess or loginErrored, while sign-up goes through a mailed code and a registration first.
 * The orderOut and orderFront blocks and the delegate are optional. Answers may come late, so
 * completions hold the controller through a QPointer and test it first.
 */
#include "app/login/QuorvelUserStoryViewController.h"

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QVariantAnimation>

#include "app/config/QVConfigureManager.h"
#include "app/login/QVCustomTextView.h"
#include "app/login/QVEmailVerifyView.h"
#include "app/login/QVErrorView.h"
#include "app/login/QVGoogleLogin.h"
#include "app/login/QVLeftPageView.h"
#include "app/login/QVLoginCloseButton.h"
#include "app/login/QVLoginText.h"
#include "app/login/QVLoginView.h"
#include "app/login/QVSSOLoginAnswer.h"
#include "app/login/QVSignUpView.h"
#include "app/login/QVVerifyCenterView.h"
#include "app/login/QVVerifyTextView.h"
#include "app/text/QVStringExtension.h"
#include "app/web/QVWebWindows.h"
#include "base/QvTracerClient.h"

namespace {

std::string Utf8(const QString& text) {
  return text.toStdString();
}

}  // namespace

// Members are initialised in the order of their declaration, so the two content views must be
// declared before the views that take them as parents. The overlay and the close button are
// children of the controller itself, because they lie over both halves.
QuorvelUserStoryViewController::QuorvelUserStoryViewController(QVUserStoryServices& services, QWidget* parent)
    : QWidget(parent),
      services_(services),
      leftContentView_(new QWidget(this)),
      rightContentView_(new QWidget(this)),
      leftPageView_(new QVLeftPageView(QRect(0, 0, kLeftWidth, kHeight), leftContentView_)),
      loginView_(new QVLoginView(rightContentView_)),
      signUpView_(new QVSignUpView(
          [this](QVPassValidView::RuleCompletion completion) {
            services_.fetchPasswordRule(std::move(completion));
          },
          rightContentView_)),
      emailVerifyView_(new QVEmailVerifyView(this)),
      errorView_(new QVErrorView(rightContentView_)),
      closeButton_(new QVLoginCloseButton(this)),
      overlaySlide_(new QVariantAnimation(this)) {
  resize(kLeftWidth + kRightWidth, kHeight);
  leftContentView_->setGeometry(0, 0, kLeftWidth, kHeight);
  rightContentView_->setGeometry(kLeftWidth, 0, kRightWidth, kHeight);
  rightContentView_->setObjectName("right");
  // The selector by object name keeps the white ground and round corners off the child widgets,
  // which would inherit a bare rule.
  rightContentView_->setStyleSheet("QWidget#right { background: white; border-radius: 5px; }");
  rightContentView_->setAttribute(Qt::WA_StyledBackground, true);

  // Every block holds the controller through a QPointer.
  QPointer<QuorvelUserStoryViewController> self(this);
  // Turns a method without arguments into the block the views call with a sender; the sender is
  // ignored.
  auto run = [self](void (QuorvelUserStoryViewController::*action)()) {
    return [self, action](QObject*) {
      if (self) (self.data()->*action)();
    };
  };
  loginView_->loginButtonClicked = run(&QuorvelUserStoryViewController::loginButtonClick);
  loginView_->forgotPassButtonClicked = run(&QuorvelUserStoryViewController::forgotPasswordButtonClick);
  loginView_->switchToSignupButtonClicked = run(&QuorvelUserStoryViewController::switchToSignUpButtonClick);
  loginView_->ssoLoginBtnClicked = run(&QuorvelUserStoryViewController::ssoLoginButtonClick);
  loginView_->googleLoginBtnClicked = run(&QuorvelUserStoryViewController::loginWithGoogleButtonClick);
  loginView_->updateActions();
  signUpView_->googleButtonClicked = run(&QuorvelUserStoryViewController::loginWithGoogleButtonClick);
  signUpView_->signupButtonClicked = run(&QuorvelUserStoryViewController::signUpButtonClick);
  signUpView_->switchToLoginButtonClicked = run(&QuorvelUserStoryViewController::switchToLoginButtonClick);
  signUpView_->passWordDidChange = [self](QVCustomTextView*) {
    if (self) self->hideErrorView();
  };
  signUpView_->updateActions();
  emailVerifyView_->resendButtonClicked = run(&QuorvelUserStoryViewController::emailVerifyResendButtonClick);
  emailVerifyView_->backButtonClicked = run(&QuorvelUserStoryViewController::emailVerifyBackButtonClick);
  emailVerifyView_->verifyEmailWithCode = [self](const QString& code) {
    if (self) self->verifyEmailWithCode(code);
  };

  errorView_->setBackgroundColor(QColor(0xD9, 0x47, 0x4A));
  errorView_->hide();
  emailVerifyView_->hide();
  connect(closeButton_, &QPushButton::clicked, this, &QuorvelUserStoryViewController::closeButtonClick);
  closeButton_->raise();

  overlaySlide_->setDuration(QVCustomTextView::kLookMilliseconds);
  // Each step stores the offset as well as moving the overlay, so a later resize or a restarted
  // slide goes on from the current place.
  connect(overlaySlide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& offset) {
    emailVerifyOffset_ = offset.toInt();
    placeOverlay();
  });
  // Qt emits this when the slide reaches its end, not when stop() cuts it short. The sign-up form
  // is the one brought back, because the overlay is opened from there.
  connect(overlaySlide_, &QVariantAnimation::finished, this, [this] {
    emailVerifyView_->hide();
    signUpView_->show();
    leftPageView_->show();
  });

  signUpView_->hide();
  loginView_->emailAddressTextView()->becomeFirstResponder();
}

// Both forms fill the same area, so switching between them is a matter of hiding one and showing
// the other. The overlay's place depends on the height and is worked out again here.
void QuorvelUserStoryViewController::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  loginView_->setGeometry(rightContentView_->rect());
  signUpView_->setGeometry(rightContentView_->rect());
  errorView_->setGeometry(30, 30, rightContentView_->width() - 60, 60);
  placeOverlay();
}

// The overlay's bottom lies the offset below the view's top.
void QuorvelUserStoryViewController::placeOverlay() {
  // At a height of 500, offset 0 puts the top at -500, just out of sight, and offset 500 puts it
  // at 0, covering the view.
  emailVerifyView_->setGeometry(0, emailVerifyOffset_ - height(), width(), height());
}

void QuorvelUserStoryViewController::hideErrorView() {
  errorView_->hide();
}

void QuorvelUserStoryViewController::closeButtonClick() {
  QV_LOG_INFO("");
  if (orderOut) orderOut();
  if (delegate_) delegate_->quorvelUserStoryViewControllerLoginCancle(this);
}

void QuorvelUserStoryViewController::switchToSignUpButtonClick() {
  QV_LOG_INFO("");
  loginView_->hide();
  signUpView_->show();
  hideErrorView();
  signUpView_->emailAddressTextView()->becomeFirstResponder();
}

void QuorvelUserStoryViewController::switchToLoginButtonClick() {
  QV_LOG_INFO("");
  signUpView_->hide();
  loginView_->show();
  hideErrorView();
  loginView_->emailAddressTextView()->becomeFirstResponder();
}

// Any code not listed, whatever caused it, is told as a wrong email or password.
QString QuorvelUserStoryViewController::loginErrorMessage(uint64_t code) {
  switch (code) {
    case 2000:
      return QVLocalizedText("Your org administrator has deactivated your account.");
    case 2010:
      return QVLocalizedText("Either the org is disabled or org's subscription is expired.");
    case 2080:
      return QVLocalizedText("The account has been locked. Please try again later.");
    default:
      return QVLocalizedText("Incorrect Email or Password");
  }
}

// The tests run from the cheapest state to the input: a login under way, the network, then the
// address. Nothing is locked until all have passed, so an early return leaves the form usable. The
// password is sent as typed, even when empty.
void QuorvelUserStoryViewController::loginButtonClick() {
  QV_LOG_INFO("");
  // One login at a time: Return in the password field may come again.
  if (loginInFlight_) return;
  if (services_.networkState() == 0) {
    services_.showModleMessage(QVLocalizedText("network disconnected!"));
    return;
  }
  const QString email = loginView_->emailAddressTextView()->text();
  const QString password = loginView_->passwordTextView()->text();
  if (!QVStringExtension::isValidateEmail(email)) {
    showErrorMessage(QVLoginFormat(QVLocalizedText("Invalid email address (%@)"), {email}));
    return;
  }
  hideErrorView();
  // Locked before the request goes out: if the failure came back during the call, locking
  // afterwards would undo the unlocking in loginErrored.
  disableLoginForm();
  QPointer<QuorvelUserStoryViewController> self(this);
  services_.loginWithEmail(Utf8(email), Utf8(password), loginCompletion());
  beginLogin(self);
}

// The flag stops a repeated loginButtonClick and the disabled view stops further input.
// loginErrored undoes both; after a success they stay as they are.
void QuorvelUserStoryViewController::disableLoginForm() {
  loginInFlight_ = true;
  loginView_->setEnabled(false);
}

// Only the presence of an error decides the outcome; the bool is ignored. An answer that arrives
// after the controller is gone does nothing.
QVUserStoryServices::LoginCompletion QuorvelUserStoryViewController::loginCompletion() {
  QPointer<QuorvelUserStoryViewController> self(this);
  return [self](bool, const QVErrorOpt& error) {
    if (!self) return;
    if (error) {
      self->loginErrored(*error);
    } else {
      self->loginSuccess();
    }
  };
}

// The request may be answered before its call returns, and the controller may go with it, so self
// is tested before the delegate is told.
void QuorvelUserStoryViewController::beginLogin(const QPointer<QuorvelUserStoryViewController>& self) {
  if (self && delegate_) delegate_->quorvelUserStoryViewControllerBeginLogin(this);
}

// Also the end of a sign-up, once the registration is accepted.
void QuorvelUserStoryViewController::loginSuccess() {
  if (orderOut) orderOut();
  if (delegate_) delegate_->quorvelUserStoryViewControllerLoginFinished(this);
}

void QuorvelUserStoryViewController::loginErrored(const QVError& error) {
  showErrorMessage(loginErrorMessage(error.code));
  loginInFlight_ = false;
  // Enabled before the focus is set, because a disabled widget cannot take it.
  loginView_->setEnabled(true);
  loginView_->emailAddressTextView()->becomeFirstResponder();
}

void QuorvelUserStoryViewController::showErrorMessage(const QString& text) {
  QV_LOG_INFO("login message shown: %s", text.toUtf8().constData());
  errorView_->show();
  // The banner is a sibling of the two forms, so it has to be raised to lie over whichever is
  // showing.
  errorView_->raise();
  errorView_->setText(text);
}

// Locks both forms but leaves loginInFlight_ alone. The close button belongs to neither form and
// still works.
void QuorvelUserStoryViewController::showStartFailure(const QString& text) {
  showErrorMessage(text);
  loginView_->setEnabled(false);
  signUpView_->setEnabled(false);
}

// Checks the form, asks for a code to be mailed and opens the overlay once that succeeds. No
// account is made here; that waits for verifyEmailWithCode.
void QuorvelUserStoryViewController::signUpButtonClick() {
  QV_LOG_INFO("");
  const QString email = signUpView_->emailAddressTextView()->text();
  const QString password = signUpView_->passwordTextView()->text();
  const QString firstName = signUpView_->firstNameTextView()->text();
  const QString lastName = signUpView_->lastNameTextView()->text();
  // One row for each rule. All rows are worked out before the loop, so a test may not rely on an
  // earlier one having passed.
  struct Check {
    bool fails;
    QVCustomTextView* focus;  // none: the focus stays
    QString message;
  };
  // In this order; the first that fails is told.
  const Check checks[] = {
      {email.isEmpty(), signUpView_->emailAddressTextView(), QVLocalizedText("Incorrect Email or Password")},
      {firstName.isEmpty(), signUpView_->firstNameTextView(), QVLocalizedText("First name can't be empty!")},
      {lastName.isEmpty(), signUpView_->lastNameTextView(), QVLocalizedText("Last name can't be empty!")},
      {!QVStringExtension::isValidateEmail(email), signUpView_->emailAddressTextView(),
       QVLoginFormat(QVLocalizedText("Invalid email address (%@)"), {email})},
      {!signUpView_->termsCheckbox()->isChecked(), nullptr,
       QVLocalizedText("Please Agree to the Terms & Policies")},
      {!signUpView_->passValidView()->isValidPassword(password), signUpView_->passwordTextView(),
       QVLocalizedText("Invalid password. Please verify and try again.")},
  };
  // With an empty email and the terms unticked, only the email is told and focused. An empty
  // address also fails the format test further down, but the first row wins, so that message is
  // shown with an address in it.
  for (const Check& check : checks) {
    if (!check.fails) continue;
    if (check.focus) check.focus->becomeFirstResponder();
    showErrorMessage(check.message);
    return;
  }
  QPointer<QuorvelUserStoryViewController> self(this);
  services_.sendVerifyCodeToEmail(Utf8(email), [self](const QVErrorOpt& error) {
    if (!self) return;
    if (error) {
      // A failed mailing is handed to the sign-up view and not to the banner.
      self->signUpView_->sendCodeToEmailError(*error);
    } else {
      self->showEmailVerifyView();
    }
  });
}

void QuorvelUserStoryViewController::showEmailVerifyView() {
  // A slide still on its way up would go on moving the overlay and hide it at the end, so it is
  // stopped before the new offset is set.
  overlaySlide_->stop();
  // The overlay comes down hidden and shows at the end of its slide, so the
  // slide is never seen: it is put in place at once.
  emailVerifyOffset_ = kHeight;
  placeOverlay();
  // Empties the boxes of an earlier attempt and puts the focus in the first one.
  emailVerifyView_->verifyTextView()->reset();
  leftPageView_->hide();
  emailVerifyView_->show();
  emailVerifyView_->raise();
  // The overlay covers the whole view and has just been raised, so the close button must come up
  // after it to stay visible and clickable.
  closeButton_->raise();
  signUpView_->hide();
  loginView_->hide();
  hideErrorView();
  emailVerifyView_->resetResnedButton();
}

// The overlay slides back up in view; at the end it goes, and the form and
// the carousel come back.
void QuorvelUserStoryViewController::hideEmailVerifyView() {
  overlaySlide_->stop();
  // Starts from the current offset, so going back again during a slide carries on from there
  // without a jump. The offset falls to 0, which moves the overlay up.
  overlaySlide_->setStartValue(emailVerifyOffset_);
  overlaySlide_->setEndValue(0);
  overlaySlide_->start();
}

void QuorvelUserStoryViewController::emailVerifyBackButtonClick() {
  hideEmailVerifyView();
}

// The sign-up form is hidden but still holds the address. The animation stops on success and on
// failure alike; a failure is otherwise only logged.
void QuorvelUserStoryViewController::emailVerifyResendButtonClick() {
  const QString email = signUpView_->emailAddressTextView()->text();
  emailVerifyView_->startAnimation();
  QPointer<QuorvelUserStoryViewController> self(this);
  services_.sendVerifyCodeToEmail(Utf8(email), [self](const QVErrorOpt& error) {
    if (!self) return;
    if (error)
      QV_LOG_ERROR("send verify code to email error: %llu", static_cast<unsigned long long>(error->code));
    self->emailVerifyView_->stopAnimation();
  });
}

// Two requests in a row: the code is checked, and only when it is accepted is the account
// registered. A refused code leaves the overlay open with its result shown, so the user can try
// again.
void QuorvelUserStoryViewController::verifyEmailWithCode(const QString& code) {
  QV_LOG_INFO("");  // never the code
  // The fields are copied now and carried into the answer, so the registration uses what the form
  // held when the code was entered.
  const std::string email = Utf8(signUpView_->emailAddressTextView()->text());
  const std::string password = Utf8(signUpView_->passwordTextView()->text());
  const std::string firstName = Utf8(signUpView_->firstNameTextView()->text());
  const std::string lastName = Utf8(signUpView_->lastNameTextView()->text());
  const std::string verifyCode = Utf8(emailVerifyView_->verifyCode());
  QPointer<QuorvelUserStoryViewController> self(this);
  services_.verifyEmail(
      email, Utf8(code), [self, email, password, firstName, lastName, verifyCode](const QVErrorOpt& error) {
        if (!self) return;
        if (error) {
          QV_LOG_ERROR("register email error: %llu", static_cast<unsigned long long>(error->code));
          // Only kExpiredCode is shown as expired; every other error, whatever its cause, shows as
          // an invalid code.
          self->emailVerifyView_->verifyEmailCompletedWithType(
              error->code == kExpiredCode ? QVVerifyCenterView::kExpired : QVVerifyCenterView::kInvalid);
          return;
        }
        // "Confirmed" at once, before the registration answers.
        self->emailVerifyView_->verifyEmailCompletedWithType(QVVerifyCenterView::kConfirmed);
        self->services_.registerWithEmail(
            email, firstName, lastName, password, verifyCode, [self](bool, const QVErrorOpt& refused) {
              // Tested again, because the controller may have gone between the two answers.
              if (!self) return;
              if (!refused) {
                self->loginSuccess();
                return;
              }
              // The banner lies in the right half beneath the overlay, so it comes into view as
              // the overlay slides away.
              self->showErrorMessage(
                  refused->code == kAccountTakenCode
                      ? QVLocalizedText("There is already an account with this email address")
                      : QVLocalizedText("Failed to sign up"));
              // Back to the form, where the banner shows: no code to type for an
              // account that was not made.
              self->hideEmailVerifyView();
            });
      });
}

void QuorvelUserStoryViewController::forgotPasswordButtonClick() {
  QV_LOG_INFO("");
  // The parts are joined as domain, "/", version and "/#forgetpass"; a version of "v1" gives a
  // path of "/v1/#forgetpass".
  services_.openUrl(QVConfigureManager::domainUrl() + "/" + QVConfigureManager::webApiVersion() +
                    "/#forgetpass");
}

// The form is not locked here, so it is ready for use if the user cancels. The delegate hears of a
// beginning now and again when the answer's login request is sent.
void QuorvelUserStoryViewController::ssoLoginButtonClick() {
  QV_LOG_INFO("");
  if (orderOut) orderOut();
  // shared() may give null; then no window is opened, but the delegate is still told.
  if (QVWebWindows* web = QVWebWindows::shared()) {
    web->replaceSSOLogin(ssoLoginWindowController_, this, services_.urlCache(), this);
  }
  if (delegate_) delegate_->quorvelUserStoryViewControllerBeginLogin(this);
}

void QuorvelUserStoryViewController::SSOLoginWindowControllerLoginWithUrl(
    QVSSOLoginWindowController* controller, const QUrl& url) {
  const std::optional<QVSSOLoginAnswer> answer = QVSSOLoginAnswer::fromUrl(url);
  // An address that holds no answer is ignored: the sign-on window stays open and the form is
  // untouched.
  if (!answer) return;
  // Its closing brings the login window back.
  if (controller) controller->close();
  hideErrorView();
  disableLoginForm();
  QPointer<QuorvelUserStoryViewController> self(this);
  // From here on it is an ordinary login: the shared completion shows the error and unlocks the
  // form, or finishes.
  services_.loginWithUserId(answer->userId, answer->token, loginCompletion());
  beginLogin(self);
}

// Only logs. The login itself starts in SSOLoginWindowControllerLoginWithUrl.
void QuorvelUserStoryViewController::SSOLoginWindowControllerLoggedIn(QVSSOLoginWindowController*,
                                                                      bool loggedIn, const QString&) {
  QV_LOG_INFO("logged in: %d", loggedIn ? 1 : 0);  // never the token
}

// Brings the login window back after ssoLoginButtonClick ordered it out.
void QuorvelUserStoryViewController::SSOLoginWindowControllerCancled(QVSSOLoginWindowController*) {
  QV_LOG_INFO("");
  if (orderFront) orderFront();
}

// Hands the Google flow four blocks, in this order: show a message, bring the window back, lock
// the form, and make the completion. The form is locked when the flow calls the third block, not
// by the click, and the completion is the one a password login uses.
void QuorvelUserStoryViewController::loginWithGoogleButtonClick() {
  QV_LOG_INFO("");
  if (orderOut) orderOut();
  QPointer<QuorvelUserStoryViewController> self(this);
  QVGoogleLogin::start(services_, this, false, googleSignIn_,
                       {[this](const QString& message) { showErrorMessage(message); },
                        [this] {
                          if (orderFront) orderFront();
                        },
                        [this] { disableLoginForm(); }, [this] { return loginCompletion(); }});
  // Told once start has returned, whatever the flow has done by then, provided the controller
  // still exists.
  beginLogin(self);
}
