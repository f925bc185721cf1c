// What the login flow asks of the world: the network state, the login and
// registration requests of the model, the server's password rule, the
// browser, the modal alert, the Google sign-in and the shared URL cache. The window's own implementation is
// QVUserStoryModelServices; tests give fakes. A completion may run inside
// the call that takes it or later. Main thread.
#pragma once

#include <QString>

class QAbstractNetworkCache;
class QObject;
#include <cstdint>
#include <functional>
#include <string>

#include "app/login/QVGoogleSignIn.h"
#include "app/login/QVPassValidView.h"
#include "model/records/QVError.h"

class QVUserStoryServices {
 public:
  using LoginCompletion = std::function<void(bool success, const QVErrorOpt& error)>;
  using Completion = std::function<void(const QVErrorOpt& error)>;

  virtual ~QVUserStoryServices() = default;
  // 0: no network.
  virtual uint64_t networkState() const = 0;
  virtual void loginWithEmail(const std::string& email, const std::string& password, LoginCompletion completion) = 0;
  // The single sign-on's user id and token.
  virtual void loginWithUserId(const std::string& userId, const std::string& token, LoginCompletion completion) = 0;
  virtual void loginWithGoogleToken(const std::string& token, LoginCompletion completion) = 0;
  // A Google sign-in in the browser, a child of parent (deleting it abandons
  // it); the legacy controller's registration when legacy. It completes once,
  // or never when the user leaves the browser.
  virtual QObject* startGoogleSignIn(QObject* parent, bool legacy, QVGoogleSignIn::Completion completion) = 0;
  // The application's shared URL cache; may be null.
  virtual QAbstractNetworkCache* urlCache() = 0;
  virtual void sendVerifyCodeToEmail(const std::string& email, Completion completion) = 0;
  virtual void verifyEmail(const std::string& email, const std::string& code, Completion completion) = 0;
  virtual void registerWithEmail(const std::string& email, const std::string& firstName, const std::string& lastName,
                                 const std::string& password, const std::string& verifyCode,
                                 LoginCompletion completion) = 0;
  virtual void fetchPasswordRule(QVPassValidView::RuleCompletion completion) = 0;
  virtual void openUrl(const std::string& url) = 0;
  virtual void showModleMessage(const QString& message) = 0;
};
