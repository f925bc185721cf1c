/*
 * Gives an entry one way to read its UserBoard record, whatever source it came from. A session or
 * an organisation's board is first translated into a UserBoard, so reads share one path through
 * GetRecord, GetUserBoard and GetBoard. An occurrence holds no record of its own and passes the
 * read to its series entry. Updates build a whole new record and hand it to ReplaceRecord instead
 * of editing the current one. Getters that depend on the user go through GetSignedInUser and have
 * an answer for when it yields nobody.
 */
#include "core/useritems/CQVUserBoard.h"

#include "boarddef.pb.h"
#include "core/cache/QVOfflineCacheMgr.h"
#include "core/object/Singleton.h"
#include "core/user/IQVSignedInUser.h"

namespace {

std::shared_ptr<UserBoard> RecordFromSession(const BoardSession& session) {
  auto record = std::make_shared<UserBoard>();
  Board* content = record->mutable_board();
  content->set_islive(true);
  *content->add_sessions() = session;
  // The topic and board id are lifted out of the session so that GetBoardName and GetBoardId work
  // as they do for a list entry. Without them both stay unset and read as empty.
  const ActionObject& meet = session.session();
  if (meet.has_topic()) content->set_name(meet.topic());
  if (meet.has_board_id()) content->set_id(meet.board_id());
  return record;
}

std::shared_ptr<UserBoard> RecordFromGroupBoard(const GroupBoard& group_board) {
  auto record = std::make_shared<UserBoard>();
  record->set_sequence(group_board.sequence());
  // Times are copied only when present, so that has_created_time and has_updated_time on the new
  // record still tell a missing time from zero.
  if (group_board.has_created_time()) record->set_created_time(group_board.created_time());
  if (group_board.has_updated_time()) record->set_updated_time(group_board.updated_time());
  *record->mutable_board() = group_board.board();
  return record;
}

// The first non-deleted owner member; null when the board lists none.
const BoardUser* FirstOwner(const Board& board) {
  // The result points into the board passed in and lasts only as long as the record holding it.
  for (const BoardUser& member : board.users()) {
    if (!member.is_deleted() && member.type() == BOARD_OWNER) return &member;
  }
  return nullptr;
}

}  // namespace

CQVUserBoard::CQVUserBoard(std::weak_ptr<IQVEntryBoard> board, std::weak_ptr<IQVSignedInUser> user, const UserBoard& record,
                           UserList)
    : CQVBoardRecordItem(record.sequence(), record.client_uuid()),
      m_pRecord(std::make_shared<const UserBoard>(record)),
      m_pUser(std::move(user)),
      m_pOwnerBoard(std::move(board)),
      m_strBoardId(record.board().id()) {
  FixInnerBoardIdOfSequence();
}

// The base class reads "borrowed" before it is moved into m_pRecord. The board id must then come
// from m_pRecord, as "borrowed" is empty by that point.
CQVUserBoard::CQVUserBoard(std::weak_ptr<IQVSignedInUser> user, std::shared_ptr<const UserBoard> borrowed)
    : CQVBoardRecordItem(borrowed->sequence(), borrowed->client_uuid()),
      m_pRecord(std::move(borrowed)),
      m_pUser(std::move(user)),
      m_strBoardId(m_pRecord->board().id()),
      m_bRecordBorrowed(true) {
  FixInnerBoardIdOfSequence();
}

// The series must not be null. Members are initialised in the order the class declares them, so
// the user and sequence are read from "series" before it is moved, and the board id from
// m_pOriginalEntry after.
CQVUserBoard::CQVUserBoard(CQVUserBoardPtr series, uint64_t start, uint64_t end)
    : CQVBoardRecordItem(0, std::string()),
      m_pUser(series->m_pUser),
      m_bRecurringInstance(true),
      m_nOriginalSequence(series->GetSequence()),
      m_nOccurrenceStart(start),
      m_nOccurrenceEnd(end),
      m_pOriginalEntry(std::move(series)),
      m_strBoardId(m_pOriginalEntry->GetBoardId()) {}

CQVUserBoard::CQVUserBoard(std::weak_ptr<IQVEntryBoard> board, const BoardSession& session)
    : CQVBoardRecordItem(0, std::string()), m_pOwnerBoard(std::move(board)), m_bFromSession(true) {
  std::shared_ptr<UserBoard> record = RecordFromSession(session);
  // Set while the record is still mutable; m_pRecord only gives const access.
  if (session.has_created_time()) record->set_created_time(session.created_time());
  m_pRecord = std::move(record);
  m_strBoardId = m_pRecord->board().id();
}

CQVUserBoard::CQVUserBoard(std::weak_ptr<IQVEntryBoard> board, const GroupBoard& group_board)
    : CQVBoardRecordItem(group_board.sequence(), std::string()),
      m_pRecord(RecordFromGroupBoard(group_board)),
      m_pOwnerBoard(std::move(board)),
      m_strBoardId(group_board.board().id()),
      m_bFromGroupBoard(true) {
  FixInnerBoardIdOfSequence();
}

CQVUserBoard::~CQVUserBoard() = default;

const google::protobuf::Message* CQVUserBoard::GetRecord() {
  // m_pRecord is null in an occurrence, so the series entry must answer.
  if (m_bRecurringInstance) return m_pOriginalEntry->GetRecord();
  return m_pRecord.get();
}

std::shared_ptr<const UserBoard> CQVUserBoard::GetSharedUserBoard() {
  if (m_bRecurringInstance) return m_pOriginalEntry->GetSharedUserBoard();
  // The caller may keep the shared form for long, so a borrowed record is copied before it is
  // given out.
  OwnRecord();
  return m_pRecord;
}

void CQVUserBoard::SetUserBoard(const UserBoard& record) { ReplaceRecord(std::make_shared<const UserBoard>(record)); }

void CQVUserBoard::OwnRecord() {
  if (m_bRecordBorrowed) ReplaceRecord(std::make_shared<const UserBoard>(*m_pRecord));
}

// The qualified call runs this class's version even when a subclass overrides the virtual
// SetUserBoard.
void CQVUserBoard::CopyUserBoard(const UserBoard& record) { CQVUserBoard::SetUserBoard(record); }

void CQVUserBoard::SetSession(const BoardSession& session) { ReplaceRecord(RecordFromSession(session)); }

void CQVUserBoard::SetGroupBoard(const GroupBoard& group_board) {
  const UserBoard& current = *GetUserBoard();
  // Sequence and favourite flag are taken before the record is replaced, as "current" refers to
  // the old one. An entry with sequence 12 refreshed from an organisation's board with sequence 40
  // stays at 12.
  const uint64_t sequence = GetSequence();
  const bool favorite = current.is_favorite();
  std::shared_ptr<UserBoard> record = RecordFromGroupBoard(group_board);
  record->set_sequence(sequence);
  record->set_is_favorite(favorite);
  ReplaceRecord(std::move(record));
  m_bFromGroupBoard = true;
}

const UserBoard* CQVUserBoard::GetUserBoard() {
  const auto* record = static_cast<const UserBoard*>(GetRecord());
  // The default instance lives as long as the program, so callers can read fields without a null
  // check.
  return record ? record : &UserBoard::default_instance();
}

const Board& CQVUserBoard::GetBoard() { return GetUserBoard()->board(); }

std::string CQVUserBoard::GetBoardId() { return GetBoard().id(); }

std::string CQVUserBoard::GetBoardName() { return GetBoard().name(); }

std::shared_ptr<IQVSignedInUser> CQVUserBoard::GetSignedInUser() const {
  // The weak pointer is also empty for entries made from a session or an organisation's board,
  // which are given no user.
  if (std::shared_ptr<IQVSignedInUser> user = m_pUser.lock()) return user;
  return IQVSignedInUser::Current();
}

uint64_t CQVUserBoard::GetCategory() {
  const uint64_t category = GetUserBoard()->category();
  std::shared_ptr<IQVSignedInUser> user = GetSignedInUser();
  if (!user) return category;
  // If the record says category 7 and the user no longer has it, the entry counts as uncategorised
  // and 0 is returned. Without a user the stored number is returned unchecked.
  return user->GetUserBoardCategory(category) ? category : 0;
}

bool CQVUserBoard::IsOwner() {
  std::shared_ptr<IQVSignedInUser> user = GetSignedInUser();
  const BoardUser* owner = FirstOwner(GetBoard());
  return user && owner && owner->user().id() == user->GetUserId();
}

bool CQVUserBoard::IsNotificationOff() {
  const UserBoard& record = *GetUserBoard();
  // The entry's own setting wins whenever it is present, even when it is false; the member's flag
  // is only the fallback.
  if (record.has_is_notification_off()) return record.is_notification_off();
  std::shared_ptr<IQVSignedInUser> user = GetSignedInUser();
  if (!user) return false;
  for (const BoardUser& member : record.board().users()) {
    if (!member.is_deleted() && member.user().id() == user->GetUserId()) return member.is_notification_off();
  }
  return false;
}

uint64_t CQVUserBoard::GetFeedUnreadCount() {
  const QVOfflineCacheMgr* offline = quorvel::Singleton<QVOfflineCacheMgr>::Instance();
  // A badge cleared in the offline cache overrides the record: a stored count of 5 reads as 0.
  if (offline && offline->IsUnreadBadgeCleared(GetBoardId())) return 0;
  return GetUserBoard()->feed_unread_count();
}
