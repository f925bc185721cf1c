// The wrapper's operations that belong to no model: device tokens, crash
// reports and call logs, the password rule and the plan, and binders and
// organisations reached through access tokens, and the files of such
// binders. Filed above the entities they answer with (members, teams, files,
// signature documents, the binder model, the password rule), which the
// wrapper itself, below them, never names. Tokens never reach the log.
#include <utility>

#include "binder/QVBinderModel.h"
#include "bridge/QVModelWrapper.h"
#include "common/QVLog.h"
#include "file/QVFile.h"
#include "login/QVPasswordRule.h"
#include "member/QVBaseMember.h"
#include "member/QVTeam.h"
#include "member/QVTeamMember.h"
#include "records/QVISDKResponse.h"
#include "records/QVString.h"
#include "sign/QVSignFile.h"

namespace {

// Gives each request a fresh id of its own. Senders that take the id as a separate argument read
// it back from the request, so the two always agree.
QVISDKRequest Request(const std::string& type) {
  QVISDKRequest request;
  request.setRequestType(type);
  request.setRequestId(QVString::GUID());
  return request;
}

// Accepts missing data, as after a failure, so completions can pass on their texts without
// checking the data first.
std::optional<std::string> TextOf(const std::shared_ptr<QVISDKResponseData>& data, const char* key) {
  return data ? data->stringValueWithKey(key) : std::nullopt;
}

// A non-empty text of the data, else none.
std::string IdOf(const std::shared_ptr<QVISDKResponseData>& data, const char* key) {
  // Turns an absent text into an empty one, which leaves callers a single test, empty(), for
  // missing data, a missing key and an empty value.
  return TextOf(data, key).value_or(std::string());
}

// Shared by the calls that refuse to send anything; the error is made on the spot, without asking
// the core.
QVError EmptyBinderId() { return QVError::errorWithCode(400, "binder ID is empty"); }

}  // namespace

// ---- Sent without waiting ----

void QVModelWrapper::uploadCrashReportFile(const std::string& path) {
  QVMODEL_LOG_INFO("upload crash report %s", path.c_str());
  QVISDKRequest request = Request("UPLOAD_CRASH_REPORT_FILE");
  request.addDataWithKey("crash_file", path);
  sendUnanswered(request, request.requestId());
}

void QVModelWrapper::updateUserDeviceToken(const std::string& token) {
  QVMODEL_LOG_INFO("update the device token");
  QVISDKRequest request = Request("UPDATE_DEVICE_TOKEN");
  // The same request type serves both kinds of push token, and the key alone tells them apart:
  // device_token here, voip_token for voice calls. A changed key would register the token as the
  // wrong kind.
  request.addDataWithKey("device_token", token);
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
  // All three texts are required; if one is absent the log is dropped silently, with nothing sent.
  if (!message || !userId || !platformDescription) return;
  QVISDKRequest request = Request("POST_LOG");
  Json::Value entry;
  entry["message"] = *message;
  entry["platform"] = *platformDescription;
  entry["meet_key"] = *userId;
  // The request carries a list of entries, so the single entry is wrapped in an array.
  Json::Value log(Json::arrayValue);
  log.append(entry);
  request.addDataWithKey("log", log);
  std::string text;
  sendRequest(request.serializeAsString().value_or(std::string()), request.requestId(), &text, nullptr);
  // Only the answer given at once is looked at, and only to log a refusal. The caller hears
  // nothing either way, and a text that does not parse is ignored.
  const QVISDKResponsePtr answer = QVISDKResponse::parsed(text);
  if (answer && answer->code() == QVISDKResponse::kCodeFailed) {
    QVMODEL_LOG_FAILED("failed, error=%llu, msg=%s", static_cast<unsigned long long>(answer->errorCode()),
                       answer->errorDescription().value_or(std::string()).c_str());
  }
}

// ---- From the immediate answer ----

std::optional<std::string> QVModelWrapper::decodeAccessToken(const std::string& accessToken) {
  QVISDKRequest request = Request("GET_USERID_FROM_ACCESSTOKEN");
  request.addDataWithKey("access_token", accessToken);
  std::string text;
  // With no handler passed, the text filled in during this call is the only answer that counts.
  // The user id has to be in it.
  sendRequest(request.serializeAsString().value_or(std::string()), request.requestId(), &text, nullptr);
  const QVISDKResponsePtr answer = QVISDKResponse::parsed(text);
  if (!answer) return std::nullopt;
  if (answer->code() == QVISDKResponse::kCodeFailed) {
    QVMODEL_LOG_FAILED("failed, error=%llu, msg=%s", static_cast<unsigned long long>(answer->errorCode()),
                       answer->errorDescription().value_or(std::string()).c_str());
  }
  // Stricter than the check above: a pending answer is no failure and is not logged, but it brings
  // no user id either, so it also gives none.
  if (answer->code() != QVISDKResponse::kCodeSuccess) return std::nullopt;
  return TextOf(answer->data(), "user_id");
}

std::string QVModelWrapper::accessBinderIdOf(const std::string& binderId) const {
  if (accessBinderPrefix_.empty()) return binderId;
  // Works on ids with and without the prefix. With the prefix "T9", "B1" becomes "T9_B1", while
  // "T9_B1" starts with "T9_" already and is returned as it is. Without a known prefix every id
  // passes unchanged.
  const std::string head = accessBinderPrefix_ + "_";
  return binderId.rfind(head, 0) == 0 ? binderId : head + binderId;
}

std::shared_ptr<QVBaseMember> QVModelWrapper::getAnonymousActorWithBinderID(const std::string& binderId) {
  if (binderId.empty()) return nullptr;
  const std::string accessId = accessBinderIdOf(binderId);
  QVISDKRequest request = Request("QUERY_ANONYMOUS_ACTOR");
  request.addDataWithKey("access_board_id", accessId);
  // Uses the data returned by the call itself and passes no completion. A refusal or an answer
  // without the id ends up as an empty text and so as no member.
  const std::string actorId = IdOf(sendCommandRequest(std::move(request), nullptr), "actor_id");
  // The member is tied to the prefixed id, the one the core was asked about, and not to the id the
  // caller passed in.
  return actorId.empty() ? nullptr : std::make_shared<QVBaseMember>(actorId, accessId);
}

std::shared_ptr<QVBaseMember> QVModelWrapper::getAnonymousSelfMemberWithBinderID(const std::string& binderId) {
  if (binderId.empty()) return nullptr;
  QVISDKRequest request = Request("QUERY_ANONYMOUS_SELF_USER");
  request.addDataWithKey("access_board_id", accessBinderIdOf(binderId));
  const std::string selfId = IdOf(sendCommandRequest(std::move(request), nullptr), "self_user_id");
  // Here the user's own id goes in the second place and the first stays empty, unlike the
  // anonymous actor above, which is an entry inside a binder.
  return selfId.empty() ? nullptr : std::make_shared<QVBaseMember>(std::string(), selfId);
}

// ---- With a completion ----

void QVModelWrapper::fetchBinderFromToken(const std::string& token, BinderTokenCompletion completion) {
  QVISDKRequest request = Request("ANONYMOUS_QUERY_BOARD_BY_TOKEN");
  // An empty token is left out, but the request still goes to the core, whose answer then decides
  // what the caller hears.
  if (!token.empty()) request.addDataWithKey("token", token);
  sendCommandRequest(std::move(request), [completion = std::move(completion)](
                                             const QVErrorOpt& error, const std::shared_ptr<QVISDKResponseData>& data) {
    if (completion) {
      // The three texts are passed on beside the error without a check, so each can be absent on
      // its own, even when there is no error.
      completion(error, TextOf(data, "board_id"), TextOf(data, "invited_user_id"), TextOf(data, "invited_user_email"));
    }
  });
}

void QVModelWrapper::fetchPersonalRoomByOrgAlias(const std::string& orgAlias, const std::string& userAlias,
                                                 TextCompletion completion) {
  QVISDKRequest request = Request("GET_PERSONAL_ROOM_BY_ALIAS");
  // Each alias is sent only when it has text. The core receives the request even if both are
  // missing.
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
                       if (completion) completion(error, TextOf(data, "DUPLICATE_USER_TOKEN_PARAM_TOKEN"));
                     });
}

void QVModelWrapper::fetchPasswordRuleWithCompletionHandler(PasswordRuleCompletion completion) {
  sendCommandRequest(Request("GET_PASSWORD_RULE"),
                     [completion = std::move(completion)](const QVErrorOpt& error,
                                                          const std::shared_ptr<QVISDKResponseData>& data) {
                       if (!completion) return;
                       // Without data there is no rule to build, so the completion may hear
                       // neither an error nor a rule. Callers have to test the rule itself.
                       if (error || !data) return completion(error, std::nullopt);
                       // A successful answer that lacks the "rule" part still yields a rule, built
                       // from empty data.
                       completion(std::nullopt, QVPasswordRule::ruleWithData(
                                                    data->dataWithKey("rule").value_or(QVISDKResponseData())));
                     });
}

void QVModelWrapper::fetchOrgFromtoken(const std::string& token, OrgTokenCompletion completion) {
  if (token.empty()) {
    if (completion) completion(EmptyBinderId(), nullptr, nullptr);
    return;
  }
  QVISDKRequest request = Request("ANONYMOUS_QUERY_GROUP_BY_TOKEN");
  request.addDataWithKey("token", token);
  sendCommandRequest(std::move(request), [completion = std::move(completion)](
                                             const QVErrorOpt& error, const std::shared_ptr<QVISDKResponseData>& data) {
    if (!completion) return;
    // Both ids are read before the completion is called, since the member needs the group id as
    // well as its own. A missing id gives a null object in its place, beside whatever error there
    // was.
    const std::string groupId = IdOf(data, "group_id");
    const std::string groupUserId = IdOf(data, "group_user_id");
    completion(error, groupId.empty() ? nullptr : std::make_shared<QVTeam>(std::string(), groupId),
               groupUserId.empty() ? nullptr : std::make_shared<QVTeamMember>(groupUserId, groupId));
  });
}

void QVModelWrapper::unLoadBoardWithID(const std::string& accessBinderId, ErrorCompletion completion) {
  if (accessBinderId.empty()) {
    if (completion) completion(EmptyBinderId());
    return;
  }
  // Takes the access id exactly as given and adds no prefix, so callers pass the prefixed form, as
  // the copy operation below does.
  QVISDKRequest request = Request("UNLOAD_ACCESS_TOKEN_BOARD");
  request.addDataWithKey("access_board_id", accessBinderId);
  sendCommandRequest(std::move(request), [completion = std::move(completion)](
                                             const QVErrorOpt& error, const std::shared_ptr<QVISDKResponseData>&) {
    if (completion) completion(error);
  });
}

// The core fetches the plan from the server and answers later; a failure at
// once ends the request too.
void QVModelWrapper::fetchPlanPackageInfoWithCompletionHandler(DictionaryCompletion completion) {
  QVMODEL_LOG_INFO("fetch the plan package");
  sendCommandRequest(Request("GET_PLAN_PACK_INFO"),
                     [completion = std::move(completion)](const QVErrorOpt& error,
                                                          const std::shared_ptr<QVISDKResponseData>& data) {
                       // Missing data and a missing plan look the same to the caller: no
                       // dictionary, with the error telling whether the request failed.
                       if (completion) completion(error, data ? data->dictionaryValueWithKey("plan_pack_info") : std::nullopt);
                     });
}

void QVModelWrapper::queryBinderExistWithID(const std::string& binderId, ExistsCompletion completion) {
  if (binderId.empty()) {
    if (completion) completion(EmptyBinderId(), false);
    return;
  }
  // Without a current user there is nobody whose binders could be searched, so the answer is a
  // plain no and not an error. The token chain below relies on this to go on when nobody is signed
  // in.
  if (currentUserId_.empty()) {
    if (completion) completion(std::nullopt, false);
    return;
  }
  QVISDKRequest request = Request("QUERY_BOARD_EXISTS");
  request.setObjectId(currentUserId_);
  request.addDataWithKey("board_id", binderId);
  sendCommandRequest(std::move(request), [completion = std::move(completion)](
                                             const QVErrorOpt& error, const std::shared_ptr<QVISDKResponseData>& data) {
    // Missing data counts as not existing, so a failure reports false together with its error.
    if (completion) completion(error, data && data->boolValueWithKey("is_exist"));
  });
}

// ---- Files of binders reached through access tokens. Each step of a chain
// holds the wrapper weakly: a step whose wrapper is gone ends it without a
// completion. ----

void QVModelWrapper::queryIsSignFileWithBinderID(const std::string& accessBinderId, uint64_t sequence,
                                                 SignFileCompletion completion) {
  QVISDKRequest request = Request("ANONYMOUS_QUERY_IS_SIGNATURE");
  request.addDataWithKey("access_board_id", accessBinderId);
  request.addDataWithKey("sequence", Json::Value(static_cast<Json::UInt64>(sequence)));
  sendCommandRequest(std::move(request), [accessBinderId, completion = std::move(completion)](
                                             const QVErrorOpt& error, const std::shared_ptr<QVISDKResponseData>& data) {
    if (!completion) return;
    const std::string signatureId = IdOf(data, "signature_id");
    // No signature id means the file is not a signature document. That is an ordinary answer,
    // given as a null file without an error of its own.
    completion(error, signatureId.empty() ? nullptr : std::make_shared<QVSignFile>(signatureId, accessBinderId));
  });
}

void QVModelWrapper::fetchFileWithSequence(uint64_t sequence, const std::optional<std::string>& clientUUID,
                                           const std::string& binderId, FileCompletion completion) {
  if (binderId.empty()) {
    if (completion) completion(QVError::errorWithCode(400, "binder id can't be nil"), nullptr);
    return;
  }
  // The handle lives until the answer; its load completion holds it.
  std::shared_ptr<QVBinderModel> handle = QVBinderModel::initWithBinderID(binderId, nullptr);
  // The load may finish after the wrapper is gone, and a strong pointer in the closure would keep
  // the wrapper alive until then.
  const std::weak_ptr<QVModelWrapper> weak = weak_from_this();
  // The closure stored in the handle also holds the handle, a circle that would keep it alive for
  // good. Being mutable, it can move its hold into the request's closure below, which opens the
  // circle. The result of the load is not looked at: the file is asked for even after a load
  // error.
  handle->setLoadCompletion([weak, handle, sequence, clientUUID, binderId,
                             completion = std::move(completion)](const QVErrorOpt&) mutable {
    const std::shared_ptr<QVModelWrapper> self = weak.lock();
    if (!self) return;
    QVISDKRequest request = Request("QUERY_ANONYMOUS_FILE");
    request.addDataWithKey("file_sequence", Json::Value(static_cast<Json::UInt64>(sequence)));
    request.addDataWithKey("board_id", binderId);
    // The sequence is always sent; the client's id is added only when it has text.
    if (clientUUID && !clientUUID->empty()) request.addDataWithKey("file_clientUuid", *clientUUID);
    self->sendCommandRequest(std::move(request), [handle = std::move(handle), binderId, completion = std::move(completion)](
                                                     const QVErrorOpt& error,
                                                     const std::shared_ptr<QVISDKResponseData>& data) mutable {
      const std::string fileId = IdOf(data, "file_id");
      // The condition covers both cases: an error gives no file even if an id came along, and a
      // success without an id gives a null file with no error.
      if (completion) completion(error, error || fileId.empty() ? nullptr : std::make_shared<QVFile>(fileId, binderId));
      // Let go only after the completion has run, so the loaded binder is still held while the
      // caller handles the file.
      handle.reset();
    });
  });
}

void QVModelWrapper::fetchFileInBinderWithAccessToken(const std::string& accessToken, uint64_t sequence,
                                                      TokenFileCompletion completion) {
  if (accessToken.empty()) {
    if (completion) completion(QVError::errorWithCode(400, "access token is empty"), nullptr, std::nullopt);
    return;
  }
  QVISDKRequest read = Request("READ_BOARD_BY_ACCESS_TOKEN");
  read.addDataWithKey("access_token", accessToken);
  const std::weak_ptr<QVModelWrapper> weak = weak_from_this();
  // The completion is needed at several ends of the chain, in the failure path and in three kinds
  // of success, so all steps share one copy instead of moving it along.
  auto finish = std::make_shared<TokenFileCompletion>(std::move(completion));
  const auto fail = [finish](const QVError& error) {
    if (*finish) (*finish)(error, nullptr, std::nullopt);
  };
  sendCommandRequest(std::move(read), [weak, sequence, finish, fail](const QVErrorOpt& error,
                                                                     const std::shared_ptr<QVISDKResponseData>& data) {
    const std::shared_ptr<QVModelWrapper> self = weak.lock();
    if (!self) return;
    // Each step stops the chain at its first error, so the completion hears one error and the
    // later requests are not sent.
    if (error) return fail(*error);
    const std::string original = IdOf(data, "original_board_id");
    const std::string access = IdOf(data, "access_board_id");
    // Remembers the part before the first underscore for later calls: "T9_B1" gives "T9". An id
    // without an underscore is taken whole. This has to happen before accessBinderIdOf can add the
    // prefix for this token's binders.
    if (!access.empty()) self->accessBinderPrefix_ = access.substr(0, access.find('_'));
    // Asks about the original id, since the user's own binders are known by it. An empty original
    // id ends the chain here with the error for an empty binder id.
    self->queryBinderExistWithID(original, [weak, sequence, finish, fail, original, access](const QVErrorOpt& error,
                                                                                            bool owned) {
      const std::shared_ptr<QVModelWrapper> self = weak.lock();
      if (!self) return;
      if (error) return fail(*error);
      // Asks under the access id, which works whether or not the user has the binder. The answer
      // of the step before travels along in owned and is used only if this is no signature
      // document.
      self->queryIsSignFileWithBinderID(access, sequence, [weak, sequence, finish, fail, original, access, owned](
                                                              const QVErrorOpt& error,
                                                              const std::shared_ptr<QVSignFile>& signFile) {
        const std::shared_ptr<QVModelWrapper> self = weak.lock();
        if (!self) return;
        if (error) return fail(*error);
        if (signFile) {
          // A signature document is reported with the access id, the binder it was found in; the
          // other two ends report the original id.
          if (*finish) (*finish)(std::nullopt, signFile, access);
        } else if (!owned) {
          // The user does not have this binder, so no file is looked up. The caller hears no
          // error, a null file and the original id, and has to tell this from a failure.
          if (*finish) (*finish)(std::nullopt, nullptr, original);
        } else {
          // Reached only when the user has the binder, so it can be loaded under its original id.
          // The sequence alone identifies the file, without a client id.
          self->fetchFileWithSequence(sequence, std::nullopt, original,
                                      [finish, fail, original](const QVErrorOpt& error, const std::shared_ptr<QVFile>& file) {
                                        if (error) return fail(*error);
                                        if (*finish) (*finish)(std::nullopt, file, original);
                                      });
        }
      });
    });
  });
}

void QVModelWrapper::copyFileFromAnonymousBinder(const std::string& binderId, const FileSequenceOrUUID& file,
                                                 const std::string& newBinderId, const std::string& accessToken,
                                                 FileCompletion completion) {
  if (binderId.empty() || newBinderId.empty()) {
    if (completion) completion(QVError::errorWithCode(400, "binder ID is empty"), nullptr);
    return;
  }
  // Worked out once and used for both the copy and the unloading afterwards, so the binder that is
  // released is the one that was read.
  const std::string accessId = accessBinderIdOf(binderId);
  QVISDKRequest copy = Request("COPY_FILE_FROM_BOARD");
  copy.addDataWithKey("access_board_id", accessId);
  copy.addDataWithKey("new_board_id", newBinderId);
  copy.addDataWithKey("access_token", accessToken);
  // The file is given either by its id or by its sequence. Only the form the variant holds is
  // found, so exactly one of the two keys is sent.
  if (const std::string* uuid = std::get_if<std::string>(&file)) copy.addDataWithKey("client_uuid", *uuid);
  if (const uint64_t* sequence = std::get_if<uint64_t>(&file)) {
    copy.addDataWithKey("sequence", Json::Value(static_cast<Json::UInt64>(*sequence)));
  }
  const std::weak_ptr<QVModelWrapper> weak = weak_from_this();
  sendCommandRequest(std::move(copy), [weak, accessId, newBinderId, completion = std::move(completion)](
                                          const QVErrorOpt& error, const std::shared_ptr<QVISDKResponseData>& data) {
    const std::shared_ptr<QVModelWrapper> self = weak.lock();
    if (!self) return;
    if (error) {
      if (completion) completion(error, nullptr);
      return;
    }
    // The source binder is needed no longer once the copy has succeeded. The unloading has no
    // completion, so its failure would not disturb the result. After a failed copy this line is
    // not reached.
    self->unLoadBoardWithID(accessId, nullptr);
    // The copy has its own sequence and client id in the new binder, so both are taken from the
    // answer, not from the file the caller named. Without data the lookup runs with sequence 0 and
    // no client id.
    self->fetchFileWithSequence(data ? data->unit64ValueWithKey("file_sequence") : 0,
                                data ? data->stringValueWithKey("file_clientUuid") : std::nullopt, newBinderId,
                                std::move(completion));
  });
}
