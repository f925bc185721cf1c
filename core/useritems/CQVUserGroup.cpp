/*
 * Presents one membership record whose storage may lie in the signed-in user's groups, in an
 * organisation's teams or in the object itself. The record is looked up afresh for each read, so
 * names, types and unit ids follow the holder's current cache. Requests pass through a dispatch
 * table to the list or property handler, and properties through a second table that falls back to
 * the record's own fields. Boards don't come from the holder but from whoever is currently signed
 * in, selected by the group id copied when the record was set.
 */
#include "core/useritems/CQVUserGroup.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/group/IQVGroupHost.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/object/QVPropertyTable.h"
#include "core/request/QVRequestTable.h"
#include "core/user/IQVSignedInUser.h"
#include "core/useritems/CQVUserBoard.h"

// Copies the record's key and group id and keeps no pointer to the record. The group id therefore
// still serves board and group look-ups after the entry has left the holder.
CQVUserGroup::CQVUserGroup(std::weak_ptr<IQVSignedInUser> user, const UserGroup& record)
    : CQVBoardRecordItem(record.sequence(), record.client_uuid()),
      m_pUser(std::move(user)),
      m_strGroupId(record.group().id()) {}

CQVUserGroup::CQVUserGroup(std::weak_ptr<IQVGroupHost> organization, const UserGroup& record)
    : CQVBoardRecordItem(record.sequence(), record.client_uuid()),
      m_pOrganization(std::move(organization)),
      m_strGroupId(record.group().id()) {}

// The initialisers depend on order: the base reads the key before the record is moved away, and
// the group id is read through m_pOwnRecord because the parameter is null by then. m_pOwnRecord
// must stay declared before m_strGroupId.
CQVUserGroup::CQVUserGroup(std::unique_ptr<UserGroup> record)
    : CQVBoardRecordItem(record->sequence(), record->client_uuid()),
      m_pOwnRecord(std::move(record)),
      m_strGroupId(m_pOwnRecord->group().id()) {}

// Defined here because destroying the owned record needs the complete UserGroup type, which the
// header only forward-declares.
CQVUserGroup::~CQVUserGroup() = default;

// An own record wins over both holders. Null means the holder has been destroyed or has no
// matching entry, so callers must check or go through GetUserGroup. The pointer leads into the
// holder's cache and isn't meant to be kept.
const google::protobuf::Message* CQVUserGroup::GetRecord() {
  if (m_pOwnRecord) return m_pOwnRecord.get();
  if (std::shared_ptr<IQVSignedInUser> user = m_pUser.lock()) return FindRecord(user->GetCacheObject().user().groups());
  if (std::shared_ptr<IQVGroupHost> organization = m_pOrganization.lock()) {
    return FindRecord(organization->GetCacheObject().group().teams());
  }
  return nullptr;
}

long CQVUserGroup::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  static const QVRequestTable<CQVUserGroup> table("unsupported request, type = [%s]", {
      {"RETRIEVE_LIST", &CQVUserGroup::HandleRetrieveListRow},
      {"RETRIEVE_PROPERTY", &CQVUserGroup::HandleRetrievePropertyRow},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVUserGroup::HandleRetrievePropertyRow(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

std::shared_ptr<IQVGroupHost> CQVUserGroup::GetLoadedGroup() const {
  return IQVGroupHost::Loaded(m_strGroupId);
}

CQVVariant CQVUserGroup::GetProperty(const std::string& request_id, const std::string&, const std::string&,
                                     const std::string& name, long& result) {
  using Read = QVPropertyRead;
  static const QVPropertyTable<CQVUserGroup> table({
      {"id", [](CQVUserGroup& t, Read&) -> CQVVariant { return t.m_strGroupId; }},
      {"name", [](CQVUserGroup& t, Read&) -> CQVVariant { return t.GetName(); }},
      {"members_count",
       [](CQVUserGroup& t, Read&) -> CQVVariant {
         std::shared_ptr<IQVGroupHost> group = t.GetLoadedGroup();
         // Zero also stands for a group that isn't loaded, not just for one without members.
         if (!group) return int64_t{0};
         std::vector<std::shared_ptr<CQVGroupUser>> members;
         group->GetGroupUsers(members);
         return static_cast<int64_t>(members.size());
       }},
      {"is_owner",
       [](CQVUserGroup& t, Read&) -> CQVVariant {
         std::shared_ptr<IQVGroupHost> group = t.GetLoadedGroup();
         return group && group->IsOwner();
       }},
      {"type", [](CQVUserGroup& t, Read&) -> CQVVariant { return static_cast<int32_t>(t.GetUserGroup()->group().type()); }},
      {"category_type", [](CQVUserGroup& t, Read&) -> CQVVariant { return t.GetCategoryType(); }},
      {"boards_count", [](CQVUserGroup& t, Read&) -> CQVVariant { return static_cast<int64_t>(t.GetBoardCount()); }},
      {"is_public_team", [](CQVUserGroup& t, Read&) -> CQVVariant { return t.m_bPublicTeam; }},
  });
  // Reserved names are marked as answered; for a plain record field the caller's result stays as
  // it came in.
  if (table.IsReserved(name)) result = QV_RESULT_ANSWERED;
  // The table's readers get this scratch result, so it is kept apart from the caller's.
  long ignored = QV_RESULT_ANSWERED;
  Read read{request_id, ignored};
  return table.Get(*this, name, GetRecord(), read);
}

// False means only that nobody is signed in. A group without boards returns true with an empty
// list, which lets HandleBoardsList tell a failure from an empty answer.
bool CQVUserGroup::GetBoards(std::vector<CQVUserBoardPtr>& boards) {
  // The signed-in user's boards, whoever holds the membership: a contact, a
  // board member, a roster or the organisation's public teams as well.
  std::shared_ptr<IQVSignedInUser> user = IQVSignedInUser::Current();
  if (!user) {
    QV_SLOG_ERROR("user not logged in.");
    return false;
  }
  user->GetUserGroupBoards(m_strGroupId, boards);
  // Sorts by number, then by sequence. Order number and sequence pairs ("2", 5), ("", 9), ("2", 3)
  // become (2, 5), (0, 9), (2, 3) and are listed as 9, 3, 5. Going through OrderNumberOf keeps NaN
  // out of the comparison, which the sort couldn't order consistently.
  const auto key = [](const CQVUserBoardPtr& board) {
    return std::make_tuple(OrderNumberOf(board->GetUserBoard()->order_number()), board->GetSequence());
  };
  std::stable_sort(boards.begin(), boards.end(),
                   [&key](const CQVUserBoardPtr& a, const CQVUserBoardPtr& b) { return key(a) < key(b); });
  return true;
}

long CQVUserGroup::HandleRetrieveListRow(const JsonRequestParameters& params, QVReply& reply) {
  static const QVListTable<CQVUserGroup> lists({
      {kBoardsList, kBoardsList, &CQVUserGroup::HandleBoardsList},
  });
  return lists.Dispatch(*this, m_Subscribers, params, reply);
}

long CQVUserGroup::HandleBoardsList(const JsonRequestParameters& params, QVReply& reply) {
  std::vector<CQVUserBoardPtr> boards;
  if (!GetBoards(boards)) return AnswerNoUser(reply);
  return AnswerBoards(boards, params, reply);
}

void CQVUserGroup::GetGroupUnits(std::set<std::string>& units) {
  // Cleared before the record is checked, so a vanished record leaves an empty set and not the
  // caller's old units.
  units.clear();
  const auto* record = static_cast<const UserGroup*>(GetRecord());
  if (!record) return;
  // The single unit is taken by presence and the repeated ones by content; the set merges
  // duplicates. Unit "a" with the list "", "b", "a" gives a and b.
  if (record->has_group_unit()) units.insert(record->group_unit());
  for (const std::string& unit : record->group_units()) {
    if (!unit.empty()) units.insert(unit);
  }
}

// Key and group id change together, since GetRecord searches by the one and the board look-up uses
// the other. An object with its own record would go on answering from that record.
void CQVUserGroup::SetUserGroup(const UserGroup& record) {
  SetRecordKey(record.sequence(), record.client_uuid());
  m_strGroupId = record.group().id();
}

const UserGroup* CQVUserGroup::GetUserGroup() {
  const auto* record = static_cast<const UserGroup*>(GetRecord());
  // The default instance stands in for a missing record, so callers can chain field reads without
  // a null check.
  return record ? record : &UserGroup::default_instance();
}

bool CQVUserGroup::HasOrderNumber() { return RecordHasOrderNumber(GetRecord()); }

float CQVUserGroup::GetOrderNumber() { return RecordOrderNumber(GetRecord()); }

std::string CQVUserGroup::GetName() {
  // The loaded group object knows the current name; a cache that has none
  // yet leaves the membership's.
  std::shared_ptr<IQVGroupHost> group = GetLoadedGroup();
  const std::string loaded = group ? group->GetCacheObject().group().name() : std::string();
  return loaded.empty() ? GetUserGroup()->group().name() : loaded;
}

int32_t CQVUserGroup::GetCategoryType() {
  return GetUserGroup()->group().type() == GROUP_TYPE_ORG ? kOrganization : kTeam;
}

uint64_t CQVUserGroup::GetBoardCount() {
  std::vector<CQVUserBoardPtr> boards;
  // The return value can be dropped: without a signed-in user the vector stays empty and the count
  // is 0.
  GetBoards(boards);
  return boards.size();
}

QVJsonRequestMap CQVUserGroup::GetSubscribers() { return m_Subscribers.Of(kBoardsList); }
