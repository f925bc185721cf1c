// A live meeting: the board of the meeting extended by the session the server
// keeps for it (an ActionObject), its participants as roster items, the
// invited members who are not in it, the waiting room, the desktop-share
// state of each page, its own requests in flight and a one-second timer.
//
// The concerns live in files of their own: the object and its properties
// (CQVMeet.cpp, CQVMeetProperties.cpp), the timer and page switch
// (CQVMeetTimer.cpp), the merge of server updates (CQVMeetUpdate.cpp), the
// dispatch of requests and answers (CQVMeetDispatch.cpp) and the request
// handlers (CQVMeetRequests.cpp).
//
// Held by CQVMeetPtr. Main thread only.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/board/CQVBoard.h"
#include "core/json/QVJsonUtility.h"
#include "core/meet/CQVMeetRoster.h"
#include "core/meet/QVMeetPersonIndex.h"
#include "core/object/CQVObjectUpdateItem.h"
#include "core/request/QVReply.h"
#include "core/thread/CUIThreadTimer.h"

class ActionObject;
class ActionUserRoster;
class BoardUser;
class ClientResponse;
class DesktopShareState;

class CQVMeet : public CQVBoard, public quorvel::IUITimerSink {
 public:
  using EventList = QVJsonUtility::EventList;
  using PropertyMap = QVJsonUtility::PropertyMap;
  using ResponseList = std::vector<JsonValuePtr>;
  using RosterUpdate = CQVObjectUpdateItem<CQVMeetRosterPtr>;

  // The board part over the cached object.
  explicit CQVMeet(PBObjectPtr cached);
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  ~CQVMeet() override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  void SetContent(const Board* content) override;
  bool IsMeet() override { return true; }
  // With the board's, the subscribers of the rosters, the waiting users and
  // the join status go to a meeting that takes this one's place.
  void HandOver(QVContainerObject& successor) override;
  size_t SubscriptionCount() const override;
  // The own participant's roster id; empty when there is none.
  std::string GetMyRosterId() override;
  // Forgets the session, the rosters and the desktop-share states, then clears
  // the board part. The waiting room, the subscribers, the pending ids and
  // the timer stay.
  void Clear() override;
  // Always BOARD_READ_WRITE.
  int GetMyAccessType() override;
  // Meet-log uploads and untagged calls stop here; the rest go to the board.
  void OnResourceUploadProgress(const std::string& uuid, long current, long total, ClientRequestPtr request,
                                ClientResponsePtr response, CQVResponseTagPtr tag) override;
  void OnResourceUploadReady(const std::string& uuid, const std::string& file_path, ClientRequestPtr request,
                             ClientResponsePtr response, CQVResponseTagPtr tag) override;
  void OnResourceUploadError(const std::string& uuid, int error, uint32_t code_type, const std::string& body,
                             ClientRequestPtr request, ClientResponsePtr response, CQVResponseTagPtr tag) override;
  // The meeting tick.
  void OnTimer(quorvel::CUIThreadTimer* timer) override;

  // ---- The object ----
  // Clears the meeting (Clear), then takes a copy of the session.
  void SetMeetContent(const ActionObject& session);
  // Reads its board from the cache's holder of its board id from now on. A
  // joined meeting starts on a holder of its own, which the subscription's
  // answer and the pushes that follow never reach.
  void AdoptCachedBoard(const PBObjectPtr& holder);
  const ActionObject& GetMeetContent() const { return *m_MeetContent; }
  // Builds the rosters, the invitees and the desktop-share states from the
  // session; run again it replaces rosters of the same ids.
  void InitializeMeet();
  std::string GetMeetKey() const { return m_MeetKey; }
  // Null without a shared owner.
  std::shared_ptr<CQVMeet> GetMeetPtr();
  // The roster of this connection's participant; null when the connection
  // roster id is empty or unknown, or the roster deleted.
  CQVMeetRosterPtr GetMyRoster();
  // The first live host (presenter) by roster id; null when none.
  CQVMeetRosterPtr GetHostRoster();
  CQVMeetRosterPtr GetPresenterRoster();
  // The first host by roster id, deleted ones included.
  CQVMeetRosterPtr GetHostRosterIncludeDeleted();
  int GetRosterCount();
  bool IsHost();
  bool IsPresenter();
  bool IsInitialized() const { return m_IsInitialized; }
  // A "LEAVE_MEET" or "END_MEET" of the signed-in user went out.
  bool IsLeaving() const { return m_IsLeaving; }
  void SetLeaving(bool leaving) { m_IsLeaving = leaving; }
  bool IsTimerRunning() const { return m_MeetTimer != nullptr; }
  // One of the 46 meeting properties into out; QV_RESULT_ANSWERED.
  long GetMeetProperty(const std::string& name, CQVVariant& out);
  static bool IsMeetProperty(const std::string& name);
  // The page the session's page switch names, else the board's first live page.
  CQVPagePtr GetSharingPage();
  // Every board member whom no live participant is.
  void GetBoardUsersNotInMeet(std::vector<CQVBoardUserPtr>& out);
  // A member outside the meeting with its record (null when gone), read once.
  // The member is the board's own, alive while the board's members stay.
  struct OutsideMember {
    uint64_t sequence;
    CQVBoardUser* member;
    const BoardUser* record;
  };
  // The same members in record-sequence order, each with its record. The
  // records are valid until the board's content changes.
  void GetOutsideMembers(std::vector<OutsideMember>& out);

  // ---- Timer, connection, page switch ----
  void OnMeetStarted();
  // The meeting ended for this client: flush the meet log, stop the timer and
  // answer a page switch that waits for its page.
  void OnMeetLeave();
  // Once per loss of the connection: "MEET_DISCONNECTED".
  void OnMeetDisconnected();
  // The meeting learns of the return through its next keep-alive.
  void OnMeetResumed() {}
  // Brings the invitees up to date with the members outside the meeting and
  // the time; does nothing when nothing they depend on changed.
  void SyncInviteeRosters();
  // QV_RESULT_PENDING when the switch went out or waits for its page; else
  // answered through the reply (which may be empty).
  long SwitchToPage(const CQVPagePtr& page, QVReply& reply);
  void SendKeepAlive();
  // Posts "MEET_ELAPSED_TIME" to the board's subscribers at once.
  void NotifyElapsedTime(int64_t elapsed);

  // ---- Server updates ----
  void OnMeetUpdate(const ActionObject& update);
  // The board of a personal room's update: admitted waiting users.
  void UpdateWaitingRosters(const Board& board);
  // "MEET_ENDED" to the board's subscribers when the session is deleted.
  void NotifyMeetEndedIfDeleted(const ActionObject& session);
  // Log-out: marks the session deleted, "MEET_ENDED", stops the timer.
  void ForceCallbackMeetEnd();
  // A join-status watcher of the object manager serves this subscription.
  void AddJoinStatusSubscriber(JsonValuePtr request, JsonValuePtr response);
  void RemoveJoinStatusSubscriber(const std::string& request_id) { m_JoinStatusSubscribers.erase(request_id); }
  const QVJsonRequestMap& JoinStatusSubscribers() const { return m_JoinStatusSubscribers; }

 private:
  friend struct CQVMeetPropertyReader;
  // How one merge ended.
  enum class MergeEnd { kGoOn, kEnded };

  // ---- Logging: the trace and the meeting's log ----
  void MeetLog(const char* function, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));

  // ---- Events ----
  QVJsonRequestMap BoardSubscribers();
  // One response per board subscription carrying all events, appended to
  // responses; then every response is posted.
  void PostEvents(const EventList& events, ResponseList& responses);
  static void PostResponses(const ResponseList& responses);
  void ReportRosters(const std::string& list, const RosterUpdate& update, const QVJsonRequestMap& subscribers,
                     ResponseList& responses);

  // ---- Rosters ----
  CQVMeetRosterPtr NewRoster(const ActionUserRoster& record);
  // What the invitees are worked out from, as far as the board tells: its
  // members, the content read and the cached board's generation. The rest
  // (the session, its participants, the server's clock, an invitee's new
  // wait) says so through InviteesMayChange. A tick that finds the same basis
  // before the first invitee's wait runs out has nothing to do, so a large
  // meeting's quiet tick touches no member.
  struct InviteeBasis {
    uint64_t members_generation;
    const Board* content;
    uint64_t cached_generation;
    bool operator==(const InviteeBasis&) const = default;
  };
  // The next tick works the invitees out again.
  void InviteesMayChange() { m_inviteeBasis.reset(); }
  // The participants may have changed (a roster joined, left or changed):
  // the next pass indexes them again.
  void ParticipantsMayChange() { ++m_rostersGeneration; }
  InviteeBasis CurrentInviteeBasis();
  // How an invitee's roster names the board member: when the meeting starts,
  // by the member's user and, for a team, a group holding only the team's
  // id; on a later tick, by the user or, for a team, the team's whole group.
  enum class InviteeNaming { kAtStart, kOnTick };
  // An invitee roster for the board member, kept in m_InviteeRosters.
  CQVMeetRosterPtr AddInviteeRoster(const CQVBoardUserPtr& member, int32_t invite_response);
  // The same, not yet in m_InviteeRosters: the caller puts it there.
  CQVMeetRosterPtr NewInviteeRoster(const CQVBoardUserPtr& member, int32_t invite_response, InviteeNaming naming);
  // The live participants in m_participants, for matching board members
  // against them, and those who left (by user id and e-mail) in m_left, as
  // the rosters are now: one walk of the rosters after they changed.
  void IndexParticipants();
  // GetOutsideMembers with the participants indexed already.
  void AppendOutsideMembers(std::vector<OutsideMember>& out);
  // The members in record-sequence order with their records and the hashes
  // of their keys, as the basis has them (m_keyedMembers).
  void KeyMembers(const InviteeBasis& basis);
  CQVBoardUserPtr GetBoardUserBySequence(uint64_t sequence);
  CQVPagePtr GetFirstPage();
  CQVPagePtr GetLivePage(uint64_t sequence, const std::string& client_uuid);
  CQVPagePtr PageOfItem(const std::string& item_id);
  CQVMeetRosterPtr RosterOfItem(const std::string& item_id);
  bool IsDesktopShareConfLive();
  const DesktopShareState* SharedPageDesktopShareState();

  // ---- Properties ----
  CQVPagePtr GetPageSharingPage();
  CQVPagePtr LocalSwitchPage();
  bool IsPageSharingStarted();
  std::string GetDesktopShareId();
  std::string GetAudioEdgeServersJson();
  std::string GetTelephoneNumbersJson();
  bool IsJoinBeforeHost();
  long HandleRosterList(const JsonRequestParameters& params, QVReply& reply);
  long HandleWaitingUserList(const JsonRequestParameters& params, QVReply& reply);
  bool IsWaitingUserAdmitted(const ActionUserRoster& waiting, const std::string& session_id);

  // ---- Merge ----
  void OnMeetJoinStatusUpdate(const ActionObject& update);
  void MergePageSwitch(const ActionObject& update, EventList& events);
  void MergeLaserPointer(const ActionObject& update, EventList& events);
  MergeEnd MergeRosters(const ActionObject& update, EventList& events, RosterUpdate& rosters);
  class SessionRosterIndex;
  void MergeRosterEntry(const ActionUserRoster& entry, SessionRosterIndex& session_rosters, const std::string& my_id,
                        EventList& events, RosterUpdate& rosters, bool& presenter_changed, bool& host_changed);
  void MergeVideoStates(const ActionObject& update, EventList& events);
  void MergeAudioConf(const ActionObject& update, EventList& events);
  void MergeDesktopShareConf(const ActionObject& update, EventList& events);
  void MergeDesktopShareStates(const ActionObject& update, EventList& events);
  void MergeRecordingStates(const ActionObject& update, EventList& events);
  // Keeps the state when it is newer than the page's; false when stale.
  bool KeepDesktopShareState(const DesktopShareState& state);

  // ---- Page switch ----
  // Answers a switch that waited for its page, since it will not go out.
  void DropPendingSwitch(const char* why);

  // ---- Requests ----
  ActionObject NewSession();
  // Sends a request answered by the meeting's own answer for its tag type;
  // with "answer_pending", answered "RESPONSE_PENDING" meanwhile.
  long SendMeetRequest(ClientRequestPtr request, const std::string& tag_type, QVReply& reply,
                       CQVResponseTagPtr tag = nullptr, bool answer_pending = false);
  long SendSessionRequest(int type, const ActionObject& session, const std::string& tag_type, QVReply& reply);
  // Without a JSON request: the answer reaches the meeting by its tag.
  void SendInternal(ClientRequestPtr request, const CQVResponseTagPtr& tag);
  long HandleRetrieveList(const JsonRequestParameters& params, QVReply& reply);
  long HandleRetrieveProperty(const JsonRequestParameters& params, QVReply& reply);
  long HandleInviteInMeetRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSwitchPageRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleClearLaserPointerRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleMoveLaserPointerRequest(const JsonRequestParameters& params, QVReply& reply);
  long SendLaserPointer(const CQVPagePtr& page, uint64_t px, uint64_t py, const std::string& tag_type,
                        QVReply& reply);
  long HandleStopPageSharingRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleStartDesktopSharingRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleCreateAndStartDesktopSharingRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleJoinAudioRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleLeaveAudioRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleMuteAudioRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUnMuteAudioRequest(const JsonRequestParameters& params, QVReply& reply);
  long MuteRosters(const JsonRequestParameters& params, bool mute, QVReply& reply);
  long HandleMuteAllAudioRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleMuteAudioV2Request(const JsonRequestParameters& params, QVReply& reply);
  long HandleUnMuteAudioV2Request(const JsonRequestParameters& params, QVReply& reply);
  long MuteRostersV2(const JsonRequestParameters& params, int type, const char* tag_type, QVReply& reply);
  long HandleMuteAllAudioV2Request(const JsonRequestParameters& params, QVReply& reply);
  long HandleJoinVideoRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleLeaveVideoRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleVideoUpdateBroadcastRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleVideoStopAllBroadcastRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSetDesktopSharingStateRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSetRecordingStateRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSaveRecordingRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleReclaimHostRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSetHostRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSetPresenterRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleGetCommentRosterRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleVideoUpdateStatusRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleCreateWaitingUserRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleDeleteWaitingUserRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleMeetLockRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleMeetUnlockRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleRemoveRosterRequest(const JsonRequestParameters& params, QVReply& reply);

  // ---- Server answers ----
  void OnKeepAliveCallback(const ClientResponse* response);
  void OnSwitchPageCallback(const ClientResponse& response, const CQVResponseTag& tag, QVReply* reply);
  void OnPendingIdCallback(const ClientResponse& response, const CQVResponseTag& tag, const char* list,
                           std::string& pending_id, QVReply* reply);
  void OnInviteInMeetCallback(const ClientResponse& response, const CQVResponseTag& tag, QVReply* reply);
  void OnStartDesktopSharingCallback(const ClientResponse& response, QVReply* reply);

  std::unique_ptr<ActionObject> m_MeetContent;  // never null
  std::string m_MeetKey;
  std::string m_PresenterRosterId;
  std::string m_HostRosterId;
  bool m_IsInitialized = false;
  bool m_IsDisconnected = false;
  bool m_IsLeaving = false;
  uint64_t m_KeepAliveTicks = 0;
  int64_t m_ServerTimeOffset = 0;  // local time minus the server's, milliseconds
  std::string m_PendingPageClientUuid;
  std::string m_PendingPageSwitchId;
  std::string m_PendingLaserPointerId;
  std::string m_PendingVideoStateId;
  uint64_t m_ServerSwitchedPageSequence = 0;
  std::map<std::string, CQVMeetRosterPtr> m_RosterMap;     // by roster id, deleted ones included
  // An invitee: the roster made for a board member outside the meeting, with
  // what the tick's walk knows of it. An invitee's roster never changes but
  // for its answer.
  struct Invitee {
    uint64_t sequence;  // the member's
    CQVMeetRosterPtr roster;
    // The keyed-members generation at which the roster was found to be its
    // own member's person; 0 when not.
    uint64_t confirmed = 0;
    // The walk set its final answer (left or no answer): while nobody left
    // the meeting, the walk has nothing to look at in its roster.
    bool settled = false;
  };
  using InviteeList = std::vector<Invitee>;
  // By board-member sequence, in that order: a list, which a large meeting's
  // tick walks without the jumps of a tree.
  InviteeList m_InviteeRosters;
  // The board's members in record-sequence order, as of the board's member
  // generation m_membersInOrderGeneration.
  struct MemberInOrder {
    uint64_t sequence;
    CQVBoardUserPtr member;
  };
  std::vector<MemberInOrder> m_membersInOrder;
  // The same with each member's record and the hashes of its keys, as of the
  // basis m_keyedBasis (the records stay where they are while the board's
  // content and members stay the same): a tick after a change in the meeting
  // matches the members against the participants by these hashes, reading a
  // member's record only where a participant has such a hash.
  struct KeyedMember {
    uint64_t sequence;
    CQVBoardUser* member;  // held by m_membersInOrder
    const BoardUser* record;
    QVMeetPersonIndex::Hashes hashes;
    // Whether the member is a participant, as the participants of the
    // generation matched_at have it (0: not matched yet).
    uint64_t matched_at = 0;
    bool participant = false;
  };
  std::vector<KeyedMember> m_keyedMembers;
  std::optional<InviteeBasis> m_keyedBasis;
  // Counts the keyings; an invitee confirmed as its own member's person at
  // this count stays so until its roster or the members change.
  uint64_t m_keyedGeneration = 0;
  // Empty between ticks; kept for its room, so that a large meeting's tick
  // does not allocate its list anew each time (a large block freed goes back
  // to the system, and its pages fault in again on the next tick).
  std::vector<OutsideMember> m_tickOutside;
  // Kept for its room likewise.
  InviteeList m_tickInvitees;
  QVMeetPersonIndex m_participants;
  QVMeetPersonIndex m_left;
  // Counts the changes of the rosters; the indexes above are of the count
  // m_participantsGeneration.
  uint64_t m_rostersGeneration = 1;
  uint64_t m_participantsGeneration = 0;
  uint64_t m_membersInOrderGeneration = UINT64_MAX;
  // The invitees as last worked out, from this basis; none before the first
  // pass or after InviteesMayChange.
  std::optional<InviteeBasis> m_inviteeBasis;
  // Local milliseconds at which the first invitee still waiting for an
  // answer reads "no answer"; INT64_MAX when none waits.
  int64_t m_firstInviteTimeout = INT64_MAX;
  std::map<uint64_t, std::unique_ptr<DesktopShareState>> m_DesktopShareStateMap;  // by page sequence
  std::map<uint64_t, CQVMeetRosterPtr> m_WaitingRosterMap;  // by roster sequence
  // A switch that waits for its page's sequence, answered once it went out or
  // can no longer go out.
  std::optional<QVReply> m_PendingSwitchReply;
  QVJsonRequestMap m_RosterSubscribers;
  QVJsonRequestMap m_WaitingUserSubscribers;
  QVJsonRequestMap m_JoinStatusSubscribers;
  quorvel::CUIThreadTimer* m_MeetTimer = nullptr;  // deletes itself after Cancel
};

using CQVMeetPtr = std::shared_ptr<CQVMeet>;
