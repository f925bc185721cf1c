// The viewer of a board opened through a view token, without signing in: a
// user whose User record is the person the token acts for, so that the rest
// of the core can treat the viewer like a user. It has no cache holder, no
// core and no timer; its collections stay empty.
//
// Held by shared pointer; the core holds at most one. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "core/user/CQVUser.h"

class User;

class CQVAnonymousUser : public CQVUser {
 public:
  // "object_id" is "Anonymous_user_" followed by the viewer's e-mail or id.
  CQVAnonymousUser(const std::string& object_id, const User& user);
  ~CQVAnonymousUser() override;

  // Its own id, not User.id.
  const std::string& GetObjectId() override { return m_strObjectId; }
  // Replaces the viewer's User; the object id stays.
  virtual void SetUser(const User& user);

 private:
  std::string m_strObjectId;
  // Holds the viewer's User; the user's server object.
  std::unique_ptr<CacheObject> m_pObject;
};

using CQVAnonymousUserPtr = std::shared_ptr<CQVAnonymousUser>;
