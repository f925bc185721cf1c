// One member of a board: a BoardUser of the board's content (a user or a
// team with the member's status and access type), or, for a person who
// appears in a feed, a comment, a to-do or an actor without being a member,
// a record of its own made from that person's User. A to-do can be assigned
// to a member.
//
// The member answers its properties (names, pictures, organisation data,
// presence and identity) and two requests that it sends to the server at
// once: a new access type and owner delegation.
//
// Held by CQVBoardUserPtr; the member holds its board weakly. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/interfaces/ITodoAssignee.h"
#include "core/object/CQVBoardRecordItem.h"

class BoardUser;
class CQVUserContact;
class CQVUserGroup;
class Group;
class IQVBoardHost;
class User;
class UserResource;
struct QVPropertyRead;
class QVReply;
using CQVUserContactPtr = std::shared_ptr<CQVUserContact>;
using CQVUserGroupPtr = std::shared_ptr<CQVUserGroup>;

// The non-empty parts of the text between separator characters: every
// character of "separators" separates and is dropped; runs of separators and
// separators at either end give no empty parts.
std::vector<std::string> SplitString(const std::string& text, const std::string& separators);

class CQVBoardUser : public CQVBoardRecordItem,
                     public ITodoAssignee,
                     public std::enable_shared_from_this<CQVBoardUser> {
 public:
  // A user picture's cache name: the record's hash, else the owner's user id
  // and the record's sequence.
  static std::string PictureCacheName(const UserResource& record, const std::string& user_id);

  // The member of that key among the board's members.
  CQVBoardUser(const std::shared_ptr<IQVBoardHost>& board, uint64_t sequence, std::string client_uuid);
  // A person who is not a member: a record of its own holding the user.
  CQVBoardUser(const std::shared_ptr<IQVBoardHost>& board, const User& user);
  // A record of its own: a full copy of the member record.
  CQVBoardUser(const std::shared_ptr<IQVBoardHost>& board, const BoardUser& record);
  ~CQVBoardUser() override;

  const char* GetClassName() override;
  const google::protobuf::Message* GetRecord() override;
  // "RETRIEVE_LIST" (a member has no lists), "RETRIEVE_PROPERTY",
  // "BOARD_UPDATE_USER" and "BOARD_SET_OWNER_DELEGATE".
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  // A reserved name is computed; any other is the record's field of that name.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  static bool IsBoardUserProperty(const std::string& name);

  std::string GetAssigneeId() override;
  int GetAssigneeType() override;
  // The signed-in user, by the first of: user id, e-mail, facebook id that
  // the member's user holds; a team by its loaded group's live members.
  bool IsMyself() override;

  // The member's record; null when the board or the record is gone.
  const BoardUser* GetBoardUser();
  // A member with a record of its own reads it, not the board's content.
  bool HasOwnRecord() const { return m_ownCopy != nullptr; }
  // ---- Members made for feeds and actors ----
  // Marks a member with a record of its own as made for a feed: sequence 0
  // and a new client uuid of its own.
  void SetFeedUser(bool feed_user);
  bool IsFeedUser() const { return m_isFeedUser; }
  // Merges the fields set in the record into the own copy.
  void MergeBoardUser(const BoardUser& record);
  // A feed user shows the member's current record with its own fields over
  // it; owner delegation only from its own record. Nothing for other members.
  void UpdateFromMember(const std::shared_ptr<CQVBoardUser>& member);

  // The record's `type`, a BoardAccessType; 0 without record.
  int GetAccessType();
  // The member user's id, e-mail (empty for a deleted user), unique id and
  // type; the team's id. Empty (0) when not set.
  std::string GetUserId();
  std::string GetEmail();
  std::string GetUniqueId();
  int GetUserType();
  // The member's user is deleted.
  bool IsUserDeleted();
  std::string GetGroupId();
  // The member is a team: its group has type GROUP_TYPE_TEAM and an id.
  bool IsTeam();
  std::string GetFacebookId();
  // Copy the member's User (Group) into out when it has one.
  void GetUser(User* out);
  void GetGroup(Group* out);
  // The record's `created_time` until a meeting's invitation moves it.
  uint64_t GetCreatedTime();
  // The same with the member's record (what GetBoardUser gives) at hand.
  uint64_t GetCreatedTime(const BoardUser* record) const;
  void SetCreatedTime(uint64_t time) { m_createdTime = time; }

  // ---- Derived values ----
  std::string GetFirstName();
  std::string GetLastName();
  std::string GetDisplayName();
  std::string GetTeamName();
  // 2 the signed-in user's organisation, 1 a team, 3 an organisation member,
  // 5 anyone else.
  int GetMemberType();
  bool IsMyOrganization();
  bool IsOrgMember();
  std::string GetUserGroupId();
  std::string GetUserGroupName();
  std::string GetDivision();
  std::string GetDepartment();
  bool IsDisabled();
  bool IsEmailVerified();
  // The signed-in user is online and the member is online as a contact or
  // reachable by push notification (the signed-in user always is).
  bool IsOnline();
  bool IsContactOnline();
  bool IsPushOnline();
  // The owning board is alive; it is an inner board.
  bool HasBoard();
  bool IsInInnerBoard();
  // The signed-in user's contact for this member: the one that matched last
  // when it still matches, else a search of all contacts; null when none.
  CQVUserContactPtr GetUserContact();
  // The team object of the member's team id, kept alive by the member.
  CQVUserGroupPtr GetTeam();

  // ---- Pictures: QV_RESULT_ANSWERED with "path" (possibly empty) when
  // known now, QV_RESULT_PENDING when a download answers the request later,
  // QV_RESULT_FAILED when there is nothing to fetch or the download cannot
  // start ----
  long GetPicture(const std::string& request_id, std::string& path);
  long GetPicture2x(const std::string& request_id, std::string& path);
  long GetPicture4x(const std::string& request_id, std::string& path);
  // Where a property read waits while a picture (or a board's cover)
  // downloads: among the signed-in user's waiting replies, whose downloads
  // answer it; "own" while nobody is signed in.
  static QVPendingReplies& PictureReplies(QVPendingReplies& own);
  // The member's user has a picture record of that sequence.
  bool HasUserResource(uint64_t sequence);
  // A picture property of size 0, 1 or 2: its path, with the read's result
  // set by how the picture is found (a failure is kept for the whole read).
  CQVVariant ReadPicture(int size, QVPropertyRead& read);
  // The units of the organisation's member record for this member, in order.
  std::vector<std::string> GetUserAllUnits();

 private:
  // ---- Requests ----
  long HandleRetrieveList(const JsonRequestParameters& params, QVReply& reply);
  long HandleRetrieveProperty(const JsonRequestParameters& params, QVReply& reply);
  long HandleUpdateUserRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSetOwnerDelegateRequest(const JsonRequestParameters& params, QVReply& reply);
  // Sends the board change naming this member, tagged with "tag_type".
  long SendMemberChange(QVReply& reply, int request_type, const char* tag_type, const BoardUser& change);

  // ---- Pictures ----
  long GetPictureOfSize(int size, const std::string& request_id, std::string& path);
  long GetContactPicture(int size, const std::string& request_id, const CQVUserContactPtr& contact, std::string& path);
  long GetMyPicture(int size, const std::string& request_id, std::string& path);
  long GetServicePicture(const std::string& request_id, const std::string& property, std::string& path);
  // Through the signed-in user's downloads; the waiting reply is answered
  // under "property" when the file arrives.
  long DownloadPicture(const std::string& key, const std::string& url, const std::string& request_id,
                       const std::string& property, std::string& path);
  // The member found under the same sequence in the signed-in user's copy of
  // this board; null when there is none.
  std::shared_ptr<CQVBoardUser> GetInnerBoardMember(uint64_t& user_board_sequence);
  // The first live GROUP_MEMBER entry of the organisation for this user.
  const class GroupUser* FindOrgMember();
  const User& GetUserRecord();

  std::weak_ptr<IQVBoardHost> m_board;
  std::unique_ptr<BoardUser> m_ownCopy;  // set for a person who is not a member
  std::string m_boardId;
  uint64_t m_contactSequence = 0;  // the signed-in user's contact that matched last
  bool m_isFeedUser = false;
  std::optional<uint64_t> m_createdTime;  // set by a meeting's invitation
  // Team objects made for this member and kept alive by it.
  std::list<CQVUserGroupPtr> m_referencedTeams;
};

using CQVBoardUserPtr = std::shared_ptr<CQVBoardUser>;
