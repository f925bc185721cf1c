// The profile model's organisation membership: creating one, answering an
// invitation and inviting members.
#include <utility>

#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/records/QVString.h"
#include "model/user/QVUserProfileModel.h"

// Sends the commands that create, join or decline an organisation and invite members to one.
// Creating and accepting share sendJoinOrg, because success of the command does not yet mean that
// the model has its organisation: the completion waits in joinOrgCompletionBlocks_ while orgId()
// is empty. Both kinds of invitation end in inviteOrgMemberWithRequest. Unusable input is refused
// before anything is sent.
void QVUserProfileModel::sendJoinOrg(QVISDKRequest request, Completion completion) {
  // The open command holds the model, so the completion can wait in it.
  sendCommandRequest(std::move(request), [this, completion = std::move(completion)](const QVErrorOpt& error) {
    if (!completion) return;
    // An error is reported at once, as nothing more will follow, and so is success when orgId() is
    // already filled. Success with an empty orgId() goes on to the waiting list below.
    if (error || !orgId().empty()) {
      QVMODEL_LOG_INFO("org subscribe success now");
      return completion(error);
    }
    QVMODEL_LOG_INFO("org subscribe not yet");
    // Stored as a copy: the lambda is not mutable, so its captured completion is const and cannot
    // be moved out.
    joinOrgCompletionBlocks_.push_back(completion);
  });
}

void QVUserProfileModel::createOrg(const std::string& name, const std::string& planCode, Completion completion) {
  QVMODEL_LOG_INFO("create organisation");
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (!wrapper || wrapper->currentUserState() != QVModelWrapper::kUserStateOnline) {
    return refuse(completion, "user is not online");
  }
  Json::Value data(Json::objectValue);
  data["name"] = name;
  data["plan_code"] = planCode;
  sendJoinOrg(makeRequest("CREATE_GROUP", std::string(), data), std::move(completion));
}

void QVUserProfileModel::acceptOrgInvitationWithOrgId(const std::string& invitingOrgId, Completion completion) {
  QVMODEL_LOG_INFO("accept organisation invitation");
  // Without an organisation there is nothing to join, and the caller hears so.
  if (invitingOrgId.empty()) return refuse(completion);
  Json::Value data(Json::objectValue);
  data["id"] = invitingOrgId;
  // Two organisations may be involved: the request is addressed to the user's present one, which
  // may be empty, while the inviting one travels in the data as "id".
  sendJoinOrg(makeRequest("GROUP_ACCEPT", orgId(), data), std::move(completion));
}

void QVUserProfileModel::declineOrgInvitationWithOrgId(const std::string& invitingOrgId) {
  QVMODEL_LOG_INFO("decline organisation invitation");
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  // There is no completion to tell, so a missing id or wrapper ends the call silently.
  if (invitingOrgId.empty() || !wrapper) return;
  Json::Value data(Json::objectValue);
  data["id"] = invitingOrgId;
  QVISDKRequest request = makeRequest("GROUP_DECLINE", orgId(), data);
  request.setRequestId(QVString::GUID());
  std::string ignored;
  // Sent straight through the wrapper with no handler, so the outcome of declining is not
  // observed.
  wrapper->sendRequest(request.serializeAsString().value_or(std::string()), request.requestId(), &ignored, nullptr);
}

void QVUserProfileModel::inviteOrgMembers(const char* key, const std::vector<std::string>& members,
                                          Completion completion) {
  Json::Value data(Json::objectValue);
  data[key] = QVStringList(members);
  const QVISDKRequest request = makeRequest("GROUP_ADD_MEMBER", orgId(), data);
  // The request goes on as text, so that invitations built here take the same path as ready-made
  // ones. The id is a separate argument, to be set on the request rebuilt from that text.
  inviteOrgMemberWithRequest(request.serializeAsString().value_or(std::string()), QVString::GUID(),
                             std::move(completion));
}

void QVUserProfileModel::inviteOrgMemberWithRequest(const std::string& text, const std::string& requestId,
                                                    Completion completion) {
  std::optional<Json::Value> content = QVString::jsonObj(text);
  // The text must hold a JSON object; malformed text or an array such as [1] is refused and
  // nothing is sent.
  if (!content || !content->isObject()) return refuse(completion);
  QVISDKRequest request;
  request.setContent(std::move(*content));
  request.setRequestId(requestId);
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVUserProfileModel::inviteOrgMemberByEmails(const std::optional<std::vector<std::string>>& emails,
                                                 Completion completion) {
  QVMODEL_LOG_INFO("invite organisation members by e-mail");
  // Only an absent list is refused here; an empty one is still sent.
  if (!emails) return refuse(completion);
  inviteOrgMembers("emails", *emails, std::move(completion));
}

void QVUserProfileModel::inviteOrgMemberByUserIds(const std::optional<std::vector<std::string>>& userIds,
                                                  Completion completion) {
  QVMODEL_LOG_INFO("invite organisation members by user id");
  // Unlike the e-mail variant, this refuses an empty list as well as an absent one.
  if (!userIds || userIds->empty()) return refuse(completion);
  inviteOrgMembers("user_ids", *userIds, std::move(completion));
}
