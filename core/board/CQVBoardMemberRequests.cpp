// Requests about one member of the board: expel it, make it an owner
// delegate, make it the owner. Sent at once; the membership changes with the
// server's update.
#include <string>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardUser.h"
#include "core/request/QVDetailCodes.h"

namespace {


// The member named by data "key"; a failure answer when there is none.
CQVBoardUserPtr FindMember(CQVBoard& board, const JsonRequestParameters& params, const char* key,
                           const char* missing, QVReply& reply) {
  if (!QVJsonUtility::HasMember(params.data, key)) {
    reply.Fail(QVDetailCode::kInvalidProperty, missing);
    return nullptr;
  }
  auto member = std::dynamic_pointer_cast<CQVBoardUser>(board.GetItemObject(QVJsonUtility::GetString(params.data, key)));
  if (!member) reply.Fail(QVDetailCode::kInvalidProperty, "user is not found");
  return member;
}

Board MemberMessage(const std::string& board_id, uint64_t sequence, BoardUser** user) {
  Board message;
  message.set_id(board_id);
  *user = message.add_users();
  (*user)->set_sequence(sequence);
  return message;
}

}  // namespace

long CQVBoard::HandleExpelUserRequest(const JsonRequestParameters& params, QVReply& reply) {
  CQVBoardUserPtr member = FindMember(*this, params, "user_id", "user id is required.", reply);
  if (!member) return QV_RESULT_FAILED;
  // Absent, it expels to no access; present, it must be a declared access
  // type as a whole number: -1, 2.5 or "200" would otherwise read as no access.
  int access = BOARD_NO_ACCESS;
  if (const Json::Value* value =
          params.data ? QVJsonUtility::FindMember(*params.data, "access_type") : nullptr) {
    if (!value->isIntegral() || !value->isInt() || !BoardAccessType_IsValid(value->asInt())) {
      return reply.Fail(QVDetailCode::kBadRequest, "invalid access type");
    }
    access = value->asInt();
  }
  BoardUser* user = nullptr;
  Board message = MemberMessage(m_boardId, member->GetSequence(), &user);
  user->set_type(static_cast<BoardAccessType>(access));
  return SendBoardRequest(reply, BOARD_REQUEST_EXPEL, message);
}

long CQVBoard::HandleSetOwnerDelegateRequest(const JsonRequestParameters& params, QVReply& reply) {
  CQVBoardUserPtr member = FindMember(*this, params, "user_id", "user item id is required.", reply);
  if (!member) return QV_RESULT_FAILED;
  BoardUser* user = nullptr;
  Board message = MemberMessage(m_boardId, member->GetSequence(), &user);
  user->set_is_owner_delegate(QVJsonUtility::GetBool(params.data, "is_owner_delegate"));
  return SendBoardRequest(reply, BOARD_REQUEST_SET_OWNER_DELEGATE, message);
}

long CQVBoard::HandleSetOwnerRequest(const JsonRequestParameters& params, QVReply& reply) {
  auto member =
      std::dynamic_pointer_cast<CQVBoardUser>(GetItemObject(QVJsonUtility::GetString(params.data, "boarduser_id")));
  // A member the server has not numbered cannot become the owner.
  if (!member || member->GetSequence() == 0) return reply.Fail(QVDetailCode::kInvalidProperty, "no board user found");
  BoardUser* user = nullptr;
  Board message = MemberMessage(m_boardId, member->GetSequence(), &user);
  return SendBoardRequest(reply, BOARD_REQUEST_SET_OWNER, message);
}
