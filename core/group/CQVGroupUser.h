// One member of an organisation or team (a GroupUser), or one of its bot
// users (the member of a GroupIntegration). A to-do can be assigned to it.
//
// A member of its organisation's Group holds the organisation weakly and the
// record's key; a member made from a record its organisation does not hold
// keeps a copy. Always held by shared pointer. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/interfaces/ITodoAssignee.h"
#include "core/object/CQVBoardRecordItem.h"

class IQVGroupHost;
class QVReply;
class User;
class UserResource;

// The person data that members and contacts show alike.
namespace qvgroup {
// The user is the signed-in user: the first of id, e-mail and facebook id
// that the user carries decides; false while nobody is signed in.
bool IsSignedInUser(const User& user);
// name, else "first last", else the last name, else the e-mail.
std::string DisplayName(const User& user);
// The resource of the avatar of "picture", "picture2x" or "picture4x" (each
// falls back to the other sizes), or null.
const UserResource* PictureResource(const User& user, const std::string& property);
// The cache key of a user's file: its content hash, else the user id, "_"
// and the resource sequence (names are the server's text and not unique).
std::string PictureKey(const User& user, const UserResource& resource);
}  // namespace qvgroup
class GroupIntegration;
class GroupUser;

class CQVGroupUser : public CQVBoardRecordItem,
                     public ITodoAssignee,
                     public std::enable_shared_from_this<CQVGroupUser> {
 public:
  // A member; "organization" may be empty.
  CQVGroupUser(std::weak_ptr<IQVGroupHost> organization, const GroupUser& record);
  // The bot user of an integration of the organisation.
  CQVGroupUser(std::weak_ptr<IQVGroupHost> organization, const GroupIntegration& integration);
  ~CQVGroupUser() override;

  // A bot user's sequence is its integration's.
  uint64_t GetSequence() override;
  const char* GetClassName() override { return "CQVGroupUser"; }
  const google::protobuf::Message* GetRecord() override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  // The member's reserved names, then the record's fields.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;

  std::string GetAssigneeId() override { return GetId(); }
  int GetAssigneeType() override { return kGroupMember; }
  // Whether the member is the signed-in user; false while nobody is.
  bool IsMyself() override;

  // Re-points the member at that record of its organisation's Group; a copy
  // is kept only while the organisation does not hold it.
  void SetGroupUser(const GroupUser& record);
  // User.id and User.email of the member; empty without a record.
  std::string GetUserId();
  std::string GetEmail();
  // The member's User (an empty one without a record); valid until the
  // organisation's content changes next.
  const User& GetUser();
  // The names of the organisation's units the member belongs to, ordered
  // by unit uuid, each once.
  void GetAllUnits(std::vector<std::string>& out);

 private:
  const GroupUser& GetGroupUserRecord();
  long HandleRetrieveListRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleRetrievePropertyRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleAssignGroupOwnerRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUpdateGroupMemberAliasRequest(const JsonRequestParameters& params, QVReply& reply);
  long SendMemberRequest(QVReply& reply, int type, const GroupUser& member, const char* tag_type);
  CQVVariant GetReservedProperty(const std::string& name, const std::string& request_id, long& result, bool& reserved);
  // The local path of the avatar of that property; QV_RESULT_PENDING while
  // it downloads.
  long GetPicturePath(const std::string& property, const std::string& request_id, std::string& path);
  bool IsDisabled();

  std::weak_ptr<IQVGroupHost> m_pOrganization;
  std::unique_ptr<GroupUser> m_pOwnRecord;
  // Group.id of the organisation when the member was made.
  std::string m_strOrganizationId;
  bool m_bIntegration = false;
};

using CQVGroupUserPtr = std::shared_ptr<CQVGroupUser>;
