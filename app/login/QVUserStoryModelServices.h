// The login flow's services in the running application: a login and
// registration model of its own, the shared model wrapper's password rule
// (asked again once the server connection is up when the first answer was a
// refusal, as it is while the window opens before the connection), the
// core's network state, the desktop's browser, the kit's alert and the
// Google sign-in with the endpoints of the settings, and the application's
// URL cache, which the sign-on window empties. Main thread; the
// settings, secrets and cache must outlive it.
#pragma once

#include <QUrl>
#include <functional>
#include <memory>

#include "app/login/QVUserStoryServices.h"
#include "model/common/QVNotificationCenter.h"

class SecretStore;
class SettingsStore;
class QVRegisterLoginModel;

class QVUserStoryModelServices final : public QVUserStoryServices {
 public:
  // settings: where the Google endpoints may be set ("GoogleAuthorizationUrl",
  // "GoogleTokenUrl"); secrets: where the Google authorisation is kept.
  // networkState: the running core's (0 while none runs or the network
  // cannot be reached).
  QVUserStoryModelServices(std::function<uint64_t()> networkState, SettingsStore& settings,
                           SecretStore& secrets);
  // Opens the forgot-password page and the Google sign-in's page in place of
  // the desktop's browser when set (tests fetch them).
  std::function<void(const QUrl& url)> browser;
  // The application's URL cache; none: nothing to empty.
  QAbstractNetworkCache* cache = nullptr;
  ~QVUserStoryModelServices() override;

  uint64_t networkState() const override;
  void loginWithEmail(const std::string& email, const std::string& password, LoginCompletion completion) override;
  void sendVerifyCodeToEmail(const std::string& email, Completion completion) override;
  void verifyEmail(const std::string& email, const std::string& code, Completion completion) override;
  void registerWithEmail(const std::string& email, const std::string& firstName, const std::string& lastName,
                         const std::string& password, const std::string& verifyCode,
                         LoginCompletion completion) override;
  void loginWithUserId(const std::string& userId, const std::string& token, LoginCompletion completion) override;
  void loginWithGoogleToken(const std::string& token, LoginCompletion completion) override;
  QObject* startGoogleSignIn(QObject* parent, bool legacy, QVGoogleSignIn::Completion completion) override;
  QAbstractNetworkCache* urlCache() override { return cache; }
  void fetchPasswordRule(QVPassValidView::RuleCompletion completion) override;
  void openUrl(const std::string& url) override;
  void showModleMessage(const QString& message) override;

 private:
  void stopWaitingForConnection();

  std::function<uint64_t()> networkState_;
  SettingsStore& settings_;
  SecretStore& secrets_;
  QVNotificationCenter::ObserverId connectedObserver_ = 0;  // asks the rule again at each connection
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
  std::shared_ptr<QVRegisterLoginModel> userRegisterLoginModel_;
};
