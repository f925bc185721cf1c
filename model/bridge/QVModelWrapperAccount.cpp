// The wrapper's operations that belong to no model and answer with plain
// values: device tokens, crash reports and call logs, access tokens decoded,
// the binder and personal room of a token, the user's token copy, the
// password rule, the plan, and a binder's existence and unloading. Those that
// answer with entities of the folders above (members, teams, files, signature
// documents) are login/QVTokenAccess's. Tokens never reach the log.
#include <utility>

#include "model/bridge/QVModelWrapper.h"
#include "model/bridge/QVPasswordRule.h"
#include "model/common/QVLog.h"
#include "model/records/QVISDKResponse.h"
#include "model/records/QVString.h"

namespace {

// Gives each request a fresh id. The direct senders are handed request.requestId() beside the
// request, so that id must be read from this object and not generated a second time.
QVISDKRequest Request(const std::string& type) {
  QVISDKRequest request;
  request.setRequestType(type);
  request.setRequestId(QVString::GUID());
  return request;
}

// Null data gives nullopt, so the completions below can call this after a failed request without
// testing the data first.
std::optional<std::string> TextOf(const std::shared_ptr<QVISDKResponseData>& data, const char* key) {
  return data ? data->stringValueWithKey(key) : std::nullopt;
}

// Shared by unLoadBoardWithID and queryBinderExistWithID so that both refuse with the same code
// and text; the tests compare that text word for word.
QVError EmptyBinderId() { return QVError::errorWithCode(400, "binder ID is empty"); }

// A command's completion that hears only whether the command succeeded.
QVModelWrapper::DataCompletion ErrorOnly(QVModelWrapper::ErrorCompletion completion) {
  // The closure owns the completion, because the answer may come after the calling method has
  // returned. The answer's data is dropped.
  return [completion = std::move(completion)](const QVErrorOpt& error,
                                              const std::shared_ptr<QVISDKResponseData>&) {
    if (completion) completion(error);
  };
}

}  // namespace

// ---- Sent without waiting ----

void QVModelWrapper::updateUserDeviceToken(const std::string& token) {
  QVMODEL_LOG_INFO("update the device token");
  QVISDKRequest request = Request("UPDATE_DEVICE_TOKEN");
  // Both token updates send the same request type; only the key, device_token here and voip_token
  // below, says which token is meant.
  request.addDataWithKey("device_token", token);
  // There is no completion and no return value, so the caller does not learn whether the update
  // was accepted.
  sendUnanswered(request, request.requestId());
}

void QVModelWrapper::updatePushKitDeviceToken(const std::string& token) {
  QVMODEL_LOG_INFO("update the voice-call push token");
  QVISDKRequest request = Request("UPDATE_DEVICE_TOKEN");
  request.addDataWithKey("voip_token", token);
  sendUnanswered(request, request.requestId());
}

void QVModelWrapper::postUCCallLogToServer(const std::optional<std::string>& message,
                                           const std::optional<std::string>& userId,
                                           const std::optional<std::string>& platformDescription) {
  // All three values are needed, and one missing drops the entry silently. A present but empty
  // string still counts as given.
  if (!message || !userId || !platformDescription) return;
  QVISDKRequest request = Request("POST_LOG");
  Json::Value entry;
  entry["message"] = *message;
  entry["platform"] = *platformDescription;
  entry["meet_key"] = *userId;
  // The log field is an array even for one call, as in
  // {"log":[{"message":"m","platform":"linux","meet_key":"u"}]}.
  Json::Value log(Json::arrayValue);
  log.append(entry);
  request.addDataWithKey("log", log);
  std::string text;
  // The immediate answer is written to text, and no completion is passed for a later one. A
  // request that cannot be serialized goes out as an empty string.
  sendRequest(request.serializeAsString().value_or(std::string()), request.requestId(), &text, nullptr);
  const QVISDKResponsePtr answer = QVISDKResponse::parsed(text);
  // Only an explicit failure is logged. An answer that does not parse is null and passes without a
  // trace.
  if (answer && answer->code() == QVISDKResponse::kCodeFailed) {
    QVMODEL_LOG_FAILED("failed, error=%llu, msg=%s", static_cast<unsigned long long>(answer->errorCode()),
                       answer->errorDescription().value_or(std::string()).c_str());
  }
}

// ---- From the immediate answer ----

std::optional<std::string> QVModelWrapper::decodeAccessToken(const std::string& accessToken) {
  // The user id comes from the core's immediate answer, so this returns a value instead of taking
  // a completion. The caller cannot tell a refused token from an unreadable answer, since both
  // give nullopt; only the refusal is logged.
  QVISDKRequest request = Request("GET_USERID_FROM_ACCESSTOKEN");
  request.addDataWithKey("access_token", accessToken);
  std::string text;
  sendRequest(request.serializeAsString().value_or(std::string()), request.requestId(), &text, nullptr);
  const QVISDKResponsePtr answer = QVISDKResponse::parsed(text);
  if (!answer) return std::nullopt;
  if (answer->code() == QVISDKResponse::kCodeFailed) {
    QVMODEL_LOG_FAILED("failed, error=%llu, msg=%s", static_cast<unsigned long long>(answer->errorCode()),
                       answer->errorDescription().value_or(std::string()).c_str());
  }
  // Kept apart from the failure test above because any other code that is not success, such as a
  // pending one, must also give nothing: nobody here waits for a later answer.
  if (answer->code() != QVISDKResponse::kCodeSuccess) return std::nullopt;
  return TextOf(answer->data(), "user_id");
}

std::string QVModelWrapper::accessBinderIdOf(const std::string& binderId) const {
  // Until a prefix has been set there is nothing to add, and the id goes out unchanged.
  if (accessBinderPrefix_.empty()) return binderId;
  const std::string head = accessBinderPrefix_ + "_";
  // Searching back from position 0 matches only at the start, which makes this a prefix test. With
  // the prefix "access", "B1" becomes "access_B1" and "access_B1" stays, so applying the method
  // twice does no harm. "accessB1" lacks the underscore and becomes "access_accessB1".
  return binderId.rfind(head, 0) == 0 ? binderId : head + binderId;
}

// ---- With a completion ----

void QVModelWrapper::uploadCrashReportFile(const std::string& path, ErrorCompletion completion) {
  QVMODEL_LOG_INFO("upload crash report %s", path.c_str());
  QVISDKRequest request = Request("UPLOAD_CRASH_REPORT_FILE");
  // Only the path is put in the request. The file is neither opened nor checked here, so a wrong
  // path is not noticed before sending.
  request.addDataWithKey("crash_file", path);
  sendCommandRequest(std::move(request), ErrorOnly(std::move(completion)));
}

void QVModelWrapper::fetchBinderFromToken(const std::string& token, BinderTokenCompletion completion) {
  QVISDKRequest request = Request("ANONYMOUS_QUERY_BOARD_BY_TOKEN");
  // An empty token leaves the key out but the request is still sent, unlike the empty binder ids
  // refused further down.
  if (!token.empty()) request.addDataWithKey("token", token);
  sendCommandRequest(std::move(request), [completion = std::move(completion)](
                                             const QVErrorOpt& error, const std::shared_ptr<QVISDKResponseData>& data) {
    if (completion) {
      // The three texts are looked up independently, so a caller must be ready for some of them to
      // be missing even without an error.
      completion(error, TextOf(data, "board_id"), TextOf(data, "invited_user_id"), TextOf(data, "invited_user_email"));
    }
  });
}

void QVModelWrapper::fetchPersonalRoomByOrgAlias(const std::string& orgAlias, const std::string& userAlias,
                                                 TextCompletion completion) {
  QVISDKRequest request = Request("GET_PERSONAL_ROOM_BY_ALIAS");
  // Each alias is left out on its own when empty; the request goes out with whichever remain.
  if (!orgAlias.empty()) request.addDataWithKey("org_alias", orgAlias);
  if (!userAlias.empty()) request.addDataWithKey("org_member_alias", userAlias);
  sendCommandRequest(std::move(request), [completion = std::move(completion)](
                                             const QVErrorOpt& error, const std::shared_ptr<QVISDKResponseData>& data) {
    if (completion) completion(error, TextOf(data, "meet_session_key"));
  });
}

void QVModelWrapper::updateUserTokenWithCompletionHandler(TextCompletion completion) {
  sendCommandRequest(Request("DUPLICATE_USER_TOKEN"),
                     [completion = std::move(completion)](const QVErrorOpt& error,
                                                          const std::shared_ptr<QVISDKResponseData>& data) {
                       // This answer's key is written in upper case, unlike the others read here,
                       // and has to be kept exactly so for the lookup to find it.
                       if (completion) completion(error, TextOf(data, "DUPLICATE_USER_TOKEN_PARAM_TOKEN"));
                     });
}

void QVModelWrapper::fetchPasswordRuleWithCompletionHandler(PasswordRuleCompletion completion) {
  sendCommandRequest(Request("GET_PASSWORD_RULE"),
                     [completion = std::move(completion)](const QVErrorOpt& error,
                                                          const std::shared_ptr<QVISDKResponseData>& data) {
                       if (!completion) return;
                       // A success without data arrives as no error and no rule, so callers have
                       // to test the rule and not only the error.
                       if (error || !data) return completion(error, std::nullopt);
                       // An answer without "rule" is treated as empty data, so the caller still
                       // gets a rule object, built from nothing.
                       completion(std::nullopt, QVPasswordRule::ruleWithData(
                                                    data->dataWithKey("rule").value_or(QVISDKResponseData())));
                     });
}

void QVModelWrapper::unLoadBoardWithID(const std::string& accessBinderId, ErrorCompletion completion) {
  if (accessBinderId.empty()) {
    // The refusal runs the completion before this method returns, so callers must not count on
    // hearing back later.
    if (completion) completion(EmptyBinderId());
    return;
  }
  QVISDKRequest request = Request("UNLOAD_ACCESS_TOKEN_BOARD");
  // The id is sent as given, without accessBinderIdOf, so the caller passes the prefixed form,
  // such as "access_B9".
  request.addDataWithKey("access_board_id", accessBinderId);
  sendCommandRequest(std::move(request), ErrorOnly(std::move(completion)));
}

// The core fetches the plan from the server and answers later; a failure at
// once ends the request too.
void QVModelWrapper::fetchPlanPackageInfoWithCompletionHandler(DictionaryCompletion completion) {
  QVMODEL_LOG_INFO("fetch the plan package");
  sendCommandRequest(Request("GET_PLAN_PACK_INFO"),
                     [completion = std::move(completion)](const QVErrorOpt& error,
                                                          const std::shared_ptr<QVISDKResponseData>& data) {
                       // Null data is caught here because this completion reads a dictionary and
                       // cannot go through TextOf.
                       if (completion) completion(error, data ? data->dictionaryValueWithKey("plan_pack_info") : std::nullopt);
                     });
}

void QVModelWrapper::queryBinderExistWithID(const std::string& binderId, ExistsCompletion completion) {
  // This test comes before the one for the user, so an empty id is an error even when nobody is
  // signed in.
  if (binderId.empty()) {
    if (completion) completion(EmptyBinderId(), false);
    return;
  }
  // The question is whether the current user has the binder; with no user the answer is a plain
  // no, without an error and without a request.
  if (currentUserId_.empty()) {
    if (completion) completion(std::nullopt, false);
    return;
  }
  QVISDKRequest request = Request("QUERY_BOARD_EXISTS");
  // The user goes in the request's object id, and the binder in its data.
  request.setObjectId(currentUserId_);
  request.addDataWithKey("board_id", binderId);
  sendCommandRequest(std::move(request), [completion = std::move(completion)](
                                             const QVErrorOpt& error, const std::shared_ptr<QVISDKResponseData>& data) {
    // False also covers a failed request or missing data, so a caller should look at the error
    // before trusting a no.
    if (completion) completion(error, data && data->boolValueWithKey("is_exist"));
  });
}
