// One contact of the signed-in user: an entry of its User.contacts, whose
// user is the contact person and whose group may name a team.
//
// Holds the user weakly and the entry's key. Always held by shared pointer.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "board/CQVBoardRecordItem.h"

class CQVUser;
class CQVUserGroup;
class UserContact;

class CQVUserContact : public CQVBoardRecordItem {
 public:
  // Register status of the contact's e-mail address.
  static constexpr int32_t kRegistered = 300;
  static constexpr int32_t kNotRegistered = 400;
  static constexpr int32_t kUndetermined = 500;

  CQVUserContact(std::weak_ptr<CQVUser> user, const UserContact& record);
  ~CQVUserContact() override;

  const char* GetClassName() override { return "CQVUserContact"; }
  const google::protobuf::Message* GetRecord() override;

 private:
  std::weak_ptr<CQVUser> m_pUser;
  int32_t m_nEmailContactStatus = kUndetermined;
  // Memberships this contact made and registered with the user.
  std::vector<std::shared_ptr<CQVUserGroup>> m_ReferencedTeams;
};

using CQVUserContactPtr = std::shared_ptr<CQVUserContact>;
