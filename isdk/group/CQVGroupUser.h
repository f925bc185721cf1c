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

#include "board/CQVBoardRecordItem.h"
#include "board/ITodoAssignee.h"

class CQVGroup;
class GroupIntegration;
class GroupUser;

class CQVGroupUser : public CQVBoardRecordItem,
                     public ITodoAssignee,
                     public std::enable_shared_from_this<CQVGroupUser> {
 public:
  // A member; "organization" may be empty.
  CQVGroupUser(std::weak_ptr<CQVGroup> organization, const GroupUser& record);
  // The bot user of an integration of the organisation.
  CQVGroupUser(std::weak_ptr<CQVGroup> organization, const GroupIntegration& integration);
  ~CQVGroupUser() override;

  // A bot user's sequence is its integration's.
  uint64_t GetSequence() override;
  const char* GetClassName() override { return "CQVGroupUser"; }
  const google::protobuf::Message* GetRecord() override;

  std::string GetAssigneeId() override { return GetId(); }
  int GetAssigneeType() override { return kGroupMember; }
  // Whether the member is the signed-in user; false while nobody is.
  bool IsMyself() override;

 private:
  std::weak_ptr<CQVGroup> m_pOrganization;
  std::unique_ptr<GroupUser> m_pOwnRecord;
  // Group.id of the organisation when the member was made.
  std::string m_strOrganizationId;
  bool m_bIntegration = false;
};

using CQVGroupUserPtr = std::shared_ptr<CQVGroupUser>;
