// The organisation object: its collections, built on first use, its look-ups
// and its properties.
#include "core/group/CQVGroup.h"

#include <set>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/group/CQVGroupBoard.h"
#include "core/group/CQVGroupUnit.h"
#include "core/group/CQVGroupUser.h"
#include "core/group/IQVGroupLookup.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/object/PBObject.h"
#include "core/object/QVPropertyTable.h"
#include "core/reflection/CProtoBase.h"
#include "core/user/IQVSignedInUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserGroup.h"

namespace qvgroup {

// An audience of member sequence 7 alone fails a membership with group sequence 9, and since it
// lists no units the second loop adds nothing: the answer is false.
bool IsIntegrationVisible(const GroupIntegration& integration, const UserGroup* membership) {
  const Group& audience = integration.group();
  if (audience.members_size() == 0 && audience.units_size() == 0) return true;
  if (!membership) return false;
  for (const GroupUser& member : audience.members()) {
    if (member.sequence() == membership->group_sequence()) return true;
  }
  // The membership names its units in a list and in a single field; both go into one set, so a
  // match through either is enough.
  std::set<std::string> units(membership->group_units().begin(), membership->group_units().end());
  if (!membership->group_unit().empty()) units.insert(membership->group_unit());
  for (const GroupUnit& unit : audience.units()) {
    // Without the test for empty, an audience unit that has no uuid could match an empty entry in
    // the membership's list.
    if (!unit.client_uuid().empty() && units.count(unit.client_uuid())) return true;
  }
  return false;
}

}  // namespace qvgroup

std::shared_ptr<IQVGroupHost> IQVGroupHost::Loaded(const std::string& group_id) {
  return IQVGroupLookup::LoadedGroup(group_id);
}

// Id and name are copies taken now, both empty without a holder, while GetObjectId and GetRevision
// read the record anew on each call.
CQVGroup::CQVGroup(PBObjectPtr holder) : m_pPBObject(std::move(holder)) {
  const Group& group = GetGroupRecord();
  m_strId = group.id();
  m_strName = group.name();
}

CQVGroup::~CQVGroup() = default;

uint64_t CQVGroup::GetRevision() { return GetGroupRecord().revision(); }

// The reference points into the cached record: copy the id if it must outlive the holder's next
// data.
const std::string& CQVGroup::GetObjectId() { return GetGroupRecord().id(); }

// Falling back to protobuf's shared default instance lets every getter built on this one read
// fields without a null check.
const CacheObject& CQVGroup::GetCacheObject() const {
  return m_pPBObject ? m_pPBObject->GetObject() : CacheObject::default_instance();
}

const Group& CQVGroup::GetGroupRecord() const { return GetCacheObject().group(); }

bool CQVGroup::IsOrganization() const { return GetGroupRecord().type() == GROUP_TYPE_ORG; }

bool CQVGroup::IsOwner() const {
  std::shared_ptr<IQVSignedInUser> user = IQVSignedInUser::Current();
  if (!user) return false;
  for (const GroupUser& member : GetGroupRecord().members()) {
    // The first live member with owner access decides, whoever it is; later members are not looked
    // at.
    if (member.is_deleted() || member.status() == GROUP_INVALID || member.type() != GROUP_OWNER_ACCESS) continue;
    return member.user().id() == user->GetUserId();
  }
  return false;
}

bool CQVGroup::IsMember(const std::string& user_id) const {
  // A member record without a user id reads as an empty string and would otherwise match an empty
  // argument.
  if (user_id.empty()) return false;
  for (const GroupUser& member : GetGroupRecord().members()) {
    if (!member.is_deleted() && member.status() == GROUP_MEMBER && member.user().id() == user_id) return true;
  }
  return false;
}

// ---- Members ----

void CQVGroup::InitGroupUsers() {
  if (m_bMembersBuilt) return;
  // Raised before the loop, so the record's members are turned into objects only once; a call made
  // meanwhile returns at once.
  m_bMembersBuilt = true;
  for (const GroupUser& member : GetGroupRecord().members()) {
    // Only invalid, deleted and no-access members are left out. Someone merely invited gets an
    // object too, so this collection is wider than what IsMember accepts.
    if (member.is_deleted() || member.status() == GROUP_INVALID || member.type() == GROUP_NO_ACCESS) continue;
    if (member.type() == GROUP_OWNER_ACCESS) m_strOwnerUserId = member.user().id();
    auto object = std::make_shared<CQVGroupUser>(weak_from_this(), member);
    // AddGroupUser may have stored this sequence before the first build. The old object leaves the
    // item container first, or it would stay there after the map has let go of it.
    if (auto old = m_Members.find(member.sequence()); old != m_Members.end()) RemoveItemObject(old->second);
    m_Members[member.sequence()] = object;
    m_MemberIndex.Put(member.sequence(), member.user().id(), member.user().email());
    AddItemObject(object);
  }
}

// Appends in ascending sequence, the map's order, and leaves what "out" already holds.
void CQVGroup::GetGroupUsers(std::vector<CQVGroupUserPtr>& out) {
  InitGroupUsers();
  for (const auto& [sequence, member] : m_Members) out.push_back(member);
}

CQVGroupUserPtr CQVGroup::GetGroupUser(const std::string& user_id, const std::string& email) {
  if (user_id.empty() && email.empty()) return nullptr;
  // The index is filled together with m_Members, so the members must be built before it is asked.
  // It answers 0 for no match.
  InitGroupUsers();
  const uint64_t sequence = m_MemberIndex.Find(user_id, email);
  return sequence == 0 ? nullptr : GetGroupUserBySequence(sequence);
}

// Being const, it builds nothing: before InitGroupUsers has run it finds only members added
// through AddGroupUser.
CQVGroupUserPtr CQVGroup::GetGroupUserBySequence(uint64_t sequence) const {
  auto found = m_Members.find(sequence);
  return found == m_Members.end() ? nullptr : found->second;
}

void CQVGroup::AddGroupUser(uint64_t sequence, const CQVGroupUserPtr& member) {
  // emplace keeps an existing entry: a second member for sequence 5 is ignored, and the index and
  // the item container stay in step with the map.
  if (sequence == 0 || !member || !m_Members.emplace(sequence, member).second) return;
  m_MemberIndex.Put(sequence, member->GetUserId(), member->GetEmail());
  AddItemObject(member);
}

void CQVGroup::InitGroupBotUsers() {
  if (m_bBotUsersBuilt) return;
  m_bBotUsersBuilt = true;
  for (const GroupIntegration& integration : GetGroupRecord().integrations()) {
    // An integration counts as a bot only when it carries a user. Bots are keyed by the
    // integration's sequence, a different numbering from the members', hence the separate map.
    if (integration.is_deleted() || !integration.has_user() || integration.user().user().is_deleted()) continue;
    auto bot = std::make_shared<CQVGroupUser>(weak_from_this(), integration);
    m_BotUsers[integration.sequence()] = bot;
    AddItemObject(bot);
  }
}

void CQVGroup::GetGroupBotUsers(std::list<CQVGroupUserPtr>& out) {
  InitGroupBotUsers();
  for (const auto& [sequence, bot] : m_BotUsers) out.push_back(bot);
}

// ---- Units ----

CQVGroupUnitPtr CQVGroup::GetGroupUnit(uint64_t sequence) const {
  // Finds only units already made; sub-units are there once their parent has loaded them.
  auto found = m_Units.find(sequence);
  return found == m_Units.end() ? nullptr : found->second;
}

void CQVGroup::AddGroupUnit(uint64_t sequence, const CQVGroupUnitPtr& unit) {
  if (sequence == 0 || !unit || !m_Units.emplace(sequence, unit).second) return;
  AddItemObject(unit);
}

void CQVGroup::RemoveGroupUnit(uint64_t sequence) {
  auto found = m_Units.find(sequence);
  if (found == m_Units.end()) return;
  // The object is read through the iterator, which erase invalidates, so it must leave the
  // container first. Units below it in m_Units are not touched here.
  RemoveItemObject(found->second);
  m_Units.erase(found);
}

// Has no built flag because it compares and can run again. With units 1 and 2 known and a record
// listing 1 as deleted, 2 and 3 as live, it removes 1, keeps the object of 2 and adds 3. It covers
// the top level only, hence the null parent.
void CQVGroup::InitGroupUnits() {
  for (const GroupUnit& unit : GetGroupRecord().units()) {
    const bool known = m_Units.count(unit.sequence()) != 0;
    if (known && unit.is_deleted()) {
      RemoveGroupUnit(unit.sequence());
    } else if (!known && !unit.is_deleted()) {
      AddGroupUnit(unit.sequence(), std::make_shared<CQVGroupUnit>(weak_from_this(), CQVGroupUnitPtr(), unit));
    }
  }
}

void CQVGroup::InitAllGroupUnits() {
  if (m_bUnitTreeBuilt) return;
  m_bUnitTreeBuilt = true;
  // The top level must exist first, as the sub-units are loaded from its objects.
  InitGroupUnits();
  // Loading sub-units adds to the map while it is walked: walk a copy.
  const auto top = m_Units;
  for (const auto& [sequence, unit] : top) unit->LoadChildUnits();
}

CQVGroupUnitPtr CQVGroup::GetGroupUnitByClientUuid(const std::string& client_uuid) {
  InitAllGroupUnits();
  CQVGroupUnitPtr found;
  for (const auto& [sequence, unit] : m_Units) {
    // There is no break: the map runs in ascending sequence, so of units 4 and 9 with the same
    // uuid the later one, 9, is answered.
    if (unit->GetClientUuid() == client_uuid) found = unit;
  }
  return found;
}

namespace {

void CollectUnitNames(const google::protobuf::RepeatedPtrField<GroupUnit>& units,
                      std::map<std::string, std::string>& names) {
  for (const GroupUnit& unit : units) {
    if (!unit.is_deleted() && !unit.client_uuid().empty()) names[unit.client_uuid()] = unit.name();
    // The descent does not depend on the unit's own state: a deleted unit gives no name, but live
    // units below it still do.
    CollectUnitNames(unit.units(), names);
  }
}

}  // namespace

void CQVGroup::InitUnitNames() {
  if (m_bUnitNamesBuilt) return;
  m_bUnitNamesBuilt = true;
  // Clearing first makes a rebuild start from nothing, so names of units that are gone do not
  // linger.
  m_UnitNames.clear();
  CollectUnitNames(GetGroupRecord().units(), m_UnitNames);
}

// Reads only the names collected so far: InitUnitNames must have run, or every uuid gives an empty
// name.
std::string CQVGroup::GetUnitName(const std::string& client_uuid) const {
  auto found = m_UnitNames.find(client_uuid);
  return client_uuid.empty() || found == m_UnitNames.end() ? std::string() : found->second;
}

// ---- Boards and teams ----

void CQVGroup::StoreBoard(const CQVUserBoardPtr& entry, uint64_t sequence) {
  // Integration boards and public boards share m_Boards, so the sequence may be taken. Dropping
  // first removes the old object and its index entry, even if that entry had another board id; the
  // last one stored holds the sequence.
  DropBoard(sequence);
  m_Boards[sequence] = entry;
  m_BoardIndex[entry->GetBoardId()] = sequence;
  AddItemObject(entry);
}

void CQVGroup::DropBoard(uint64_t sequence) {
  auto found = m_Boards.find(sequence);
  // An unknown sequence is no error: StoreBoard calls this for new boards as well.
  if (found == m_Boards.end()) return;
  // A deletion may come without its board: the index is cleared by sequence.
  std::erase_if(m_BoardIndex, [sequence](const auto& entry) { return entry.second == sequence; });
  RemoveItemObject(found->second);
  m_Boards.erase(found);
}

void CQVGroup::InitIntegrationBoards() {
  // A group that is no organisation returns with the flag still down, so a later call can build
  // the boards if the type changes.
  if (m_bIntegrationBoardsBuilt || !IsOrganization()) return;
  m_bIntegrationBoardsBuilt = true;
  std::shared_ptr<IQVSignedInUser> user = IQVSignedInUser::Current();
  CQVUserGroupPtr membership = user ? user->GetUserGroup(m_strId) : nullptr;
  // Without a signed-in user or a membership the record is null, and only integrations with an
  // open audience pass the check below.
  const auto* membership_record = membership ? static_cast<const UserGroup*>(membership->GetRecord()) : nullptr;
  const Group& group = GetGroupRecord();
  for (const GroupIntegration& integration : group.integrations()) {
    if (integration.is_deleted() || !integration.has_board() || !integration.has_group()) continue;
    if (!integration.board().has_board() || !integration.board().has_sequence()) continue;
    if (!qvgroup::IsIntegrationVisible(integration, membership_record)) continue;
    // The integration's board serves as a reference: the entry is built from the group's own
    // record of that sequence, and skipped when that record is absent or deleted.
    const GroupBoard* board = CProtoBase::GetObjectFromRepeatedObjects(group.boards(), integration.board().sequence());
    if (!board || board->is_deleted()) continue;
    auto entry = std::make_shared<CQVUserBoard>(std::weak_ptr<IQVEntryBoard>(), *board);
    // Set before StoreBoard, so the entry is complete when it joins the item container.
    SetIntegrationState(*entry, integration);
    StoreBoard(entry, board->sequence());
  }
}

void CQVGroup::SetIntegrationState(CQVUserBoard& entry, const GroupIntegration& integration) {
  // The user's app subscriptions are integrations: they are known by the
  // integration's sequence, when the entry is built and when it is merged.
  int32_t state = 0;
  if (integration.is_free_subscription()) {
    std::shared_ptr<IQVSignedInUser> user = IQVSignedInUser::Current();
    // The states are 0 for no free subscription, 1 for a free one the user has not taken, or with
    // nobody signed in, and 2 (1 + 1) for one already subscribed.
    state = 1 + (user && user->IsAppSubscribed(integration.sequence()) ? 1 : 0);
  }
  entry.SetSubscribeState(state);
  // This is the integration's sequence, not the GroupBoard.sequence under which StoreBoard keeps
  // the entry.
  entry.SetGroupBoardSequence(integration.sequence());
}

void CQVGroup::InitOrgPublicBoards() {
  if (m_bPublicBoardsBuilt || !IsOrganization()) return;
  m_bPublicBoardsBuilt = true;
  // The ids of the user's live boards are gathered once, so each public board below needs a single
  // look-up to learn whether it is followed.
  std::set<std::string> followed;
  if (std::shared_ptr<IQVSignedInUser> user = IQVSignedInUser::Current()) {
    for (const UserBoard& entry : user->GetCacheObject().user().boards()) {
      if (!entry.is_deleted() && entry.has_board() && entry.board().has_id()) followed.insert(entry.board().id());
    }
  }
  for (const GroupBoard& board : GetGroupRecord().boards()) {
    if (board.is_deleted() || !board.has_board() || board.board().is_app_subscription()) continue;
    auto entry = std::make_shared<CQVGroupBoard>(std::weak_ptr<IQVEntryBoard>(), board);
    StoreBoard(entry, board.sequence());
    if (followed.count(board.board().id())) entry->SetFollow(true);
  }
}

// Goes from board id to sequence to entry. As the maps are shared, it can also answer an
// integration board built earlier. An indexed sequence of 0 counts as absent.
CQVUserBoardPtr CQVGroup::GetOrgPublicBoard(const std::string& board_id) {
  InitOrgPublicBoards();
  auto indexed = m_BoardIndex.find(board_id);
  if (indexed == m_BoardIndex.end() || indexed->second == 0) return nullptr;
  auto found = m_Boards.find(indexed->second);
  return found == m_Boards.end() ? nullptr : found->second;
}

CQVUserGroupPtr CQVGroup::MakePublicTeam(const UserGroup& record) {
  auto team = std::make_shared<CQVUserGroup>(weak_from_this(), record);
  team->SetPublicTeam(true);
  // This overwrites the map entry without taking an older team out of the item container; where
  // the sequence may be in use, call DropPublicTeam first.
  m_PublicTeams[record.sequence()] = team;
  m_TeamIndex[record.group().id()] = record.sequence();
  AddItemObject(team);
  // Without a current manager the team is still made and listed, only not subscribed.
  if (IQVObjectHost* manager = IQVObjectHost::Current()) {
    manager->SubscribeGroup(record.group().id(), "", "");
  }
  return team;
}

void CQVGroup::DropPublicTeam(uint64_t sequence) {
  auto found = m_PublicTeams.find(sequence);
  if (found == m_PublicTeams.end()) return;
  // A deletion may come without its group: the index is cleared by sequence.
  std::erase_if(m_TeamIndex, [sequence](const auto& entry) { return entry.second == sequence; });
  RemoveItemObject(found->second);
  m_PublicTeams.erase(found);
}

void CQVGroup::InitOrgPublicTeams() {
  if (m_bPublicTeamsBuilt || !IsOrganization()) return;
  m_bPublicTeamsBuilt = true;
  for (const UserGroup& team : GetGroupRecord().teams()) {
    // The group id is required because MakePublicTeam uses it as index key and for the
    // subscription.
    if (!team.is_deleted() && team.has_group() && team.group().has_id()) MakePublicTeam(team);
  }
}

// ---- Properties ----

CQVVariant CQVGroup::GetProperty(const std::string& request_id, const std::string& object_id,
                                 const std::string& item_id, const std::string& name, long& result) {
  if (!item_id.empty()) {
    QVItemObjectPtr item = GetItemObject(item_id);
    // The item sets the result itself; when no such item exists, the result stays as the caller
    // passed it.
    return item ? item->GetProperty(request_id, object_id, item_id, name, result) : CQVVariant();
  }
  // Answered is the default; among the table's rows only the path ones replace it, with their
  // getter's code.
  result = QV_RESULT_ANSWERED;
  QVPropertyRead read{request_id, result};
  return GetReservedProperty(name, read);
}

CQVVariant CQVGroup::GetReservedProperty(const std::string& name, QVPropertyRead& read) {
  // Capabilities that only an organisation has; a team answers false.
  auto org_cap = [](bool (GroupCap::*field)() const) {
    return [field](CQVGroup& self) {
      return CQVVariant(self.IsOrganization() && (self.GetGroupRecord().group_caps().*field)());
    };
  };
  // Capabilities read from group_caps only when the group carries them.
  auto carried_cap = [](bool (GroupCap::*field)() const) {
    // The presence test makes a group without capabilities answer false, whatever default the
    // field itself has.
    return [field](CQVGroup& self) {
      const Group& group = self.GetGroupRecord();
      return CQVVariant(group.has_group_caps() && (group.group_caps().*field)());
    };
  };
  // An empty path alone cannot tell a running download from a failed one, so the getter's code
  // travels along in read.result.
  auto path = [](long (CQVGroup::*getter)(const std::string&, std::string&)) {
    return [getter](CQVGroup& self, QVPropertyRead& read) {
      std::string value;
      read.result = (self.*getter)(read.request_id, value);
      return CQVVariant(value);
    };
  };
  // These names answer an empty value instead of falling through to the record's fields.
  auto none = [](CQVGroup&) { return CQVVariant(); };
  using Getter = std::function<CQVVariant(CQVGroup&, QVPropertyRead&)>;
  // Wraps a getter that needs only the group, so that it fits the table's two-argument type.
  auto plain = [](std::function<CQVVariant(CQVGroup&)> get) -> Getter {
    return [get](CQVGroup& self, QVPropertyRead&) { return get(self); };
  };
  // Built on the first call and shared by all groups, so a row must reach its group through "self"
  // and never capture "this" or a local by reference.
  static const std::map<std::string, Getter> kRows = {
      {"is_owner", plain([](CQVGroup& self) { return CQVVariant(self.IsOwner()); })},
      {"first_name", plain(none)},
      {"last_name", plain(none)},
      {"email", plain(none)},
      {"org_has_branding", plain(org_cap(&GroupCap::has_branding))},
      {"org_has_sip", plain(org_cap(&GroupCap::has_sip))},
      {"org_has_board_owner_delegate", plain(org_cap(&GroupCap::has_board_owner_delegate))},
      {"org_is_hide_quorvel_logo", plain([](CQVGroup& self) {
         const GroupCap& caps = self.GetGroupRecord().group_caps();
         return CQVVariant(self.IsOrganization() && caps.has_hide_quorvel_logo() && caps.hide_quorvel_logo());
       })},
      {"branding_record_water_mark_path", path(&CQVGroup::GetBrandingRecordingWaterMarkPath)},
      {"branding_binder_cover_path", path(&CQVGroup::GetBrandingBinderCoverPath)},
      {"group_users", plain([](CQVGroup& self) {
         std::vector<CQVGroupUserPtr> members;
         // Reading this property builds the member objects on first use; the ids come in sequence
         // order.
         self.GetGroupUsers(members);
         std::vector<std::string> ids;
         for (const CQVGroupUserPtr& member : members) ids.push_back(member->GetId());
         return CQVVariant(std::move(ids));
       })},
      {"has_app_portal", plain(carried_cap(&GroupCap::has_app_portal))},
      {"has_app_subscription", plain(carried_cap(&GroupCap::has_app_subscription))},
      {"is_board_delegate_option_enabled", plain(carried_cap(&GroupCap::is_board_delegate_option_enabled))},
  };
  if (name.empty()) return CQVVariant();
  auto row = kRows.find(name);
  // Names outside the table are read as fields of the Group record, so a new row hides a record
  // field of the same name.
  if (row == kRows.end()) return qvkit::ReadRecordField(&GetGroupRecord(), name);
  return row->second(*this, read);
}
