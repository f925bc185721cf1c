// The sign-in story of a signed-out user inside the login window: the
// carousel at the left, the login or the sign-up form at the right, the
// error banner over them, the verification step over everything, and the
// close button. It checks what was typed, drives the login and sign-up
// requests, runs single sign-on in a web window and Google sign-in in the
// browser (both its children), maps the server's refusals to messages and
// tells its delegate when a login begins, has finished, or the user gave up. Completions reach
// it through a QPointer and do nothing once it is gone. Main thread; the
// services and the delegate must outlive it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/login/QVUserStoryServices.h"
#include "app/web/QVSSOLoginWindowController.h"

class QPushButton;
class QVEmailVerifyView;
class QVErrorView;
class QVLeftPageView;
class QVLoginView;
class QVSignUpView;
class QVariantAnimation;
class QuorvelUserStoryViewController;

class QuorvelUserStoryViewControllerDelegate {
 public:
  virtual ~QuorvelUserStoryViewControllerDelegate() = default;
  virtual void quorvelUserStoryViewControllerBeginLogin(QuorvelUserStoryViewController* controller) = 0;
  virtual void quorvelUserStoryViewControllerLoginFinished(QuorvelUserStoryViewController* controller) = 0;
  virtual void quorvelUserStoryViewControllerLoginCancle(QuorvelUserStoryViewController* controller) = 0;
};

class QuorvelUserStoryViewController : public QWidget, public QVSSOLoginWindowControllerDelegate {
 public:
  static constexpr int kHeight = 570;
  static constexpr int kLeftWidth = 480;
  static constexpr int kRightWidth = 350;
  static constexpr uint64_t kExpiredCode = 2070;
  static constexpr uint64_t kAccountTakenCode = 409;

  explicit QuorvelUserStoryViewController(QVUserStoryServices& services, QWidget* parent = nullptr);

  void setDelegate(QuorvelUserStoryViewControllerDelegate* delegate) { delegate_ = delegate; }
  // Orders the window out (hides the window that holds the view), and
  // brings it back to the front.
  std::function<void()> orderOut;
  std::function<void()> orderFront;

  QVLeftPageView* leftPageView() const { return leftPageView_; }
  QVLoginView* loginView() const { return loginView_; }
  QVSignUpView* signUpView() const { return signUpView_; }
  QVEmailVerifyView* emailVerifyView() const { return emailVerifyView_; }
  QVErrorView* errorView() const { return errorView_; }
  QPushButton* closeButton() const { return closeButton_; }
  // The overlay's slide: 0 above the view, 570 in it.
  int emailVerifyOffset() const { return emailVerifyOffset_; }
  bool loginInFlight() const { return loginInFlight_; }
  QVSSOLoginWindowController* ssoLoginWindowController() const {
    return static_cast<QVSSOLoginWindowController*>(ssoLoginWindowController_.data());
  }
  QObject* googleSignIn() const { return googleSignIn_; }

  void closeButtonClick();
  void switchToSignUpButtonClick();
  void switchToLoginButtonClick();
  void loginButtonClick();
  void signUpButtonClick();
  void forgotPasswordButtonClick();
  void ssoLoginButtonClick();
  void loginWithGoogleButtonClick();
  void SSOLoginWindowControllerLoginWithUrl(QVSSOLoginWindowController* controller, const QUrl& url) override;
  void SSOLoginWindowControllerLoggedIn(QVSSOLoginWindowController* controller, bool loggedIn,
                                        const QString& token) override;
  void SSOLoginWindowControllerCancled(QVSSOLoginWindowController* controller) override;
  void emailVerifyResendButtonClick();
  void emailVerifyBackButtonClick();
  void verifyEmailWithCode(const QString& code);
  void showEmailVerifyView();
  void hideEmailVerifyView();
  void showErrorMessage(const QString& text);
  // The message in the banner for good: the forms take no input, the close
  // button still ends the window.
  void showStartFailure(const QString& text);
  void loginSuccess();
  void loginErrored(const QVError& error);
  // The message of a login refusal by the server's detail code.
  static QString loginErrorMessage(uint64_t code);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeOverlay();
  void hideErrorView();
  // Disables the form for a login; before the request, since a refusal may
  // come inside the call and enable it again.
  void disableLoginForm();
  // A login's answer: loginErrored or loginSuccess while the controller lives.
  QVUserStoryServices::LoginCompletion loginCompletion();
  // Begin-login to the delegate, unless the controller is gone.
  void beginLogin(const QPointer<QuorvelUserStoryViewController>& self);

  QVUserStoryServices& services_;
  QuorvelUserStoryViewControllerDelegate* delegate_ = nullptr;
  QWidget* leftContentView_;
  QWidget* rightContentView_;
  QVLeftPageView* leftPageView_;
  QVLoginView* loginView_;
  QVSignUpView* signUpView_;
  QVEmailVerifyView* emailVerifyView_;
  QVErrorView* errorView_;
  QPushButton* closeButton_;
  // Known here as a window only: its type, and the sanitizers' checks of it,
  // live in the web windows' module.
  QPointer<QWidget> ssoLoginWindowController_;
  QPointer<QObject> googleSignIn_;
  int emailVerifyOffset_ = 0;
  // Slides the overlay back up in view; a child, stopped when it comes again.
  QVariantAnimation* overlaySlide_;
  // Between handing a login to the model and its refusal; after a success
  // for good.
  bool loginInFlight_ = false;
};
