/*
 * Turns each sign-in, registration, verification or configuration call into a QVISDKRequest and
 * hands it to the core. Apart from the e-mail login, logins and registrations pass through
 * sendLogin, which stamps a fresh request id and serializes, and then loginOrRegisterWiThRequest,
 * which parses the text back and sends it. The e-mail login and the two verification calls go
 * through sendCommandRequest and return nothing, while configuration reads share sendRead. The
 * only state held here is verifyCode_, which a confirmed verifyEmail fills and no request reads:
 * registration takes its code as a parameter.
 */
#include "model/login/QVRegisterLoginModel.h"

#include <utility>

#include "core/request/QVHandlerResult.h"
#include "model/bridge/QVCommandSender.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/records/QVString.h"

namespace {

// Leaves an absent value out, as the request builder does for absent texts.
void Add(QVISDKRequest& request, const std::string& key, const std::optional<std::string>& value) {
  // Only absence is filtered: a password of "" is still sent as an empty value, while std::nullopt
  // leaves the key out altogether.
  if (value) request.addDataWithKey(key, *value);
}

// Treats an empty text like an absent one, for fields where a blank entry should not reach the
// core as a value.
void AddNonEmpty(QVISDKRequest& request, const std::string& key, const std::optional<std::string>& value) {
  if (value && !value->empty()) request.addDataWithKey(key, *value);
}

}  // namespace

// Leaves the request id unset; sendLogin assigns it once the other data is in place.
QVISDKRequest QVRegisterLoginModel::login(const std::string& type) {
  QVISDKRequest request;
  request.setRequestType("LOGIN");
  request.addDataWithKey("type", type);
  return request;
}

void QVRegisterLoginModel::loginWithEmail(const std::optional<std::string>& email,
                                          const std::optional<std::string>& password, LoginCompletion completion) {
  // The e-mail address is the one login credential checked before sending. The completion then
  // runs inside this call, before it returns, so a caller must be ready for that.
  if (!email || email->empty()) {
    if (completion) completion(false, QVError::errorWithCode(400, std::string("email is nil")));
    return;
  }
  QVISDKRequest request = login("email");
  request.addDataWithKey("email", *email);
  Add(request, "password", password);
  // Success is derived from the absence of an error, so the two completion arguments cannot
  // disagree. The lambda captures only the completion, not the model.
  sendCommandRequest(std::move(request), [completion = std::move(completion)](const QVErrorOpt& error) {
    if (completion) completion(!error, error);
  });
}

long QVRegisterLoginModel::loginWithFacebookToken(const std::optional<std::string>& token,
                                                  LoginCompletion completion) {
  QVISDKRequest request = login("facebook");
  // A missing token is not rejected here: the request then goes out with its type alone, and the
  // outcome comes from the core's answer.
  Add(request, "token", token);
  return sendLogin(request, std::move(completion));
}

long QVRegisterLoginModel::loginWithGoogleToken(const std::optional<std::string>& token, LoginCompletion completion) {
  QVISDKRequest request = login("google");
  Add(request, "token", token);
  return sendLogin(request, std::move(completion));
}

long QVRegisterLoginModel::loginWithUserId(const std::optional<std::string>& userId,
                                           const std::optional<std::string>& token, LoginCompletion completion) {
  QVISDKRequest request = login("user_id");
  Add(request, "user_id", userId);
  Add(request, "token", token);
  return sendLogin(request, std::move(completion));
}

long QVRegisterLoginModel::loginWithToken(const std::optional<std::string>& token, LoginCompletion completion) {
  QVISDKRequest request = login("token");
  Add(request, "token", token);
  return sendLogin(request, std::move(completion));
}

long QVRegisterLoginModel::loginWithWeiboUserId(const std::optional<std::string>& userId,
                                                const std::optional<std::string>& accessToken,
                                                LoginCompletion completion) {
  QVISDKRequest request = login("weibo");
  // The same keys as in loginWithUserId, so only the type tells the two requests apart.
  Add(request, "user_id", userId);
  Add(request, "token", accessToken);
  return sendLogin(request, std::move(completion));
}

long QVRegisterLoginModel::loginWithTencentOpenId(const std::optional<std::string>& openId,
                                                  const std::optional<std::string>& accessToken,
                                                  const std::optional<std::string>& oauthConsumerKey,
                                                  LoginCompletion completion) {
  // The capital T is part of the value sent, unlike the other types, which are all lower case.
  QVISDKRequest request = login("Tencent");
  Add(request, "user_id", openId);
  Add(request, "token", accessToken);
  Add(request, "oauth_consumer_key", oauthConsumerKey);
  return sendLogin(request, std::move(completion));
}

long QVRegisterLoginModel::loginWithClientId(const std::optional<std::string>& clientId,
                                             const std::optional<std::string>& clientSecret,
                                             const std::optional<std::string>& uniqueId,
                                             const std::optional<std::string>& groupId, LoginCompletion completion) {
  QVISDKRequest request = login("client");
  Add(request, "client_id", clientId);
  Add(request, "secret", clientSecret);
  Add(request, "unique_id", uniqueId);
  // The group id travels under the key "org_id"; the parameter name and the key differ.
  Add(request, "org_id", groupId);
  return sendLogin(request, std::move(completion));
}

long QVRegisterLoginModel::registerWithEmail(const std::optional<std::string>& email,
                                             const std::optional<std::string>& firstName,
                                             const std::optional<std::string>& lastName,
                                             const std::optional<std::string>& password,
                                             const std::optional<std::string>& verifyCode,
                                             LoginCompletion completion) {
  // The absent timezone makes Add skip that key, so this overload sends the same request as the
  // longer one called without a timezone.
  return registerWithEmail(email, firstName, lastName, password, verifyCode, std::nullopt, std::move(completion));
}

long QVRegisterLoginModel::registerWithEmail(const std::optional<std::string>& email,
                                             const std::optional<std::string>& firstName,
                                             const std::optional<std::string>& lastName,
                                             const std::optional<std::string>& password,
                                             const std::optional<std::string>& verifyCode,
                                             const std::optional<std::string>& timezone,
                                             LoginCompletion completion) {
  QVISDKRequest request;
  request.setRequestType("REGISTER");
  Add(request, "email", email);
  Add(request, "first_name", firstName);
  Add(request, "last_name", lastName);
  // Registration sends the password as "passcode", whereas loginWithEmail sends it as "password";
  // the two keys are not interchangeable.
  Add(request, "passcode", password);
  Add(request, "timezone", timezone);
  AddNonEmpty(request, "verification_code", verifyCode);
  return sendLogin(request, std::move(completion));
}

void QVRegisterLoginModel::sendVerifyCodeToEmail(const std::optional<std::string>& email, Completion completion) {
  QVISDKRequest request;
  request.setRequestType("VERIFY_EMAIL");
  // An absent or empty address only drops the key; the request is sent regardless and the
  // completion reports what comes back.
  AddNonEmpty(request, "email", email);
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVRegisterLoginModel::verifyEmail(const std::optional<std::string>& email, const std::optional<std::string>& code,
                                       Completion completion) {
  QVISDKRequest request;
  request.setRequestType("VERIFY_EMAIL_CODE");
  AddNonEmpty(request, "email", email);
  AddNonEmpty(request, "verification_code", code);
  // The answer may arrive after the model is gone, so the callback holds it weakly instead of
  // prolonging its life. This needs an owning shared_ptr: without one the weak pointer is empty
  // and the code would not be stored, though the completion would still run.
  const std::weak_ptr<QVEntryBase> weak = weak_from_this();
  sendCommandRequest(std::move(request), [weak, code, completion = std::move(completion)](const QVErrorOpt& error) {
    if (const auto self = std::static_pointer_cast<QVRegisterLoginModel>(weak.lock()); self && !error) {
      // Stored before the completion runs, so the completion can already read the new code through
      // verifyCode(). On an error the previously confirmed code stays.
      self->verifyCode_ = code;
    }
    if (completion) completion(error);
  });
}

long QVRegisterLoginModel::sendLogin(QVISDKRequest& request, LoginCompletion completion) {
  // The id has to be set before serializing, so that the text and the id passed beside it describe
  // the same request. If serializing yields nothing, an empty text is passed on.
  request.setRequestId(QVString::GUID());
  return loginOrRegisterWiThRequest(request.serializeAsString().value_or(std::string()), request.requestId(),
                                    std::move(completion));
}

long QVRegisterLoginModel::loginOrRegisterWiThRequest(const std::string& text, const std::string& requestId,
                                                      LoginCompletion completion) {
  QVISDKRequest request;
  // Text that gives no JSON value becomes an empty object, so a request is still sent under the
  // given id and the completion still gets its answer.
  request.setContent(QVString::jsonObj(text).value_or(Json::Value(Json::objectValue)));
  request.setRequestId(requestId);
  // One completion, from the first final answer, at once or later (500
  // without a core); pending answers keep it waiting.
  const QVCommandSender::Result sent = QVCommandSender::send(
      QVModelWrapper::sharedInstance(), request,
      [completion = std::move(completion)](const QVErrorOpt& error, const QVISDKResponsePtr&) {
        if (completion) completion(!error, error);
      });
  // Registers the id only while an answer is outstanding; if the request already ended during
  // send, there is nothing left to wait for.
  if (sent.code == QV_RESULT_PENDING && !sent.ended) addCommandRequestUpdateWithRequestId(requestId);
  // A failure answered at once gives its own error code: with an errorCode of 401 the caller gets
  // 401, and without readable content it gets QV_RESULT_FAILED. Callers therefore cannot detect
  // failure by comparing with QV_RESULT_FAILED alone.
  if (sent.code == QV_RESULT_FAILED && sent.immediate && sent.immediate->content()) {
    return static_cast<long>(sent.immediate->errorCode());
  }
  return sent.code;
}

long QVRegisterLoginModel::sendRead(QVISDKRequest& request, TextCompletion completion,
                                    std::function<std::optional<std::string>(const QVISDKResponsePtr& answer)> text) {
  request.setRequestId(QVString::GUID());
  // The core answers a cached resource at once and also posts that answer:
  // whichever comes first completes, once.
  const QVCommandSender::Result sent = QVCommandSender::send(
      QVModelWrapper::sharedInstance(), request,
      [completion = std::move(completion), text = std::move(text)](const QVErrorOpt& error,
                                                                   const QVISDKResponsePtr& answer) {
        // Without a completion the text function is not run either, so its failure logging is
        // skipped too.
        if (!completion) return;
        if (error) return completion(error, std::nullopt);
        completion(std::nullopt, text(answer));
      });
  // Unlike the logins, a read returns the plain result code and does not replace a failure with
  // the answer's error code.
  if (sent.code == QV_RESULT_PENDING && !sent.ended) addCommandRequestUpdateWithRequestId(request.requestId());
  return sent.code;
}

unsigned long QVRegisterLoginModel::fetchAppConfigsWithToken(const std::optional<std::string>& token,
                                                             const std::optional<std::string>& clientId,
                                                             TextCompletion completion) {
  // An empty token counts as none: token "" with client id "abc" sends client_id=abc. When both
  // are filled, the token wins and the client id is not sent.
  const bool byToken = token && !token->empty();
  if (!byToken && (!clientId || clientId->empty())) {
    if (completion) completion(std::nullopt, std::nullopt);
    return QV_RESULT_FAILED;
  }
  QVISDKRequest request;
  request.setRequestType("READ_APP_CONFIG");
  // Dereferencing clientId relies on the check above, which has already returned when neither
  // value is usable.
  request.addDataWithKey(byToken ? "access_token" : "client_id", byToken ? *token : *clientId);
  // The cast keeps the bits of a negative result, so -1 reaches the caller as the largest unsigned
  // long.
  return static_cast<unsigned long>(
      sendRead(request, std::move(completion), [](const QVISDKResponsePtr& answer) -> std::optional<std::string> {
        const std::shared_ptr<QVISDKResponseData> data = answer ? answer->data() : nullptr;
        const std::optional<QVISDKResponseData> tags = data ? data->dataWithKey("tags") : std::nullopt;
        // An answer without tags is not turned into an error: the completion gets neither error
        // nor text, the same pair as when no request was made. Only the return value tells these
        // apart.
        if (!tags) {
          QVMODEL_LOG_FAILED("failed, appConfigs is null");
          return std::nullopt;
        }
        return QVString::stringWithJsonObj(tags->content());
      }));
}

unsigned long QVRegisterLoginModel::fetchAppConfigResourceWithName(const std::optional<std::string>& name,
                                                                   TextCompletion completion) {
  if (!name || name->empty()) {
    if (completion) completion(std::nullopt, std::nullopt);
    return QV_RESULT_FAILED;
  }
  QVISDKRequest request;
  request.setRequestType("READ_APP_RESOURCE");
  request.addDataWithKey("url", *name);
  return static_cast<unsigned long>(
      sendRead(request, std::move(completion), [name = *name](const QVISDKResponsePtr& answer) {
        const std::shared_ptr<QVISDKResponseData> data = answer ? answer->data() : nullptr;
        const std::optional<QVISDKResponseData> properties = data ? data->dataWithKey("properties") : std::nullopt;
        // Any missing step, whether answer, data, properties or file_path, ends in an absent path,
        // which is logged and passed on without an error.
        std::optional<std::string> path = properties ? properties->stringValueWithKey("file_path") : std::nullopt;
        if (!path) QVMODEL_LOG_FAILED("fetch resource with name[%s], failed", name.c_str());
        return path;
      }));
}
