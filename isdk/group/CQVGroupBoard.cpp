/*
 * Makes an organisation's public board from a user's followed entry or from a group's board
 * record, and works out whether it is followed.
 */
#include "group/CQVGroupBoard.h"

#include "QvTracerClient.h"
#include "base/CProtoBase.h"
#include "boarddef.pb.h"
#include "user/CQVUser.h"

CQVGroupBoard::CQVGroupBoard(std::weak_ptr<CQVBoard> board, std::weak_ptr<CQVUser> user, const UserBoard& record)
    : CQVUserBoard(std::move(board), std::move(user), record, UserList::kGroupBoards) {
  QV_SLOG_INFO("CQVGroupBoard create from user board");
}

CQVGroupBoard::CQVGroupBoard(std::weak_ptr<CQVBoard> board, const GroupBoard& group_board)
    : CQVUserBoard(std::move(board), group_board) {
  QV_SLOG_INFO("CQVGroupBoard create from group board");
}

bool CQVGroupBoard::IsFollow() {
  // The flag can only add a follow: when false, the user's list still decides.
  if (m_bFollow) return true;
  CQVUserPtr user = GetOwnerUser();
  return user &&
         CProtoBase::GetObjectFromRepeatedObjects(user->GetCacheObject().user().group_boards(), GetSequence());
}
