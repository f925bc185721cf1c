/*
 * Answers questions about one board member from a BoardUser looked up anew on each call: the
 * private copy when there is one, else the record in the board's content. Getters that read the
 * record go through GetBoardUser and turn a missing record into an empty value.
 */
#include "board/CQVBoardUser.h"

#include <utility>

#include "base/Singleton.h"
#include "board/CQVBoard.h"
#include "boarddef.pb.h"
#include "objects/QVObjectMgr.h"
#include "user/CQVUser.h"

// The board must not be null here: its id is read at once and kept, while the board itself is held
// weakly.
CQVBoardUser::CQVBoardUser(const std::shared_ptr<CQVBoard>& board, uint64_t sequence, std::string client_uuid)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)), m_board(board), m_boardId(board->GetBoardId()) {}

CQVBoardUser::CQVBoardUser(const std::shared_ptr<CQVBoard>& board, const User& user)
    : CQVBoardUser(board, 0, std::string()) {
  // Only the user part is filled. The group stays unset, so IsTeam is false and GetGroup leaves
  // its argument alone.
  m_ownCopy = std::make_unique<BoardUser>();
  m_ownCopy->mutable_user()->CopyFrom(user);
}

CQVBoardUser::~CQVBoardUser() = default;

const char* CQVBoardUser::GetClassName() { return "CQVBoardUser"; }

const google::protobuf::Message* CQVBoardUser::GetRecord() { return GetBoardUser(); }

std::string CQVBoardUser::GetAssigneeId() { return GetId(); }

int CQVBoardUser::GetAssigneeType() { return kBoardMember; }

bool CQVBoardUser::IsMyself() {
  QVObjectMgr* manager = quorvel::Singleton<QVObjectMgr>::Instance();
  if (!manager) return false;
  const std::string user_id = GetUserId();
  // Empty ids never match each other. Differing ids do not settle it: with "u1" against "u2" the
  // e-mail addresses are still compared, as exact text.
  if (!user_id.empty() && user_id == manager->GetCurrentUserId()) return true;
  const std::shared_ptr<CQVUser>& me = manager->GetCurrentUser();
  const std::string email = GetEmail();
  return me && !email.empty() && email == me->GetCacheObject().user().email();
}

const BoardUser* CQVBoardUser::GetBoardUser() {
  if (m_ownCopy) return m_ownCopy.get();
  CQVBoardPtr board = m_board.lock();
  return board ? FindRecord(board->GetContent().users()) : nullptr;
}

int CQVBoardUser::GetAccessType() {
  const BoardUser* record = GetBoardUser();
  return record ? record->type() : BOARD_NO_ACCESS;
}

std::string CQVBoardUser::GetUserId() {
  const BoardUser* record = GetBoardUser();
  return record ? record->user().id() : std::string();
}

std::string CQVBoardUser::GetEmail() {
  const BoardUser* record = GetBoardUser();
  return record ? record->user().email() : std::string();
}

std::string CQVBoardUser::GetGroupId() {
  const BoardUser* record = GetBoardUser();
  return record ? record->group().id() : std::string();
}

bool CQVBoardUser::IsTeam() {
  const BoardUser* record = GetBoardUser();
  return record && record->group().type() == GROUP_TYPE_TEAM && !record->group().id().empty();
}

std::string CQVBoardUser::GetFacebookId() {
  const BoardUser* record = GetBoardUser();
  return record ? record->user().facebook_id() : std::string();
}

void CQVBoardUser::GetUser(User* out) {
  const BoardUser* record = GetBoardUser();
  // Without a record or a user part, out keeps what it had, so the caller must not take it as
  // filled.
  if (record && record->has_user() && out) *out = record->user();
}

void CQVBoardUser::GetGroup(Group* out) {
  const BoardUser* record = GetBoardUser();
  if (record && record->has_group() && out) *out = record->group();
}

uint64_t CQVBoardUser::GetCreatedTime() {
  // The optional tells a set time from none, so a time set to 0 also wins over the record.
  if (m_createdTime) return *m_createdTime;
  const BoardUser* record = GetBoardUser();
  return record ? record->created_time() : 0;
}
