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

#include "board/CQVBoardRecordItem.h"
#include "group/CQVGroupDownloads.h"
#include "net/CQVResourcesMgrDelegateBase.h"

class CQVUser;
class CQVUserGroup;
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

  CQVUserContact(std::weak_ptr<CQVUser> user, const UserContact& record);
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
  // The id and e-mail of the contact's user; empty when the entry is gone.
  std::string GetUserId();
  std::string GetEmail();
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
  bool IsOnline();
  // The first live organisation membership of the contact's user, or null.
  const class Group* GetOrganization();

  std::weak_ptr<CQVUser> m_pUser;
  int32_t m_nEmailContactStatus = kUndetermined;
  CQVGroupDownloads m_Downloads;
};

using CQVUserContactPtr = std::shared_ptr<CQVUserContact>;
