// Organisations and teams: the server subscriptions of groups that follow the
// signed-in user's memberships, the answer to a group subscription, and the
// requests that accept, decline, leave, delete, rename or fill a group.
#include <utility>

#include "base/QvTracerClient.h"
#include "core/cache/PBObjectMgr.h"
#include "core/group/CQVGroup.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUtility.h"
#include "core/object/PBObject.h"
#include "core/objects/IQVCoreHost.h"
#include "core/objects/QVObjectMgr.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/user/CQVUser.h"

namespace {

// A refusal of the manager's own: answered at once, nothing registered.
CQVResponseTagPtr NewTag(const char* tag_type, const std::string& request_id, const std::string& object_id) {
  // The tag travels with a client request and comes back to the response callback, which learns
  // from it what the answer belongs to. An empty request id means that no SDK request is waiting.
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = tag_type;
  tag->request_id = request_id;
  tag->object_id = object_id;
  return tag;
}

}  // namespace

// Null while nobody is signed in, so callers check before use. The pointer leads into the user's
// cache object and is not the caller's to keep or free.
const User* QVObjectMgr::SignedInUserRecord() const {
  return m_pUser ? &m_pUser->GetCacheObject().user() : nullptr;
}

// Returns true on every path, also when nothing was sent, so the result does not tell whether a
// subscription is under way. Two calls for "G1" without a board send at most one request, since
// the second insert finds a duplicate. Two calls on behalf of board "B1" each send one and leave
// the set alone.
bool QVObjectMgr::SubscribeGroup(std::string group_id, std::string board_id, const std::string& request_id) {
  QV_LOG_INFO("groupId=%s, boradId=%s, requestId=%s", group_id.c_str(), board_id.c_str(), request_id.c_str());
  // Without a board the set keeps one subscription per group, whether or not
  // it could be sent; on behalf of a board every call sends.
  if (board_id.empty() && !m_subscribedGroups.insert(group_id).second) return true;
  if (!m_pCore || !m_pCore->IsNetworkValid()) return true;
  // A group that is cached but not loaded is built from its cache record first, because the
  // request needs the revision the client already holds.
  QVContainerObjectPtr loaded = GetObjectById(group_id);
  if (!loaded) {
    if (PBObjectPtr holder = m_pPBObjectMgr->GetPBObjectByKey(group_id)) {
      loaded = std::make_shared<CQVGroup>(holder);
      AddObject(group_id, loaded);
    }
  }
  auto request = std::make_shared<ClientRequest>();
  request->set_type(GROUP_REQUEST_SUBSCRIBE);
  Group* group = request->mutable_object()->mutable_group();
  group->set_id(group_id);
  if (!board_id.empty()) group->add_boards()->mutable_board()->set_id(board_id);
  // Revision 0 stands for a group of which nothing is held locally. OnSubscribeGroupCallback
  // follows the same split: it merges the answer into an existing record and stores it whole when
  // there is none.
  group->set_revision(loaded ? loaded->GetRevision() : 0);
  // The organisation's members are many and reach the client otherwise.
  if (group_id == m_orgGroupId) request->add_params()->set_name(SUBSCRIBE_REQUEST_NO_GROUP_MEMBERS);
  CQVResponseTagPtr tag = NewTag("GROUP_SUBSCRIBE", request_id, group_id);
  // This variant marks a subscription made for a board. The callback reads it on failure and then
  // neither retries nor touches the set.
  if (!board_id.empty()) tag->SetVariant("id", CQVVariant(board_id));
  QV_LOG_INFO("Send SUBSCRIBE GROUP REQUEST");
  // A weak pointer, so a request in flight does not keep the manager alive. It is empty when no
  // shared_ptr owns the manager.
  SendInternalClientRequest(request, weak_from_this(), tag);
  return true;
}

bool QVObjectMgr::UnsubscribeGroup(std::string group_id, std::string board_id) {
  QV_LOG_INFO("groupId=%s, boradId=%s", group_id.c_str(), board_id.c_str());
  if (group_id.empty()) return true;
  // Erasing comes before the network check, so a group dropped while offline is forgotten all the
  // same and a later SubscribeGroup is not taken for a duplicate. If nothing was erased there is
  // no subscription to end.
  if (board_id.empty() && m_subscribedGroups.erase(group_id) == 0) return true;
  if (!m_pCore || !m_pCore->IsNetworkValid()) return true;
  auto request = std::make_shared<ClientRequest>();
  request->set_type(GROUP_REQUEST_UNSUBSCRIBE);
  request->mutable_object()->mutable_group()->set_id(group_id);
  // Its answer is for nobody: no SDK request stands behind it.
  CQVResponseTagPtr tag = NewTag("GROUP_UNSUBSCRIBE", "", group_id);
  SendInternalClientRequest(request, weak_from_this(), tag);
  return true;
}

// Sends nothing to the server. With the set empty the next SubscribeGroup for any group counts as
// new, and with no organisation id the next organisation answer is announced through
// NotifyOrgChanged again.
void QVObjectMgr::UnsubscribeAllGroups() {
  m_subscribedGroups.clear();
  m_orgGroupId.clear();
}

bool QVObjectMgr::IsUserInGroup(const std::string& group_id) {
  const User* user = SignedInUserRecord();
  if (group_id.empty() || !user) return false;
  for (const UserGroup& membership : user->groups()) {
    // Ended memberships can remain in the record with a deleted mark. One is passed over without
    // ending the search, so a live entry for the same group further on still counts.
    if (!membership.is_deleted() && membership.group().id() == group_id) return true;
  }
  return false;
}

// Narrows the map to the subscribers of this object, wraps the name and properties as a single
// event, and has the responses built from both before posting them together.
void QVObjectMgr::NotifySubscribers(const SubscriberMap& map, const std::string& object_id, const std::string& name,
                                    const std::map<std::string, CQVVariant>* properties) {
  QVJsonRequestMap subscribers;
  GetSubscribers(map, subscribers, object_id);
  CQVObjectUtility::EventList events;
  CQVObjectUtility::AddObjectEvent(name, properties, events);
  CQVObjectUtility::ResponseList responses;
  CQVObjectUtility::BuildEventResponses(subscribers, events, responses);
  PostSdkResponses(responses);
}

void QVObjectMgr::NotifyOrgChanged(bool success) {
  // The event name and the property key reach the subscribers as spelled here, so changing either
  // changes what clients have to match.
  const CQVObjectUtility::PropertyMap properties{{"is_successed", CQVVariant(success)}};
  NotifyUserSubscribers("SUBCRIBE_ORG_CHANGED", &properties);
}

// The cache record must be updated before this is called, since a group without one is only logged
// and dropped. A group that is already loaded just takes the update; otherwise one is built on the
// record, registered and told of its subscription first.
void QVObjectMgr::OnGroupObjectUpdated(const std::string& group_id, const CacheObject& object) {
  PBObjectPtr holder = m_pPBObjectMgr->GetPBObjectByKey(group_id);
  if (!holder) {
    QV_LOG_ERROR("PBObject should exist, key=%s", group_id.c_str());
    return;
  }
  if (QVContainerObjectPtr loaded = GetObjectById(group_id)) {
    // The object table also holds containers that are not groups, so the kind is checked. An
    // object of another kind under this id is left as it is.
    auto group = std::dynamic_pointer_cast<CQVGroup>(loaded);
    if (!group) {
      QV_LOG_ERROR("CQVGroup dynamic_cast fail");
      return;
    }
    group->OnObjectUpdate(object);
    return;
  }
  auto group = std::make_shared<CQVGroup>(holder);
  AddObject(group_id, group);
  group->OnGroupSubscribed(group_id);
  group->OnObjectUpdate(object);
}

void QVObjectMgr::OnSubscribeGroupCallback(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                           CQVResponseTagPtr& tag, JsonValuePtr& /*sdk_request*/,
                                           JsonValuePtr& /*sdk_response*/) {
  if (!response || !tag) return;
  const std::string group_id = tag->object_id;
  if (response->code() != RESPONSE_SUCCESS) {
    // A subscription for a board is not tracked in the set, so its failure is only logged, even
    // after a disconnect.
    if (!tag->GetVariant("id").StringValue().empty()) {
      QV_LOG_WARN("subscribe board group failed");
    } else if (response->code() == RESPONSE_ERROR_DISCONNECTED) {
      QV_LOG_WARN("subscribe group failed, retrying");
      // The id must leave the set first, or SubscribeGroup would take the retry for a duplicate
      // and return without sending. The retry carries no request id.
      m_subscribedGroups.erase(group_id);
      SubscribeGroup(group_id, "", "");
    } else {
      QV_LOG_WARN("subscribe group failed, skip. code=%llu, message=%s",
                  static_cast<unsigned long long>(response->code()), response->message().c_str());
    }
    return;
  }
  QV_LOG_INFO("subscribe group success");
  // A partial update needs a record to merge into. Either way the record exists afterwards, which
  // OnGroupObjectUpdated relies on, so this step cannot move below it.
  if (m_pPBObjectMgr->GetPBObjectByKey(group_id)) {
    m_pPBObjectMgr->PartialObjectUpdate(group_id, response->object());
  } else {
    m_pPBObjectMgr->FullObjectUpdate(group_id, response->object());
  }
  OnGroupObjectUpdated(group_id, response->object());
  // Fetched anew, because the record may have been created just above. The type is read from the
  // stored record and not from the answer.
  PBObjectPtr holder = m_pPBObjectMgr->GetPBObjectByKey(group_id);
  if (!holder || holder->GetObject().group().type() != GROUP_TYPE_ORG) return;
  const CQVObjectUtility::PropertyMap properties{{"group_id", CQVVariant(group_id)}};
  NotifyUserSubscribers("ORG_UPTODATE", &properties);
  m_bOrgGroupSubscribed = true;
  // ORG_UPTODATE goes out for every successful organisation answer, but NotifyOrgChanged only
  // while no organisation id was known. The group can be looked up here because
  // OnGroupObjectUpdated has already loaded it. Later answers merely fill in a missing
  // m_pOrgGroup.
  if (m_orgGroupId.empty()) {
    m_orgGroupId = group_id;
    m_pOrgGroup = GetGroupById(group_id);
    NotifyOrgChanged(true);
  } else if (!m_pOrgGroup) {
    m_pOrgGroup = GetGroupById(m_orgGroupId);
  }
}

long QVObjectMgr::SendGroupRequest(JsonValuePtr& request, JsonValuePtr& response, ClientRequestType type,
                                   const Group& group, const char* tag_type) {
  // Registered before sending, so that the answer finds its SDK request however early it arrives.
  // If the send ends in anything but pending, the entry is taken out again below.
  AddSdkRequest(request);
  CQVResponseTagPtr tag = NewTag(tag_type, QVJsonUtility::GetRequestId(request), "");
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithGroup(client_request, request, type, group);
  const int result = SendClientRequest(client_request, request, response, weak_from_this(), tag);
  // A request that did not go out waits for no answer.
  if (result != QV_RESULT_PENDING) RemoveSdkRequest(tag->request_id);
  return result;
}

// Reads the group from data.id, whereas SendTeamRequest reads data.object_id. Refusing happens
// before SendGroupRequest registers anything, so there is nothing to undo.
long QVObjectMgr::SendGroupMembershipRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                             JsonValuePtr& response, ClientRequestType type, const char* tag_type) {
  const std::string group_id = QVJsonUtility::GetString(params.data, "id");
  if (group_id.empty()) {
    QV_LOG_ERROR("empty group item id");
    return Refuse(request, response, QVDetailCode::kInvalidProperty, "group item id required");
  }
  Group group;
  group.set_id(group_id);
  return SendGroupRequest(request, response, type, group, tag_type);
}

long QVObjectMgr::SendTeamRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                  JsonValuePtr& response, ClientRequestType type, const char* tag_type) {
  // Missing data and a missing id are refused with different descriptions. A request with data
  // {"object_id":"T1"} sends a Group that carries the id "T1" and nothing else.
  if (!params.data) return Refuse(request, response, QVDetailCode::kBadRequest, "can't find data");
  const std::string team_id = QVJsonUtility::GetString(params.data, "object_id");
  if (team_id.empty()) return Refuse(request, response, QVDetailCode::kBadRequest, "data.object_id field");
  Group group;
  group.set_id(team_id);
  return SendGroupRequest(request, response, type, group, tag_type);
}

long QVObjectMgr::HandleAcceptGroupRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                           JsonValuePtr& response) {
  return SendGroupMembershipRequest(params, request, response, GROUP_REQUEST_JOIN, "GROUP_ACCEPT");
}

// Declining goes to the server as leaving the group; the tag "GROUP_DECLINE" keeps the two
// meanings apart on this side.
long QVObjectMgr::HandleDeclineGroupRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                            JsonValuePtr& response) {
  return SendGroupMembershipRequest(params, request, response, GROUP_REQUEST_LEAVE, "GROUP_DECLINE");
}

long QVObjectMgr::HandleDeleteTeamRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                          JsonValuePtr& response) {
  return SendTeamRequest(params, request, response, GROUP_REQUEST_DELETE_TEAM, "DELETE_TEAM");
}

// Uses a server request type of its own, not the GROUP_REQUEST_LEAVE that declining sends.
long QVObjectMgr::HandleLeaveTeamRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                         JsonValuePtr& response) {
  return SendTeamRequest(params, request, response, GROUP_REQUEST_LEAVE_TEAM, "LEAVE_TEAM");
}

// The group comes from the request's object_id, not from data as in the team requests above. Only
// the id and the name are set, so this renames and changes nothing else.
long QVObjectMgr::HandleUpdateGroupRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                           JsonValuePtr& response) {
  if (params.object_id.empty()) {
    QV_LOG_ERROR("empty object_id");
    return Refuse(request, response, QVDetailCode::kInvalidProperty, "empty object_id");
  }
  const std::string name = QVJsonUtility::GetString(params.data, "name");
  if (name.empty()) {
    QV_LOG_ERROR("empty new group name");
    return Refuse(request, response, QVDetailCode::kInvalidProperty, "empty new group name");
  }
  Group group;
  group.set_id(params.object_id);
  group.set_name(name);
  // "UPDATE_TEAM" and "UPDATE_GROUP" are one server request with one tag.
  return SendGroupRequest(request, response, GROUP_REQUEST_UPDATE_TEAM, group, "UPDATE_GROUP");
}

// Works from the signed-in user's own memberships, so the group need not be loaded, but a group
// missing from them is refused. The checks run in order: object id, user, membership, then the two
// lists, of which one may be empty.
long QVObjectMgr::HandleAddGroupMembersRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                               JsonValuePtr& response) {
  if (params.object_id.empty()) {
    QV_LOG_ERROR("empty object_id");
    return Refuse(request, response, QVDetailCode::kInvalidProperty, "empty object_id");
  }
  const User* user = SignedInUserRecord();
  if (!user) {
    QV_LOG_ERROR("User not found");
    return Refuse(request, response, QVDetailCode::kInvalidProperty, "User not found");
  }
  // Points into the user's record and is read again below to choose the request type, so the
  // record must not change in between.
  const UserGroup* membership = nullptr;
  for (const UserGroup& entry : user->groups()) {
    if (entry.group().id() == params.object_id) {
      membership = &entry;
      break;
    }
  }
  if (!membership) {
    QV_LOG_ERROR("UserGroup not found");
    return Refuse(request, response, QVDetailCode::kInvalidProperty, "UserGroup not found");
  }
  const std::vector<CQVVariant> emails = QVJsonUtility::GetVariantList(params.data, "emails");
  const std::vector<CQVVariant> user_ids = QVJsonUtility::GetVariantList(params.data, "user_ids");
  if (emails.empty() && user_ids.empty()) {
    return Refuse(request, response, QVDetailCode::kInvalidProperty, "nobody in member list");
  }
  Group group;
  group.set_id(params.object_id);
  // The user never invites himself; other kinds of elements are passed over.
  for (const CQVVariant& email : emails) {
    if (email.m_nType != VARIANT_TYPE_STRING || (!user->email().empty() && email.m_strValue == user->email())) {
      continue;
    }
    group.add_members()->mutable_user()->set_email(email.m_strValue);
  }
  for (const CQVVariant& id : user_ids) {
    // With m_userId "U1" and the list ["U1", "U2", 7] only "U2" becomes a member: the first is the
    // user, the last is no string.
    if (id.m_nType != VARIANT_TYPE_STRING || (!m_userId.empty() && id.m_strValue == m_userId)) continue;
    group.add_members()->mutable_user()->set_id(id.m_strValue);
  }
  // An organisation is joined by invitation, while a team takes the member directly. Both go out
  // under one tag, so the answer is handled alike.
  const ClientRequestType type =
      membership->group().type() == GROUP_TYPE_ORG ? GROUP_REQUEST_INVITE : GROUP_REQUEST_ADD_TEAM_MEMBER;
  return SendGroupRequest(request, response, type, group, "GROUP_ADD_MEMBER");
}
