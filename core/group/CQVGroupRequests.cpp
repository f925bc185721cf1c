// The organisation's requests: dispatch, the requests sent to the server and
// their answers, and the unit search answered at once.
#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/group/CQVGroup.h"
#include "core/group/CQVGroupBoard.h"
#include "core/group/CQVGroupUnit.h"
#include "core/group/CQVGroupUser.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/QVPropertyTable.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVReply.h"
#include "core/request/QVRequestTable.h"
#include "core/request/QVServerCall.h"
#include "core/user/IQVUserHost.h"

// Routes a JSON request either to the child item it names or, through a table keyed by request
// type, to a handler of the group itself. The handlers that need the server check their input,
// fill a Group message and pass it to SendGroupRequest, which sends it and keeps the reply in
// m_PendingRequests. The server's answer comes back later in OnClientResponse, which uses the tag
// made at sending time to choose between a plain success and a list of members. The unit search is
// different: it walks the group record already in memory and replies at once. Both searches
// register objects for units or members they meet for the first time, so the ids they return can
// be looked up in the group afterwards.
long CQVGroup::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  // Built once, on the first call, and shared by all groups. It therefore holds only member
  // function pointers, and the group to act on is supplied at dispatch.
  static const QVRequestTable<CQVGroup> table("Unsupported request type [%s] in Group object", {
      {"UNFOLLOW_ORG_PUBLIC_BOARD", &CQVGroup::HandleUnfollowOrgPublicBoardRequest},
      {"RETRIEVE_LIST", &CQVGroup::HandleRetrieveListRow},
      {"GROUP_REMOVE_MEMBER", &CQVGroup::HandleRemoveGroupMemberRequest},
      {"LEAVE_GROUP", &CQVGroup::HandleLeaveGroupRequest},
      {"GROUP_INVITE", &CQVGroup::HandleGroupInviteRequest},
      {"SEARCH_ORG_UNIT", &CQVGroup::HandleSearchOrgUnitRequest},
      {"SEARCH_ORG_MEMBER", &CQVGroup::HandleSearchOrgMemberRequest},
      {"RETRIEVE_PROPERTY", &CQVGroup::HandleRetrievePropertyRequest},
      {"UPDATE_GROUP_ALIAS", &CQVGroup::HandleUpdateGroupAliasRequest},
      {"add_integration", &CQVGroup::HandleAddIntegrationRequest},
      {"remove_integration", &CQVGroup::HandleRemoveIntegrationRequest},
  });
  // Unfollowing names its board as item; every other request with an item
  // belongs to that item.
  if (!params.item_id.empty() && params.type != "UNFOLLOW_ORG_PUBLIC_BOARD") {
    // The type isn't compared with the table here, so LEAVE_GROUP with an item id goes to that
    // item and never reaches HandleLeaveGroupRequest.
    QVItemObjectPtr item = GetItemObject(params.item_id);
    if (item) return item->HandleSdkRequest(params, request, response);
    QV_LOG_ERROR("Item object with id [%s] not found or has been deleted", params.item_id.c_str());
    QVReply reply(request, response, QVCoreServices::Poster());
    return reply.Fail(QVDetailCode::kBadRequest, "item object not found");
  }
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVGroup::HandleRetrievePropertyRequest(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

// Common last step of the handlers that ask the server. The caller fills in the group message, and
// params adds any further request parameters. tag_type comes back with the answer, so for a
// request whose answer carries data it must match the string tested in OnClientResponse.
long CQVGroup::SendGroupRequest(QVReply& reply, int type, const Group& group, const char* tag_type,
                                const QVClientParams& params) {
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithGroup(request, reply.request(), static_cast<ClientRequestType>(type), group);
  qvgroup::AddParams(*request, params);
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = tag_type;
  tag->object_id = m_strId;
  return qvkit::SendDirect(QVCoreServices::Sender(),
                           std::weak_ptr<IClientResponseDelegate>(shared_from_this()), request, tag, reply,
                           m_PendingRequests);
}

// The item id names the board here, which is why HandleSdkRequest doesn't forward this type to the
// item. The organisation id is taken from the current user's host, not from this group.
long CQVGroup::HandleUnfollowOrgPublicBoardRequest(const JsonRequestParameters& params, QVReply& reply) {
  QVItemObjectPtr item = GetItemObject(params.item_id);
  if (!item) return reply.Fail(QVDetailCode::kBadRequest, "no group board exist in param");
  auto board = std::dynamic_pointer_cast<CQVGroupBoard>(item);
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "no group board exist");
  IQVUserHost* host = IQVUserHost::Current();
  const std::string org_id = host ? host->GetOrgId() : std::string();
  const std::string board_id = board->GetBoardId();
  // A missing user host ends up here too, since it leaves org_id empty.
  if (org_id.empty() || board_id.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "not org member or board id");
  Group group;
  group.set_id(org_id);
  group.add_boards()->mutable_board()->set_id(board_id);
  return SendGroupRequest(reply, USER_REQUEST_UNFOLLOW_GROUP_BOARD, group, "UNFOLLOW_ORG_PUBLIC_BOARD");
}

long CQVGroup::HandleRemoveGroupMemberRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string member_id = QVJsonUtility::GetString(params.data, "member_id");
  if (member_id.empty()) {
    QV_LOG_ERROR("member id is required");
    return reply.Fail(QVDetailCode::kInvalidProperty, "member id is required");
  }
  // An id that belongs to another kind of item gives null in the cast, so it's reported as not
  // found just like an unknown id.
  auto member = std::dynamic_pointer_cast<CQVGroupUser>(GetItemObject(member_id));
  if (!member) {
    QV_LOG_ERROR("group user not found");
    return reply.Fail(QVDetailCode::kNotFound, "group user not found");
  }
  Group group;
  group.set_id(m_strId);
  // The server is told the member's sequence, not the id from the request, so the member must
  // already be known to this group.
  group.add_members()->set_sequence(member->GetSequence());
  return SendGroupRequest(reply, GROUP_REQUEST_REMOVE_TEAM_MEMBER, group, "GROUP_REMOVE_MEMBER");
}

// The owner is refused locally, before anything is sent.
long CQVGroup::HandleLeaveGroupRequest(const JsonRequestParameters&, QVReply& reply) {
  if (IsOwner()) {
    QV_LOG_ERROR("insufficient privilege");
    return reply.Fail(QVDetailCode::kForbidden, "insufficient privilege");
  }
  Group group;
  group.set_id(m_strId);
  return SendGroupRequest(reply, GROUP_REQUEST_LEAVE_TEAM, group, "LEAVE_GROUP");
}

long CQVGroup::HandleGroupInviteRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::vector<CQVVariant> emails = QVJsonUtility::GetVariantList(params.data, "emails");
  const std::vector<CQVVariant> user_ids = QVJsonUtility::GetVariantList(params.data, "user_ids");
  if (emails.empty() && user_ids.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "invite nobody");
  Group group;
  group.set_id(GetGroupRecord().id());
  // The e-mail addresses reach the server in the request's note.
  for (const CQVVariant& id : user_ids) {
    // Entries that aren't strings are passed over: ["u1", 7, "u2"] adds two members.
    if (id.m_nType == VARIANT_TYPE_STRING) group.add_members()->mutable_user()->set_id(id.m_strValue);
  }
  return SendGroupRequest(reply, GROUP_REQUEST_INVITE, group, "GROUP_INVITE");
}

long CQVGroup::HandleSearchOrgUnitRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!IsOrganization()) return reply.Fail(QVDetailCode::kBadRequest, "unsupport request");
  const std::string keyword = qvgroup::Lower(QVJsonUtility::GetString(params.data, "keyword"));
  if (keyword.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "missing keyword");
  std::list<std::string> ids;
  // The top units have no parent object, hence the null.
  SearchUnits(GetGroupRecord().units(), nullptr, keyword, ids);
  return reply.AnswerIds("org_units", ids);
}

// Walks the unit tree depth first, adding a parent's id before those of its children. The keyword
// must already be in lower case, as only the unit names are lowered here. With "sales", a unit
// "Sales" holding "Presales" gives both ids, in that order.
void CQVGroup::SearchUnits(const google::protobuf::RepeatedPtrField<GroupUnit>& units, const CQVGroupUnitPtr& parent,
                           const std::string& keyword, std::list<std::string>& ids) {
  for (const GroupUnit& unit : units) {
    // Skips the whole branch, so units below a deleted one aren't found either.
    if (unit.is_deleted()) continue;
    CQVGroupUnitPtr object = GetGroupUnit(unit.sequence());
    // The object is created even when the name doesn't match, because the units below need it as
    // their parent. Looking it up first keeps one object per sequence across repeated searches.
    if (!object) {
      object = std::make_shared<CQVGroupUnit>(weak_from_this(), parent, unit);
      AddGroupUnit(unit.sequence(), object);
    }
    if (qvgroup::Lower(unit.name()).find(keyword) != std::string::npos) ids.push_back(object->GetId());
    SearchUnits(unit.units(), object, keyword, ids);
  }
}

long CQVGroup::HandleSearchOrgMemberRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!IsOrganization()) return reply.Fail(QVDetailCode::kBadRequest, "unsupport request");
  const std::string keyword = qvgroup::Lower(QVJsonUtility::GetString(params.data, "keyword"));
  const bool recursively = QVJsonUtility::GetBool(params.data, "recursively");
  const uint64_t start = QVJsonUtility::GetUInt64(params.data, "start");
  const uint64_t limit = QVJsonUtility::GetUInt64(params.data, "limit");
  // Unlike the unit search, an empty keyword is accepted: it drops the stored scope and the
  // request is still sent.
  if (keyword.empty()) m_pUnitSearchScope.reset();
  const std::string top;
  const QVClientParams search = qvgroup::MemberSearchParams(keyword, recursively ? nullptr : &top, start, limit);
  Group group;
  group.set_id(m_strId);
  return SendGroupRequest(reply, GROUP_REQUEST_READ_MEMBERS, group, "SEARCH_ORG_MEMBER", search);
}

long CQVGroup::HandleUpdateGroupAliasRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!IsOrganization()) return reply.Fail(QVDetailCode::kBadRequest, "unsupport request");
  Group group;
  group.set_id(m_strId);
  group.set_alias(QVJsonUtility::GetString(params.data, "alias"));
  return SendGroupRequest(reply, GROUP_REQUEST_UPDATE_ALIAS, group, "UPDATE_GROUP_ALIAS");
}

// Shared by adding and removing an integration, which differ only in request type and tag. The
// integration is identified by its sequence alone.
long CQVGroup::SendIntegrationRequest(const JsonRequestParameters& params, QVReply& reply, int type,
                                      const char* tag_type) {
  if (!IsOrganization()) return reply.Fail(QVDetailCode::kBadRequest, "unsupport not org group");
  Group group;
  group.set_id(m_strId);
  group.add_integrations()->set_sequence(QVJsonUtility::GetUInt64(params.data, "integration_sequence"));
  return SendGroupRequest(reply, type, group, tag_type);
}

long CQVGroup::HandleAddIntegrationRequest(const JsonRequestParameters& params, QVReply& reply) {
  return SendIntegrationRequest(params, reply, GROUP_REQUEST_ADD_INTEGRATION_SUBSCRIBER, "add_integration");
}

long CQVGroup::HandleRemoveIntegrationRequest(const JsonRequestParameters& params, QVReply& reply) {
  return SendIntegrationRequest(params, reply, GROUP_REQUEST_REMOVE_INTEGRATION_SUBSCRIBER, "remove_integration");
}

void CQVGroup::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr&, CQVResponseTagPtr& tag) {
  if (!response || !tag) return;
  // Only the member search has data to hand back; the other tags get a bare success.
  const bool search = tag->request_type == "SEARCH_ORG_MEMBER";
  qvkit::AnswerDirect(m_PendingRequests, *tag, *response, QVFailurePolicy::kDetailElseCode,
                      [this, search](QVReply& reply, const ClientResponse& answer) {
                        if (search) {
                          AnswerMemberSearch(reply, answer);
                        } else {
                          reply.Succeed();
                        }
                      });
}

// Turns the members found by the server into ids of local objects, in the server's order. A group
// without members gives an empty list, whereas an answer without a group is a failure.
void CQVGroup::AnswerMemberSearch(QVReply& reply, const ClientResponse& response) {
  if (!response.has_object() || !response.object().has_group()) {
    reply.Fail(QVDetailCode::kNotFound, "no org in response");
    return;
  }
  std::list<std::string> ids;
  for (const GroupUser& found : response.object().group().members()) {
    // A member already known is reused as it stands; the received record serves only to build a
    // new one.
    CQVGroupUserPtr member = GetGroupUserBySequence(found.sequence());
    if (!member) {
      member = std::make_shared<CQVGroupUser>(weak_from_this(), found);
      AddGroupUser(found.sequence(), member);
    }
    ids.push_back(member->GetId());
  }
  reply.AnswerIds("group_users", ids);
}
