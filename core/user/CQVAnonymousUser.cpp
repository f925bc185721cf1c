#include "core/user/CQVAnonymousUser.h"

#include "boarddef.pb.h"

CQVAnonymousUser::CQVAnonymousUser(const std::string& object_id, const User& user) : m_strObjectId(object_id) {
  SetUser(user);
}

CQVAnonymousUser::~CQVAnonymousUser() = default;

void CQVAnonymousUser::SetUser(const User& user) {
  auto object = std::make_unique<CacheObject>();
  object->mutable_user()->CopyFrom(user);
  // The viewer's record stands where a signed-in user's server object would,
  // so recomputing the current object keeps it.
  SetServerObject(object.get());
  m_pObject = std::move(object);
  Reset();
}
