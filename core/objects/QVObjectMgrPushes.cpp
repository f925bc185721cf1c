// Server pushes: each pushed object goes into the disk cache first, then to
// the loaded object that owns it (board, meeting, user, group); a pushed
// notification goes to the model layer. Also the local subscriptions of
// group, user and audit-log events.
//
// A push's sequence may be the connection's session id: it is never logged.
#include <utility>

#include "base/QvTracerClient.h"
#include "core/agent/QVAgentServeMgr.h"
#include "core/board/CQVBoard.h"
#include "core/cache/PBObjectMgr.h"
#include "core/group/CQVGroup.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"
#include "core/meet/CQVMeet.h"
#include "core/object/PBObject.h"
#include "core/object/Singleton.h"
#include "core/objects/IQVCoreHost.h"
#include "core/objects/QVObjectMgr.h"
#include "core/user/CQVUser.h"

namespace {

// A copy of the pushed object without one of its parts.
CacheObject WithoutPart(const CacheObject& object, void (CacheObject::*clear)()) {
  CacheObject part = object;
  (part.*clear)();
  return part;
}

}  // namespace

void QVObjectMgr::OnSubscriptionData(ClientResponsePtr& response) {
  if (!response) return;
  // An ended organisation signs the user out, which replaces this manager:
  // it must live until this call returns.
  const std::shared_ptr<QVObjectMgr> keep_alive = weak_from_this().lock();
  PruneReplacedObjects();
  if (response->has_object()) {
    const CacheObject& object = response->object();
    const bool board = object.has_board() && object.board().has_id();
    const bool session =
        object.has_session() && object.session().has_board_id() && object.session().has_session_key();
    // The board step hands on the board part alone and the session step the
    // session part alone: a push that carries both applies each once.
    if (board) ApplyPushedBoard(*response, session ? WithoutPart(object, &CacheObject::clear_session) : object);
    if (object.has_user()) ApplyPushedUser(*response, object);
    if (session) ApplyPushedSession(board ? WithoutPart(object, &CacheObject::clear_board) : object);
    if (object.has_group() && !ApplyPushedGroup(object)) return;
  }
  if (response->has_client_message()) ApplyPushedMessage(response->client_message());
}

void QVObjectMgr::ApplyPushedBoard(const ClientResponse& response, const CacheObject& object) {
  const std::string& board_id = object.board().id();
  // The cache keeps the server's time of the change.
  CacheObject stamped;
  const CacheObject* change = &object;
  if (response.has_timestamp()) {
    stamped = object;
    stamped.set_updated_time(response.timestamp());
    change = &stamped;
  }
  m_pPBObjectMgr->PartialObjectUpdate(board_id, *change);
  OnBoardObjectUpdated(board_id, *change);
}

void QVObjectMgr::ApplyPushedUser(const ClientResponse& response, const CacheObject& object) {
  const User& pushed = object.user();
  PBObjectPtr holder = m_pPBObjectMgr->GetPBObjectByKey(pushed.id());
  std::string token;
  if (holder) {
    const auto& tokens = holder->GetObject().user().tokens();
    if (!tokens.empty()) token = tokens[0];
  } else {
    QV_LOG_ERROR("user id is empty, server=%s,request_sequence=%s", response.server().c_str(),
                 response.request_sequence().c_str());
  }
  // Another user's record (a contact, a member) goes into its own holder
  // only: it says nothing about the signed-in user.
  const bool signed_in_user = !pushed.has_id() || pushed.id() == m_userId;
  if (pushed.has_id()) {
    const bool email_changed = signed_in_user && IsEmailVerifiedChanged(pushed);
    m_pPBObjectMgr->PartialObjectUpdate(pushed.id(), object);
    if (signed_in_user) {
      if (email_changed) NotifyEmailVerifyChanged(pushed.email_verified());
      UpdateSignedInUser(object);
      if (m_bUpgrading) {
        m_bUpgrading = false;
        NotifyUserUpgradeComplete();
      }
    }
  }
  if (signed_in_user) {
    if (pushed.groups_size() > 0) UpdateGroupSubscriptions(pushed);
    if (pushed.favorites_size() > 0 || pushed.mentionmes_size() > 0) UpdateBoardsUserFavorites(object);
  }
  // A change never takes the cached user's token away.
  if (holder && !token.empty() && holder->GetObject().user().tokens_size() == 0) {
    QV_LOG_WARN("Partial Object Update and miss token, server=%s,request_sequence=%s", response.server().c_str(),
                response.request_sequence().c_str());
    holder->SetUserToken(token);
  }
}

void QVObjectMgr::ApplyPushedSession(const CacheObject& object) {
  const std::string& board_id = object.session().board_id();
  if (!m_pPBObjectMgr->GetPBObjectByKey(board_id)) {
    // A meeting just started or joined has no board until its subscription
    // is answered; the session's changes (its end, a conference start) reach
    // it all the same.
    UpdateMeet(std::dynamic_pointer_cast<CQVMeet>(GetObjectById(board_id)), object);
    UpdateJoinStatusWatcher(object);
    return;
  }
  m_pPBObjectMgr->PartialObjectUpdate(board_id, object);
  OnBoardObjectUpdated(board_id, object);
}

bool QVObjectMgr::ApplyPushedGroup(const CacheObject& object) {
  const Group& group = object.group();
  const bool ended = group.status() == GROUP_EXPIRED_SUBSCRIPTION || group.status() == GROUP_CANCELED_SUBSCRIPTION;
  // Only the user's own organisation ending signs the user out.
  if (group.has_type() && group.has_status() && group.type() == GROUP_TYPE_ORG && ended && !m_orgGroupId.empty() &&
      group.id() == m_orgGroupId) {
    QV_LOG_WARN("organization subscription ended, status=%d", static_cast<int>(group.status()));
    if (m_pCore) m_pCore->Logout();
    return false;
  }
  if (group.has_id()) {
    if (m_pPBObjectMgr->GetPBObjectByKey(group.id())) {
      m_pPBObjectMgr->PartialObjectUpdate(group.id(), object);
    } else {
      m_pPBObjectMgr->FullObjectUpdate(group.id(), object);
    }
    OnGroupObjectUpdated(group.id(), object);
  }
  if (group.has_type() && group.type() == GROUP_TYPE_ORG && group.has_plan_code()) NotifyOrgChanged(true);
  return true;
}

void QVObjectMgr::ApplyPushedMessage(const CacheMessage& message) {
  // The request a message carries is served before its notification is
  // handed on.
  QVAgentServeMgr* agents = quorvel::Singleton<QVAgentServeMgr>::Instance();
  if (message.has_entry() && agents) agents->OnQvAgentServeUpdate(message);
  if (message.has_apn_payload_json() && m_pCore) m_pCore->PostAgentNotification(message.apn_payload_json());
}

bool QVObjectMgr::IsEmailVerifiedChanged(const User& pushed) {
  if (!pushed.has_email_verified() || !m_pUser) return false;
  return m_pUser->GetCacheObject().user().email_verified() != pushed.email_verified();
}

// The event carries the new state: an address whose verification was taken
// back is not reported verified.
void QVObjectMgr::NotifyEmailVerifyChanged(bool verified) {
  const std::map<std::string, CQVVariant> properties{{"is_verified", CQVVariant(verified)}};
  NotifyUserSubscribers("EMAIL_VERIFY_CHANGED", &properties);
}

void QVObjectMgr::UpdateSignedInUser(const CacheObject& object) {
  if (m_pUser) m_pUser->OnObjectUpdate(object);
}

void QVObjectMgr::UpdateGroupSubscriptions(const User& pushed) {
  if (!m_pUser) return;
  // Membership is tested against the groups subscribed before this push.
  const std::set<std::string> subscribed = m_subscribedGroups;
  for (const UserGroup& entry : m_pUser->GetCacheObject().user().groups()) {
    std::string group_id = m_pUser->GetGroupIdBySequence(entry.sequence());
    if (group_id.empty()) group_id = entry.group().id();
    if (entry.is_deleted() && group_id == m_orgGroupId) {
      m_orgGroupId.clear();
      m_pOrgGroup.reset();
      if (!group_id.empty()) NotifyOrgChanged(true);
    }
    if (subscribed.count(group_id) != 0) {
      if (entry.is_deleted()) UnsubscribeGroup(group_id, "");
    } else if (!entry.is_deleted() && entry.status() != GROUP_INVITED) {
      SubscribeGroup(group_id, "", "");
    }
  }
  for (const UserGroup& entry : pushed.groups()) {
    const Group& group = entry.group();
    if (group.type() != GROUP_TYPE_ORG) continue;
    if (entry.status() == GROUP_INVITED && !entry.is_deleted()) {
      if (m_pCore) m_pCore->OnOrgInvited(group.id(), group.name());
      continue;
    }
    if (!group.has_plan_code()) continue;
    const std::string held = m_pOrgGroup ? m_pOrgGroup->GetCacheObject().group().plan_code() : std::string();
    if (held.empty() || held != group.plan_code()) NotifyOrgChanged(true);
  }
}

void QVObjectMgr::UpdateBoardsUserFavorites(const CacheObject& object) {
  for (const auto& [board_id, count] : m_boardSubscriptionCounts) {
    if (count == 0) continue;
    if (std::shared_ptr<CQVBoard> board = GetBoardById(board_id)) board->OnUserObjectUpdate(object);
  }
}

void QVObjectMgr::OnBoardObjectUpdated(const std::string& board_id, const CacheObject& object) {
  // Meetings, live boards and waiting rooms are followed without a subscription.
  const bool followed_anyway =
      object.has_session() || object.board().islive() || object.board().waiting_users_size() > 0;
  if (!followed_anyway && !IsBoardSubscribed(board_id) && !GetObjectById(board_id)) {
    QV_LOG_INFO("Board %s is not subscribed, ignore OnBoardObjectUpdated", board_id.c_str());
    return;
  }
  if (PBObjectPtr holder = m_pPBObjectMgr->GetPBObjectByKey(board_id)) {
    if (QVContainerObjectPtr loaded = GetObjectById(board_id)) {
      loaded->SetSubscribing(false);
      std::shared_ptr<CQVBoard> board = std::dynamic_pointer_cast<CQVBoard>(loaded);
      if (!board) {
        QV_LOG_ERROR("CQVBoard dynamic_cast fail");
        return;
      }
      QVJsonRequestMap subscribers;
      GetSubscribers(m_boardSubscribers, subscribers, board_id);
      board->OnObjectUpdate(object, subscribers);
      UpdateMeet(std::dynamic_pointer_cast<CQVMeet>(board), object);
    } else {
      // Built from the holder, which holds the merged push already.
      LoadBoardObject(board_id, holder, false, true);
    }
  }
  UpdateJoinStatusWatcher(object);
}

void QVObjectMgr::UpdateMeet(const std::shared_ptr<CQVMeet>& meet, const CacheObject& object) {
  if (!meet || !meet->IsMeet()) return;
  if (object.has_session()) meet->OnMeetUpdate(object.session());
  if (meet->GetContent().is_personal_room()) {
    meet->NotifyMeetEndedIfDeleted(object.session());
    meet->UpdateWaitingRosters(object.board());
  }
}

void QVObjectMgr::UpdateJoinStatusWatcher(const CacheObject& object) {
  if (!object.has_session()) return;
  if (std::shared_ptr<CQVMeet> watcher = GetJoinStatusWatcher(object.session().session_key())) {
    watcher->OnMeetUpdate(object.session());
  }
}

long QVObjectMgr::AddLocalSubscriber(SubscriberMap& map, JsonValuePtr& request, JsonValuePtr& response) {
  AddSubscriber(map, QVJsonUtility::GetObjectId(request), request, response);
  QVJsonUtility::SetSuccessResponse(request, response);
  return QV_RESULT_ANSWERED;
}

long QVObjectMgr::RemoveLocalSubscriber(SubscriberMap& map, JsonValuePtr& request, JsonValuePtr& response) {
  RemoveSubscriber(map, QVJsonUtility::GetObjectId(request), request);
  QVJsonUtility::SetSuccessResponse(request, response);
  return QV_RESULT_ANSWERED;
}

long QVObjectMgr::HandleSubscribeGroupRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                              JsonValuePtr& response) {
  const long result = AddLocalSubscriber(m_groupSubscribers, request, response);
  if (std::shared_ptr<CQVGroup> group = GetGroupById(params.object_id)) group->OnGroupSubscribed(params.object_id);
  return result;
}

long QVObjectMgr::HandleUnsubscribeGroupRequest(const JsonRequestParameters& /*params*/, JsonValuePtr& request,
                                                JsonValuePtr& response) {
  return RemoveLocalSubscriber(m_groupSubscribers, request, response);
}

long QVObjectMgr::HandleSubscribeUserRequest(const JsonRequestParameters& /*params*/, JsonValuePtr& request,
                                             JsonValuePtr& response) {
  const long result = AddLocalSubscriber(m_userSubscribers, request, response);
  if (m_pUser && m_bUpgrading && m_pUser->GetRevision() == 0) NotifyUserUpgrading();
  return result;
}

long QVObjectMgr::HandleUnsubscribeUserRequest(const JsonRequestParameters& /*params*/, JsonValuePtr& request,
                                               JsonValuePtr& response) {
  return RemoveLocalSubscriber(m_userSubscribers, request, response);
}

long QVObjectMgr::HandleSubscribeUserAuditLogRequest(const JsonRequestParameters& /*params*/,
                                                     JsonValuePtr& request, JsonValuePtr& response) {
  return AddLocalSubscriber(m_auditLogSubscribers, request, response);
}

long QVObjectMgr::HandleUnsubscribeUserAuditLogRequest(const JsonRequestParameters& /*params*/,
                                                       JsonValuePtr& request, JsonValuePtr& response) {
  return RemoveLocalSubscriber(m_auditLogSubscribers, request, response);
}
