// The signed-in user's meets: which meeting boards are listed, the timer
// that drops the ones that are over, and the meet look-ups.
#include <algorithm>

#include "boarddef.pb.h"
#include "core/object/CQVObjectUtility.h"
#include "core/user/CQVUser.h"
#include "core/user/UserListNames.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/util/CCacheUtil.h"

namespace {

constexpr int kMeetTimerIntervalMs = 10000;

// Without a session this returns protobuf's shared default instance, so callers can read it
// without a check and find times of 0 and an empty rule. Otherwise the reference points into the
// record and lives no longer than it.
const ActionObject& FirstSession(const UserBoard& record) {
  const Board& board = record.board();
  return board.sessions_size() > 0 ? board.sessions(0).session() : ActionObject::default_instance();
}

}  // namespace

// Decides in stages: over or not, invited, then the user's role on the board. register_meet is
// only ever set to true, so the caller has to start it as false.
bool CQVUser::ShouldListMeetUserBoard(const UserBoard& record, bool& register_meet) const {
  if (!CQVUserBoard::IsMeetUserBoard(record)) return false;
  const ActionObject& meet = FirstSession(record);
  const uint64_t now = CCacheUtil::GetCurrentTimeMillis();
  const bool started = meet.session_status() == SESSION_STARTED;
  // An ended meet stays in play while its scheduled end is still ahead; without a scheduled end it
  // is dropped at once.
  if (meet.session_status() == SESSION_ENDED && (!meet.has_scheduled_end_time() || meet.scheduled_end_time() < now)) {
    return false;
  }
  if (record.status() == BOARD_INVITED) {
    // Listed, and left to the timer to drop once it is over.
    const uint64_t end = meet.has_scheduled_end_time() ? meet.scheduled_end_time() : 0;
    const bool recurring = !meet.rrule().empty() && meet.dtstart() != 0 && meet.session_status() != SESSION_ENDED;
    // A missing end counts as 0 and so as past. At time 1000 an invitation that ended at 900 is
    // listed and registered, while a member's unstarted meet with the same end is refused below.
    if (end < now || recurring) {
      register_meet = true;
      return true;
    }
  }
  if (!started && meet.scheduled_end_time() < now) return false;
  const std::string& self = GetUserId();
  for (const BoardUser& member : record.board().users()) {
    if (member.is_deleted()) continue;
    const std::string& group_id = member.group().id();
    // Skips members that are neither the user nor a group the user is in. The first one that
    // remains settles the result, so the order of the members matters.
    if (!(!group_id.empty() && GetUserGroup(group_id)) && member.user().id() != self) continue;
    if (member.type() == BOARD_OWNER) return started;
    if (record.status() == BOARD_INVITED) return now < meet.scheduled_end_time() || started;
    if (record.status() == BOARD_MEMBER) return started;
    break;
  }
  // Reached when no member entry stands for the user, or when the one that does has none of the
  // roles and states above.
  return true;
}

void CQVUser::RegisterActiveMeet(const CQVUserBoardPtr& board) {
  if (!board || board->GetId().empty()) return;
  // Registering the same board twice has no effect, and the second call leaves the timer alone.
  if (!m_ActiveMeets.emplace(board->GetId(), board).second) return;
  // The timer only watches active meets: it sleeps while there are none.
  if (m_UISessionTimer && !m_UISessionTimer->IsScheduled()) m_UISessionTimer->Schedule(this, kMeetTimerIntervalMs);
}

void CQVUser::OnTimer(quorvel::CUIThreadTimer*) {
  if (m_ActiveMeets.empty()) return;
  const uint64_t now = CCacheUtil::GetCurrentTimeMillis();
  BoardUpdate update;
  for (auto it = m_ActiveMeets.begin(); it != m_ActiveMeets.end();) {
    // Holds its own reference to the board, because erasing the map entry further down would
    // otherwise release it while it is still in use.
    const CQVUserBoardPtr board = it->second;
    const UserBoard& record = *board->GetUserBoard();
    const Board& content = record.board();
    const uint64_t sequence = board->GetSequence();
    // These boards have left the list or lost their session by other means, so they are only taken
    // off the watch and no deletion is reported for them.
    if (record.is_deleted() || !record.has_board() || content.sessions_size() == 0 ||
        !content.sessions(0).has_session() || m_UserBoards.count(sequence) == 0) {
      it = m_ActiveMeets.erase(it);
      continue;
    }
    const ActionObject& meet = content.sessions(0).session();
    const bool invited = record.status() == BOARD_INVITED;
    const int status = meet.session_status();
    bool keep;
    if (!board->IsRecurringMeet()) {
      // A single meet stays while it runs. Before that it stays only for an invited user, until
      // the scheduled end or without limit if none is set.
      keep = status == SESSION_STARTED ||
             (invited && (!meet.has_scheduled_end_time() || now < meet.scheduled_end_time()));
    } else if (status == SESSION_ENDED) {
      keep = false;
    } else if (status == SESSION_SCHEDULED) {
      // A scheduled series is judged by the end of the whole series, not of one meeting, and one
      // without an end stays for as long as the user is only invited.
      keep = invited && (now < board->GetRecurringMeetEndTime() || board->IsUnboundedSeries());
    } else {
      keep = true;
    }
    if (keep) {
      ++it;
      continue;
    }
    m_UserBoards.erase(sequence);
    // The update takes over a reference to the board, which keeps it alive until the responses are
    // built after the loop.
    update.deletedItems.push_back(board);
    it = m_ActiveMeets.erase(it);
  }
  // Comes before the early return, so the timer is also paused when the last meets went without a
  // deletion to report.
  if (m_ActiveMeets.empty() && m_UISessionTimer) m_UISessionTimer->Pause();
  if (update.Empty()) return;
  ResponseList responses;
  CQVObjectUtility::BuildUserBoardUpdateResponses(qvuser::kBoardsList, update,
                                                  m_ListSubscribers.Of(qvuser::kBoardsList), responses);
  PostResponses(responses);
}

// Sorts the meets of the cached record into single ones that start within the window and recurring
// ones. It also makes any missing meet boards and sets the old-meets mark that
// HandleLoadDurationMeetingsRequest depends on.
void CQVUser::CollectMeetsOfPeriod(uint64_t from, uint64_t to, std::vector<CQVUserBoardPtr>& timed,
                                   std::vector<CQVUserBoardPtr>& recurring) {
  timed.clear();
  recurring.clear();
  for (const UserBoard& entry : GetCacheObject().user().boards()) {
    const Board& board = entry.board();
    if (entry.is_deleted() || board.isnote() || !board.islive() || board.sessions_size() == 0 ||
        board.sessions(0).is_deleted()) {
      continue;
    }
    const ActionObject& meet = board.sessions(0).session();
    // An ended meet made at time 0 gives no mark below it.
    if (m_OldMeetsBefore == 0 && meet.session_status() == SESSION_ENDED && meet.created_time() != 0) {
      m_OldMeetsBefore = meet.created_time() - 1;
    }
    const bool is_recurring = !meet.rrule().empty() && meet.dtstart() != 0 && meet.session_status() != SESSION_ENDED;
    // Recurring meets skip the window test, since the first start says nothing about later
    // occurrences; CollectLocalMeets hands them to the periodic handler together with the window.
    if (!is_recurring) {
      const bool ran = meet.session_status() == SESSION_ENDED || meet.session_status() == SESSION_STARTED;
      // A meet that has run is placed by its real start, the others by the scheduled one. Both
      // bounds are inclusive: for 100 to 200, a start of 200 is kept and 201 is not.
      const uint64_t start = ran ? meet.start_time() : meet.scheduled_start_time();
      if (start < from || start > to) continue;
    }
    CQVUserBoardPtr& user_board = m_MeetBoards[entry.sequence()];
    if (!user_board) user_board = std::make_shared<CQVUserBoard>(std::weak_ptr<IQVEntryBoard>(), weak_from_this(), entry);
    AddItemObject(user_board);
    (is_recurring ? recurring : timed).push_back(user_board);
  }
}

std::string CQVUser::GetPersonalRoomSessionKey() {
  CQVUserBoardPtr room = GetPersonalRoom();
  return room ? room->GetMeetSessionKey() : std::string();
}

// Returns 0 if there is no personal room, no board in its record or no session on that board.
uint64_t CQVUser::GetPersonalRoomSessionSequence() {
  CQVUserBoardPtr room = GetPersonalRoom();
  if (!room || !room->GetUserBoard()->has_board()) return 0;
  const Board& board = room->GetUserBoard()->board();
  return board.sessions_size() > 0 ? board.sessions(0).sequence() : 0;
}

// Widens the span and never narrows it, with a start of 0 meaning unset. From an unset span, 100
// to 200 and then 50 to 150 give 50 to 200.
void CQVUser::ExtendDurationMeetsSpan(uint64_t from, uint64_t to) {
  if (m_DurationMeetsStart == 0 || from < m_DurationMeetsStart) m_DurationMeetsStart = from;
  m_DurationMeetsEnd = std::max(m_DurationMeetsEnd, to);
}
