/*
 * Presents one contact of the signed-in user as an item whose values are read through requests or
 * direct getters. Like other record items it keeps a key and a weak user pointer, and each getter
 * looks the entry up again in the user's cache. Most properties come straight from the contact's
 * user, while team, organisation and units need lookups in the user or the host. Pictures may have
 * to be downloaded, so a property request can stay pending until a download callback arrives.
 */
#include "core/useritems/CQVUserContact.h"

#include <optional>

#include "boarddef.pb.h"
#include "core/group/CQVGroup.h"
#include "core/group/CQVGroupUser.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/QVPropertyTable.h"
#include "core/request/QVReply.h"
#include "core/request/QVRequestTable.h"
#include "core/user/IQVSignedInUser.h"
#include "core/user/IQVUserHost.h"
#include "core/useritems/CQVUserGroup.h"

CQVUserContact::CQVUserContact(std::weak_ptr<IQVSignedInUser> user, const UserContact& record)
    : CQVBoardRecordItem(record.sequence(), record.client_uuid()), m_pUser(std::move(user)) {}

// The teams it made stay referenced by the user: other contacts, rosters and
// members use them, and their item ids must keep reaching them.
CQVUserContact::~CQVUserContact() = default;

// Null when the user is gone or the key matches no contact. The result points into the user's
// cache and should not be kept.
const google::protobuf::Message* CQVUserContact::GetRecord() {
  std::shared_ptr<IQVSignedInUser> user = m_pUser.lock();
  return user ? FindRecord(user->GetCacheObject().user().contacts()) : nullptr;
}

// Never returns null: a missing entry reads as the default instance, which is what lets the
// getters below skip null checks.
const UserContact* CQVUserContact::GetUserContact() {
  const auto* record = static_cast<const UserContact*>(GetRecord());
  return record ? record : &UserContact::default_instance();
}

const User& CQVUserContact::GetContactUser() { return GetUserContact()->user(); }

void CQVUserContact::SetUserContact(const UserContact& record) { SetRecordKey(record.sequence(), record.client_uuid()); }

// Copies the entry out, for callers that need it beyond the next cache change. A missing entry
// gives an empty contact.
void CQVUserContact::GetUserContact(UserContact* out) {
  if (out) *out = *GetUserContact();
}

std::string CQVUserContact::GetUserId() { return GetContactUser().id(); }
std::string CQVUserContact::GetEmail() { return GetContactUser().email(); }
std::string CQVUserContact::GetFirstName() { return GetContactUser().first_name(); }
std::string CQVUserContact::GetLastName() { return GetContactUser().last_name(); }
std::string CQVUserContact::GetDisplayName() { return qvgroup::DisplayName(GetContactUser()); }
std::string CQVUserContact::GetUniqueId() { return GetContactUser().unique_id(); }
std::string CQVUserContact::GetPhoneNumber() { return GetContactUser().phone_number(); }
std::string CQVUserContact::GetFacebookId() { return GetContactUser().facebook_id(); }
std::string CQVUserContact::GetTimezone() { return GetContactUser().timezone(); }
std::string CQVUserContact::GetWorkPhoneNumber() { return GetContactUser().work_phone_number(); }
std::string CQVUserContact::GetExtensionPhoneNumber() { return GetContactUser().extension_phone_number(); }

namespace {

const UserGroup& FirstGroup(const User& user) {
  return user.groups_size() > 0 ? user.groups(0) : UserGroup::default_instance();
}

}  // namespace

// Division and department come from the first membership in the list, whatever its group type,
// status or deleted flag; the organisation getters do filter.
std::string CQVUserContact::GetDivision() { return FirstGroup(GetContactUser()).division(); }
std::string CQVUserContact::GetDepartment() { return FirstGroup(GetContactUser()).department(); }
bool CQVUserContact::IsMyself() { return qvgroup::IsSignedInUser(GetContactUser()); }

// An unset flag counts as verified and only an explicit false does not. The has_user test is
// needed because a missing user also has no flag and would otherwise give true.
bool CQVUserContact::IsEmailVerified() {
  const User& user = GetContactUser();
  return GetUserContact()->has_user() && (!user.has_email_verified() || user.email_verified());
}

// Needs a full membership: a live organisation entry with another status gives false here, though
// GetOrgId and GetOrgName still report that organisation.
bool CQVUserContact::IsOrgMember() {
  for (const UserGroup& membership : GetContactUser().groups()) {
    if (!membership.is_deleted() && membership.group().type() == GROUP_TYPE_ORG &&
        membership.status() == GROUP_MEMBER) {
      return true;
    }
  }
  return false;
}

std::string CQVUserContact::GetOrgId() {
  const Group* organization = GetOrganization();
  return organization ? organization->id() : std::string();
}

std::string CQVUserContact::GetOrgName() {
  const Group* organization = GetOrganization();
  return organization ? organization->name() : std::string();
}

long CQVUserContact::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  static const QVRequestTable<CQVUserContact> table("unsupported request, type = [%s]", {
      {"RETRIEVE_LIST", &CQVUserContact::HandleRetrieveListRequest},
      {"RETRIEVE_PROPERTY", &CQVUserContact::HandleRetrievePropertyRequest},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

// A contact has no lists: an empty one, so that the request is answered.
long CQVUserContact::HandleRetrieveListRequest(const JsonRequestParameters& params, QVReply& reply) {
  // The requested name is echoed as the key of the empty list, so any name is accepted.
  const std::string name = QVJsonUtility::GetString(params.data, "property");
  return reply.Answer([&name](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetIdListResponse(request, response, name.c_str(), "RESPONSE_SUCCESS", {});
  });
}

long CQVUserContact::HandleRetrievePropertyRequest(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

// Finds the team item for the contact's group, or makes one. The order matters: the user's own
// group comes first, then a team referenced earlier, so one group does not get several items with
// different ids.
std::shared_ptr<CQVUserGroup> CQVUserContact::GetTeam() {
  const UserContact* entry = GetUserContact();
  std::shared_ptr<IQVSignedInUser> user = m_pUser.lock();
  // Without the user there is nowhere to look up or register a team, so none is made.
  if (!entry->has_group() || entry->group().id().empty() || !user) return nullptr;
  const std::string& group_id = entry->group().id();
  if (CQVUserGroupPtr own = user->GetUserGroup(group_id)) return own;
  if (CQVUserGroupPtr referenced = user->GetReferencedTeam(group_id)) return referenced;
  // The new record holds the group alone, with no membership details, and the item takes ownership
  // of it.
  auto record = std::make_unique<UserGroup>();
  *record->mutable_group() = entry->group();
  auto team = std::make_shared<CQVUserGroup>(std::move(record));
  // Registering it lets the next call, from this contact or another, find the same item in the
  // second lookup.
  user->AddReferencedTeam(team);
  return team;
}

// A contact with a user id is registered. That result is stored, so it stays even if the id later
// disappears; without an id the last stored status is returned.
int32_t CQVUserContact::GetEmailContactStatus() {
  if (!GetContactUser().id().empty()) m_nEmailContactStatus = kRegistered;
  return m_nEmailContactStatus;
}

// A contact who can be reached by push notification counts as online too, even when not connected.
bool CQVUserContact::IsOnline() {
  const std::string user_id = GetContactUser().id();
  std::shared_ptr<IQVSignedInUser> user = m_pUser.lock();
  if (user_id.empty() || !user) return false;
  return user->IsContactOnline(user_id) || user->ContactHasPushNotification(user_id);
}

// Picks the first organisation membership that is not deleted, whatever its status. The pointer
// leads into the cached contact, or is null if there is none, so callers copy what they need at
// once.
const Group* CQVUserContact::GetOrganization() {
  for (const UserGroup& membership : GetContactUser().groups()) {
    if (!membership.is_deleted() && membership.group().type() == GROUP_TYPE_ORG) return &membership.group();
  }
  return nullptr;
}

// Gives the local path of a picture, or starts fetching it. A contact without that picture is
// answered at once with an empty path, before the user is needed.
long CQVUserContact::GetPicturePath(const std::string& property, const std::string& request_id, std::string& path) {
  const User& contact = GetContactUser();
  const UserResource* resource = qvgroup::PictureResource(contact, property);
  if (!resource) return QV_RESULT_ANSWERED;
  if (m_pUser.expired()) return QV_RESULT_FAILED;
  // Contact 12 with resource 5 gives "/user/contact/12/5".
  const std::string server_path =
      "/user/contact/" + std::to_string(GetUserContact()->sequence()) + "/" + std::to_string(resource->sequence());
  // Held weakly, so a running download does not keep the contact alive. If the contact is gone
  // when the download ends, the callback finds no reply to complete.
  std::weak_ptr<CQVUserContact> self = weak_from_this();
  return m_Downloads.Download(qvgroup::PictureKey(contact, *resource), server_path, request_id, property, path,
                              [self](const std::string& id) -> std::optional<QVReply> {
                                CQVUserContactPtr contact = self.lock();
                                if (!contact) return std::nullopt;
                                return contact->m_PendingRequests.Take(id);
                              },
                              weak_from_this());
}

// The key is the one made by PictureKey when the download began; m_Downloads uses it to find the
// requests waiting for that picture.
void CQVUserContact::OnResourceDownloadReady(const std::string& key, const std::string& path, const std::string&) {
  m_Downloads.Ready(key, path);
}

void CQVUserContact::OnResourceDownloadError(const std::string& key, int error, uint32_t code_type,
                                             const std::string&, const std::string&) {
  m_Downloads.Failed(key, error, code_type);
}

// Answers a name from the table, or from the record's own fields when the table has no reader for
// it.
CQVVariant CQVUserContact::GetProperty(const std::string& request_id, const std::string&, const std::string&,
                                       const std::string& name, long& result) {
  using Self = CQVUserContact;
  using Read = QVPropertyRead;
  // These helpers build table entries from getters. The entries outlive this call because the
  // table is static, so they capture by value and receive the contact as an argument.
  auto text = [](std::string (Self::*get)()) {
    return [get](Self& c, Read&) -> CQVVariant { return (c.*get)(); };
  };
  auto flag = [](bool (Self::*get)()) {
    return [get](Self& c, Read&) -> CQVVariant { return (c.*get)(); };
  };
  auto picture = [](const char* property) {
    // The name captured is a string literal, so the pointer stays valid for the life of the table.
    return [property](Self& c, Read& read) -> CQVVariant {
      std::string path;
      // The picture getter's own code becomes the result, since the path may not be there yet.
      read.result = c.GetPicturePath(property, read.request_id, path);
      return path;
    };
  };
  static const QVPropertyTable<Self> table({
      {"user_id", text(&Self::GetUserId)},
      {"title", [](Self& c, Read&) -> CQVVariant { return c.GetContactUser().title(); }},
      {"unique_id", text(&Self::GetUniqueId)},
      {"first_name", text(&Self::GetFirstName)},
      {"last_name", text(&Self::GetLastName)},
      {"name", text(&Self::GetDisplayName)},
      {"email", text(&Self::GetEmail)},
      {"is_myself", flag(&Self::IsMyself)},
      {"picture", picture("picture")},
      {"picture2x", picture("picture2x")},
      {"picture4x", picture("picture4x")},
      {"member_type", [](Self&, Read&) -> CQVVariant { return static_cast<int32_t>(0); }},
      {"group",
       [](Self& c, Read&) -> CQVVariant {
         // This is the item id of the team, or an empty variant without one. "group_id" below is
         // something else: the id of the organisation.
         CQVUserGroupPtr team = c.GetTeam();
         return team ? CQVVariant(team->GetId()) : CQVVariant();
       }},
      {"phone_number", text(&Self::GetPhoneNumber)},
      {"facebook_id", text(&Self::GetFacebookId)},
      {"timezone", text(&Self::GetTimezone)},
      {"division", text(&Self::GetDivision)},
      {"department", text(&Self::GetDepartment)},
      {"is_disabled", [](Self& c, Read&) -> CQVVariant { return c.GetContactUser().disabled(); }},
      {"is_email_verified", flag(&Self::IsEmailVerified)},
      {"is_online", flag(&Self::IsOnline)},
      {"email_contact_status", [](Self& c, Read&) -> CQVVariant { return c.GetEmailContactStatus(); }},
      {"is_deleted", [](Self& c, Read&) -> CQVVariant { return c.GetUserContact()->is_deleted(); }},
      {"work_phone_number", text(&Self::GetWorkPhoneNumber)},
      {"extension_phone_number", text(&Self::GetExtensionPhoneNumber)},
      {"group_id", text(&Self::GetOrgId)},
      {"group_name", text(&Self::GetOrgName)},
      {"user_all_units",
       [](Self& c, Read&) -> CQVVariant {
         std::vector<std::string> units;
         // The contact record does not supply the units; they come from the matching member of the
         // organisation, found by user id and email. If the host, organisation or member is
         // missing, the list is empty.
         IQVUserHost* host = IQVUserHost::Current();
         CQVGroupPtr org = host ? host->GetOrgGroup() : nullptr;
         if (CQVGroupUserPtr member = org ? org->GetGroupUser(c.GetUserId(), c.GetEmail()) : nullptr) {
           member->GetAllUnits(units);
         }
         return units;
       }},
  });
  // Set before the read, so that a picture reader can still replace it. For names that are not
  // reserved the caller's result is left as it was.
  if (table.IsReserved(name)) result = QV_RESULT_ANSWERED;
  Read read{request_id, result};
  return table.Get(*this, name, GetRecord(), read);
}
