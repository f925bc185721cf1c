// The meeting side of a user board entry: the first session's predicates
// and times, the recurrence of a series and its occurrences, the end of a
// series and whether a meeting is still current for the signed-in user.
#include <libical/ical.h>
#include <time.h>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/reflection/CProtoBase.h"
#include "core/settings/CoreSettings.h"
#include "core/user/IQVSignedInUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/IQVEntryBoard.h"
#include "core/util/CCacheUtil.h"

namespace {

// Answers the meeting questions of a user board entry from the first session of its summary board;
// without a session a default one is read, giving zero times and empty texts. An occurrence of a
// series has its own start and end but takes rule, time zone and series start from the original
// entry. The end of a series is worked out from the rule's UNTIL part and kept until the rule or
// the scheduled end changes. IsActiveMeet joins these with the user's role and may register the
// entry with the signed-in user.
const ActionObject& FirstSession(const UserBoard& record) {
  const Board& board = record.board();
  return board.sessions_size() > 0 ? board.sessions(0).session() : ActionObject::default_instance();
}

// Predicates ask this besides FirstSession, so that the values of a default session are not judged
// as a real meeting's.
bool HasSession(const UserBoard& record) { return record.board().sessions_size() > 0; }

// A rule without a dtstart does not make a series; such a meeting is handled as a single one.
bool IsRecurring(const ActionObject& meet) { return !meet.rrule().empty() && meet.dtstart() != 0; }

// The loaded board of that id; null without a manager or for none.
std::shared_ptr<IQVEntryBoard> LoadedBoard(const std::string& board_id) {
  IQVObjectHost* manager = IQVObjectHost::Current();
  return manager ? std::dynamic_pointer_cast<IQVEntryBoard>(manager->GetObjectById(board_id)) : nullptr;
}

// The value of the rule's UNTIL part; empty when the rule has none.
std::string UntilValue(const std::string& rule) {
  // From "FREQ=WEEKLY;UNTIL=20240301;INTERVAL=2" this yields "20240301"; the 6 below is the length
  // of "UNTIL=". When UNTIL is the last part there is no semicolon and the rest of the rule is
  // taken.
  const std::string::size_type at = rule.find("UNTIL=");
  if (at == std::string::npos) return std::string();
  const std::string::size_type from = at + 6;
  const std::string::size_type to = rule.find(';', from);
  return rule.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// Rejects the null time libical returns for unparsable text, and dates such as 30 February. The
// month is checked before it is used to ask for the month's length. A second of 60 is let through
// as a leap second.
bool IsCalendarTime(const icaltimetype& t) {
  if (icaltime_is_null_time(t) || t.month < 1 || t.month > 12 || t.day < 1) return false;
  if (t.day > icaltime_days_in_month(t.month, t.year)) return false;
  return t.is_date || (t.hour < 24 && t.minute < 60 && t.second < 61);
}

// Local wall-clock time to ms since 1970; the date decides daylight saving.
uint64_t LocalToMillis(struct tm local) {
  local.tm_isdst = -1;
  const time_t seconds = mktime(&local);
  // mktime reports failure as -1; that and times before 1970 become 0, which callers compare as an
  // end already past.
  return seconds < 0 ? 0 : static_cast<uint64_t>(seconds) * 1000;
}

// The series end from an UNTIL value in the process's local zone; false
// when the value cannot be read.
bool SeriesEndFromUntil(const std::string& value, uint64_t scheduled_end, uint64_t& end) {
  const icaltimetype until = icaltime_from_string(value.c_str());
  // On failure end is left as the caller set it.
  if (!IsCalendarTime(until)) return false;
  // The local date of the UNTIL value: a UTC time's date where we are, a
  // date or a floating time as written.
  struct tm local = {};
  const bool utc = !until.is_date && icaltime_is_utc(until);
  // Used only when utc holds; a date or floating value goes by its written fields.
  const time_t instant = icaltime_as_timet(until);
  if (utc) {
    // The local date can differ from the written one: at UTC+9, 20240301T200000Z is 05:00 on 2
    // March, so the series ends on 2 March.
    localtime_r(&instant, &local);
  } else {
    // struct tm counts years from 1900 and months from 0, so 20240301 becomes 124, 2 and 1.
    local.tm_year = until.year - 1900;
    local.tm_mon = until.month - 1;
    local.tm_mday = until.day;
    local.tm_hour = until.hour;
    local.tm_min = until.minute;
    local.tm_sec = until.second;
  }
  if (scheduled_end != 0) {
    // The series ends on that date at the local time the first meeting ends.
    const time_t first_end = static_cast<time_t>(scheduled_end / 1000);
    struct tm ends = {};
    localtime_r(&first_end, &ends);
    // Only the clock fields are taken. With a first meeting ending at 10:30 and UNTIL=20240301,
    // the end is 10:30 on 1 March, with the daylight saving of that day and not of the first
    // meeting's.
    local.tm_hour = ends.tm_hour;
    local.tm_min = ends.tm_min;
    local.tm_sec = ends.tm_sec;
    end = LocalToMillis(local);
  } else if (utc) {
    end = static_cast<uint64_t>(instant) * 1000;
  } else if (until.is_date) {
    // A bare date includes its whole day, up to 23:59:59.999 local time.
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
    end = LocalToMillis(local) + 999;
  } else {
    end = LocalToMillis(local);
  }
  return true;
}

// Without an UNTIL the result is 0 with unbounded set, so a caller must look at the flag before it
// takes 0 for an end in the past.
uint64_t SeriesEnd(const std::string& rule, uint64_t scheduled_end, bool& unbounded) {
  const std::string value = UntilValue(rule);
  uint64_t end = 0;
  unbounded = value.empty();
  if (!unbounded && !SeriesEndFromUntil(value, scheduled_end, end)) {
    // Kept on purpose: an invited series must not vanish over a rule we
    // cannot read.
    QV_SLOG_WARN("unreadable UNTIL in recurrence rule [%s], series taken as unbounded", rule.c_str());
    unbounded = true;
  }
  return end;
}

}  // namespace

// Only the first session counts: if it is deleted the entry is no meeting, even with further
// sessions. Works on a given record so that one other than the entry's current record can be
// tested.
bool CQVUserBoard::IsMeetUserBoard(const UserBoard& record) {
  if (record.is_deleted() || !record.has_board()) return false;
  const Board& board = record.board();
  return board.islive() && board.sessions_size() > 0 && !board.sessions(0).is_deleted();
}

bool CQVUserBoard::IsMeet() { return IsMeetUserBoard(*GetUserBoard()); }

bool CQVUserBoard::IsMeetStarted() {
  const UserBoard& record = *GetUserBoard();
  return HasSession(record) && FirstSession(record).session_status() == SESSION_STARTED;
}

bool CQVUserBoard::IsMeetEnded() {
  const UserBoard& record = *GetUserBoard();
  return HasSession(record) && FirstSession(record).session_status() == SESSION_ENDED;
}

// A value present but 0 means no early joining.
bool CQVUserBoard::IsJoinBeforeHostMeet() {
  const UserBoard& record = *GetUserBoard();
  const ActionObject& meet = FirstSession(record);
  return HasSession(record) && meet.has_milliseconds_allowed_to_join_before_start() &&
         meet.milliseconds_allowed_to_join_before_start() != 0;
}

bool CQVUserBoard::IsRecurringMeet() {
  const UserBoard& record = *GetUserBoard();
  return HasSession(record) && IsRecurring(FirstSession(record));
}

uint64_t CQVUserBoard::GetMeetStartTime() { return FirstSession(*GetUserBoard()).start_time(); }

uint64_t CQVUserBoard::GetMeetEndTime() { return FirstSession(*GetUserBoard()).end_time(); }

uint64_t CQVUserBoard::GetScheduledStartTime() {
  // An occurrence answers with its own times; the session's scheduled times are those of the
  // series' first meeting.
  if (m_bRecurringInstance) return m_nOccurrenceStart;
  return FirstSession(*GetUserBoard()).scheduled_start_time();
}

uint64_t CQVUserBoard::GetScheduledEndTime() {
  if (m_bRecurringInstance) return m_nOccurrenceEnd;
  return FirstSession(*GetUserBoard()).scheduled_end_time();
}

std::string CQVUserBoard::GetMeetSessionKey() { return FirstSession(*GetUserBoard()).session_key(); }

// Returns the loaded board's version of the session, matched by sequence, not the summary's. Null
// when there is no session, the board is not loaded or it lacks that session.
std::shared_ptr<const BoardSession> CQVUserBoard::GetMeetSession() {
  const UserBoard& record = *GetUserBoard();
  if (!HasSession(record)) return nullptr;
  std::shared_ptr<IQVEntryBoard> board = LoadedBoard(GetBoardId());
  if (!board) return nullptr;
  // A copy: the board's content is replaced by its next merge.
  const BoardSession* session =
      CProtoBase::GetObjectFromRepeatedObjects(board->GetContent().sessions(), record.board().sessions(0).sequence());
  return session ? std::make_shared<const BoardSession>(*session) : nullptr;
}

std::shared_ptr<CQVBoardResource> CQVUserBoard::GetMeetRecordingResource() {
  std::shared_ptr<IQVSignedInUser> user = GetSignedInUser();
  const uint64_t recording = FirstSession(*GetUserBoard()).recording();
  // GetMemberBoard may create the inner board, so it is asked only when there is a user and a
  // recording.
  std::shared_ptr<IQVEntryBoard> board = user && recording != 0 ? GetMemberBoard() : nullptr;
  if (!board) return nullptr;
  std::shared_ptr<CQVBoardResource> resource;
  if (CProtoBase::GetObjectFromRepeatedObjects(board->GetContent().resources(), recording)) {
    resource = board->MakeResource(recording, GetBoardId());
  } else {
    // The recording is known before the board holds its resource.
    BoardResource record;
    record.set_sequence(recording);
    record.set_type(BOARD_RESOURCE_SESSION_AS_VIDEO);
    resource = board->MakeResource(record);
  }
  // Both kinds of resource are registered with the user under the recording's sequence, including
  // the one made before the board knows it.
  user->AddMeetRecording(recording, resource);
  return resource;
}

std::string CQVUserBoard::GetMeetTopic() { return FirstSession(*GetUserBoard()).topic(); }

std::string CQVUserBoard::GetMeetAgenda() {
  const ActionObject& meet = FirstSession(*GetUserBoard());
  // With this flag set, the loaded board's agenda wins even when it is empty; the record's own is
  // used only if that board is not loaded or has no session.
  if (m_bFromSession) {
    std::shared_ptr<IQVEntryBoard> board = LoadedBoard(meet.board_id());
    if (board && board->GetContent().sessions_size() > 0) {
      return board->GetContent().sessions(0).session().agenda();
    }
  }
  return meet.agenda();
}

std::string CQVUserBoard::GetMeetUrl() {
  const std::string key = GetMeetSessionKey();
  return key.empty() ? std::string() : g_strDomainUrl + "/" + key;
}

// A series entry returns itself and an occurrence returns the entry it was made from. Null for a
// meeting that does not recur or an original that is missing or deleted, so callers must check.
CQVUserBoardPtr CQVUserBoard::GetRecurringMeetOriginalUserBoard() {
  if (!IsRecurringMeet()) return nullptr;
  if (!m_bRecurringInstance) return weak_from_this().lock();
  // Must come before the dereference below: a nonzero sequence has to go with a set
  // m_pOriginalEntry.
  if (m_nOriginalSequence == 0) {
    QV_SLOG_WARN("original userboard sequence not set in recurring meet object");
    return nullptr;
  }
  if (m_pOriginalEntry->GetUserBoard()->is_deleted()) {
    QV_SLOG_ERROR("original recurring userboard not found or deleted");
    return nullptr;
  }
  return m_pOriginalEntry;
}

// Read through the original, so an occurrence sees the series' current rule; empty when there is
// no usable original.
std::string CQVUserBoard::GetRecurringMeetRRuleString() {
  CQVUserBoardPtr series = GetRecurringMeetOriginalUserBoard();
  return series ? FirstSession(*series->GetUserBoard()).rrule() : std::string();
}

std::string CQVUserBoard::GetRecurringMeetTimezone() {
  CQVUserBoardPtr series = GetRecurringMeetOriginalUserBoard();
  return series ? FirstSession(*series->GetUserBoard()).timezone() : std::string();
}

uint64_t CQVUserBoard::GetRecurringMeetDTStart() {
  CQVUserBoardPtr series = GetRecurringMeetOriginalUserBoard();
  return series ? FirstSession(*series->GetUserBoard()).dtstart() : 0;
}

CQVUserBoardPtr CQVUserBoard::CreateRecurringInstance(const std::string&, uint64_t start, uint64_t end,
                                                      CQVUserBoardPtr original) {
  return std::make_shared<CQVUserBoard>(std::move(original), start, end);
}

uint64_t CQVUserBoard::GetRecurringMeetEndTime() {
  const std::string rule = GetRecurringMeetRRuleString();
  // Read from the session on purpose, not through GetScheduledEndTime, which would give an
  // occurrence's own end.
  const uint64_t scheduled_end = FirstSession(*GetUserBoard()).scheduled_end_time();
  // Rule and scheduled end are the inputs kept with the result; when both are unchanged the stored
  // end and m_bUnboundedSeries still belong together.
  if (rule == m_strSeriesEndRule && scheduled_end == m_nSeriesEndScheduledEnd) return m_nSeriesEnd;
  m_strSeriesEndRule = rule;
  m_nSeriesEndScheduledEnd = scheduled_end;
  bool unbounded = false;
  // An empty rule must not reach SeriesEnd, which would call it unbounded.
  m_nSeriesEnd = rule.empty() ? 0 : SeriesEnd(rule, scheduled_end, unbounded);
  m_bUnboundedSeries = unbounded;
  return m_nSeriesEnd;
}

bool CQVUserBoard::IsUnboundedSeries() {
  // Called for its effect: it brings m_bUnboundedSeries up to date with the current rule.
  GetRecurringMeetEndTime();
  return m_bUnboundedSeries;
}

// Works on the given record alone and leaves the stored series end untouched, so it can judge a
// record that is not the entry's own.
uint64_t CQVUserBoard::SeriesEndOf(const UserBoard& record, bool& unbounded) {
  const ActionObject& meet = FirstSession(record);
  unbounded = false;
  if (!IsRecurring(meet)) return 0;
  return SeriesEnd(meet.rrule(), meet.scheduled_end_time(), unbounded);
}

bool CQVUserBoard::IsActiveMeet() { return IsActiveMeet(*GetUserBoard()); }

// Invitations still open are accepted first and registered with the user; whatever remains is
// decided by session status and the user's role on the board. A true result from the role part
// registers nothing.
bool CQVUserBoard::IsActiveMeet(const UserBoard& record) {
  if (!IsMeetUserBoard(record)) return false;
  std::shared_ptr<IQVSignedInUser> user = GetSignedInUser();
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
      // For an invited series the series entry answers, not its occurrences.
      if (m_bRecurringInstance) return false;
      if (meet.session_status() != SESSION_ENDED) {
        // The given record's rule decides, so a push that moves UNTIL into
        // the past ends the series at once.
        bool unbounded = false;
        uint64_t end = 0;
        // The entry's own record can use the stored end. The flag is read after the call, because
        // the call refreshes it.
        if (&record == GetUserBoard()) {
          end = GetRecurringMeetEndTime();
          unbounded = m_bUnboundedSeries;
        } else {
          end = SeriesEndOf(record, unbounded);
        }
        // An unbounded series has end 0, so the time comparison alone would drop it.
        if (now < end || unbounded) return register_meet();
        // Past its end, a series still only scheduled is over; one that has started goes on to the
        // role check.
        if (meet.session_status() == SESSION_SCHEDULED) return false;
      }
    }
  }
  if (meet.session_status() == SESSION_ENDED) return false;
  const bool started = meet.session_status() == SESSION_STARTED;
  // Stays true when no member matches the user; then only the end check after the loop can turn it
  // down.
  bool result = true;
  bool invited_match = false;
  const std::string self = user ? user->GetUserId() : std::string();
  for (const BoardUser& member : record.board().users()) {
    if (member.is_deleted()) continue;
    const std::string& group_id = member.group().id();
    // The user also matches through a group they belong to, not just by their own id.
    const bool in_group = !group_id.empty() && user && user->GetUserGroup(group_id);
    if (!in_group && member.user().id() != self) continue;
    if (member.type() == BOARD_OWNER) {
      result = started;
    } else if (record.status() == BOARD_INVITED) {
      // With an end at 10:00 and now 10:05, a started meeting stays active and a scheduled one
      // does not.
      if (meet.scheduled_end_time() <= now) result = result && started;
      invited_match = true;
    } else if (record.status() == BOARD_MEMBER) {
      result = started;
    }
    // The first member that matches decides; later entries for the same user or their other groups
    // are not looked at.
    break;
  }
  // A series' scheduled end is its first meeting's and may be long past, so a matched invitation
  // skips the check below.
  if (invited_match && recurring) return true;
  // Without a scheduled end the time reads 0, so a meeting that has not started is not active
  // here.
  if (!started && meet.scheduled_end_time() < now) result = false;
  return result;
}
