#include "group/CQVUserContact.h"

#include "boarddef.pb.h"
#include "group/CQVUserGroup.h"
#include "user/CQVUser.h"

CQVUserContact::CQVUserContact(std::weak_ptr<CQVUser> user, const UserContact& record)
    : CQVBoardRecordItem(record.sequence(), record.client_uuid()), m_pUser(std::move(user)) {}

CQVUserContact::~CQVUserContact() = default;

const google::protobuf::Message* CQVUserContact::GetRecord() {
  CQVUserPtr user = m_pUser.lock();
  return user ? FindRecord(user->GetCacheObject().user().contacts()) : nullptr;
}
