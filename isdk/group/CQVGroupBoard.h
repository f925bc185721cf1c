// An organisation's public board: a user board with a follow state, two
// requests of its own and three properties of its own; everything else is the
// user board's.
//
// Always held by shared pointer. Main thread only.
#pragma once

#include <memory>

#include "group/CQVUserBoard.h"

class CQVGroupBoard : public CQVUserBoard {
 public:
  // An entry of the user's followed organisation boards (User.group_boards).
  CQVGroupBoard(std::weak_ptr<CQVBoard> board, std::weak_ptr<CQVUser> user, const UserBoard& record);
  // A board of the organisation's Group.boards.
  CQVGroupBoard(std::weak_ptr<CQVBoard> board, const GroupBoard& group_board);

  const char* GetClassName() override { return "CQVGroupBoard"; }
  bool IsOrgPublicBoard() override { return true; }
  bool IsGroupBoard() override { return true; }
  void SetFollow(bool follow) override { m_bFollow = follow; }
  // The follow flag, else whether the user's followed boards list the entry.
  bool IsFollow() override;

 private:
  bool m_bFollow = false;
};

using CQVGroupBoardPtr = std::shared_ptr<CQVGroupBoard>;
