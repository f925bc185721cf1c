// One contact of the signed-in user: an entry of its User.contacts, whose
// user is the contact person and whose group may name a team.
//
// Holds the user weakly and the entry's key. Always held by shared pointer.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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

  // Re-points the item at that entry of the user's contacts.
  void SetUserContact(const UserContact& record);
  // The id and e-mail of the contact's user; empty when the entry is gone.
  std::string GetUserId();
  std::string GetEmail();

 private:
  const UserContact* GetUserContact();

  std::weak_ptr<CQVUser> m_pUser;
  int32_t m_nEmailContactStatus = kUndetermined;
  // Memberships this contact made and registered with the user.
  std::vector<std::shared_ptr<CQVUserGroup>> m_ReferencedTeams;
};

using CQVUserContactPtr = std::shared_ptr<CQVUserContact>;
