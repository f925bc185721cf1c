// One contact of the signed-in user: an entry of its User.contacts, whose
// user is the contact person and whose group may name a team.
//
// Holds the user weakly and the entry's key. Always held by shared pointer
// (its picture downloads name it weakly as delegate). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/group/CQVGroupDownloads.h"
#include "core/interfaces/CQVResourcesMgrDelegateBase.h"
#include "core/object/CQVBoardRecordItem.h"

class CQVUserGroup;
class IQVSignedInUser;
class QVReply;
class User;
class UserContact;

class CQVUserContact : public CQVBoardRecordItem,
                       public CQVResourcesMgrDelegateBase,
                       public std::enable_shared_from_this<CQVUserContact> {
 public:
  // Register status of the contact's e-mail address.
  static constexpr int32_t kRegistered = 300;
  static constexpr int32_t kNotRegistered = 400;
  static constexpr int32_t kUndetermined = 500;

  CQVUserContact(std::weak_ptr<IQVSignedInUser> user, const UserContact& record);
  ~CQVUserContact() override;

  const char* GetClassName() override { return "CQVUserContact"; }
  const google::protobuf::Message* GetRecord() override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  // The contact's reserved names, then the entry's fields.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  void OnResourceDownloadReady(const std::string& key, const std::string& path, const std::string&) override;
  void OnResourceDownloadError(const std::string& key, int error, uint32_t code_type, const std::string&,
                               const std::string&) override;

  // Re-points the item at that entry of the user's contacts.
  void SetUserContact(const UserContact& record);
  // A copy of the entry; nothing when out is null.
  void GetUserContact(UserContact* out);
  // Fields of the contact's user; empty when the entry is gone.
  std::string GetUserId();
  std::string GetEmail();
  std::string GetFirstName();
  std::string GetLastName();
  // The user's name, else "first last", else the last name, else the e-mail.
  std::string GetDisplayName();
  std::string GetUniqueId();
  std::string GetPhoneNumber();
  std::string GetFacebookId();
  std::string GetTimezone();
  std::string GetWorkPhoneNumber();
  std::string GetExtensionPhoneNumber();
  // Of the first entry of the user's groups, whatever its kind.
  std::string GetDivision();
  std::string GetDepartment();
  // The contact is the signed-in user.
  bool IsMyself();
  // Reported online to the signed-in user, or reachable by push.
  bool IsOnline();
  // Without the field the address counts as verified; without a user not.
  bool IsEmailVerified();
  // Some live organisation membership of the user has status GROUP_MEMBER.
  bool IsOrgMember();
  // Of the first live organisation membership; empty without one.
  std::string GetOrgId();
  std::string GetOrgName();
  // The team the entry names: the user's own membership, else one the user
  // references, else a membership made and referenced now (kept for the
  // user's life). Null without a team or a signed-in user.
  std::shared_ptr<CQVUserGroup> GetTeam();
  // 300 once the contact has a user id; otherwise what the look-up set.
  int32_t GetEmailContactStatus();
  void SetEmailContactStatus(int32_t status) { m_nEmailContactStatus = status; }

 private:
  const UserContact* GetUserContact();
  const User& GetContactUser();
  long HandleRetrieveListRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleRetrievePropertyRequest(const JsonRequestParameters& params, QVReply& reply);
  long GetPicturePath(const std::string& property, const std::string& request_id, std::string& path);
  // The first live organisation membership of the contact's user, or null.
  const class Group* GetOrganization();

  std::weak_ptr<IQVSignedInUser> m_pUser;
  int32_t m_nEmailContactStatus = kUndetermined;
  CQVGroupDownloads m_Downloads;
};

using CQVUserContactPtr = std::shared_ptr<CQVUserContact>;
