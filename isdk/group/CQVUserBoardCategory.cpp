/*
 * Gives access to one board category of the user: its order number, name and board count. The
 * record is either one handed over at construction or looked up by key in the user's cached
 * categories on each read, and the order and name getters go through GetRecord. The count comes
 * from the user's boards instead.
 */
#include "group/CQVUserBoardCategory.h"

#include <vector>

#include "QvTracerClient.h"
#include "boarddef.pb.h"
#include "group/CQVUserBoard.h"
#include "user/CQVUser.h"

CQVUserBoardCategory::CQVUserBoardCategory(std::weak_ptr<CQVUser> user, const UserBoardCategory& record)
    : CQVBoardRecordItem(record.sequence(), record.client_uuid()), m_pUser(std::move(user)) {}

// The record must not be null: the base class reads its key before the last initialiser moves it
// into m_pOwnRecord.
CQVUserBoardCategory::CQVUserBoardCategory(std::weak_ptr<CQVUser> user, std::unique_ptr<UserBoardCategory> record)
    : CQVBoardRecordItem(record->sequence(), record->client_uuid()),
      m_pUser(std::move(user)),
      m_pOwnRecord(std::move(record)) {}

CQVUserBoardCategory::~CQVUserBoardCategory() = default;

const google::protobuf::Message* CQVUserBoardCategory::GetRecord() {
  if (m_pOwnRecord) return m_pOwnRecord.get();
  CQVUserPtr user = m_pUser.lock();
  return user ? FindRecord(user->GetCacheObject().user().categories()) : nullptr;
}

void CQVUserBoardCategory::SetUserBoardCategory(const UserBoardCategory& record) {
  SetRecordKey(record.sequence(), record.client_uuid());
}

bool CQVUserBoardCategory::HasOrderNumber() { return RecordHasOrderNumber(GetRecord()); }

float CQVUserBoardCategory::GetOrderNumber() { return RecordOrderNumber(GetRecord()); }

std::string CQVUserBoardCategory::GetName() {
  const auto* record = static_cast<const UserBoardCategory*>(GetRecord());
  return record ? record->name() : std::string();
}

uint64_t CQVUserBoardCategory::GetBoardCount() {
  CQVUserPtr user = m_pUser.lock();
  if (!user) {
    QV_SLOG_ERROR("user not logged in.");
    return 0;
  }
  // Nothing caches the count; each call has the user collect the category's boards afresh.
  std::vector<CQVUserBoardPtr> boards;
  user->GetUserBoardsInCategory(*this, boards);
  return boards.size();
}

QVJsonRequestMap CQVUserBoardCategory::GetSubscribers() { return m_Subscribers.Of(kBoardsList); }
