// The earlier login and sign-up controller, which the login window can host
// in place of the current one (QVUserStoryWindowController::
// setUserStoryViewControllerForWindow) though nothing asks it to. Its two
// plain forms swap inside one content view; it tells every message in a
// modal alert, checks no network and no password rule, signs up without
// e-mail verification, and signs in by single sign-on or with Google (the
// earlier registration) as the current controller does. Completions reach
// it through a QPointer. Main thread; the services and the delegate must
// outlive it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/login/QVUserStoryServices.h"
#include "app/web/QVSSOLoginWindowController.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVLineSpinnerView;
class QVUserStoryViewController;

class QVUserStoryViewControllerDelegate {
 public:
  virtual ~QVUserStoryViewControllerDelegate() = default;
  virtual void userStoryViewControllerBeginLogin(QVUserStoryViewController* controller) = 0;
  virtual void userStoryViewControllerLoginFinished(QVUserStoryViewController* controller) = 0;
  virtual void userStoryViewControllerLoginCancle(QVUserStoryViewController* controller) = 0;
};

class QVUserStoryViewController final : public QWidget, public QVSSOLoginWindowControllerDelegate {
 public:
  static constexpr int kWidth = 350;
  static constexpr int kHeight = 570;
  static constexpr uint64_t kDeactivatedCode = 2000;
  static constexpr uint64_t kAccountTakenCode = 409;

  explicit QVUserStoryViewController(QVUserStoryServices& services, QWidget* parent = nullptr);

  void setDelegate(QVUserStoryViewControllerDelegate* delegate) { delegate_ = delegate; }
  // Orders the hosting window out, and back to the front.
  std::function<void()> orderOut;
  std::function<void()> orderFront;

  QWidget* contentView() const { return contentView_; }
  QWidget* loginView() const { return loginView_; }
  QWidget* signUpView() const { return signUpView_; }
  QLineEdit* loginEmailAddressTextField() const { return loginEmailAddressTextField_; }
  QLineEdit* loginPasswordTextField() const { return loginPasswordTextField_; }
  QPushButton* loginButton() const { return loginButton_; }
  QPushButton* forgotPasswordButton() const { return forgotPasswordButton_; }
  QPushButton* switchToSignUpButton() const { return switchToSignUpButton_; }
  QPushButton* loginWithGoogleButton() const { return loginWithGoogleButton_; }
  QPushButton* longinWithSingleSignOnButton() const { return longinWithSingleSignOnButton_; }
  QPushButton* loginWithOtherButton() const { return loginWithOtherButton_; }
  QVLineSpinnerView* loginProgressIndicator() const { return loginProgressIndicator_; }
  QLineEdit* signUpFirstNameTextField() const { return signUpFirstNameTextField_; }
  QLineEdit* signUpLastNameTextField() const { return signUpLastNameTextField_; }
  QLineEdit* signUpEmailAddressTextField() const { return signUpEmailAddressTextField_; }
  QLineEdit* signUpPasswordTextField() const { return signUpPasswordTextField_; }
  QPushButton* signUpButton() const { return signUpButton_; }
  QPushButton* switchToLogInButton() const { return switchToLogInButton_; }
  QVLineSpinnerView* signUpProgressIndicator() const { return signUpProgressIndicator_; }
  QLabel* quorvelInfoTextField() const { return quorvelInfoTextField_; }
  QVSSOLoginWindowController* ssoLoginWindowController() const {
    return static_cast<QVSSOLoginWindowController*>(ssoLoginWindowController_.data());
  }

  void closeButtonClick();
  void switchToSignUpButtonClick();
  void switchToLoginButtonClick();
  void loginButtonClick();
  void signUpButtonClick();
  void loginWithGoogleButtonClick();
  void forgotPasswordButtonClick();
  void ssoLoginButtonClick();
  void loginWithSSOURL(const QUrl& url);
  void loginSuccess();
  void loginErrored(const QVError& error);
  // In a modal alert, started from the main loop.
  void showLoginOrSignUpErrorMessage(const QString& text);
  // The text as a link to the address, in the branding colour, underlined.
  static QString fetchLinkFromString(const QString& text, const QString& url, const QColor& color);
  // The message of a login refusal by the server's detail code.
  static QString loginErrorMessage(uint64_t code);

  void SSOLoginWindowControllerLoginWithUrl(QVSSOLoginWindowController* controller, const QUrl& url) override;
  void SSOLoginWindowControllerLoggedIn(QVSSOLoginWindowController* controller, bool loggedIn,
                                        const QString& token) override;
  void SSOLoginWindowControllerCancled(QVSSOLoginWindowController* controller) override;

 private:
  void buildLoginView();
  void buildSignUpView();
  // The login form's controls off while a login runs (the single-sign-on and
  // other-way buttons too unless keepSingleSignOn), on again after a refusal.
  void setLoginEnabled(bool enabled, bool keepSingleSignOn = false);
  void setSignUpEnabled(bool enabled);
  void beginLogin(const QPointer<QVUserStoryViewController>& self);
  QVUserStoryServices::LoginCompletion loginCompletion();

  QVUserStoryServices& services_;
  QVUserStoryViewControllerDelegate* delegate_ = nullptr;
  QWidget* contentView_;
  QWidget* loginView_;
  QWidget* signUpView_;
  QLineEdit* loginEmailAddressTextField_;
  QLineEdit* loginPasswordTextField_;
  QPushButton* loginButton_;
  QPushButton* forgotPasswordButton_;
  QPushButton* switchToSignUpButton_;
  QPushButton* loginWithGoogleButton_;
  QPushButton* longinWithSingleSignOnButton_;
  QPushButton* loginWithOtherButton_;
  QLabel* loginWithTextField_;
  QVLineSpinnerView* loginProgressIndicator_;
  QLineEdit* signUpFirstNameTextField_;
  QLineEdit* signUpLastNameTextField_;
  QLineEdit* signUpEmailAddressTextField_;
  QLineEdit* signUpPasswordTextField_;
  QPushButton* signUpButton_;
  QPushButton* switchToLogInButton_;
  QVLineSpinnerView* signUpProgressIndicator_;
  QLabel* quorvelInfoTextField_;
  // Known here as a window only: its type, and the sanitizers' checks of it,
  // live in the web windows' module.
  QPointer<QWidget> ssoLoginWindowController_;
  QPointer<QObject> googleSignIn_;
};
