/*
 * Gives access to one team or organisation entry, whose record is looked up again on each read
 * unless the item owns it. The constructor used decides the source: the signed-in user's groups,
 * an organisation's teams or the owned record. The getters for name, category and order number all
 * pass through GetRecord, so they follow changes in the cached objects.
 */
#include "group/CQVUserGroup.h"

#include <vector>

#include "QvTracerClient.h"
#include "boarddef.pb.h"
#include "group/CQVGroup.h"
#include "group/CQVUserBoard.h"
#include "user/CQVUser.h"

CQVUserGroup::CQVUserGroup(std::weak_ptr<CQVUser> user, const UserGroup& record)
    : CQVBoardRecordItem(record.sequence(), record.client_uuid()),
      m_pUser(std::move(user)),
      m_strGroupId(record.group().id()) {}

CQVUserGroup::CQVUserGroup(std::weak_ptr<CQVGroup> organization, const UserGroup& record)
    : CQVBoardRecordItem(record.sequence(), record.client_uuid()),
      m_pOrganization(std::move(organization)),
      m_strGroupId(record.group().id()) {}

// The base reads record before the move empties it, and m_strGroupId therefore reads m_pOwnRecord.
// This needs m_pOwnRecord declared ahead of m_strGroupId in the class, because members are
// initialised in declaration order.
CQVUserGroup::CQVUserGroup(std::unique_ptr<UserGroup> record)
    : CQVBoardRecordItem(record->sequence(), record->client_uuid()),
      m_pOwnRecord(std::move(record)),
      m_strGroupId(m_pOwnRecord->group().id()) {}

CQVUserGroup::~CQVUserGroup() = default;

// An owned record wins over both holders, which are weak and may have expired.
const google::protobuf::Message* CQVUserGroup::GetRecord() {
  if (m_pOwnRecord) return m_pOwnRecord.get();
  if (CQVUserPtr user = m_pUser.lock()) return FindRecord(user->GetCacheObject().user().groups());
  if (CQVGroupPtr organization = m_pOrganization.lock()) {
    return FindRecord(organization->GetCacheObject().group().teams());
  }
  return nullptr;
}

CQVVariant CQVUserGroup::GetProperty(const std::string& request_id, const std::string& object_id,
                                     const std::string& item_id, const std::string& name, long& result) {
  if (name == "is_public_team") {
    result = QV_RESULT_ANSWERED;
    return CQVVariant(m_bPublicTeam);
  }
  return CQVBoardRecordItem::GetProperty(request_id, object_id, item_id, name, result);
}

// The key and the group id must change together: GetRecord searches by the one, GetBoardCount by
// the other.
void CQVUserGroup::SetUserGroup(const UserGroup& record) {
  SetRecordKey(record.sequence(), record.client_uuid());
  m_strGroupId = record.group().id();
}

// Never null: a missing entry reads as the default instance, so GetName then gives an empty
// string.
const UserGroup* CQVUserGroup::GetUserGroup() {
  const auto* record = static_cast<const UserGroup*>(GetRecord());
  return record ? record : &UserGroup::default_instance();
}

bool CQVUserGroup::HasOrderNumber() { return RecordHasOrderNumber(GetRecord()); }

float CQVUserGroup::GetOrderNumber() { return RecordOrderNumber(GetRecord()); }

std::string CQVUserGroup::GetName() { return GetUserGroup()->group().name(); }

int32_t CQVUserGroup::GetCategoryType() {
  return GetUserGroup()->group().type() == GROUP_TYPE_ORG ? kOrganization : kTeam;
}

uint64_t CQVUserGroup::GetBoardCount() {
  CQVUserPtr user = m_pUser.lock();
  if (!user) {
    QV_SLOG_ERROR("user not logged in.");
    return 0;
  }
  std::vector<CQVUserBoardPtr> boards;
  user->GetUserGroupBoards(m_strGroupId, boards);
  return boards.size();
}

QVJsonRequestMap CQVUserGroup::GetSubscribers() { return m_Subscribers.Of(kBoardsList); }
