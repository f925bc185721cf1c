// One member of a board: a BoardUser of the board's content (a user or a
// team with the member's status and access type), or, for a person who
// appears in a feed, a comment, a to-do or an actor without being a member,
// a record of its own made from that person's User. A to-do can be assigned
// to a member.
//
// Held by CQVBoardUserPtr; the member holds its board weakly. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "board/CQVBoardRecordItem.h"
#include "board/ITodoAssignee.h"

class BoardUser;
class CQVBoard;
class CQVUserGroup;
class Group;
class User;
using CQVUserGroupPtr = std::shared_ptr<CQVUserGroup>;

class CQVBoardUser : public CQVBoardRecordItem,
                     public ITodoAssignee,
                     public std::enable_shared_from_this<CQVBoardUser> {
 public:
  // The member of that key among the board's members.
  CQVBoardUser(const std::shared_ptr<CQVBoard>& board, uint64_t sequence, std::string client_uuid);
  // A person who is not a member: a record of its own holding the user.
  CQVBoardUser(const std::shared_ptr<CQVBoard>& board, const User& user);
  ~CQVBoardUser() override;

  const char* GetClassName() override;
  const google::protobuf::Message* GetRecord() override;

  std::string GetAssigneeId() override;
  int GetAssigneeType() override;
  // The same user id as the signed-in user, else the same e-mail address.
  bool IsMyself() override;

  // The member's record; null when the board or the record is gone.
  const BoardUser* GetBoardUser();
  // The record's `type`, a BoardAccessType; 0 without record.
  int GetAccessType();
  // The member user's id and e-mail, the team's id; empty when not set.
  std::string GetUserId();
  std::string GetEmail();
  std::string GetGroupId();
  // The member is a team: its group has type GROUP_TYPE_TEAM and an id.
  bool IsTeam();
  std::string GetFacebookId();
  // Copy the member's User (Group) into out when it has one.
  void GetUser(User* out);
  void GetGroup(Group* out);
  // The record's `created_time` until a meeting's invitation moves it.
  uint64_t GetCreatedTime();
  void SetCreatedTime(uint64_t time) { m_createdTime = time; }

 private:
  std::weak_ptr<CQVBoard> m_board;
  std::unique_ptr<BoardUser> m_ownCopy;  // set for a person who is not a member
  std::string m_boardId;
  uint64_t m_contactSequence = 0;  // the signed-in user's contact that matched last
  bool m_isFeedUser = false;
  std::optional<uint64_t> m_createdTime;  // set by a meeting's invitation
  // Team objects made for this member and kept alive by it.
  std::list<CQVUserGroupPtr> m_referencedTeams;
};

using CQVBoardUserPtr = std::shared_ptr<CQVBoardUser>;
