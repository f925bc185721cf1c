#include "group/CQVUserBoard.h"

#include "base/CCacheUtil.h"
#include "boarddef.pb.h"
#include "user/CQVUser.h"

namespace {

// The type code of a user board's inner board in object ids.
constexpr int32_t kInnerBoardIdType = 16;

const google::protobuf::RepeatedPtrField<UserBoard>& ListOf(const User& user, CQVUserBoard::UserList list) {
  switch (list) {
    case CQVUserBoard::UserList::kGroupBoards:
      return user.group_boards();
    case CQVUserBoard::UserList::kPersonalRooms:
      return user.personal_rooms();
    case CQVUserBoard::UserList::kBoards:
      break;
  }
  return user.boards();
}

}  // namespace

CQVUserBoard::CQVUserBoard(std::weak_ptr<CQVBoard> board, std::weak_ptr<CQVUser> user, const UserBoard& record,
                           UserList list)
    : CQVBoardRecordItem(record.sequence(), record.client_uuid()),
      m_pUser(std::move(user)),
      m_List(list),
      m_pOwnerBoard(std::move(board)),
      m_strBoardId(record.board().id()) {}

CQVUserBoard::CQVUserBoard(CQVUserBoardPtr series, uint64_t start, uint64_t end)
    : CQVBoardRecordItem(0, std::string()),
      m_bRecurringInstance(true),
      m_nOriginalSequence(series->GetSequence()),
      m_nOccurrenceStart(start),
      m_nOccurrenceEnd(end),
      m_pOriginalEntry(std::move(series)),
      m_strBoardId(m_pOriginalEntry->GetBoardId()) {}

CQVUserBoard::CQVUserBoard(std::weak_ptr<CQVBoard> board, const BoardSession& session)
    : CQVBoardRecordItem(0, std::string()),
      m_pOwnRecord(std::make_unique<UserBoard>()),
      m_pOwnerBoard(std::move(board)),
      m_bFromSession(true) {
  Board* content = m_pOwnRecord->mutable_board();
  content->set_islive(true);
  *content->add_sessions() = session;
  const ActionObject& meet = session.session();
  if (meet.has_topic()) content->set_name(meet.topic());
  if (meet.has_board_id()) content->set_id(meet.board_id());
  if (session.has_created_time()) m_pOwnRecord->set_created_time(session.created_time());
  m_strBoardId = content->id();
}

CQVUserBoard::CQVUserBoard(std::weak_ptr<CQVBoard> board, const GroupBoard& group_board)
    : CQVBoardRecordItem(group_board.sequence(), std::string()),
      m_pOwnRecord(std::make_unique<UserBoard>()),
      m_pOwnerBoard(std::move(board)),
      m_strBoardId(group_board.board().id()),
      m_bFromGroupBoard(true) {
  m_pOwnRecord->set_sequence(group_board.sequence());
  if (group_board.has_created_time()) m_pOwnRecord->set_created_time(group_board.created_time());
  if (group_board.has_updated_time()) m_pOwnRecord->set_updated_time(group_board.updated_time());
  *m_pOwnRecord->mutable_board() = group_board.board();
}

CQVUserBoard::~CQVUserBoard() = default;

const google::protobuf::Message* CQVUserBoard::GetRecord() {
  if (m_pOwnRecord) return m_pOwnRecord.get();
  if (m_pOriginalEntry) return m_pOriginalEntry->GetRecord();
  CQVUserPtr user = m_pUser.lock();
  if (!user) return nullptr;
  return FindRecord(ListOf(user->GetCacheObject().user(), m_List));
}

void CQVUserBoard::SetUserBoard(const UserBoard& record) {
  if (m_pUser.expired()) {
    m_pOwnRecord = std::make_unique<UserBoard>(record);
    return;
  }
  m_pOwnRecord.reset();
  SetRecordKey(record.sequence(), record.client_uuid());
}

const UserBoard* CQVUserBoard::GetUserBoard() {
  const auto* record = static_cast<const UserBoard*>(GetRecord());
  return record ? record : &UserBoard::default_instance();
}

std::string CQVUserBoard::GetBoardId() { return GetUserBoard()->board().id(); }

uint64_t CQVUserBoard::GetCategory() {
  const uint64_t category = GetUserBoard()->category();
  CQVUserPtr user = m_pUser.lock();
  return user && user->GetUserBoardCategory(category) ? category : 0;
}

const std::string& CQVUserBoard::GetInnerBoardId() {
  if (m_strInnerBoardId.empty()) {
    const uint64_t sequence = GetSequence();
    if (sequence != 0) {
      m_strInnerBoardId = CCacheUtil::MakeSequenceObjectId(sequence, kInnerBoardIdType);
    } else {
      uuid_t uuid;
      CCacheUtil::GenerateUUID(uuid);
      m_strInnerBoardId = CCacheUtil::UUIDToString(uuid);
    }
  }
  return m_strInnerBoardId;
}

bool CQVUserBoard::IsMeetUserBoard(const UserBoard& record) {
  if (record.is_deleted() || !record.has_board()) return false;
  const Board& board = record.board();
  return board.islive() && board.sessions_size() > 0 && !board.sessions(0).is_deleted();
}

bool CQVUserBoard::IsMeet() { return IsMeetUserBoard(*GetUserBoard()); }
