/*
 * Serves one entry of the signed-in user's contacts, reading its record from the user's cache by
 * key on each access. HandleSdkRequest routes a request by type to a list or property handler, and
 * GetProperty supplies the values by name. Most values are ready at once, but a picture goes
 * through GetPicturePath and may wait for a download, whose outcome the two OnResourceDownload
 * methods pass to m_Downloads. GetTeam finds or builds the contact's team and shares it with other
 * contacts through the user.
 */
#include "group/CQVUserContact.h"

#include <optional>

#include "base/QVCoreServices.h"
#include "base/QVPropertyTable.h"
#include "base/QVReply.h"
#include "base/QVRequestTable.h"
#include "base/Singleton.h"
#include "boarddef.pb.h"
#include "group/CQVGroup.h"
#include "group/CQVGroupUser.h"
#include "group/CQVUserGroup.h"
#include "json/QVJsonUtility.h"
#include "objects/QVObjectMgr.h"
#include "user/CQVUser.h"
#include "user/IQVUserHost.h"

CQVUserContact::CQVUserContact(std::weak_ptr<CQVUser> user, const UserContact& record)
    : CQVBoardRecordItem(record.sequence(), record.client_uuid()), m_pUser(std::move(user)) {}

// The teams it made stay referenced by the user: other contacts, rosters and
// members use them, and their item ids must keep reaching them.
CQVUserContact::~CQVUserContact() = default;

const google::protobuf::Message* CQVUserContact::GetRecord() {
  CQVUserPtr user = m_pUser.lock();
  return user ? FindRecord(user->GetCacheObject().user().contacts()) : nullptr;
}

// Falls back to the default instance, so the getters built on it read empty values instead of
// checking for null when the user or the record is gone.
const UserContact* CQVUserContact::GetUserContact() {
  const auto* record = static_cast<const UserContact*>(GetRecord());
  return record ? record : &UserContact::default_instance();
}

const User& CQVUserContact::GetContactUser() { return GetUserContact()->user(); }

void CQVUserContact::SetUserContact(const UserContact& record) { SetRecordKey(record.sequence(), record.client_uuid()); }

std::string CQVUserContact::GetUserId() { return GetContactUser().id(); }

std::string CQVUserContact::GetEmail() { return GetContactUser().email(); }

long CQVUserContact::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  // Built once and shared by all contacts: it holds member function pointers and is given the
  // contact on each dispatch.
  static const QVRequestTable<CQVUserContact> table("unsupported request, type = [%s]", {
      {"RETRIEVE_LIST", &CQVUserContact::HandleRetrieveListRequest},
      {"RETRIEVE_PROPERTY", &CQVUserContact::HandleRetrievePropertyRequest},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

// A contact has no lists: an empty one, so that the request is answered.
long CQVUserContact::HandleRetrieveListRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string name = QVJsonUtility::GetString(params.data, "property");
  return reply.Answer([&name](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetIdListResponse(request, response, name.c_str(), "RESPONSE_SUCCESS", {});
  });
}

long CQVUserContact::HandleRetrievePropertyRequest(const JsonRequestParameters& params, QVReply& reply) {
  // m_PendingRequests goes along so that a picture still being downloaded can be answered later:
  // the callback in GetPicturePath takes the reply from it by request id.
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

std::shared_ptr<CQVUserGroup> CQVUserContact::GetTeam() {
  const UserContact* entry = GetUserContact();
  CQVUserPtr user = m_pUser.lock();
  if (!entry->has_group() || entry->group().id().empty() || !user) return nullptr;
  const std::string& group_id = entry->group().id();
  // The user's own groups come first, then the teams already referenced; only an id found in
  // neither gets a new object.
  if (CQVUserGroupPtr own = user->GetUserGroup(group_id)) return own;
  if (CQVUserGroupPtr referenced = user->GetReferencedTeam(group_id)) return referenced;
  // The team gets its own copy of the group, so it does not depend on the contact's record staying
  // in the cache.
  auto record = std::make_unique<UserGroup>();
  *record->mutable_group() = entry->group();
  auto team = std::make_shared<CQVUserGroup>(std::move(record));
  // Registering the team lets the next lookup of the same id find this object instead of building
  // a second one.
  user->AddReferencedTeam(team);
  return team;
}

int32_t CQVUserContact::GetEmailContactStatus() {
  // The status is stored, so once an id has been seen it stays registered here even if the record
  // later goes away.
  if (!GetContactUser().id().empty()) m_nEmailContactStatus = kRegistered;
  return m_nEmailContactStatus;
}

bool CQVUserContact::IsOnline() {
  const std::string user_id = GetContactUser().id();
  CQVUserPtr user = m_pUser.lock();
  if (user_id.empty() || !user) return false;
  return user->IsContactOnline(user_id) || user->ContactHasPushNotification(user_id);
}

// Takes the first organisation membership that is not deleted. The pointer leads into the
// contact's record, so it must not be kept past a change of the user's cache.
const Group* CQVUserContact::GetOrganization() {
  for (const UserGroup& membership : GetContactUser().groups()) {
    if (!membership.is_deleted() && membership.group().type() == GROUP_TYPE_ORG) return &membership.group();
  }
  return nullptr;
}

long CQVUserContact::GetPicturePath(const std::string& property, const std::string& request_id, std::string& path) {
  const User& contact = GetContactUser();
  const UserResource* resource = qvgroup::PictureResource(contact, property);
  // Having no picture is an answer too: path stays empty and the result is answered, not failed.
  if (!resource) return QV_RESULT_ANSWERED;
  if (m_pUser.expired()) return QV_RESULT_FAILED;
  // The contact's sequence comes first, then the picture's: 12 and 5 give "/user/contact/12/5".
  const std::string server_path =
      "/user/contact/" + std::to_string(GetUserContact()->sequence()) + "/" + std::to_string(resource->sequence());
  // The download can outlive the contact, so the callback holds it weakly and returns no reply
  // once it is gone.
  std::weak_ptr<CQVUserContact> self = weak_from_this();
  return m_Downloads.Download(qvgroup::PictureKey(contact, *resource), server_path, request_id, property, path,
                              [self](const std::string& id) -> std::optional<QVReply> {
                                CQVUserContactPtr contact = self.lock();
                                if (!contact) return std::nullopt;
                                return contact->m_PendingRequests.Take(id);
                              },
                              weak_from_this());
}

void CQVUserContact::OnResourceDownloadReady(const std::string& key, const std::string& path, const std::string&) {
  m_Downloads.Ready(key, path);
}

void CQVUserContact::OnResourceDownloadError(const std::string& key, int error, uint32_t code_type,
                                             const std::string&, const std::string&) {
  m_Downloads.Failed(key, error, code_type);
}

CQVVariant CQVUserContact::GetProperty(const std::string& request_id, const std::string&, const std::string&,
                                       const std::string& name, long& result) {
  const User& user = GetContactUser();
  // Pictures are handled first because their result comes from GetPicturePath; the names below
  // share the answered result.
  if (name == "picture" || name == "picture2x" || name == "picture4x") {
    std::string path;
    result = GetPicturePath(name, request_id, path);
    return CQVVariant(path);
  }
  result = QV_RESULT_ANSWERED;
  const UserGroup& first = user.groups_size() > 0 ? user.groups(0) : UserGroup::default_instance();
  if (name == "user_id") return CQVVariant(user.id());
  if (name == "title") return CQVVariant(user.title());
  if (name == "unique_id") return CQVVariant(user.unique_id());
  if (name == "first_name") return CQVVariant(user.first_name());
  if (name == "last_name") return CQVVariant(user.last_name());
  if (name == "name") return CQVVariant(qvgroup::DisplayName(user));
  if (name == "email") return CQVVariant(user.email());
  if (name == "is_myself") return CQVVariant(qvgroup::IsSignedInUser(user));
  if (name == "member_type") return CQVVariant(static_cast<int32_t>(0));
  if (name == "group") {
    CQVUserGroupPtr team = GetTeam();
    return team ? CQVVariant(team->GetId()) : CQVVariant();
  }
  if (name == "phone_number") return CQVVariant(user.phone_number());
  if (name == "facebook_id") return CQVVariant(user.facebook_id());
  if (name == "timezone") return CQVVariant(user.timezone());
  if (name == "division") return CQVVariant(first.division());
  if (name == "department") return CQVVariant(first.department());
  if (name == "is_disabled") return CQVVariant(user.disabled());
  if (name == "is_email_verified") {
    // An absent flag counts as verified, an explicit false does not, and neither does a contact
    // record without a user.
    return CQVVariant(GetUserContact()->has_user() && (!user.has_email_verified() || user.email_verified()));
  }
  if (name == "is_online") return CQVVariant(IsOnline());
  if (name == "email_contact_status") return CQVVariant(GetEmailContactStatus());
  if (name == "is_deleted") return CQVVariant(GetUserContact()->is_deleted());
  if (name == "work_phone_number") return CQVVariant(user.work_phone_number());
  if (name == "extension_phone_number") return CQVVariant(user.extension_phone_number());
  // Looked up this late so that the names above do not pay for the walk over the memberships.
  const Group* organization = GetOrganization();
  if (name == "group_id") return CQVVariant(organization ? organization->id() : std::string());
  if (name == "group_name") return CQVVariant(organization ? organization->name() : std::string());
  if (name == "user_all_units") {
    std::vector<std::string> units;
    // The units are those of the organisation's member matching the contact's id and e-mail; with
    // no host, organisation or member the list is empty.
    IQVUserHost* host = IQVUserHost::Current();
    CQVGroupPtr org = host ? host->GetOrgGroup() : nullptr;
    if (CQVGroupUserPtr member = org ? org->GetGroupUser(user.id(), user.email()) : nullptr) member->GetAllUnits(units);
    return CQVVariant(std::move(units));
  }
  // A name not handled above is tried on the contact record itself, not on the user inside it.
  return qvkit::ReadRecordField(GetRecord(), name);
}
