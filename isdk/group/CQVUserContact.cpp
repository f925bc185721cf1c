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

const UserContact* CQVUserContact::GetUserContact() {
  const auto* record = static_cast<const UserContact*>(GetRecord());
  return record ? record : &UserContact::default_instance();
}

void CQVUserContact::SetUserContact(const UserContact& record) { SetRecordKey(record.sequence(), record.client_uuid()); }

std::string CQVUserContact::GetUserId() { return GetUserContact()->user().id(); }

std::string CQVUserContact::GetEmail() { return GetUserContact()->user().email(); }
