// The model behind the login and sign-up windows: signs a user in with one of
// eight kinds of credentials, registers an account, sends and checks e-mail
// verification codes, and reads the application's configuration and its
// resource files. Each call is one request to the core, routed by type alone;
// every given completion is called exactly once. Credentials never reach a
// log line. Made with std::make_shared.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "model/entry/QVEntryBase.h"
#include "model/records/QVISDKRequest.h"

class QVRegisterLoginModel : public QVEntryBase {
 public:
  using LoginCompletion = std::function<void(bool success, const QVErrorOpt& error)>;
  // The error, or the configuration's tags as one JSON text / the resource's
  // local path (absent when the answer names none).
  using TextCompletion = std::function<void(const QVErrorOpt& error, const std::optional<std::string>& text)>;

  QVRegisterLoginModel() : QVEntryBase(std::string(), std::string()) {}

  // Without an e-mail address: (false, 400 "email is nil"), nothing sent.
  void loginWithEmail(const std::optional<std::string>& email, const std::optional<std::string>& password,
                      LoginCompletion completion);
  // These return the core's result (10000, 10001, 10002), the failure's code
  // in place of 10002 when its answer was readable, -1 without a core.
  long loginWithFacebookToken(const std::optional<std::string>& token, LoginCompletion completion);
  long loginWithGoogleToken(const std::optional<std::string>& token, LoginCompletion completion);
  long loginWithUserId(const std::optional<std::string>& userId, const std::optional<std::string>& token,
                       LoginCompletion completion);
  long loginWithToken(const std::optional<std::string>& token, LoginCompletion completion);
  long loginWithWeiboUserId(const std::optional<std::string>& userId, const std::optional<std::string>& accessToken,
                            LoginCompletion completion);
  long loginWithTencentOpenId(const std::optional<std::string>& openId, const std::optional<std::string>& accessToken,
                              const std::optional<std::string>& oauthConsumerKey, LoginCompletion completion);
  long loginWithClientId(const std::optional<std::string>& clientId, const std::optional<std::string>& clientSecret,
                         const std::optional<std::string>& uniqueId, const std::optional<std::string>& groupId,
                         LoginCompletion completion);
  // "verification_code" only when the code is not empty; "timezone" only when
  // given.
  long registerWithEmail(const std::optional<std::string>& email, const std::optional<std::string>& firstName,
                         const std::optional<std::string>& lastName, const std::optional<std::string>& password,
                         const std::optional<std::string>& verifyCode, LoginCompletion completion);
  long registerWithEmail(const std::optional<std::string>& email, const std::optional<std::string>& firstName,
                         const std::optional<std::string>& lastName, const std::optional<std::string>& password,
                         const std::optional<std::string>& verifyCode, const std::optional<std::string>& timezone,
                         LoginCompletion completion);
  void sendVerifyCodeToEmail(const std::optional<std::string>& email, Completion completion);
  // Keeps the code in verifyCode when the server confirms it.
  void verifyEmail(const std::optional<std::string>& email, const std::optional<std::string>& code,
                   Completion completion);

  // By access token when one is given, else by client id; with neither
  // (no error, no text) and 10002 without a request.
  unsigned long fetchAppConfigsWithToken(const std::optional<std::string>& token,
                                         const std::optional<std::string>& clientId, TextCompletion completion);
  // Without a name (no error, no path) and 10002 without a request.
  unsigned long fetchAppConfigResourceWithName(const std::optional<std::string>& name, TextCompletion completion);

  // The last code the server confirmed; absent until then.
  const std::optional<std::string>& verifyCode() const { return verifyCode_; }
  void setVerifyCode(std::optional<std::string> code) { verifyCode_ = std::move(code); }

  // The common sender of the logins and registrations: sends the request text
  // under the request id as a command.
  long loginOrRegisterWiThRequest(const std::string& request, const std::string& requestId,
                                  LoginCompletion completion);

 private:
  // A "LOGIN" of a type, its other data members added by the caller.
  static QVISDKRequest login(const std::string& type);
  long sendLogin(QVISDKRequest& request, LoginCompletion completion);
  // Sends a configuration read; success turns the answer into the text.
  long sendRead(QVISDKRequest& request, TextCompletion completion,
                std::function<std::optional<std::string>(const QVISDKResponsePtr& answer)> text);

  std::optional<std::string> verifyCode_;
};
