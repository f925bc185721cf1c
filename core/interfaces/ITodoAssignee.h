// What a to-do can be assigned to: a board member or a member of an
// organisation. Implemented as a further base by those item classes and handed
// out as a shared pointer that shares ownership with the item object, so it is
// never deleted through this interface.
#pragma once

#include <memory>
#include <string>

class ITodoAssignee {
 public:
  // The item id of the member object behind the assignee.
  virtual std::string GetAssigneeId() = 0;
  // kBoardMember or kGroupMember.
  virtual int GetAssigneeType() = 0;
  // Whether the member is the signed-in user.
  virtual bool IsMyself() = 0;

  static constexpr int kBoardMember = 10;
  static constexpr int kGroupMember = 20;

 protected:
  ~ITodoAssignee() = default;
};

using ITodoAssigneePtr = std::shared_ptr<ITodoAssignee>;
