// What the login flow asks of the world: the network state, the login and
// registration requests of the model, the server's password rule, the
// browser and the modal alert. The window's own implementation is
// QVUserStoryModelServices; tests give fakes. A completion may run inside
// the call that takes it or later. Main thread.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "QVPassValidView.h"
#include "records/QVError.h"

class QVUserStoryServices {
 public:
  using LoginCompletion = std::function<void(bool success, const QVErrorOpt& error)>;
  using Completion = std::function<void(const QVErrorOpt& error)>;

  virtual ~QVUserStoryServices() = default;
  // 0: no network.
  virtual uint64_t networkState() const = 0;
  virtual void loginWithEmail(const std::string& email, const std::string& password, LoginCompletion completion) = 0;
  virtual void sendVerifyCodeToEmail(const std::string& email, Completion completion) = 0;
  virtual void verifyEmail(const std::string& email, const std::string& code, Completion completion) = 0;
  virtual void registerWithEmail(const std::string& email, const std::string& firstName, const std::string& lastName,
                                 const std::string& password, const std::string& verifyCode,
                                 LoginCompletion completion) = 0;
  virtual void fetchPasswordRule(QVPassValidView::RuleCompletion completion) = 0;
  virtual void openUrl(const std::string& url) = 0;
  virtual void showModleMessage(const QString& message) = 0;
};
