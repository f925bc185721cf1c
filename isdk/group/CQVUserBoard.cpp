/*
 * Serves a user's view of one board or meeting from whichever record backs the entry, and works
 * out visibility, ownership and meeting state from it. The constructors choose the source: a key
 * into one of the user's lists, a series entry, or a UserBoard built on the spot. GetRecord
 * resolves that source on each call, and GetUserBoard puts the default instance in place of a
 * missing record for the queries built on it. IsActiveMeet also uses the series end that
 * GetRecurringMeetEndTime caches in the entry.
 */
#include "group/CQVUserBoard.h"

#include <time.h>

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

// The series must not be null. Its sequence is read before the pointer moves into m_pOriginalEntry
// and the board id after, which relies on the order in which the members are declared.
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
  // An own record wins over the series, and the series over the user's list, so SetUserBoard has
  // to drop the own one for a new key to take effect.
  if (m_pOwnRecord) return m_pOwnRecord.get();
  if (m_pOriginalEntry) return m_pOriginalEntry->GetRecord();
  CQVUserPtr user = m_pUser.lock();
  if (!user) return nullptr;
  return FindRecord(ListOf(user->GetCacheObject().user(), m_List));
}

void CQVUserBoard::SetUserBoard(const UserBoard& record) {
  // Without a user there is no list to search, so the copy becomes the source; for an occurrence
  // it takes the place of the series' record.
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
  // The id stays as first made, even if an entry that started without a sequence is given one
  // later.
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

namespace {

const ActionObject& FirstSession(const UserBoard& record) {
  const Board& board = record.board();
  return board.sessions_size() > 0 ? board.sessions(0).session() : ActionObject::default_instance();
}

bool IsRecurring(const ActionObject& meet) { return !meet.rrule().empty() && meet.dtstart() != 0; }

// Default boards made after this moment carry a first feed; one without it
// is an empty placeholder.
constexpr uint64_t kDefaultBoardFeedsSince = 1375286399999ULL;

}  // namespace

bool CQVUserBoard::IsMeetStarted() {
  const Board& board = GetUserBoard()->board();
  return board.sessions_size() > 0 && board.sessions(0).session().session_status() == SESSION_STARTED;
}

bool CQVUserBoard::IsRecurringMeet() { return IsRecurring(FirstSession(*GetUserBoard())); }

uint64_t CQVUserBoard::GetScheduledEndTime() {
  // The series' record holds the end of the first meeting, so an occurrence answers with its own.
  if (m_bRecurringInstance) return m_nOccurrenceEnd;
  return FirstSession(*GetUserBoard()).scheduled_end_time();
}

std::string CQVUserBoard::GetSessionKey() { return FirstSession(*GetUserBoard()).session_key(); }

uint64_t CQVUserBoard::GetRecurringMeetEndTime() {
  const ActionObject& meet = FirstSession(*GetUserBoard());
  const std::string& rule = meet.rrule();
  // The end is kept per rule text. On a fresh entry an empty rule equals the initial
  // m_strSeriesEndRule, so 0 is returned without marking the series unbounded.
  if (rule == m_strSeriesEndRule) return m_nSeriesEnd;
  m_strSeriesEndRule = rule;
  const std::string::size_type at = rule.find("UNTIL=");
  if (at == std::string::npos) {
    m_bUnboundedSeries = true;
    m_nSeriesEnd = 0;
    return 0;
  }
  // In "FREQ=DAILY;UNTIL=20240105T000000Z;INTERVAL=1" the token starts at 11 and the next
  // semicolon is at 33, so 22 characters are cut out. With no later semicolon the count is huge
  // and substr stops at the end of the rule.
  const std::string token = rule.substr(at, rule.find(';', at) - at);
  struct tm until = {};
  strptime(token.c_str(), "UNTIL=%Y%m%dT%H%M%SZ", &until);
  if (meet.scheduled_end_time() != 0) {
    // The series ends on the UNTIL date at the local time the first meeting ends.
    const time_t end = static_cast<time_t>(meet.scheduled_end_time() / 1000);
    // If the first meeting ends at 10:30:00 local time, UNTIL=20240105T000000Z becomes 5 January
    // 2024, 10:30:00.
    struct tm local = {};
    localtime_r(&end, &local);
    until.tm_hour = local.tm_hour;
    until.tm_min = local.tm_min;
    until.tm_sec = local.tm_sec;
  }
  until.tm_isdst = 0;
  m_nSeriesEnd = static_cast<uint64_t>(mktime(&until)) * 1000;
  return m_nSeriesEnd;
}

bool CQVUserBoard::IsOwner() {
  CQVUserPtr user = m_pUser.lock();
  if (!user) return false;
  for (const BoardUser& member : GetUserBoard()->board().users()) {
    // The first non-deleted member with the user's id decides; later ones are not looked at.
    if (!member.is_deleted() && member.user().id() == user->GetUserId()) return member.type() == BOARD_OWNER;
  }
  return false;
}

bool CQVUserBoard::IsVisible() {
  const UserBoard& record = *GetUserBoard();
  const Board& board = record.board();
  if (board.isdefault() && board.created_time() > kDefaultBoardFeedsSince && board.feeds_size() == 0) return false;
  // With a hidden index of 40 the entry is hidden at revision 39 and passes this test once the
  // board reaches 40.
  if (record.has_feed_hidden_index() && board.revision() < record.feed_hidden_index()) return false;
  return !board.isnote();
}

bool CQVUserBoard::IsActiveMeet() { return IsActiveMeet(*GetUserBoard()); }

// Works in stages: an invitation whose end lies ahead can answer yes at once, an ended session
// answers no, then the user's own membership decides, and last a meeting past its scheduled end is
// dropped unless it is running.
bool CQVUserBoard::IsActiveMeet(const UserBoard& record) {
  if (!IsMeetUserBoard(record)) return false;
  CQVUserPtr user = m_pUser.lock();
  const uint64_t now = CCacheUtil::GetCurrentTimeMillis();
  const ActionObject& meet = FirstSession(record);
  const bool recurring = IsRecurring(meet);
  const auto register_meet = [&] {
    if (user) user->RegisterActiveMeet(weak_from_this().lock());
    return true;
  };
  if (record.status() == BOARD_INVITED) {
    if (!recurring) {
      if (meet.has_scheduled_end_time() && now < meet.scheduled_end_time()) return register_meet();
    } else {
      if (m_bRecurringInstance) return false;
      if (meet.session_status() != SESSION_ENDED) {
        // This call has to come before the test of m_bUnboundedSeries, since it sets that flag. It
        // returns 0 for an unbounded series, so now < end alone would fail.
        const uint64_t end = GetRecurringMeetEndTime();
        if (now < end || m_bUnboundedSeries) return register_meet();
        // Past the end of the series, one that is merely scheduled is over, while a running one
        // goes on to the checks below.
        if (meet.session_status() == SESSION_SCHEDULED) return false;
      }
    }
  }
  if (meet.session_status() == SESSION_ENDED) return false;
  const bool started = meet.session_status() == SESSION_STARTED;
  bool result = true;
  bool invited_match = false;
  const std::string self = user ? user->GetUserId() : std::string();
  // The first non-deleted entry that is the user, or a group the user belongs to, ends the loop
  // and decides. Without a match result stays true.
  for (const BoardUser& member : record.board().users()) {
    if (member.is_deleted()) continue;
    const std::string& group_id = member.group().id();
    const bool in_group = !group_id.empty() && user && user->GetUserGroup(group_id);
    if (!in_group && member.user().id() != self) continue;
    if (member.type() == BOARD_OWNER) {
      result = started;
    } else if (record.status() == BOARD_INVITED) {
      if (meet.scheduled_end_time() <= now) result = result && started;
      invited_match = true;
    } else if (record.status() == BOARD_MEMBER) {
      result = started;
    }
    break;
  }
  // An invited series gets here only past its own end, with a session neither scheduled nor ended,
  // such as a running one.
  if (invited_match && recurring) return true;
  // A missing scheduled end reads as 0 and so counts as past. For a meeting not started, an end of
  // 1000 leaves result alone at 1000 and clears it at 1001.
  if (!started && meet.scheduled_end_time() < now) result = false;
  return result;
}
