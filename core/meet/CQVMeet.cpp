/*
 * Keeps a live meeting on top of a board: the session message supplies the participants, the board
 * supplies its members, and members who match no participant become invitees. SetMeetContent
 * stores the session and InitializeMeet then builds rosters, invitees and desktop shares from it,
 * so the two run in that order. Matching results are cached behind generation stamps and a basis
 * value, which is why code that alters rosters or board content announces the change. The
 * remaining code looks up rosters and pages, and gathers subscribers' responses before posting
 * them.
 */
#include "core/meet/CQVMeet.h"

#include <algorithm>
#include <cstdio>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/meet/IQVMeetHost.h"
#include "core/meet/QVMeetLogMgr.h"
#include "core/member/CQVBoardUser.h"
#include "core/object/CQVObjectUtility.h"
#include "core/object/Singleton.h"
#include "core/page/CQVPage.h"
#include "core/settings/QVCoreVersion.h"

// The session message exists from construction on, so the other methods dereference m_MeetContent
// without a null check; Clear empties it but keeps the object.
CQVMeet::CQVMeet(PBObjectPtr cached) : CQVBoard(std::move(cached)), m_MeetContent(std::make_unique<ActionObject>()) {
  MeetLog("CQVMeet", __LINE__, "create new CQVMeet instance");
}

CQVMeet::~CQVMeet() {
  // While the object host is itself being destroyed, logging and flushing are skipped; the timer
  // and the pending switch are dealt with in either case.
  IQVObjectHost* manager = IQVObjectHost::Current();
  if (!manager || !manager->IsDestroying()) {
    MeetLog("~CQVMeet", __LINE__, "delete CQVMeet instance");
    if (QVMeetLogMgr* logs = quorvel::Singleton<QVMeetLogMgr>::Instance()) logs->FlushCachedLogs();
  }
  if (m_MeetTimer) m_MeetTimer->Cancel();
  DropPendingSwitch("meet is deleted");
}

// The text is cut to 1023 characters plus the terminator. The local log gets it through "%s", so a
// percent sign in the finished text is not read as a format again.
void CQVMeet::MeetLog(const char* function, int line, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  QV_LOG_INFO("%s", text);
  if (IQVMeetHost* host = IQVMeetHost::Get()) host->WriteMeetLog(m_MeetKey, text, function, line);
}

void CQVMeet::SetContent(const Board* content) {
  QV_LOG_INFO("");
  // Invitees are worked out from the board's users, so replacing the board content makes the
  // present list doubtful.
  InviteesMayChange();
  CQVBoard::SetContent(content);
}

// Gives an empty string when GetMyRoster finds no present participant for this connection.
std::string CQVMeet::GetMyRosterId() {
  CQVMeetRosterPtr roster = GetMyRoster();
  return roster ? roster->GetRoster().id() : std::string();
}

// Drops session and board state alike and resets m_IsInitialized, so InitializeMeet has to run
// again before the meeting counts as ready.
void CQVMeet::Clear() {
  m_MeetContent->Clear();
  m_MeetKey.clear();
  m_PresenterRosterId.clear();
  m_HostRosterId.clear();
  m_DesktopShareStateMap.clear();
  m_RosterMap.clear();
  ParticipantsMayChange();
  m_InviteeRosters.clear();
  InviteesMayChange();
  m_IsInitialized = false;
  m_IsLeaving = false;
  CQVBoard::Clear();
}

int CQVMeet::GetMyAccessType() { return BOARD_READ_WRITE; }

void CQVMeet::SetMeetContent(const ActionObject& session) {
  // MergeFrom appends to repeated fields: without clearing first, a session of three rosters
  // stored twice would list six. The argument must therefore not be m_MeetContent itself, which is
  // emptied here.
  Clear();
  m_MeetContent->MergeFrom(session);
}

void CQVMeet::AdoptCachedBoard(const PBObjectPtr& holder) {
  // A null holder or the one already in use changes nothing, so a repeated call costs no reload.
  if (!holder || GetPBObject() == holder) return;
  MeetLog("AdoptCachedBoard", __LINE__, "meet reads its board from the cache from now on");
  // The holder is swapped before SetContent runs, so that call already works with the new board
  // object.
  GetPBObject() = holder;
  SetContent(nullptr);
}

// Yields null when no shared_ptr owns the meeting, as during construction and destruction;
// NewRoster would then pass on a null meeting.
std::shared_ptr<CQVMeet> CQVMeet::GetMeetPtr() { return std::dynamic_pointer_cast<CQVMeet>(weak_from_this().lock()); }

CQVMeetRosterPtr CQVMeet::NewRoster(const ActionUserRoster& record) {
  return std::make_shared<CQVMeetRoster>(GetMeetPtr(), record, GetBoardId(), m_MeetKey);
}

void CQVMeet::InitializeMeet() {
  QV_LOG_INFO("");
  Reset();
  // The key is set before the loop because NewRoster hands it to each roster it creates.
  m_MeetKey = m_MeetContent->session_key();
  ParticipantsMayChange();
  for (const ActionUserRoster& record : m_MeetContent->user_roster()) {
    CQVMeetRosterPtr roster = NewRoster(record);
    m_RosterMap[record.id()] = roster;
    AddItemObject(roster);
    // Deleted records stay in m_RosterMap, where IndexParticipants and GetHostRosterIncludeDeleted
    // still use them, but they cannot set the presenter or host id. If several present records
    // carry a flag, the last one wins.
    if (record.is_deleted()) continue;
    if (record.has_is_presenter() && record.is_presenter()) m_PresenterRosterId = record.id();
    if (record.has_is_host() && record.is_host()) m_HostRosterId = record.id();
  }
  // This must follow the roster loop: with m_RosterMap still empty, no member would match a
  // participant and everyone on the board would be listed as invited.
  std::vector<CQVBoardUserPtr> outside;
  GetBoardUsersNotInMeet(outside);
  for (const CQVBoardUserPtr& member : outside) AddInviteeRoster(member, CQVMeetRoster::kInvited);
  InviteesMayChange();
  for (const DesktopShareState& state : m_MeetContent->ds_state()) {
    if (state.is_deleted() || state.page_sequence() == 0) continue;
    KeepDesktopShareState(state);
  }
  m_IsInitialized = true;
  m_IsLeaving = false;
  MeetLog("InitializeMeet", __LINE__, "initialize meet object, ISDK version: %s m_MeetKey is %s  this = %p",
          kIsdkVersion, m_MeetKey.c_str(), static_cast<void*>(this));
}

// Keeps m_InviteeRosters sorted by member sequence with one entry per sequence. With 3, 7 and 9
// present, adding 7 replaces that entry, while adding 8 inserts before 9. The member must not be
// null.
CQVMeetRosterPtr CQVMeet::AddInviteeRoster(const CQVBoardUserPtr& member, int32_t invite_response) {
  CQVMeetRosterPtr roster = NewInviteeRoster(member, invite_response, InviteeNaming::kAtStart);
  const uint64_t sequence = member->GetSequence();
  auto at = std::lower_bound(m_InviteeRosters.begin(), m_InviteeRosters.end(), sequence,
                             [](const Invitee& invitee, uint64_t key) { return invitee.sequence < key; });
  if (at != m_InviteeRosters.end() && at->sequence == sequence) {
    *at = {sequence, roster};
  } else {
    m_InviteeRosters.insert(at, {sequence, roster});
  }
  return roster;
}

CQVMeetRosterPtr CQVMeet::NewInviteeRoster(const CQVBoardUserPtr& member, int32_t invite_response,
                                           InviteeNaming naming) {
  const uint64_t sequence = member->GetSequence();
  auto record = std::make_unique<ActionUserRoster>();
  // The roster id is the member's sequence in decimal, so member 42 gets "42".
  record->set_id(std::to_string(sequence));
  // At the start a team gets both its user fields and a group holding just the id; with other
  // naming, a team gets the full group and no user, anyone else just the user.
  if (naming == InviteeNaming::kAtStart) {
    member->GetUser(record->mutable_user());
    if (member->IsTeam()) record->mutable_group()->set_id(member->GetGroupId());
  } else if (member->IsTeam()) {
    member->GetGroup(record->mutable_group());
  } else {
    member->GetUser(record->mutable_user());
  }
  CQVMeetRosterPtr roster = NewRoster(*record);
  roster->SetInviteResponse(invite_response);
  AddItemObject(roster);
  // The map takes ownership of the record. Moving the unique_ptr leaves the message at the same
  // address, so references to it survive this step.
  m_meetRosters[roster->GetId()] = std::move(record);
  return roster;
}

// Rebuilds the lookup of present participants and the list of those who left, but only when the
// rosters' generation differs from the one last indexed. Code that changes m_RosterMap has to
// advance that generation or this returns stale results.
void CQVMeet::IndexParticipants() {
  if (m_participantsGeneration == m_rostersGeneration) return;
  m_participants.Clear();
  m_participants.Reserve(m_RosterMap.size());
  m_left.Clear();
  for (const auto& [id, roster] : m_RosterMap) {
    if (!roster) continue;
    const ActionUserRoster& record = roster->GetRoster();
    if (!record.is_deleted()) {
      m_participants.Add(QVMeetPersonIndex::Of(record));
    } else {
      // For people who left, just user id and email are kept.
      m_left.Add({record.user().id(), record.user().email(), {}, {}});
    }
  }
  m_participantsGeneration = m_rostersGeneration;
}

// Appends to the list without clearing it, and turns the borrowed member pointers into owning ones
// the caller may keep.
void CQVMeet::GetBoardUsersNotInMeet(std::vector<CQVBoardUserPtr>& out) {
  std::vector<OutsideMember> outside;
  GetOutsideMembers(outside);
  for (const OutsideMember& entry : outside) out.push_back(entry.member->shared_from_this());
}

void CQVMeet::GetOutsideMembers(std::vector<OutsideMember>& out) {
  IndexParticipants();
  AppendOutsideMembers(out);
}

// Relies on IndexParticipants having run, as GetOutsideMembers ensures. An entry matched at
// generation 4 is matched again once the index is at 5, then reused until the next change. The
// pointers handed out are borrowed from the kept members.
void CQVMeet::AppendOutsideMembers(std::vector<OutsideMember>& out) {
  const InviteeBasis basis = CurrentInviteeBasis();
  if (m_keyedBasis != basis) KeyMembers(basis);
  // One pass over the kept members, which are neither copied nor counted; a
  // member is matched again only when it or the participants changed.
  out.reserve(out.size() + m_keyedMembers.size());
  for (KeyedMember& kept : m_keyedMembers) {
    if (kept.matched_at != m_participantsGeneration) {
      kept.participant = m_participants.Matches(kept.hashes, kept.record);
      kept.matched_at = m_participantsGeneration;
    }
    if (!kept.participant) out.push_back({kept.sequence, kept.member, kept.record});
  }
}

// Pairs each member with its user record and precomputes the hashes used for matching. The result
// holds until CurrentInviteeBasis differs from the basis stored at the end.
void CQVMeet::KeyMembers(const InviteeBasis& basis) {
  // The members in record-sequence order are kept while the board's member
  // index stays as it is.
  if (m_membersInOrderGeneration != m_membersGeneration) {
    m_membersInOrder.clear();
    m_membersInOrder.reserve(m_members.size());
    for (const auto& [key, member] : m_members) {
      if (member) m_membersInOrder.push_back({member->GetRecordSequence(), member});
    }
    // Sorting is by number because the map's keys are text, in which "10" comes before "9".
    std::sort(m_membersInOrder.begin(), m_membersInOrder.end(),
              [](const MemberInOrder& a, const MemberInOrder& b) { return a.sequence < b.sequence; });
    m_membersInOrderGeneration = m_membersGeneration;
  }
  // The content's numbered records are in sequence order too: one walk
  // beside them finds every member's record, where a search per member would
  // touch records all over a large board's memory.
  const auto& records = GetContent().users();
  m_keyedMembers.clear();
  m_keyedMembers.reserve(m_membersInOrder.size());
  // The position never moves back, which works because both lists ascend. With records 2, 5 and 9,
  // member 5 skips 2 and stops at 5, and member 9 continues from there. A record with sequence 0
  // ends the walk.
  int at = 0;
  for (const MemberInOrder& kept : m_membersInOrder) {
    CQVBoardUser& member = *kept.member;
    const BoardUser* record = nullptr;
    if (kept.sequence != 0 && !member.HasOwnRecord()) {
      while (at < records.size() && records.Get(at).sequence() != 0 && records.Get(at).sequence() < kept.sequence) {
        ++at;
      }
      if (at < records.size() && records.Get(at).sequence() == kept.sequence) record = &records.Get(at);
    }
    // Members with their own record, without a sequence, or not met in the walk supply their
    // record themselves.
    if (!record) record = member.GetBoardUser();
    m_keyedMembers.push_back(
        {kept.sequence, &member, record, QVMeetPersonIndex::HashesOf(QVMeetPersonIndex::Of(record))});
  }
  m_keyedBasis = basis;
  ++m_keyedGeneration;
}

// The index must be built before the search; its keys are decimal sequences, and an unknown one
// gives null.
CQVBoardUserPtr CQVMeet::GetBoardUserBySequence(uint64_t sequence) {
  BuildMembers();
  auto it = m_members.find(std::to_string(sequence));
  return it == m_members.end() ? nullptr : it->second;
}

// ---- Roster look-ups ----

CQVMeetRosterPtr CQVMeet::GetMyRoster() {
  IQVMeetHost* host = IQVMeetHost::Get();
  const std::string roster_id = host ? host->GetSessionId() : std::string();
  if (roster_id.empty()) {
    QV_LOG_ERROR("current user roster id is empty");
    return nullptr;
  }
  auto it = m_RosterMap.find(roster_id);
  if (it == m_RosterMap.end() || !it->second || it->second->GetRoster().is_deleted()) return nullptr;
  return it->second;
}

// Reads the flags on the rosters themselves, not m_HostRosterId, and returns the first match in
// map order.
CQVMeetRosterPtr CQVMeet::GetHostRoster() {
  for (const auto& [id, roster] : m_RosterMap) {
    if (roster && roster->GetRoster().is_host() && !roster->GetRoster().is_deleted()) return roster;
  }
  return nullptr;
}

CQVMeetRosterPtr CQVMeet::GetPresenterRoster() {
  for (const auto& [id, roster] : m_RosterMap) {
    if (roster && roster->GetRoster().is_presenter() && !roster->GetRoster().is_deleted()) return roster;
  }
  return nullptr;
}

// Also finds a host who has left, for whom GetHostRoster returns null.
CQVMeetRosterPtr CQVMeet::GetHostRosterIncludeDeleted() {
  for (const auto& [id, roster] : m_RosterMap) {
    if (roster && roster->GetRoster().is_host()) return roster;
  }
  return nullptr;
}

int CQVMeet::GetRosterCount() {
  int count = 0;
  // The condition adds 0 or 1, so three rosters with one deleted count as 2.
  for (const auto& [id, roster] : m_RosterMap) count += roster && !roster->GetRoster().is_deleted();
  return count;
}

bool CQVMeet::IsPresenter() {
  CQVMeetRosterPtr roster = GetMyRoster();
  return roster && roster->GetRoster().is_presenter();
}

bool CQVMeet::IsHost() {
  if (m_IsInitialized) {
    CQVMeetRosterPtr roster = GetMyRoster();
    if (!roster) {
      QV_LOG_ERROR("cannot find current user in meet, roster is null");
      return false;
    }
    return roster->GetRoster().is_host();
  }
  // Before initialisation any listed roster of this connection counts: the
  // server checks the role of what the client then asks for.
  IQVMeetHost* host = IQVMeetHost::Get();
  const std::string roster_id = host ? host->GetSessionId() : std::string();
  if (roster_id.empty()) {
    QV_LOG_ERROR("current user roster id is empty");
    return false;
  }
  for (const ActionUserRoster& record : m_MeetContent->user_roster()) {
    if (record.id() == roster_id) return true;
  }
  return false;
}

// ---- Pages ----

CQVPagePtr CQVMeet::GetLivePage(uint64_t sequence, const std::string& client_uuid) {
  CQVPagePtr page = GetPage(sequence, client_uuid);
  if (!page) return nullptr;
  const BoardPage* record = page->GetBoardPage();
  return record && !record->is_deleted() ? page : nullptr;
}

CQVPagePtr CQVMeet::GetFirstPage() {
  for (const BoardPage& record : GetContent().pages()) {
    if (!record.is_deleted()) return GetPage(record.sequence(), record.client_uuid());
  }
  return nullptr;
}

// Prefers the page named by the session's page switch; if none is named or it cannot be found, the
// first undeleted page stands in.
CQVPagePtr CQVMeet::GetSharingPage() {
  if (m_MeetContent->has_page_switch() && m_MeetContent->page_switch().has_page_sequence()) {
    if (CQVPagePtr page = GetPage(m_MeetContent->page_switch().page_sequence(), std::string())) return page;
  }
  return GetFirstPage();
}

// Null also results when the id belongs to an item that is not a page, because the cast is
// checked.
CQVPagePtr CQVMeet::PageOfItem(const std::string& item_id) {
  return item_id.empty() ? nullptr : std::dynamic_pointer_cast<CQVPage>(GetItemObject(item_id));
}

CQVMeetRosterPtr CQVMeet::RosterOfItem(const std::string& item_id) {
  return item_id.empty() ? nullptr : std::dynamic_pointer_cast<CQVMeetRoster>(GetItemObject(item_id));
}

// ---- Events ----

QVJsonRequestMap CQVMeet::BoardSubscribers() {
  QVJsonRequestMap subscribers;
  IQVMeetHost* host = IQVMeetHost::Get();
  if (host && !GetBoardId().empty()) host->GetBoardSubscribers(GetBoardId(), subscribers);
  return subscribers;
}

// The list may already hold responses from the caller. They are posted along with the new ones,
// even when there are no events.
void CQVMeet::PostEvents(const EventList& events, ResponseList& responses) {
  if (!events.empty()) CQVObjectUtility::BuildEventResponses(BoardSubscribers(), events, responses);
  PostResponses(responses);
}

void CQVMeet::PostResponses(const ResponseList& responses) {
  QVCoreServices::PostAll(responses);
}

// Nothing is posted here; the caller sends the collected responses afterwards.
void CQVMeet::ReportRosters(const std::string& list, const RosterUpdate& update, const QVJsonRequestMap& subscribers,
                            ResponseList& responses) {
  CQVObjectUtility::NotifyObjectUpdate(GetBoardId(), list, update, subscribers, responses);
}

void CQVMeet::NotifyElapsedTime(int64_t elapsed) {
  EventList events;
  PropertyMap properties{{"elapsed_time", CQVVariant(elapsed)}};
  CQVObjectUtility::AddObjectEvent("MEET_ELAPSED_TIME", &properties, events);
  ResponseList responses;
  PostEvents(events, responses);
}

// The base class hands over its subscribers first, then the meeting's three lists follow. A new
// subscriber list has to be added both here and in SubscriptionCount, or the two will disagree.
void CQVMeet::HandOver(QVContainerObject& successor) {
  CQVBoard::HandOver(successor);
  qvkit::HandOverSubscribers(*this, successor, &CQVMeet::m_RosterSubscribers,
                             &CQVMeet::m_WaitingUserSubscribers, &CQVMeet::m_JoinStatusSubscribers);
}

size_t CQVMeet::SubscriptionCount() const {
  return CQVBoard::SubscriptionCount() + qvkit::CountSubscribers(*this, &CQVMeet::m_RosterSubscribers,
                                                                 &CQVMeet::m_WaitingUserSubscribers,
                                                                 &CQVMeet::m_JoinStatusSubscribers);
}

void CQVMeet::AddJoinStatusSubscriber(JsonValuePtr request, JsonValuePtr response) {
  QVObject::AddJsonRequest(m_JoinStatusSubscribers, request, response);
}
