// The member's record, identity, names, contact and organisation data.
#include "core/member/CQVBoardUser.h"

#include <fmt/format.h>

#include <utility>

#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/group/CQVGroup.h"
#include "core/group/CQVGroupUser.h"
#include "core/group/IQVGroupLookup.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/user/IQVSignedInUser.h"
#include "core/useritems/CQVUserContact.h"
#include "core/useritems/CQVUserGroup.h"
#include "core/util/CCacheUtil.h"

namespace {

// The organisation group object of the signed-in user; null when none.
std::shared_ptr<CQVGroup> OrgGroup() {
  IQVObjectHost* manager = IQVObjectHost::Current();
  return manager && !manager->GetOrgId().empty() ? IQVGroupLookup::OrgGroup() : nullptr;
}

bool IsLiveMember(const GroupUser& member) { return !member.is_deleted() && member.status() == GROUP_MEMBER; }

// A live GROUP_MEMBER entry of the user's memberships (of organisations only
// when "org_only").
bool HasLiveMembership(const User& user, bool org_only) {
  // Entries can stay in the list after they are deleted, so each one is checked. A live team
  // membership counts with org_only false and not with true.
  for (const UserGroup& entry : user.groups()) {
    if (entry.is_deleted() || entry.status() != GROUP_MEMBER) continue;
    if (!org_only || entry.group().type() == GROUP_TYPE_ORG) return true;
  }
  return false;
}

// The result points into the contact's record, so the contact has to be held while it is read.
// Without a record it is the empty default user, which spares callers a null check.
const User& ContactUser(const CQVUserContactPtr& contact) {
  const auto* record = contact ? static_cast<const UserContact*>(contact->GetRecord()) : nullptr;
  return record ? record->user() : User::default_instance();
}

std::string ContactDisplayName(const CQVUserContactPtr& contact) {
  const User& user = ContactUser(contact);
  if (!user.name().empty()) return user.name();
  if (!user.first_name().empty()) return fmt::format("{} {}", user.first_name(), user.last_name());
  if (!user.last_name().empty()) return user.last_name();
  return user.email();
}

}  // namespace

// Makes no copy: the data is read from the board's own record. The board must not be null here;
// its id is copied because the weak pointer may expire before the member does.
CQVBoardUser::CQVBoardUser(const std::shared_ptr<IQVBoardHost>& board, uint64_t sequence, std::string client_uuid)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)), m_board(board), m_boardId(board->GetBoardId()) {}

CQVBoardUser::CQVBoardUser(const std::shared_ptr<IQVBoardHost>& board, const User& user)
    : CQVBoardUser(board, 0, std::string()) {
  m_ownCopy = std::make_unique<BoardUser>();
  m_ownCopy->mutable_user()->CopyFrom(user);
}

CQVBoardUser::CQVBoardUser(const std::shared_ptr<IQVBoardHost>& board, const BoardUser& record)
    : CQVBoardUser(board, record.sequence(), record.client_uuid()) {
  m_ownCopy = std::make_unique<BoardUser>(record);
}

CQVBoardUser::~CQVBoardUser() = default;

const char* CQVBoardUser::GetClassName() { return "CQVBoardUser"; }

const google::protobuf::Message* CQVBoardUser::GetRecord() { return GetBoardUser(); }

std::string CQVBoardUser::GetAssigneeId() { return GetId(); }

int CQVBoardUser::GetAssigneeType() { return kBoardMember; }

// Without an own copy the record is looked up in the board on every call, so callers needing
// several fields fetch it once. The pointer is null when the board is gone, and it lies inside the
// board's content, so it must not be kept across a change of that content.
const BoardUser* CQVBoardUser::GetBoardUser() {
  if (m_ownCopy) return m_ownCopy.get();
  IQVBoardHostPtr board = m_board.lock();
  return board ? FindRecord(board->GetContent().users()) : nullptr;
}

const User& CQVBoardUser::GetUserRecord() {
  const BoardUser* record = GetBoardUser();
  return record ? record->user() : User::default_instance();
}

// Gives the member an identity of its own: sequence 0 and a new uuid, written to both the copy and
// the record key so that the two agree. A member without a copy gets an empty one and no longer
// reads the board's record.
void CQVBoardUser::SetFeedUser(bool feed_user) {
  m_isFeedUser = feed_user;
  if (!m_ownCopy) m_ownCopy = std::make_unique<BoardUser>();
  m_ownCopy->set_sequence(0);
  m_ownCopy->set_client_uuid(CCacheUtil::NewUUIDString());
  SetRecordKey(0, m_ownCopy->client_uuid());
}

// Protobuf merging: fields set in record overwrite, unset ones leave the copy's value, and
// repeated fields such as the user's groups are appended.
void CQVBoardUser::MergeBoardUser(const BoardUser& record) {
  if (!m_ownCopy) m_ownCopy = std::make_unique<BoardUser>();
  m_ownCopy->MergeFrom(record);
}

// Fills the gaps of a feed member from another member. That member's record becomes the base and
// the former copy is merged over it, so what the copy had set wins: name Ann without e-mail,
// filled from Anna with a@x, gives Ann with a@x. The client uuid from SetFeedUser survives the
// same way.
void CQVBoardUser::UpdateFromMember(const std::shared_ptr<CQVBoardUser>& member) {
  const BoardUser* current = member ? member->GetBoardUser() : nullptr;
  if (!m_isFeedUser || !current || !m_ownCopy) return;
  const BoardUser previous = *m_ownCopy;
  *m_ownCopy = *current;
  m_ownCopy->MergeFrom(previous);
  // This flag is not taken over: it stays only if the copy had set it itself.
  if (!previous.has_is_owner_delegate()) m_ownCopy->clear_is_owner_delegate();
}

int CQVBoardUser::GetAccessType() {
  const BoardUser* record = GetBoardUser();
  return record ? record->type() : BOARD_NO_ACCESS;
}

std::string CQVBoardUser::GetUserId() { return GetUserRecord().id(); }

// A deleted user shows no e-mail, though GetUserId still gives its id.
std::string CQVBoardUser::GetEmail() {
  const User& user = GetUserRecord();
  return user.is_deleted() ? std::string() : user.email();
}

std::string CQVBoardUser::GetUniqueId() { return GetUserRecord().unique_id(); }

int CQVBoardUser::GetUserType() { return GetUserRecord().type(); }

bool CQVBoardUser::IsUserDeleted() { return GetUserRecord().is_deleted(); }

// The group the board record itself names; GetUserGroupId answers with a group of the user
// instead.
std::string CQVBoardUser::GetGroupId() {
  const BoardUser* record = GetBoardUser();
  return record ? record->group().id() : std::string();
}

bool CQVBoardUser::IsTeam() {
  const BoardUser* record = GetBoardUser();
  return record && record->group().type() == GROUP_TYPE_TEAM && !record->group().id().empty();
}

std::string CQVBoardUser::GetFacebookId() { return GetUserRecord().facebook_id(); }

void CQVBoardUser::GetUser(User* out) {
  const BoardUser* record = GetBoardUser();
  if (record && record->has_user() && out) *out = record->user();
}

void CQVBoardUser::GetGroup(Group* out) {
  const BoardUser* record = GetBoardUser();
  if (record && record->has_group() && out) *out = record->group();
}

uint64_t CQVBoardUser::GetCreatedTime() {
  return m_createdTime ? *m_createdTime : GetCreatedTime(GetBoardUser());
}

// For callers that already hold the record, to save looking it up again; m_createdTime, once set,
// goes before the record's time.
uint64_t CQVBoardUser::GetCreatedTime(const BoardUser* record) const {
  if (m_createdTime) return *m_createdTime;
  return record ? record->created_time() : 0;
}

bool CQVBoardUser::IsMyself() {
  IQVObjectHost* manager = IQVObjectHost::Current();
  if (!manager || manager->GetCurrentUserId().empty()) return false;
  const std::string& my_id = manager->GetCurrentUserId();
  const std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  const User& user = GetUserRecord();
  if (user.has_id()) return user.id() == my_id;
  if (user.has_email() && me && !me->GetEmail().empty()) return user.email() == me->GetEmail();
  if (user.has_facebook_id() && me && !me->GetFacebookId().empty()) return user.facebook_id() == me->GetFacebookId();
  if (!IsTeam()) return false;
  std::shared_ptr<CQVGroup> team = IQVGroupLookup::LoadedGroup(GetGroupId());
  if (!team) return false;
  for (const GroupUser& member : team->GetGroupRecord().members()) {
    if (IsLiveMember(member) && !member.user().id().empty() && member.user().id() == my_id) return true;
  }
  return false;
}

CQVUserContactPtr CQVBoardUser::GetUserContact() {
  const User& user = GetUserRecord();
  std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  if ((user.id().empty() && user.email().empty()) || !me) return nullptr;
  // The sequence of the last contact found, 0 for none, saves the search. The contact may have
  // been deleted or changed since, so it is used only if it is live and still shares the user id
  // or e-mail.
  if (m_contactSequence != 0) {
    CQVUserContactPtr contact = me->GetUserContactBySequence(m_contactSequence);
    const auto* record = contact ? static_cast<const UserContact*>(contact->GetRecord()) : nullptr;
    if (record && !record->is_deleted()) {
      const std::string contact_id = contact->GetUserId();
      const std::string contact_email = contact->GetEmail();
      if ((!contact_id.empty() && contact_id == user.id()) || (!contact_email.empty() && contact_email == GetEmail())) {
        return contact;
      }
    }
  }
  CQVUserContactPtr found = me->FindContact(user.id(), user.email());
  if (found) m_contactSequence = found->GetSequence();
  return found;
}

// A first name that is set, even to an empty text, ends the search; after it come the signed-in
// user's own data and then the contact. GetLastName searches separately, so the two names may come
// from different places.
std::string CQVBoardUser::GetFirstName() {
  const BoardUser* record = GetBoardUser();
  if (!record || !record->has_user()) return std::string();
  if (record->user().has_first_name()) return record->user().first_name();
  std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  if (me && IsMyself()) return me->GetCacheObject().user().first_name();
  if (CQVUserContactPtr contact = GetUserContact()) return ContactUser(contact).first_name();
  return record->user().first_name();
}

std::string CQVBoardUser::GetLastName() {
  const BoardUser* record = GetBoardUser();
  if (!record || !record->has_user()) return std::string();
  if (record->user().has_last_name()) return record->user().last_name();
  std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  if (me && IsMyself()) return me->GetCacheObject().user().last_name();
  if (CQVUserContactPtr contact = GetUserContact()) return ContactUser(contact).last_name();
  return record->user().last_name();
}

std::string CQVBoardUser::GetDisplayName() {
  const User& user = GetUserRecord();
  // A service user is named before its group is looked at, so it never shows a team name.
  if (user.type() == USER_TYPE_SERVICE) return user.has_first_name() ? user.first_name() : user.name();
  const BoardUser* record = GetBoardUser();
  // Any group id that is set will do here, whatever the group's type, and an unknown team name is
  // returned empty rather than replaced by a user's name.
  if (record && record->group().has_id()) return GetTeamName();
  if (!user.name().empty()) return user.name();
  if (!user.first_name().empty()) return fmt::format("{} {}", user.first_name(), user.last_name());
  if (!user.last_name().empty()) return user.last_name();
  if (CQVUserContactPtr contact = GetUserContact()) return ContactDisplayName(contact);
  return user.email();
}

std::string CQVBoardUser::GetTeamName() {
  const std::string team_id = GetGroupId();
  if (team_id.empty()) return std::string();
  const BoardUser* record = GetBoardUser();
  if (record && record->group().has_name()) return record->group().name();
  std::shared_ptr<CQVGroup> team = IQVGroupLookup::LoadedGroup(team_id);
  return team ? team->GetGroupRecord().name() : std::string();
}

bool CQVBoardUser::IsMyOrganization() {
  IQVObjectHost* manager = IQVObjectHost::Current();
  const std::string team_id = GetGroupId();
  // The empty id is ruled out because a signed-in user without an organisation has an empty id
  // too, and every member without a group would match it.
  return manager && !team_id.empty() && team_id == manager->GetOrgId();
}

// Asks the record, then the contact, whose answer is final even when it is no. In the signed-in
// user's own data any live membership counts, not just one in an organisation.
bool CQVBoardUser::IsOrgMember() {
  const User& user = GetUserRecord();
  if (HasLiveMembership(user, true)) return true;
  if (user.id().empty()) return false;
  if (CQVUserContactPtr contact = GetUserContact()) return HasLiveMembership(ContactUser(contact), true);
  std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  return me && IsMyself() && HasLiveMembership(me->GetCacheObject().user(), false);
}

int CQVBoardUser::GetMemberType() {
  // Asked first: a group with my organisation's id gives 2 even if its type is a team, which alone
  // would give 1.
  if (IsMyOrganization()) return 2;
  if (IsTeam()) return 1;
  return IsOrgMember() ? 3 : 5;
}

// The pointer lies in the organisation's group record; callers copy the field out at once and do
// not keep it.
const GroupUser* CQVBoardUser::FindOrgMember() {
  std::shared_ptr<CQVGroup> org = OrgGroup();
  if (!org) return nullptr;
  const std::string user_id = GetUserId();
  for (const GroupUser& member : org->GetGroupRecord().members()) {
    if (IsLiveMember(member) && member.user().id() == user_id) return &member;
  }
  return nullptr;
}

std::string CQVBoardUser::GetDivision() {
  const GroupUser* member = FindOrgMember();
  return member ? member->division() : std::string();
}

std::string CQVBoardUser::GetDepartment() {
  const GroupUser* member = FindOrgMember();
  return member ? member->department() : std::string();
}

namespace {
// The first group of the member's user, else of the first live contact of the
// same user id that has one.
const Group* UserGroupOf(const User& user, const std::shared_ptr<IQVSignedInUser>& me) {
  if (!user.groups().empty()) return &user.groups(0).group();
  if (user.id().empty() || !me) return nullptr;
  for (const UserContact& contact : me->GetCacheObject().user().contacts()) {
    if (contact.is_deleted() || contact.user().groups().empty()) continue;
    if (contact.user().id() == user.id()) return &contact.user().groups(0).group();
  }
  return nullptr;
}
}  // namespace

std::string CQVBoardUser::GetUserGroupId() {
  const Group* group = UserGroupOf(GetUserRecord(), IQVSignedInUser::Current());
  return group ? group->id() : std::string();
}

std::string CQVBoardUser::GetUserGroupName() {
  const Group* group = UserGroupOf(GetUserRecord(), IQVSignedInUser::Current());
  return group ? group->name() : std::string();
}

// Users other than bots go by their flag. A bot that gets as far as the organisation's member list
// goes by that list, whatever its flag says: listed means enabled, missing means disabled.
bool CQVBoardUser::IsDisabled() {
  const User& user = GetUserRecord();
  if (user.type() != USER_TYPE_BOT) return user.disabled();
  std::shared_ptr<CQVGroup> org = OrgGroup();
  if (!org) return user.disabled();
  if (!user.groups().empty() && user.groups(0).group().id() != GetGroupId()) return user.disabled();
  if (user.id().empty()) return true;
  std::vector<std::shared_ptr<CQVGroupUser>> members;
  org->GetGroupUsers(members);
  for (const auto& member : members) {
    if (member && member->GetUserId() == user.id()) return false;
  }
  return true;
}

// A flag set in the record decides. In a contact's user or the signed-in user's own data a missing
// flag counts as verified, while a member found in neither is not verified.
bool CQVBoardUser::IsEmailVerified() {
  const User& user = GetUserRecord();
  if (user.has_email_verified()) return user.email_verified();
  if (user.id().empty()) return false;
  if (CQVUserContactPtr contact = GetUserContact()) {
    const auto* record = static_cast<const UserContact*>(contact->GetRecord());
    if (!record || !record->has_user()) return false;
    return !record->user().has_email_verified() || record->user().email_verified();
  }
  std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  if (!me || !IsMyself()) return false;
  const User& mine = me->GetCacheObject().user();
  return !mine.has_email_verified() || mine.email_verified();
}

bool CQVBoardUser::IsOnline() {
  IQVObjectHost* manager = IQVObjectHost::Current();
  // While the signed-in user is offline everybody is shown offline, the user too.
  if (!manager || !manager->IsUserOnline()) return false;
  return IsContactOnline() || IsPushOnline();
}

bool CQVBoardUser::IsContactOnline() {
  if (IsMyself()) return true;
  std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  return me && me->IsContactOnline(GetUserId());
}

bool CQVBoardUser::IsPushOnline() {
  if (IsMyself()) return true;
  std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  const std::string user_id = GetUserId();
  return me && !user_id.empty() && me->ContactHasPushNotification(user_id);
}

bool CQVBoardUser::HasBoard() { return m_board.lock() != nullptr; }

bool CQVBoardUser::IsInInnerBoard() {
  IQVBoardHostPtr board = m_board.lock();
  return board && board->IsInnerBoard();
}

// Looks among the signed-in user's own teams, then the referenced ones, and last builds a team
// from the loaded group. The built team holds a copy of the group record, so it does not follow
// later changes of the group by itself.
CQVUserGroupPtr CQVBoardUser::GetTeam() {
  const std::string team_id = GetGroupId();
  std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  if (team_id.empty() || !me) return nullptr;
  if (CQVUserGroupPtr own = me->GetUserGroup(team_id)) return own;
  if (CQVUserGroupPtr referenced = me->GetReferencedTeam(team_id)) return referenced;
  std::shared_ptr<CQVGroup> group = IQVGroupLookup::LoadedGroup(team_id);
  if (!group) return nullptr;
  auto record = std::make_unique<UserGroup>();
  *record->mutable_group() = group->GetGroupRecord();
  auto team = std::make_shared<CQVUserGroup>(std::move(record));
  team->SetId(CCacheUtil::NewUUIDString());
  m_referencedTeams.push_back(team);
  me->AddReferencedTeam(team);
  return team;
}

std::vector<std::string> CQVBoardUser::GetUserAllUnits() {
  std::vector<std::string> units;
  std::shared_ptr<CQVGroup> org = OrgGroup();
  // A deleted user is looked up with an empty e-mail, so the id alone has to find it; without a
  // member the list stays empty.
  std::shared_ptr<CQVGroupUser> member = org ? org->GetGroupUser(GetUserId(), GetEmail()) : nullptr;
  if (member) member->GetAllUnits(units);
  return units;
}
