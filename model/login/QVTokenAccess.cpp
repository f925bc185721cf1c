// The wrapper's operations that answer with entities of the folders above
// it: the anonymous members of a binder reached through an access token, the
// organisation of an invitation token, and the files and signature documents
// of such binders. Tokens never reach the log.
#include "model/login/QVTokenAccess.h"

#include <utility>

#include "model/binder/QVBinderModel.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/file/QVFile.h"
#include "model/member/QVBaseMember.h"
#include "model/member/QVTeam.h"
#include "model/member/QVTeamMember.h"
#include "model/records/QVISDKResponse.h"
#include "model/records/QVString.h"
#include "model/sign/QVSignFile.h"

namespace {

// Gives each request a new id, so the steps of a chain are separate requests and their answers
// cannot be mixed up.
QVISDKRequest AccessRequest(const std::string& type) {
  QVISDKRequest request;
  request.setRequestType(type);
  request.setRequestId(QVString::GUID());
  return request;
}

// A non-empty text of the data, else none.
std::string AccessIdOf(const std::shared_ptr<QVISDKResponseData>& data, const char* key) {
  // Missing data and a missing key both come out as an empty string, which the callers take to
  // mean that there is no such entity.
  return data ? data->stringValueWithKey(key).value_or(std::string()) : std::string();
}

}  // namespace

// The wrapper is used without a null check, so it must exist. This object keeps it alive, while
// the completions below hold at most a weak pointer; a temporary QVTokenAccess made inside a step
// is therefore enough to start the next one.
QVTokenAccess::QVTokenAccess(std::shared_ptr<QVModelWrapper> wrapper) : wrapper_(std::move(wrapper)) {}

// Answers directly: the send has no completion, and the actor is read from the data it returns. An
// empty binder id, or an answer without an actor id, gives null.
std::shared_ptr<QVBaseMember> QVTokenAccess::getAnonymousActorWithBinderID(const std::string& binderId) {
  if (binderId.empty()) return nullptr;
  // The request and the member both need the id under which the binder is reached by token, not
  // the caller's id.
  const std::string accessId = wrapper_->accessBinderIdOf(binderId);
  QVISDKRequest request = AccessRequest("QUERY_ANONYMOUS_ACTOR");
  request.addDataWithKey("access_board_id", accessId);
  const std::string actorId = AccessIdOf(wrapper_->sendCommandRequest(std::move(request), nullptr), "actor_id");
  return actorId.empty() ? nullptr : std::make_shared<QVBaseMember>(actorId, accessId);
}

std::shared_ptr<QVBaseMember> QVTokenAccess::getAnonymousSelfMemberWithBinderID(const std::string& binderId) {
  if (binderId.empty()) return nullptr;
  QVISDKRequest request = AccessRequest("QUERY_ANONYMOUS_SELF_USER");
  request.addDataWithKey("access_board_id", wrapper_->accessBinderIdOf(binderId));
  const std::string selfId = AccessIdOf(wrapper_->sendCommandRequest(std::move(request), nullptr), "self_user_id");
  // The self user's id goes in as the second argument with the first left empty, whereas the actor
  // above is built from its own id and the binder's.
  return selfId.empty() ? nullptr : std::make_shared<QVBaseMember>(std::string(), selfId);
}

// Looks up the organisation and the member that a token stands for. An empty token is refused with
// 400 without a request.
void QVTokenAccess::fetchOrgFromtoken(const std::string& token, OrgTokenCompletion completion) {
  if (token.empty()) {
    if (completion) completion(QVError::errorWithCode(400, "binder ID is empty"), nullptr, nullptr);
    return;
  }
  QVISDKRequest request = AccessRequest("ANONYMOUS_QUERY_GROUP_BY_TOKEN");
  request.addDataWithKey("token", token);
  wrapper_->sendCommandRequest(std::move(request), [completion = std::move(completion)](
                                             const QVErrorOpt& error, const std::shared_ptr<QVISDKResponseData>& data) {
    if (!completion) return;
    const std::string groupId = AccessIdOf(data, "group_id");
    const std::string groupUserId = AccessIdOf(data, "group_user_id");
    // The two entities are independent: each is null when its own id is missing, and the error is
    // passed on beside them. The team needs only the group's id, the member both ids.
    completion(error, groupId.empty() ? nullptr : std::make_shared<QVTeam>(std::string(), groupId),
               groupUserId.empty() ? nullptr : std::make_shared<QVTeamMember>(groupUserId, groupId));
  });
}

// ---- Files of binders reached through access tokens. Each step of a chain
// holds the wrapper weakly: a step whose wrapper is gone ends it without a
// completion. ----

void QVTokenAccess::queryIsSignFileWithBinderID(const std::string& accessBinderId, uint64_t sequence,
                                                 SignFileCompletion completion) {
  QVISDKRequest request = AccessRequest("ANONYMOUS_QUERY_IS_SIGNATURE");
  request.addDataWithKey("access_board_id", accessBinderId);
  // The cast selects JsonCpp's unsigned 64-bit constructor, whatever type uint64_t is on the
  // platform.
  request.addDataWithKey("sequence", Json::Value(static_cast<Json::UInt64>(sequence)));
  wrapper_->sendCommandRequest(std::move(request), [accessBinderId, completion = std::move(completion)](
                                             const QVErrorOpt& error, const std::shared_ptr<QVISDKResponseData>& data) {
    if (!completion) return;
    const std::string signatureId = AccessIdOf(data, "signature_id");
    // Null without an error means that the file is not a signature document; the token chain below
    // relies on this to go on to its other cases.
    completion(error, signatureId.empty() ? nullptr : std::make_shared<QVSignFile>(signatureId, accessBinderId));
  });
}

// Loads the binder first and asks for the file only from the load's completion. The file may be
// named by its sequence and, when one is given, by its client UUID as well.
void QVTokenAccess::fetchFileWithSequence(uint64_t sequence, const std::optional<std::string>& clientUUID,
                                           const std::string& binderId, FileCompletion completion) {
  if (binderId.empty()) {
    if (completion) completion(QVError::errorWithCode(400, "binder id can't be nil"), nullptr);
    return;
  }
  // The handle lives until the answer; its load completion holds it.
  std::shared_ptr<QVBinderModel> handle = QVBinderModel::initWithBinderID(binderId, nullptr);
  const std::weak_ptr<QVModelWrapper> weak = wrapper_;
  // The load's own result is not looked at: the file query goes out either way, and the caller
  // hears that query's error.
  handle->setLoadCompletion([weak, handle, sequence, clientUUID, binderId,
                             completion = std::move(completion)](const QVErrorOpt&) mutable {
    const std::shared_ptr<QVModelWrapper> self = weak.lock();
    if (!self) return;
    QVISDKRequest request = AccessRequest("QUERY_ANONYMOUS_FILE");
    request.addDataWithKey("file_sequence", Json::Value(static_cast<Json::UInt64>(sequence)));
    request.addDataWithKey("board_id", binderId);
    // An absent or empty UUID is left out, so the query then names the file by sequence alone.
    if (clientUUID && !clientUUID->empty()) request.addDataWithKey("file_clientUuid", *clientUUID);
    // The handle moves on into this completion, so the binder stays open while the file query is
    // under way and the load completion no longer holds it.
    self->sendCommandRequest(std::move(request), [handle = std::move(handle), binderId, completion = std::move(completion)](
                                                     const QVErrorOpt& error,
                                                     const std::shared_ptr<QVISDKResponseData>& data) mutable {
      const std::string fileId = AccessIdOf(data, "file_id");
      // An error gives a null file even if an id came with it. An answer with neither error nor id
      // also gives null, so callers must test the file itself.
      if (completion) completion(error, error || fileId.empty() ? nullptr : std::make_shared<QVFile>(fileId, binderId));
      // Let go only after the completion has run, so the binder is still held while the caller
      // receives its file.
      handle.reset();
    });
  });
}

// Runs up to four requests in turn: read the binder by its token, ask whether the user has the
// original binder, ask whether the file is a signature document, and, if needed, fetch the file.
// The first error ends the chain and is passed on with no file and no binder id.
void QVTokenAccess::fetchFileInBinderWithAccessToken(const std::string& accessToken, uint64_t sequence,
                                                      TokenFileCompletion completion) {
  if (accessToken.empty()) {
    if (completion) completion(QVError::errorWithCode(400, "access token is empty"), nullptr, std::nullopt);
    return;
  }
  QVISDKRequest read = AccessRequest("READ_BOARD_BY_ACCESS_TOKEN");
  read.addDataWithKey("access_token", accessToken);
  const std::weak_ptr<QVModelWrapper> weak = wrapper_;
  // Several nested steps may have to finish the call, so they share one completion instead of each
  // holding a copy.
  auto finish = std::make_shared<TokenFileCompletion>(std::move(completion));
  const auto fail = [finish](const QVError& error) {
    if (*finish) (*finish)(error, nullptr, std::nullopt);
  };
  wrapper_->sendCommandRequest(std::move(read), [weak, sequence, finish, fail](const QVErrorOpt& error,
                                                                     const std::shared_ptr<QVISDKResponseData>& data) {
    const std::shared_ptr<QVModelWrapper> self = weak.lock();
    if (!self) return;
    if (error) return fail(*error);
    const std::string original = AccessIdOf(data, "original_board_id");
    const std::string access = AccessIdOf(data, "access_board_id");
    // The prefix is the part of the access id before its first underscore: "abc_123" gives "abc".
    // An id without an underscore is taken whole, and an empty one leaves the prefix as it was.
    if (!access.empty()) self->setAccessBinderPrefix(access.substr(0, access.find('_')));
    // Ownership is asked about the original binder, while the signature query in the next step
    // uses the access id.
    self->queryBinderExistWithID(original, [weak, sequence, finish, fail, original, access](const QVErrorOpt& error,
                                                                                            bool owned) {
      const std::shared_ptr<QVModelWrapper> self = weak.lock();
      if (!self) return;
      if (error) return fail(*error);
      QVTokenAccess(self).queryIsSignFileWithBinderID(access, sequence, [weak, sequence, finish, fail, original, access, owned](
                                                              const QVErrorOpt& error,
                                                              const std::shared_ptr<QVSignFile>& signFile) {
        const std::shared_ptr<QVModelWrapper> self = weak.lock();
        if (!self) return;
        if (error) return fail(*error);
        // A signature document is handed over whether or not the user has the original binder, and
        // with the access id, under which it was found.
        if (signFile) {
          if (*finish) (*finish)(std::nullopt, signFile, access);
        } else if (!owned) {
          // Not an error: the caller gets no file, but learns the id of the original binder.
          if (*finish) (*finish)(std::nullopt, nullptr, original);
        } else {
          // The user has the binder, so the file is fetched from the original by its sequence,
          // without a client UUID.
          QVTokenAccess(self).fetchFileWithSequence(sequence, std::nullopt, original,
                                      [finish, fail, original](const QVErrorOpt& error, const std::shared_ptr<QVFile>& file) {
                                        if (error) return fail(*error);
                                        if (*finish) (*finish)(std::nullopt, file, original);
                                      });
        }
      });
    });
  });
}

// Copies a file from a binder reached by token into another one, then fetches the copy. The
// completion receives the file in the new binder, not the source file.
void QVTokenAccess::copyFileFromAnonymousBinder(const std::string& binderId, const FileSequenceOrUUID& file,
                                                 const std::string& newBinderId, const std::string& accessToken,
                                                 FileCompletion completion) {
  if (binderId.empty() || newBinderId.empty()) {
    if (completion) completion(QVError::errorWithCode(400, "binder ID is empty"), nullptr);
    return;
  }
  const std::string accessId = wrapper_->accessBinderIdOf(binderId);
  QVISDKRequest copy = AccessRequest("COPY_FILE_FROM_BOARD");
  copy.addDataWithKey("access_board_id", accessId);
  copy.addDataWithKey("new_board_id", newBinderId);
  copy.addDataWithKey("access_token", accessToken);
  // The variant holds either a UUID or a sequence, so just one of the two keys is sent.
  if (const std::string* uuid = std::get_if<std::string>(&file)) copy.addDataWithKey("client_uuid", *uuid);
  if (const uint64_t* sequence = std::get_if<uint64_t>(&file)) {
    copy.addDataWithKey("sequence", Json::Value(static_cast<Json::UInt64>(*sequence)));
  }
  const std::weak_ptr<QVModelWrapper> weak = wrapper_;
  wrapper_->sendCommandRequest(std::move(copy), [weak, accessId, newBinderId, completion = std::move(completion)](
                                          const QVErrorOpt& error, const std::shared_ptr<QVISDKResponseData>& data) {
    const std::shared_ptr<QVModelWrapper> self = weak.lock();
    if (!self) return;
    if (error) {
      if (completion) completion(error, nullptr);
      return;
    }
    // The access binder is unloaded only after a successful copy, when the source is no longer
    // needed; a failed copy returns above and leaves it loaded.
    self->unLoadBoardWithID(accessId, nullptr);
    // The sequence and UUID come from the answer and name the copy; those the caller passed belong
    // to the source binder. Without data the sequence is 0 and there is no UUID.
    QVTokenAccess(self).fetchFileWithSequence(data ? data->unit64ValueWithKey("file_sequence") : 0,
                                data ? data->stringValueWithKey("file_clientUuid") : std::nullopt, newBinderId,
                                std::move(completion));
  });
}
