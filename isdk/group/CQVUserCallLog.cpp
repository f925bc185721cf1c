/*
 * Binds an item to one entry of the user's cached call logs by its key; GetRecord searches them on
 * each read and yields null once the user is gone.
 */
#include "group/CQVUserCallLog.h"

#include "boarddef.pb.h"
#include "user/CQVUser.h"

CQVUserCallLog::CQVUserCallLog(std::weak_ptr<CQVUser> user, const UserCallLog& record)
    : CQVBoardRecordItem(record.sequence(), record.client_uuid()), m_pUser(std::move(user)) {}

const google::protobuf::Message* CQVUserCallLog::GetRecord() {
  CQVUserPtr user = m_pUser.lock();
  return user ? FindRecord(user->GetCacheObject().user().call_logs()) : nullptr;
}

void CQVUserCallLog::SetUserCallLog(const UserCallLog& record) { SetRecordKey(record.sequence(), record.client_uuid()); }
