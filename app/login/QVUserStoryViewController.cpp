/*
 * Runs a login form and a sign-up form that share one content widget, with one of them visible at
 * a time. A submit checks the input, locks the form, hands the request and a completion to the
 * services, then tells the delegate that a login began. Success takes the window away and informs
 * the delegate; a refusal queues an alert and unlocks the form. The sign-on page and Google use
 * the same login completion as the password. Since a completion may run inside the request call,
 * locking must come before that call and a check that this object still exists after it.
 */
#include "app/login/QVUserStoryViewController.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/config/QVAppPaths.h"
#include "app/config/QVConfigureManager.h"
#include "app/login/QVGoogleLogin.h"
#include "app/login/QVLoginLook.h"
#include "app/login/QVLoginText.h"
#include "app/login/QVSSOLoginAnswer.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVControlName.h"
#include "app/uikit/QVLineSpinnerView.h"
#include "app/web/QVWebWindows.h"
#include "base/QvTracerClient.h"
#include "platform/MainLoop.h"

namespace {

constexpr char kTermsOfServiceUrl[] = "https://www.quorvel.com/terms";
constexpr char kPrivacyPolicyUrl[] = "https://www.quorvel.com/privacy";

QLineEdit* Field(const char* placeholder, QWidget* parent, bool secret = false) {
  auto* field = new QLineEdit(parent);
  QVSetFieldPlaceholder(*field, QVLocalizedText(placeholder));
  if (secret) field->setEchoMode(QLineEdit::Password);
  field->setMinimumHeight(32);
  return field;
}

// A button with its title, text colour and, when given, the pointing hand.
QPushButton* Button(const char* title, const QColor& color, bool hand, QWidget* parent) {
  auto* button = new QPushButton(QVLocalizedText(title), parent);
  QVSetTextColor(button, color);
  if (hand) button->setCursor(Qt::PointingHandCursor);
  return button;
}

// Starts hidden; setLoginEnabled and the sign-up handler show it while a request runs.
QVLineSpinnerView* Spinner(QWidget* parent) {
  auto* spinner = new QVLineSpinnerView(parent);
  spinner->setFixedSize(20, 20);
  spinner->hide();
  return spinner;
}

}  // namespace

QVUserStoryViewController::QVUserStoryViewController(QVUserStoryServices& services, QWidget* parent)
    : QWidget(parent), services_(services), contentView_(new QWidget(this)) {
  resize(kWidth, kHeight);
  setObjectName("legacy");
  // The selector names this widget, so the white background does not spread to the child controls
  // as a bare rule would.
  setStyleSheet("QWidget#legacy { background: white; }");
  // A QWidget subclass does not paint a style sheet background by itself; this attribute makes it
  // do so.
  setAttribute(Qt::WA_StyledBackground, true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(30, 40, 30, 30);
  layout->addWidget(contentView_);
  // The layout installs itself on contentView_, which owns it from then on, so it is fetched
  // through layout() below.
  new QVBoxLayout(contentView_);
  contentView_->layout()->setContentsMargins(0, 0, 0, 0);
  buildLoginView();
  buildSignUpView();
  // The login form first.
  contentView_->layout()->addWidget(loginView_);
  // Both forms stay in the layout for good; a hidden one takes no space, so switching needs only
  // hide and show.
  contentView_->layout()->addWidget(signUpView_);
  signUpView_->hide();
}

void QVUserStoryViewController::buildLoginView() {
  loginView_ = new QWidget(contentView_);
  const QColor branding = QVColorExtension::brandingColor();
  loginEmailAddressTextField_ = Field("Email Address", loginView_);
  loginPasswordTextField_ = Field("Password", loginView_, true);
  loginButton_ = Button("Log In", Qt::white, false, loginView_);
  loginButton_->setStyleSheet(
      "QPushButton { background: #2591d6; color: white; border-radius: 4px; padding: 8px; }"
      "QPushButton:disabled { background: #9cc8e6; }");
  loginButton_->setDefault(true);  // Return
  forgotPasswordButton_ = Button("Forgot Password?", branding, true, loginView_);
  forgotPasswordButton_->setFlat(true);
  QFont underlined = forgotPasswordButton_->font();
  underlined.setUnderline(true);
  forgotPasswordButton_->setFont(underlined);
  switchToSignUpButton_ = Button("Create an account", branding, true, loginView_);
  switchToSignUpButton_->setFlat(true);
  loginWithTextField_ = new QLabel(QVLocalizedText("Single Sign On"), loginView_);
  loginWithTextField_->setAlignment(Qt::AlignCenter);
  loginWithGoogleButton_ = Button("Google", Qt::gray, true, loginView_);
  loginWithGoogleButton_->setToolTip(QVLocalizedText("Google"));
  longinWithSingleSignOnButton_ = Button("Single Sign On", Qt::white, true, loginView_);
  longinWithSingleSignOnButton_->setStyleSheet(
      "QPushButton { background: #5a6a7a; color: white; border-radius: 4px; padding: 8px; }");
  longinWithSingleSignOnButton_->setToolTip(QVLocalizedText("Single Sign On"));
  // A second way into the sign-on page: this button and the wide one above are connected to the
  // same slot.
  loginWithOtherButton_ = Button("Single Sign On", Qt::gray, true, loginView_);
  loginWithOtherButton_->setToolTip(QVLocalizedText("Single Sign On"));
  loginProgressIndicator_ = Spinner(loginView_);

  auto* form = new QVBoxLayout(loginView_);
  form->setSpacing(12);
  form->addWidget(loginEmailAddressTextField_);
  form->addWidget(loginPasswordTextField_);
  form->addWidget(loginButton_);
  form->addWidget(loginProgressIndicator_, 0, Qt::AlignHCenter);
  form->addWidget(forgotPasswordButton_, 0, Qt::AlignHCenter);
  form->addSpacing(20);
  form->addWidget(loginWithTextField_);
  form->addWidget(longinWithSingleSignOnButton_);
  auto* others = new QHBoxLayout;
  others->addWidget(loginWithGoogleButton_);
  others->addWidget(loginWithOtherButton_);
  form->addLayout(others);
  form->addStretch();
  form->addWidget(switchToSignUpButton_, 0, Qt::AlignHCenter);

  connect(loginButton_, &QPushButton::clicked, this, &QVUserStoryViewController::loginButtonClick);
  // Return in the password field submits just as the button does. While a request runs both are
  // disabled, so neither can send a second one.
  connect(loginPasswordTextField_, &QLineEdit::returnPressed, this,
          &QVUserStoryViewController::loginButtonClick);
  connect(forgotPasswordButton_, &QPushButton::clicked, this,
          &QVUserStoryViewController::forgotPasswordButtonClick);
  connect(switchToSignUpButton_, &QPushButton::clicked, this,
          &QVUserStoryViewController::switchToSignUpButtonClick);
  connect(loginWithGoogleButton_, &QPushButton::clicked, this,
          &QVUserStoryViewController::loginWithGoogleButtonClick);
  connect(longinWithSingleSignOnButton_, &QPushButton::clicked, this,
          &QVUserStoryViewController::ssoLoginButtonClick);
  connect(loginWithOtherButton_, &QPushButton::clicked, this,
          &QVUserStoryViewController::ssoLoginButtonClick);
}

void QVUserStoryViewController::buildSignUpView() {
  signUpView_ = new QWidget(contentView_);
  const QColor branding = QVColorExtension::brandingColor();
  signUpFirstNameTextField_ = Field("First Name", signUpView_);
  signUpLastNameTextField_ = Field("Last Name", signUpView_);
  signUpEmailAddressTextField_ = Field("Email Address", signUpView_);
  signUpPasswordTextField_ = Field("Password", signUpView_, true);
  signUpButton_ = Button("Sign Up", Qt::white, false, signUpView_);
  signUpButton_->setStyleSheet(
      "QPushButton { background: #2591d6; color: white; border-radius: 4px; padding: 8px; }"
      "QPushButton:disabled { background: #9cc8e6; }");
  switchToLogInButton_ = Button("Log In", branding, true, signUpView_);
  switchToLogInButton_->setFlat(true);
  signUpProgressIndicator_ = Spinner(signUpView_);
  // The agreement with its two links, which open in the browser.
  quorvelInfoTextField_ = new QLabel(signUpView_);
  quorvelInfoTextField_->setWordWrap(true);
  quorvelInfoTextField_->setTextFormat(Qt::RichText);
  quorvelInfoTextField_->setOpenExternalLinks(true);
  quorvelInfoTextField_->setTextInteractionFlags(Qt::TextBrowserInteraction);
  // The label shows rich text, so the plain parts are escaped before they are joined. The two
  // links are added after that, as escaping them would show their tags as text.
  quorvelInfoTextField_->setText(
      QVLoginFormat(QVLocalizedText("By using %@, I agree to the"),
                    {QString::fromStdString(QVAppPaths::appDisplayName())})
          .toHtmlEscaped() +
      " " + fetchLinkFromString(QVLocalizedText("terms of service"), kTermsOfServiceUrl, branding) +
      QVLocalizedText(" and ").toHtmlEscaped() +
      fetchLinkFromString(QVLocalizedText("Privacy Policy"), kPrivacyPolicyUrl, branding));

  auto* form = new QVBoxLayout(signUpView_);
  form->setSpacing(12);
  form->addWidget(signUpFirstNameTextField_);
  form->addWidget(signUpLastNameTextField_);
  form->addWidget(signUpEmailAddressTextField_);
  form->addWidget(signUpPasswordTextField_);
  form->addWidget(quorvelInfoTextField_);
  form->addWidget(signUpButton_);
  form->addWidget(signUpProgressIndicator_, 0, Qt::AlignHCenter);
  form->addStretch();
  form->addWidget(switchToLogInButton_, 0, Qt::AlignHCenter);

  connect(signUpButton_, &QPushButton::clicked, this, &QVUserStoryViewController::signUpButtonClick);
  connect(signUpPasswordTextField_, &QLineEdit::returnPressed, this,
          &QVUserStoryViewController::signUpButtonClick);
  connect(switchToLogInButton_, &QPushButton::clicked, this,
          &QVUserStoryViewController::switchToLoginButtonClick);
}

// Builds one link of the agreement text. The three values go into a single arg call, which
// replaces all markers in one pass: a "%2" or "%3" inside the URL or the text stays as it is,
// whereas chained calls would take it for a marker.
QString QVUserStoryViewController::fetchLinkFromString(const QString& text, const QString& url,
                                                       const QColor& color) {
  return QString("<a href=\"%1\" style=\"color: %2; text-decoration: underline;\">%3</a>")
      .arg(url.toHtmlEscaped(), color.name(), text.toHtmlEscaped());
}

// Only the deactivated account has a message of its own; every other code, whatever its cause,
// gives the text for wrong credentials.
QString QVUserStoryViewController::loginErrorMessage(uint64_t code) {
  return code == kDeactivatedCode ? QVLocalizedText("Your org administrator has deactivated your account.")
                                  : QVLocalizedText("Incorrect Email or Password");
}

// Posts the alert to the main loop instead of opening it here, so the caller can finish first:
// loginErrored, for one, unlocks the form and sets the focus before the modal alert appears. The
// text is copied into the closure, and the QPointer drops the alert if the page is gone by then.
void QVUserStoryViewController::showLoginOrSignUpErrorMessage(const QString& text) {
  QPointer<QVUserStoryViewController> self(this);
  std::shared_ptr<MainLoop> loop = MainLoop::Current();
  auto show = [self, text] {
    if (self) self->services_.showModleMessage(text);
  };
  if (loop) {
    loop->Post(show);
  } else {
    // Without a loop for this thread the alert opens at once, inside the caller.
    show();
  }
}

void QVUserStoryViewController::closeButtonClick() {
  QV_LOG_INFO("");
  if (orderOut) orderOut();
  if (delegate_) delegate_->userStoryViewControllerLoginCancle(this);
}

// Only visibility changes, so whatever was typed into either form is still there on the way back.
void QVUserStoryViewController::switchToSignUpButtonClick() {
  loginView_->hide();
  signUpView_->show();
  signUpFirstNameTextField_->setFocus();
}

void QVUserStoryViewController::switchToLoginButtonClick() {
  signUpView_->hide();
  loginView_->show();
  loginEmailAddressTextField_->setFocus();
}

// Locks or unlocks the login form and shows the spinner while it is locked. keepSingleSignOn
// matters only when locking: (false, true) leaves both sign-on buttons as they were, (false,
// false) disables them, and unlocking enables them whatever the flag says.
void QVUserStoryViewController::setLoginEnabled(bool enabled, bool keepSingleSignOn) {
  loginProgressIndicator_->setVisible(!enabled);
  for (QWidget* control :
       std::initializer_list<QWidget*>{loginButton_, loginEmailAddressTextField_, loginPasswordTextField_,
                                       loginWithGoogleButton_, forgotPasswordButton_}) {
    control->setEnabled(enabled);
  }
  if (!keepSingleSignOn || enabled) {
    longinWithSingleSignOnButton_->setEnabled(enabled);
    loginWithOtherButton_->setEnabled(enabled);
  }
  // The way to sign-up goes while a login runs; a refusal does not bring it
  // back.
  if (!enabled) {
    switchToSignUpButton_->setEnabled(false);
    switchToSignUpButton_->hide();
  }
}

// Covers the fields alone. The submit button, the way back to login and the spinner are handled by
// signUpButtonClick and its completion.
void QVUserStoryViewController::setSignUpEnabled(bool enabled) {
  for (QWidget* control :
       std::initializer_list<QWidget*>{signUpFirstNameTextField_, signUpLastNameTextField_,
                                       signUpEmailAddressTextField_, signUpPasswordTextField_}) {
    control->setEnabled(enabled);
  }
}

// Called right after a request has been handed over. The completion may already have run and this
// object may be gone, so self is tested before delegate_ is read. Callers must create self before
// making the request, as a pointer made afterwards could not tell.
void QVUserStoryViewController::beginLogin(const QPointer<QVUserStoryViewController>& self) {
  if (self && delegate_) delegate_->userStoryViewControllerBeginLogin(this);
}

// The common ending of password, sign-on and Google logins. It may be run after the page is gone,
// in which case the QPointer is null and nothing happens.
QVUserStoryServices::LoginCompletion QVUserStoryViewController::loginCompletion() {
  QPointer<QVUserStoryViewController> self(this);
  // The success flag is not read: an answer without an error counts as a login.
  return [self](bool, const QVErrorOpt& error) {
    if (!self) return;
    if (error) {
      self->loginErrored(*error);
    } else {
      self->loginSuccess();
    }
  };
}

void QVUserStoryViewController::loginButtonClick() {
  QV_LOG_INFO("");
  const QString email = loginEmailAddressTextField_->text();
  const QString password = loginPasswordTextField_->text();
  struct Check {
    bool fails;
    QLineEdit* focus;
    QString message;
  };
  // The first failing row wins, so the order matters. With both fields empty, the email row gives
  // the message and takes the focus. The empty checks stand before the format check, so an empty
  // address is not reported as an invalid one.
  const Check checks[] = {
      {email.isEmpty(), loginEmailAddressTextField_, QVLocalizedText("Incorrect Email or Password")},
      {password.isEmpty(), loginPasswordTextField_, QVLocalizedText("Incorrect Email or Password")},
      {!QVStringExtension::isValidateEmail(email), nullptr, QVLoginFormat(QVLocalizedText("Invalid email address (%@)"), {email})},
  };
  for (const Check& check : checks) {
    if (!check.fails) continue;
    // The format row has no field to focus, so a malformed address leaves the focus where it was.
    if (check.focus) check.focus->setFocus();
    showLoginOrSignUpErrorMessage(check.message);
    return;
  }
  // Disabled before the call: a refusal may come inside it.
  setLoginEnabled(false);
  // Taken before the request, for the check in beginLogin.
  QPointer<QVUserStoryViewController> self(this);
  services_.loginWithEmail(email.toStdString(), password.toStdString(), loginCompletion());
  beginLogin(self);
}

// The window goes before the delegate hears of the login. The delegate comes last, and no member
// is read after it.
void QVUserStoryViewController::loginSuccess() {
  loginProgressIndicator_->hide();
  if (orderOut) orderOut();
  if (delegate_) delegate_->userStoryViewControllerLoginFinished(this);
}

void QVUserStoryViewController::loginErrored(const QVError& error) {
  showLoginOrSignUpErrorMessage(loginErrorMessage(error.code));
  // The form must be enabled before the focus is set, because a disabled field cannot take it.
  setLoginEnabled(true);
  loginEmailAddressTextField_->setFocus();
}

void QVUserStoryViewController::signUpButtonClick() {
  QV_LOG_INFO("");
  const QString first = signUpFirstNameTextField_->text();
  const QString last = signUpLastNameTextField_->text();
  const QString email = signUpEmailAddressTextField_->text();
  const QString password = signUpPasswordTextField_->text();
  struct Check {
    bool fails;
    QLineEdit* focus;
    QString message;
  };
  // The rows follow the order of the fields on the form, and only the first failure is reported.
  // With first name "Ada", an empty last name and an empty email, the message is about the last
  // name and the focus goes there.
  const Check checks[] = {
      {first.isEmpty(), signUpFirstNameTextField_, QVLocalizedText("First name can't be empty!")},
      {last.isEmpty(), signUpLastNameTextField_, QVLocalizedText("Last name can't be empty!")},
      {email.isEmpty(), signUpEmailAddressTextField_, QVLocalizedText("Incorrect Email or Password")},
      {password.isEmpty(), signUpPasswordTextField_, QVLocalizedText("Incorrect Email or Password")},
      {!QVStringExtension::isValidateEmail(email), signUpEmailAddressTextField_,
       QVLoginFormat(QVLocalizedText("Invalid email address (%@)"), {email})},
  };
  for (const Check& check : checks) {
    if (!check.fails) continue;
    // Used without a null check, unlike in the login form, so each row here must name a field.
    check.focus->setFocus();
    showLoginOrSignUpErrorMessage(check.message);
    return;
  }
  // Everything is locked before the request, since its answer may come inside the call and unlock
  // the form again; locking afterwards would leave it stuck. The disabled password field also
  // keeps Return from submitting twice.
  signUpButton_->setEnabled(false);
  setSignUpEnabled(false);
  switchToLogInButton_->setEnabled(false);
  switchToLogInButton_->hide();
  signUpProgressIndicator_->show();
  QPointer<QVUserStoryViewController> self(this);
  services_.registerWithEmail(
      email.toStdString(), first.toStdString(), last.toStdString(), password.toStdString(), std::string(),
      [self](bool, const QVErrorOpt& error) {
        // The page may have been closed while the server was working.
        if (!self) return;
        // The spinner, the submit button and the way back to login are restored for either
        // outcome. The fields are opened again only after a refusal, since on success the window
        // goes away.
        self->signUpProgressIndicator_->hide();
        self->signUpButton_->setEnabled(true);
        self->switchToLogInButton_->show();
        self->switchToLogInButton_->setEnabled(true);
        if (!error) {
          if (self->orderOut) self->orderOut();
          if (self->delegate_) self->delegate_->userStoryViewControllerLoginFinished(self);
          return;
        }
        // One code is told apart, that of an address already in use; all other failures share the
        // general message.
        self->showLoginOrSignUpErrorMessage(
            error->code == kAccountTakenCode
                ? QVLocalizedText("There is already an account with this email address")
                : QVLocalizedText("Failed to sign up"));
        self->setSignUpEnabled(true);
      });
  beginLogin(self);
}

void QVUserStoryViewController::forgotPasswordButtonClick() {
  QV_LOG_INFO("");
  // The separating slashes are added here, so the configured domain is expected without one at its
  // end.
  services_.openUrl(QVConfigureManager::domainUrl() + "/" + QVConfigureManager::webApiVersion() +
                    "/#forgetpass");
}

// Swaps the login window for the sign-on page. No credentials are sent here: the login request
// follows in loginWithSSOURL, once the page has reached a URL that carries a usable answer.
void QVUserStoryViewController::ssoLoginButtonClick() {
  QV_LOG_INFO("");
  if (orderOut) orderOut();
  if (QVWebWindows* web = QVWebWindows::shared()) {
    web->replaceSSOLogin(ssoLoginWindowController_, this, services_.urlCache(), this);
  }
  // The delegate is told when the page opens and again from loginWithSSOURL when the request goes
  // out, so it must accept two beginnings for one sign-on.
  if (delegate_) delegate_->userStoryViewControllerBeginLogin(this);
}

void QVUserStoryViewController::SSOLoginWindowControllerLoginWithUrl(QVSSOLoginWindowController*,
                                                                     const QUrl& url) {
  loginWithSSOURL(url);
}

// Turns a URL from the sign-on page into a login by user id and token.
void QVUserStoryViewController::loginWithSSOURL(const QUrl& url) {
  const std::optional<QVSSOLoginAnswer> answer = QVSSOLoginAnswer::fromUrl(url);
  // Checked before anything changes: a URL without a usable answer leaves the page open and the
  // form as it was, and a later URL can still succeed.
  if (!answer) return;
  if (ssoLoginWindowController_) ssoLoginWindowController_->close();
  // The sign-on buttons are left as they are, while the password and Google controls are locked
  // until the server answers.
  setLoginEnabled(false, true);
  QPointer<QVUserStoryViewController> self(this);
  services_.loginWithUserId(answer->userId, answer->token, loginCompletion());
  beginLogin(self);
}

// Only logs; the login itself is driven by the URL callback above.
void QVUserStoryViewController::SSOLoginWindowControllerLoggedIn(QVSSOLoginWindowController*, bool loggedIn,
                                                                 const QString&) {
  QV_LOG_INFO("logged in: %d", loggedIn ? 1 : 0);
}

// Undoes the orderOut of ssoLoginButtonClick, so the user is back at the login form.
void QVUserStoryViewController::SSOLoginWindowControllerCancled(QVSSOLoginWindowController*) {
  QV_LOG_INFO("");
  if (orderFront) orderFront();
}

// Hides the window and leaves the sign-in to QVGoogleLogin, which gets this page's steps as
// callbacks: show a message, bring the window back, lock the form, and supply the login
// completion.
void QVUserStoryViewController::loginWithGoogleButtonClick() {
  QV_LOG_INFO("");
  if (orderOut) orderOut();
  QPointer<QVUserStoryViewController> self(this);
  QVGoogleLogin::start(services_, this, true, googleSignIn_,
                       {[this](const QString& message) { showLoginOrSignUpErrorMessage(message); },
                        [this] {
                          if (orderFront) orderFront();
                        },
                        [this] { setLoginEnabled(false); }, [this] { return loginCompletion(); }});
  // Reached as soon as the sign-in has been started, so the delegate may hear of the login while
  // the user is still in the browser.
  beginLogin(self);
}
