// The signed-in user's property reads: the reserved names it computes and the
// profile values behind them.
#include <fmt/format.h>
#include <json/json.h>

#include <functional>
#include <list>
#include <unordered_map>

#include "boarddef.pb.h"
#include "core/group/CQVGroup.h"
#include "core/group/CQVGroupUser.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/QVPropertyTable.h"
#include "core/reflection/CProtoBase.h"
#include "core/user/CQVUser.h"
#include "core/user/IQVUserHost.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserGroup.h"

namespace {

// GetResourcePath fills the fields in this order: resource number, user id, token. Number 7 of
// user U1 gives "/user/7?c_user=U1&token=" followed by the token.
constexpr char kPictureUrl[] = "/user/{}?c_user={}&token={}";

// Without an organisation the empty default group comes back, so callers can loop over tags and
// members without a null check. The reference points into the organisation's object and does not
// keep it alive.
const Group& OrganizationGroup(const std::shared_ptr<CQVGroup>& organization) {
  return organization ? organization->GetCacheObject().group() : Group::default_instance();
}

// Empty when no host runs, which the callers treat as having no organisation.
std::string OrganizationId() {
  IQVUserHost* host = IQVUserHost::Current();
  return host ? host->GetOrgId() : std::string();
}

// The first non-deleted member entry of the organisation for the user id.
const GroupUser* OrganizationMember(const std::string& user_id) {
  // The status must be GROUP_MEMBER, so somebody who has merely been invited has no department or
  // division yet.
  for (const GroupUser& member : OrganizationGroup(IQVUserHost::CurrentOrgGroup()).members()) {
    if (!member.is_deleted() && member.status() == GROUP_MEMBER && member.user().id() == user_id) return &member;
  }
  return nullptr;
}

// The order of the values is the order of preference: {0, 7, 5} gives 7. Zero means that none is
// set.
uint64_t FirstNonZero(std::initializer_list<uint64_t> values) {
  for (uint64_t value : values) {
    if (value != 0) return value;
  }
  return 0;
}

}  // namespace

// Finds the source of a property in three steps: an item id sends the read to that item, a
// reserved name is computed, and other names are read as fields of the user record. An unknown
// item gives an empty value. That path and the plain field read leave the result argument alone,
// so the caller has to set it beforehand.
CQVVariant CQVUser::GetProperty(const std::string& request_id, const std::string& object_id,
                                const std::string& item_id, const std::string& name, long& result) {
  if (!item_id.empty()) {
    QVItemObjectPtr item = GetItemObject(item_id);
    return item ? item->GetProperty(request_id, object_id, item_id, name, result) : CQVVariant();
  }
  if (IsReservedProperty(name)) return GetReservedProperty(name, request_id, result);
  return qvkit::ReadRecordField(&GetCacheObject().user(), name);
}

// Answers from a table of name and getter. The table is static and built on the first call, so a
// row must not capture anything of that call; the user, the request id and the result are passed
// in each time. A name without a row gives an empty value and leaves the result as it was.
CQVVariant CQVUser::GetReservedProperty(const std::string& name, const std::string& request_id, long& result) {
  using Getter = std::function<CQVVariant(CQVUser&, const std::string& request_id, long& result)>;
  // Rows that read a download-backed path set the result themselves.
  auto path_row = [](long (CQVUser::*getter)(const std::string&, std::string&)) -> Getter {
    // The getter is captured by value because the row outlives this call. While a download runs,
    // the path is still empty and the result says pending.
    return [getter](CQVUser& self, const std::string& request_id, long& result) {
      std::string path;
      result = (self.*getter)(request_id, path);
      return CQVVariant(path);
    };
  };
  auto plain = [](std::function<CQVVariant(CQVUser&)> read) -> Getter {
    // Rows made this way need no download, so they count as answered at once and ignore the
    // request id.
    return [read](CQVUser& self, const std::string&, long& result) {
      result = QV_RESULT_ANSWERED;
      return read(self);
    };
  };
  auto yes = plain([](CQVUser&) { return CQVVariant(true); });
  static const std::unordered_map<std::string, Getter> kRows = {
      {"name", plain([](CQVUser& u) { return CQVVariant(u.GetName()); })},
      {"member_type", plain([](CQVUser&) { return CQVVariant(OrganizationId().empty() ? 0 : 3); })},
      {"department", plain([](CQVUser& u) { return CQVVariant(u.GetDepartment()); })},
      {"division", plain([](CQVUser& u) { return CQVVariant(u.GetDivision()); })},
      {"user_id", plain([](CQVUser& u) { return CQVVariant(u.GetUserId()); })},
      {"unique_id", plain([](CQVUser& u) { return CQVVariant(u.GetUniqueId()); })},
      {"is_disabled", plain([](CQVUser& u) { return CQVVariant(u.GetCacheObject().user().disabled()); })},
      {"is_email_verified",
       plain([](CQVUser& u) { return CQVVariant(u.GetCacheObject().user().email_verified()); })},
      {"is_org_invited", plain([](CQVUser& u) { return CQVVariant(u.IsOrgInvited()); })},
      {"is_org_owner", plain([](CQVUser& u) { return CQVVariant(u.IsOrgOwner()); })},
      {"is_online", yes},
      {"is_myself", yes},
      {"is_quorvel_user", yes},
      {"is_presence", yes},
      {"picture2x", path_row(&CQVUser::GetPicture2xPath)},
      {"picture4x", path_row(&CQVUser::GetPicture4xPath)},
      {"initials", path_row(&CQVUser::GetInitialsPath)},
      {"badge_number", plain([](CQVUser& u) { return CQVVariant(u.GetBadgeNumber()); })},
      {"org_tags", plain([](CQVUser& u) { return CQVVariant(u.GetOrgTags()); })},
      {"org_id", plain([](CQVUser&) { return CQVVariant(OrganizationId()); })},
      {"org_name", plain([](CQVUser& u) { return CQVVariant(u.GetOrgName()); })},
      {"org_member_alias", plain([](CQVUser&) {
         IQVUserHost* host = IQVUserHost::Current();
         return CQVVariant(host ? host->GetOrgMemberAlias() : std::string());
       })},
      {"org_type", plain([](CQVUser&) { return CQVVariant(OrganizationGroup(IQVUserHost::CurrentOrgGroup()).plan_code()); })},
      {"teams", plain([](CQVUser& u) {
         std::vector<std::string> ids;
         for (const auto& [sequence, team] : u.m_Teams) {
           // The record is cast on the assumption that a team entry holds a UserGroup. Teams
           // without a record or with a deleted one are not listed.
           const auto* record = team ? static_cast<const UserGroup*>(team->GetRecord()) : nullptr;
           if (record && !record->is_deleted()) ids.push_back(team->GetId());
         }
         return CQVVariant(std::move(ids));
       })},
      {"has_signature",
       plain([](CQVUser& u) { return CQVVariant(u.HasSignatureResource() || u.HasSignatureTag()); })},
      {"has_initials", plain([](CQVUser& u) { return CQVVariant(u.HasInitials()); })},
      {"signature",
       [](CQVUser& u, const std::string& request_id, long& result) {
         // Has its own getter because there are two sources. A signature resource comes first and
         // may need a download, so its result replaces the default; otherwise the text stored in
         // the tag is returned as it is. With neither, the answer is an empty string.
         result = QV_RESULT_ANSWERED;
         std::string value;
         if (u.HasSignatureResource()) {
           result = u.GetSignaturePath(request_id, value);
         } else if (u.HasSignatureTag()) {
           value = u.GetSignatureTagValue();
         }
         return CQVVariant(value);
       }},
      {"is_sip_registered", plain([](CQVUser& u) {
         // An unset status counts as not registered.
         const User& user = u.GetCacheObject().user();
         return CQVVariant(user.has_sip_registration_status() && user.sip_registration_status());
       })},
      {"sip_registration_message",
       plain([](CQVUser& u) { return CQVVariant(u.GetCacheObject().user().sip_registration_message()); })},
      {"current_user_token", plain([](CQVUser& u) { return CQVVariant(u.GetToken()); })},
      {"personal_room", plain([](CQVUser& u) {
         CQVUserBoardPtr room = u.GetPersonalRoom();
         return CQVVariant(room ? room->GetId() : std::string());
       })},
      {"ORG_HAS_SUBSCRIBED", plain([](CQVUser&) {
         IQVUserHost* host = IQVUserHost::Current();
         return CQVVariant(host && host->IsOrgSubscribed());
       })},
      // The units of the user's own member entry in the organisation.
      {"user_all_units", plain([](CQVUser& u) {
         std::vector<std::string> units;
         IQVUserHost* host = IQVUserHost::Current();
         std::shared_ptr<CQVGroup> organization = host ? host->GetOrgGroup() : nullptr;
         // The member is looked up by both user id and email. Without a host, an organisation or a
         // matching member, the list stays empty.
         std::shared_ptr<CQVGroupUser> member = organization ? organization->GetGroupUser(u.GetUserId(), u.GetEmail())
                                                             : nullptr;
         if (member) member->GetAllUnits(units);
         return CQVVariant(units);
       })},
      {"latest_mentionme_time", plain([](CQVUser& u) { return CQVVariant(u.GetLatestMentionMeTime()); })},
      {"appproxy_server_time", plain([](CQVUser&) {
         IQVUserHost* host = IQVUserHost::Current();
         return CQVVariant(host ? host->GetServerTime() : uint64_t{0});
       })},
      {"user_type",
       plain([](CQVUser& u) { return CQVVariant(static_cast<int32_t>(u.GetCacheObject().user().type())); })},
  };
  auto row = kRows.find(name);
  if (row == kRows.end()) return CQVVariant();
  return row->second(*this, request_id, result);
}

const std::string& CQVUser::GetUserId() const { return GetCacheObject().user().id(); }

const std::string& CQVUser::GetEmail() const { return GetCacheObject().user().email(); }

const std::string& CQVUser::GetUniqueId() const { return GetCacheObject().user().unique_id(); }

// A device account uses its unique id as its token; other accounts take one from their token
// lists.
const std::string& CQVUser::GetToken() const {
  const User& user = GetCacheObject().user();
  return user.type() == USER_TYPE_DEVICE ? user.unique_id() : TokenOf(user);
}

// The plain token list has priority, and its first entry is used. Failing that, the structured
// list is searched from the end, so the last token that is neither deleted nor empty is taken.
const std::string& CQVUser::TokenOf(const User& user) {
  // A static empty string, because the function returns a reference and a local one would be gone
  // by then.
  static const std::string kNone;
  if (user.tokens_size() > 0) return user.tokens(0);
  for (int i = user.user_tokens_size() - 1; i >= 0; --i) {
    const UserToken& token = user.user_tokens(i);
    if (!token.is_deleted() && !token.token().empty()) return token.token();
  }
  return kNone;
}

const std::string& CQVUser::GetFacebookId() const { return GetCacheObject().user().facebook_id(); }

// The first tag of that name that is not deleted decides. A missing tag and a tag with an empty
// text look the same to the caller.
std::string CQVUser::GetGroupTagValue(const std::string& name) const {
  for (const UserTag& tag : OrganizationGroup(IQVUserHost::CurrentOrgGroup()).tags()) {
    if (!tag.is_deleted() && tag.name() == name) return tag.string_value();
  }
  return std::string();
}

// Falls back to the last name when the full name is empty.
std::string CQVUser::GetName() const {
  const User& user = GetCacheObject().user();
  return user.name().empty() ? user.last_name() : user.name();
}

std::string CQVUser::GetDepartment() const {
  const GroupUser* member = OrganizationMember(GetUserId());
  return member ? member->department() : std::string();
}

std::string CQVUser::GetDivision() const {
  if (OrganizationId().empty()) return std::string();
  const GroupUser* member = OrganizationMember(GetUserId());
  return member ? member->division() : std::string();
}

// A membership outweighs any invitation: once a group that is not a team lists the user as a
// member, the answer is false, even if an earlier entry was an invitation. Team entries say
// nothing about the organisation and are passed over.
bool CQVUser::IsOrgInvited() const {
  bool invited = false;
  for (const UserGroup& entry : GetCacheObject().user().groups()) {
    if (entry.is_deleted() || entry.group().type() == GROUP_TYPE_TEAM) continue;
    if (entry.status() == GROUP_MEMBER) return false;
    if (entry.status() == GROUP_INVITED) invited = true;
  }
  return invited;
}

// Ownership is read from the user's own group entry, not from the organisation's member list, so
// it does not need the organisation object.
bool CQVUser::IsOrgOwner() const {
  if (!IQVUserHost::Current()) return false;
  CQVUserGroupPtr membership = GetUserGroup(OrganizationId());
  if (!membership) return false;
  const auto* record = static_cast<const UserGroup*>(membership->GetRecord());
  return record && record->type() == GROUP_OWNER_ACCESS;
}

// Taken from the user's own entry as well, so the name is known even while the organisation object
// is not there.
std::string CQVUser::GetOrgName() const {
  CQVUserGroupPtr membership = GetUserGroup(OrganizationId());
  return membership ? membership->GetName() : std::string();
}

// Writes the organisation's tags as one JSON object of name and text. If a name occurs twice, the
// later tag wins here, while GetGroupTagValue returns the first.
std::string CQVUser::GetOrgTags() const {
  std::shared_ptr<CQVGroup> organization = IQVUserHost::CurrentOrgGroup();
  if (!organization) return std::string();
  Json::Value tags(Json::objectValue);
  for (const UserTag& tag : OrganizationGroup(organization).tags()) {
    if (!tag.is_deleted() && !tag.name().empty()) tags[tag.name()] = tag.string_value();
  }
  // No tags give an empty string, not an empty JSON object. Otherwise the text ends with the line
  // feed that FastWriter appends.
  if (tags.empty()) return std::string();
  Json::FastWriter writer;
  return writer.write(tags);
}

// Adds one for each board the user is invited to and the unread feeds of each joined board; meets
// do not count. Two invitations and a board with 5 unread feeds give 7.
uint64_t CQVUser::GetBadgeNumber() const {
  uint64_t invited = 0;
  uint64_t unread = 0;
  for (const auto& [sequence, board] : m_UserBoards) {
    if (!board || board->IsMeet()) continue;
    const UserBoard& entry = *board->GetUserBoard();
    // An invitation counts as one, whatever its unread count says. A joined board counts only
    // while its revision is beyond the point up to which the feed is hidden: at revision 30, an
    // index of 20 lets its unread feeds count and an index of 30 does not.
    if (entry.status() == BOARD_INVITED) {
      ++invited;
    } else if (entry.status() == BOARD_MEMBER && entry.board().revision() > entry.feed_hidden_index()) {
      unread += entry.feed_unread_count();
    }
  }
  return invited + unread;
}

// Searches from the end of the list and takes the first entry that is not deleted and has a feed;
// the time is that of its first feed. Zero means there is no such mention.
uint64_t CQVUser::GetLatestMentionMeTime() const {
  const auto& mentions = GetCacheObject().user().mentionmes();
  for (int i = mentions.size() - 1; i >= 0; --i) {
    const UserMentionMe& entry = mentions.Get(i);
    if (entry.is_deleted() || entry.board().feeds_size() == 0) continue;
    return entry.board().feeds(0).updated_time();
  }
  return 0;
}

// Either is enough: the number of a stored resource, or a local path such as the one
// UpdateMePicture sets.
bool CQVUser::HasSignatureResource() const {
  const User& user = GetCacheObject().user();
  return user.signature() != 0 || !user.signature_path().empty();
}

bool CQVUser::HasInitials() const {
  const User& user = GetCacheObject().user();
  return user.initials() != 0 || !user.initials_path().empty();
}

bool CQVUser::HasSignatureTag() const {
  for (const UserTag& tag : GetCacheObject().user().tags()) {
    if (!tag.is_deleted() && tag.name() == kSignatureTag) return true;
  }
  // A signature still waiting in m_PendingSignature counts as present, in line with
  // GetSignatureTagValue.
  return !m_PendingSignature.empty();
}

// The pending value comes before the stored tags, so a new signature shows before the record has
// it. Among the tags the search runs backwards, so the last one that is not deleted wins.
std::string CQVUser::GetSignatureTagValue() const {
  if (!m_PendingSignature.empty()) return m_PendingSignature;
  const auto& tags = GetCacheObject().user().tags();
  for (int i = tags.size() - 1; i >= 0; --i) {
    if (!tags.Get(i).is_deleted() && tags.Get(i).name() == kSignatureTag) return tags.Get(i).string_value();
  }
  return std::string();
}

// Makes the entry on first use from the first personal room that is not deleted, and returns the
// same object from then on. A missing room is not remembered, so the next call looks again.
// ReplaceUserBoard may put another entry in its place.
CQVUserBoardPtr CQVUser::GetPersonalRoom() {
  if (m_pPersonalRoom) return m_pPersonalRoom;
  for (const UserBoard& entry : GetCacheObject().user().personal_rooms()) {
    if (entry.is_deleted()) continue;
    m_pPersonalRoom = std::make_shared<CQVUserBoard>(std::weak_ptr<IQVEntryBoard>(), weak_from_this(), entry,
                                                     CQVUserBoard::UserList::kPersonalRooms);
    AddItemObject(m_pPersonalRoom);
    m_PersonalRoomBoardId = entry.board().id();
    break;
  }
  return m_pPersonalRoom;
}

// Prefers the double size, then the larger picture, then the base one: with no 2x number, 4x
// number 8 and base number 3, resource 8 is fetched.
long CQVUser::GetPicture2xPath(const std::string& request_id, std::string& path) {
  const User& user = GetCacheObject().user();
  return GetResourcePath(request_id, "picture2x", kPictureUrl, user.picture2x_path(), user.has_picture2x_path(),
                         FirstNonZero({user.picture2x(), user.picture4x(), user.picture()}), path);
}

// The same fallback with the largest size first, then the double size and the base picture.
long CQVUser::GetPicture4xPath(const std::string& request_id, std::string& path) {
  const User& user = GetCacheObject().user();
  return GetResourcePath(request_id, "picture4x", kPictureUrl, user.picture4x_path(), user.has_picture4x_path(),
                         FirstNonZero({user.picture4x(), user.picture2x(), user.picture()}), path);
}

// Initials have a single size, so there is no other number to fall back to.
long CQVUser::GetInitialsPath(const std::string& request_id, std::string& path) {
  const User& user = GetCacheObject().user();
  return GetResourcePath(request_id, "initials", "/user/initials", user.initials_path(), user.has_initials_path(),
                         user.initials(), path);
}

long CQVUser::GetSignaturePath(const std::string& request_id, std::string& path) {
  const User& user = GetCacheObject().user();
  return GetResourcePath(request_id, "signature", "/user/signature", user.signature_path(),
                         user.has_signature_path(), user.signature(), path);
}

// Finds a picture in up to three steps: the local path if one is set, then the resource record for
// the number, then a download. Without a record there is nothing to fetch, and the answer is an
// empty path, not a failure.
long CQVUser::GetResourcePath(const std::string& request_id, const std::string& property,
                              const std::string& url_format, const std::string& local_path, bool has_local_path,
                              uint64_t sequence, std::string& path) {
  // The presence of the field decides, not its content: a path that was set to empty still ends
  // the search here.
  if (has_local_path) {
    path = local_path;
    return QV_RESULT_ANSWERED;
  }
  const User& user = GetCacheObject().user();
  const UserResource* resource = CProtoBase::GetObjectFromRepeatedObjects(user.resources(), sequence);
  if (!resource) return QV_RESULT_ANSWERED;
  // The content hash names the download when it is known, so resources with equal hashes share a
  // key. Without one, the user id and the number do: U1 and 7 give "U1_7".
  const std::string key = resource->hash().empty() ? user.id() + "_" + std::to_string(sequence) : resource->hash();
  // Only the picture format has fields; the fixed paths carry none.
  const std::string url = fmt::format(fmt::runtime(url_format), sequence, user.id(), GetToken());
  // The request id and the property name go along, so that a download that finishes later can be
  // matched to the property that was asked for.
  const long started = DownloadResource(key, url, request_id, property, path);
  if (started != QV_RESULT_ANSWERED && started != QV_RESULT_PENDING) return QV_RESULT_FAILED;
  // The path decides, not the code that came back: a download that was accepted but has not filled
  // the path yet is reported as pending.
  return path.empty() ? QV_RESULT_PENDING : QV_RESULT_ANSWERED;
}

// Reads the requested names one by one and sums up their results in a single code for the whole
// request.
long CQVUser::HandleRetrieveObjectPropertiesRequest(JsonRequestParameters params, JsonValuePtr& request,
                                                    JsonValuePtr& response) {
  std::list<std::string> names;
  QVJsonUtility::GetProperties(request, names);
  QVJsonUtility::PropertyMap properties;
  bool failed = false;
  bool waiting = false;
  for (const std::string& name : names) {
    // Must start as answered, because GetProperty does not touch it for plain fields and unknown
    // names.
    long result = QV_RESULT_ANSWERED;
    properties[name] = GetProperty(params.request_id, params.object_id, params.item_id, name, result);
    // One failed or waiting property marks the whole request, but the loop goes on, so the other
    // values are still read and passed to the response.
    failed = failed || result == QV_RESULT_FAILED;
    waiting = waiting || result == QV_RESULT_PENDING;
  }
  // A started download answers later under the request id: the first answer
  // must say so, or the request would be answered twice.
  const long result = failed ? QV_RESULT_FAILED : waiting ? QV_RESULT_PENDING : QV_RESULT_ANSWERED;
  // Follows the same order as the result above: failure outranks waiting, and waiting outranks
  // success. Of three properties with one failed and one pending, the request is reported as
  // failed.
  const char* code = failed ? "RESPONSE_FAILED" : waiting ? "RESPONSE_PENDING" : "RESPONSE_SUCCESS";
  QVJsonUtility::SetPropertiesResponse(request, response, code, properties);
  return result;
}
