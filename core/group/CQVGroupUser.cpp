/*
 * Lets clients read and change one person of a group, either a member or the bot user of an
 * integration. Reads go through GetRecord, which finds the live record in the organisation's
 * cached Group on each call or falls back to a private copy, so merged updates show without
 * copying. Requests are spread by a table: properties are answered locally, while a new owner or
 * alias is sent to the server and answered in OnClientResponse. Replies that wait for the server
 * or a picture download are kept in m_PendingRequests. The free functions at the top work on a
 * bare User record.
 */
#include "core/group/CQVGroupUser.h"

#include <optional>
#include <set>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/group/IQVGroupHost.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/QVPropertyTable.h"
#include "core/reflection/CProtoBase.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVReply.h"
#include "core/request/QVRequestTable.h"
#include "core/request/QVServerCall.h"
#include "core/user/IQVSignedInUser.h"

namespace {

// Taken once while the object is made, so requests and server paths can still name the group after
// the weak pointer has expired. Empty if there is no group at that time.
std::string OrganizationId(const std::weak_ptr<IQVGroupHost>& organization) {
  std::shared_ptr<IQVGroupHost> group = organization.lock();
  return group ? group->GetObjectId() : std::string();
}

}  // namespace

namespace qvgroup {

// The first field present decides alone: with a different id the answer is false even if the
// e-mails match.
bool IsSignedInUser(const User& user) {
  const std::shared_ptr<IQVSignedInUser> signed_in = IQVSignedInUser::Current();
  if (!signed_in) return false;
  const User& me = signed_in->GetCacheObject().user();
  if (user.has_id()) return user.id() == me.id();
  if (user.has_email()) return user.email() == me.email();
  if (user.has_facebook_id()) return user.facebook_id() == me.facebook_id();
  return false;
}

std::string DisplayName(const User& user) {
  if (!user.name().empty()) return user.name();
  if (!user.first_name().empty()) return user.first_name() + " " + user.last_name();
  return user.last_name().empty() ? user.email() : user.last_name();
}

const UserResource* PictureResource(const User& user, const std::string& property) {
  // The first entry is the wanted size and the others are fallbacks. With picture 0, picture2x 5
  // and picture4x 9, "picture" gives resource 5 and "picture4x" gives 9.
  uint64_t order[3] = {user.picture(), user.picture2x(), user.picture4x()};
  if (property == "picture2x") order[0] = user.picture2x(), order[1] = user.picture4x(), order[2] = user.picture();
  if (property == "picture4x") order[0] = user.picture4x(), order[1] = user.picture2x(), order[2] = user.picture();
  for (uint64_t sequence : order) {
    // The first sequence that is not 0 settles the search: if the resources do not hold it, the
    // smaller or larger sizes are not tried.
    if (sequence != 0) return CProtoBase::GetObjectFromRepeatedObjects(user.resources(), sequence);
  }
  return nullptr;
}

std::string PictureKey(const User& user, const UserResource& resource) {
  // Equal content shares one key through its hash. Without a hash, resource 3 of user "u7" gets
  // "u7_3"; the user id is needed because sequences of different users can be equal.
  return resource.hash().empty() ? user.id() + "_" + std::to_string(resource.sequence()) : resource.hash();
}

}  // namespace qvgroup

// The id is read from m_pOrganization because the parameter has already been moved from. This
// relies on m_pOrganization being declared before m_strOrganizationId, as members are initialised
// in order of declaration.
CQVGroupUser::CQVGroupUser(std::weak_ptr<IQVGroupHost> organization, const GroupUser& record)
    : CQVBoardRecordItem(record.sequence(), record.client_uuid()),
      m_pOrganization(std::move(organization)),
      m_strOrganizationId(OrganizationId(m_pOrganization)) {
  // No copy exists yet, so GetRecord searches the organisation. Only when that fails is the record
  // copied, which keeps the member readable without its group.
  if (!GetRecord()) m_pOwnRecord = std::make_unique<GroupUser>(record);
}

CQVGroupUser::CQVGroupUser(std::weak_ptr<IQVGroupHost> organization, const GroupIntegration& integration)
    : CQVBoardRecordItem(integration.sequence(), integration.client_uuid()),
      m_pOrganization(std::move(organization)),
      m_strOrganizationId(OrganizationId(m_pOrganization)),
      m_bIntegration(true) {
  // m_bIntegration must be set by now, or GetRecord would search the members instead of the
  // integrations. The copy holds only the integration's user, so the integration's sequence
  // survives solely in the record key.
  if (!GetRecord()) m_pOwnRecord = std::make_unique<GroupUser>(integration.user());
}

CQVGroupUser::~CQVGroupUser() = default;

uint64_t CQVGroupUser::GetSequence() {
  // The record of a bot user is the GroupUser inside the integration, whose own sequence is a
  // different one. The key given at construction is therefore used.
  return m_bIntegration ? GetRecordSequence() : CQVBoardRecordItem::GetSequence();
}

// A private copy wins over the organisation's record. Otherwise the pointer leads into the
// organisation's cache, so it must not be kept across an update of the group or beyond the group's
// life.
const google::protobuf::Message* CQVGroupUser::GetRecord() {
  if (m_pOwnRecord) return m_pOwnRecord.get();
  std::shared_ptr<IQVGroupHost> organization = m_pOrganization.lock();
  if (!organization) return nullptr;
  const Group& group = organization->GetCacheObject().group();
  if (!m_bIntegration) return FindRecord(group.members());
  const GroupIntegration* integration = FindRecord(group.integrations());
  return integration ? &integration->user() : nullptr;
}

bool CQVGroupUser::IsMyself() { return qvgroup::IsSignedInUser(GetGroupUserRecord().user()); }

void CQVGroupUser::SetGroupUser(const GroupUser& record) {
  // The old copy has to go first, or GetRecord would return it and the new key would never be
  // looked up. The record passed in must therefore not be a reference to that copy.
  m_pOwnRecord.reset();
  SetRecordKey(record.sequence(), record.client_uuid());
  if (!GetRecord()) m_pOwnRecord = std::make_unique<GroupUser>(record);
}

const GroupUser& CQVGroupUser::GetGroupUserRecord() {
  const auto* record = static_cast<const GroupUser*>(GetRecord());
  // The shared default instance lets callers chain field reads without a null check. Code that
  // must tell a missing record from an empty one calls GetRecord instead.
  return record ? *record : GroupUser::default_instance();
}

const User& CQVGroupUser::GetUser() { return GetGroupUserRecord().user(); }

std::string CQVGroupUser::GetUserId() { return GetGroupUserRecord().user().id(); }

std::string CQVGroupUser::GetEmail() { return GetGroupUserRecord().user().email(); }

// ---- Requests ----

long CQVGroupUser::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  // One table serves all members; the object that is to handle the request is passed to Dispatch.
  static const QVRequestTable<CQVGroupUser> table("unsupported request, type = [%s]", {
      {"RETRIEVE_LIST", &CQVGroupUser::HandleRetrieveListRequest},
      {"GROUP_ASSIGN_OWNER", &CQVGroupUser::HandleAssignGroupOwnerRequest},
      {"RETRIEVE_PROPERTY", &CQVGroupUser::HandleRetrievePropertyRequest},
      {"UPDATE_GROUP_MEMBER_ALIAS", &CQVGroupUser::HandleUpdateGroupMemberAliasRequest},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

// A member has no lists: an empty one, so that the request is answered.
long CQVGroupUser::HandleRetrieveListRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string name = QVJsonUtility::GetString(params.data, "property");
  return reply.Answer([&name](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetIdListResponse(request, response, name.c_str(), "RESPONSE_SUCCESS", {});
  });
}

long CQVGroupUser::HandleRetrievePropertyRequest(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

// Sends a Group that holds just the group id and this one member, filled by the caller with its
// sequence and the changed field. The tag returns with the response, so OnClientResponse can match
// it to the waiting reply. The delegate is weak, so a request in flight does not keep the member
// alive.
long CQVGroupUser::SendMemberRequest(QVReply& reply, int type, const GroupUser& member, const char* tag_type) {
  Group group;
  group.set_id(m_strOrganizationId);
  *group.add_members() = member;
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithGroup(request, reply.request(), static_cast<ClientRequestType>(type), group);
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = tag_type;
  return qvkit::SendDirect(QVCoreServices::Sender(),
                           std::weak_ptr<IClientResponseDelegate>(shared_from_this()), request, tag, reply,
                           m_PendingRequests);
}

// Both checks answer at once with the forbidden code, and nothing is sent. The group must still be
// alive because it is the one asked about ownership.
long CQVGroupUser::HandleAssignGroupOwnerRequest(const JsonRequestParameters&, QVReply& reply) {
  std::shared_ptr<IQVGroupHost> organization = m_pOrganization.lock();
  if (!organization) {
    QV_LOG_ERROR("group not found");
    return reply.Fail(QVDetailCode::kForbidden, "group not found");
  }
  if (!organization->IsOwner()) {
    QV_LOG_ERROR("insufficient privilege");
    return reply.Fail(QVDetailCode::kForbidden, "insufficient privilege");
  }
  GroupUser member;
  member.set_sequence(GetSequence());
  return SendMemberRequest(reply, GROUP_REQUEST_REASSIGN_TEAM_OWNER, member, "GROUP_ASSIGN_OWNER");
}

long CQVGroupUser::HandleUpdateGroupMemberAliasRequest(const JsonRequestParameters& params, QVReply& reply) {
  // Only the group's existence matters here, since the request is built from the stored id;
  // ownership is not checked on this path.
  if (m_pOrganization.expired()) {
    QV_LOG_ERROR("group not found");
    return reply.Fail(QVDetailCode::kForbidden, "group not found");
  }
  GroupUser member;
  member.set_sequence(GetSequence());
  member.set_alias(QVJsonUtility::GetString(params.data, "alias"));
  return SendMemberRequest(reply, GROUP_REQUEST_UPDATE_MEMBER_ALIAS, member, "UPDATE_GROUP_MEMBER_ALIAS");
}

// Serves both server requests, as neither returns data to the client. The member's own data is not
// touched: a new owner or alias becomes visible when the organisation's record changes.
void CQVGroupUser::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr&, CQVResponseTagPtr& tag) {
  if (!response || !tag) return;
  qvkit::AnswerDirect(m_PendingRequests, *tag, *response, QVFailurePolicy::kDetailElseCode,
                      [](QVReply& reply, const ClientResponse&) { reply.Succeed(); });
}

// ---- Properties ----

void CQVGroupUser::GetAllUnits(std::vector<std::string>& out) {
  // Cleared before the checks, so an early return leaves no names from a previous use.
  out.clear();
  std::shared_ptr<IQVGroupHost> organization = m_pOrganization.lock();
  const auto* record = static_cast<const GroupUser*>(GetRecord());
  if (!organization || !organization->IsOrganization() || !record) return;
  // The set removes repeats and sorts. With unit "b" and units "a" and "b", the keys are "a" and
  // "b". Names are not compared, so two units that share a name both appear.
  std::set<std::string> keys;
  if (record->has_unit()) keys.insert(record->unit());
  for (const GroupUnit& unit : record->units()) {
    if (!unit.is_deleted() && !unit.client_uuid().empty()) keys.insert(unit.client_uuid());
  }
  if (keys.empty()) return;
  // The names must be built before GetUnitName is asked. This is left until a key is known to
  // exist, so members without units do not cause the work.
  organization->InitUnitNames();
  for (const std::string& key : keys) {
    std::string name = organization->GetUnitName(key);
    if (!name.empty()) out.push_back(std::move(name));
  }
}

// For a person the user's own flag counts. A bot is disabled unless the organisation still lists a
// bot user with the same user id, so a missing group or an empty id also means disabled. Ids are
// compared because a member's sequence and an integration's are numbered apart.
bool CQVGroupUser::IsDisabled() {
  const User& user = GetGroupUserRecord().user();
  if (user.type() != USER_TYPE_BOT) return user.disabled();
  std::shared_ptr<IQVGroupHost> organization = m_pOrganization.lock();
  if (!organization || user.id().empty()) return true;
  std::list<CQVGroupUserPtr> bots;
  organization->GetGroupBotUsers(bots);
  for (const CQVGroupUserPtr& bot : bots) {
    if (bot->GetUserId() == user.id()) return false;
  }
  return true;
}

long CQVGroupUser::GetPicturePath(const std::string& property, const std::string& request_id, std::string& path) {
  const User& user = GetGroupUserRecord().user();
  const UserResource* resource = qvgroup::PictureResource(user, property);
  // Having no picture is a normal answer with an empty path, whereas a missing group is a failure.
  if (!resource) return QV_RESULT_ANSWERED;
  std::shared_ptr<IQVGroupHost> organization = m_pOrganization.lock();
  if (!organization) return QV_RESULT_FAILED;
  // For group "g1", sequence 4 and resource 9 this gives "/group/g1/integration/4/9" for a bot
  // user and "/group/g1/member/4/9" for a member.
  const std::string server_path =
      m_bIntegration ? "/group/" + m_strOrganizationId + "/integration/" + std::to_string(GetSequence()) + "/" +
                           std::to_string(resource->sequence())
                     : "/group/" + m_strOrganizationId + "/member/" + std::to_string(GetGroupUserRecord().sequence()) +
                           "/" + std::to_string(resource->sequence());
  // The download may outlast the member, so the callback holds it weakly. If the member is gone
  // there is no reply to hand over; otherwise the waiting one is taken out of m_PendingRequests by
  // its id.
  std::weak_ptr<CQVGroupUser> self = weak_from_this();
  return organization->DownloadGroupResource(qvgroup::PictureKey(user, *resource), server_path, request_id, property,
                                             path, [self](const std::string& id) -> std::optional<QVReply> {
                                               CQVGroupUserPtr member = self.lock();
                                               if (!member) return std::nullopt;
                                               return member->m_PendingRequests.Take(id);
                                             });
}

CQVVariant CQVGroupUser::GetProperty(const std::string& request_id, const std::string&, const std::string&,
                                     const std::string& name, long& result) {
  // Starts as true and is cleared only at the end of GetReservedProperty, when no name matched.
  // Only then is the name read as a field of the record, so a reserved name hides a field of the
  // same name.
  bool reserved = true;
  CQVVariant value = GetReservedProperty(name, request_id, result, reserved);
  return reserved ? value : qvkit::ReadRecordField(GetRecord(), name);
}

CQVVariant CQVGroupUser::GetReservedProperty(const std::string& name, const std::string& request_id, long& result,
                                             bool& reserved) {
  const GroupUser& record = GetGroupUserRecord();
  const User& user = record.user();
  // Held for the whole call, so the group, and with it the record and user referred to above,
  // cannot go away while a value is read.
  std::shared_ptr<IQVGroupHost> organization = m_pOrganization.lock();
  const bool org = organization && organization->IsOrganization();
  if (name == "picture" || name == "picture2x" || name == "picture4x") {
    std::string path;
    // Only the picture names set the result; for the others the caller's value stays as it was.
    result = GetPicturePath(name, request_id, path);
    return CQVVariant(path);
  }
  if (name == "first_name") return CQVVariant(user.first_name());
  if (name == "last_name") return CQVVariant(user.last_name());
  if (name == "email") return CQVVariant(user.email());
  if (name == "user_id") return CQVVariant(user.id());
  if (name == "unique_id") return CQVVariant(user.unique_id());
  if (name == "name") return CQVVariant(qvgroup::DisplayName(user));
  if (name == "is_myself") return CQVVariant(IsMyself());
  // A member whose group has expired is treated like one of a team and gives 4.
  if (name == "member_type") return CQVVariant(static_cast<int32_t>(org ? 3 : 4));
  if (name == "phone_number") return CQVVariant(user.phone_number());
  if (name == "facebook_id") return CQVVariant(user.facebook_id());
  if (name == "timezone") return CQVVariant(user.timezone());
  if (name == "work_phone_number") return CQVVariant(user.work_phone_number());
  if (name == "extension_phone_number") return CQVVariant(user.extension_phone_number());
  if (name == "title") return CQVVariant(user.title());
  if (name == "is_disabled") return CQVVariant(IsDisabled());
  // A user without the field counts as verified; only a field that is present and false gives
  // false.
  if (name == "is_email_verified") return CQVVariant(!user.has_email_verified() || user.email_verified());
  if (name == "is_online") {
    IQVObjectHost* manager = IQVObjectHost::Current();
    // The host must report the signed-in side as online first, and a user without an id is shown
    // as offline without asking for the contact.
    if (!manager || !manager->IsUserOnline() || user.id().empty()) return CQVVariant(false);
    const std::shared_ptr<IQVSignedInUser> signed_in = IQVSignedInUser::Current();
    return CQVVariant(signed_in && signed_in->IsContactOnline(user.id()));
  }
  if (name == "group_id") return CQVVariant(m_strOrganizationId);
  if (name == "group_name") return CQVVariant(organization ? organization->GetGroupRecord().name() : std::string());
  if (name == "org_id" || name == "org_name") {
    const bool id = name == "org_id";
    // When the group is a team or has gone, the organisation is taken from the first group in the
    // user's own record, or is empty if there is none.
    if (org) return CQVVariant(id ? organization->GetGroupRecord().id() : organization->GetGroupRecord().name());
    if (user.groups_size() == 0) return CQVVariant(std::string());
    const Group& first = user.groups(0).group();
    return CQVVariant(id ? first.id() : first.name());
  }
  if (name == "is_owner") return CQVVariant(record.type() == GROUP_OWNER_ACCESS);
  if (name == "division") return CQVVariant(record.division());
  if (name == "department") return CQVVariant(record.department());
  if (name == "order_number") return CQVVariant(record.order_number());
  if (name == "user_all_units") {
    std::vector<std::string> units;
    GetAllUnits(units);
    return CQVVariant(std::move(units));
  }
  if (name == "user_type") return CQVVariant(static_cast<int32_t>(user.type()));
  // Reserved with an empty value, which keeps the name from reaching ReadRecordField.
  if (name == "group") return CQVVariant();
  reserved = false;
  return CQVVariant();
}
