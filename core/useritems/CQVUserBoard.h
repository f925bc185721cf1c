// The signed-in user's entry for one board or meeting: a UserBoard record
// (status, category, favourite, notification level, unread count ...) with the
// summary Board it embeds. It serves the entries of the user's lists, the
// meetings of a board session, an organisation's boards and the occurrences
// of a recurring meeting.
//
// Every entry holds its record as a shared immutable copy: an update puts a
// new copy in place, so a reader holding the old one (or the inner board
// reading its board) is never left with freed data, and a merge of the
// user's cache cannot move the record under the entry. An occurrence of a
// recurring meeting reads the current record of its series entry. Always
// held by CQVUserBoardPtr. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/object/CQVBoardRecordItem.h"
#include "core/object/QVPropertyTable.h"

class Board;
class BoardSession;
class CQVBoardResource;
class CQVBoardUser;
class CQVFeed;
class GroupBoard;
class IQVEntryBoard;
class IQVSignedInUser;
class ObjectFeed;
class UserBoard;

class CQVUserBoard;
using CQVUserBoardPtr = std::shared_ptr<CQVUserBoard>;

class CQVUserBoard : public CQVBoardRecordItem, public std::enable_shared_from_this<CQVUserBoard> {
 public:
  // The list of the user's User that a record came from. The entry keeps a
  // copy of the record whatever the list; callers still name it.
  enum class UserList { kBoards, kGroupBoards, kPersonalRooms };

  // An entry of one of the user's lists; "board" is the board object the
  // entry was made for (empty for the user's own entries).
  CQVUserBoard(std::weak_ptr<IQVEntryBoard> board, std::weak_ptr<IQVSignedInUser> user, const UserBoard& record,
               UserList list = UserList::kBoards);
  // An entry of the user's boards list over a record it borrows from the
  // user's cache rather than copies: the record is the entry's to read, not to
  // keep. The entry copies it at OwnRecord, at the latest when its shared form
  // is asked for.
  CQVUserBoard(std::weak_ptr<IQVSignedInUser> user, std::shared_ptr<const UserBoard> borrowed);
  // An occurrence of a recurring meeting, from "start" to "end" (ms since
  // 1970), reading the record of its series entry.
  CQVUserBoard(CQVUserBoardPtr series, uint64_t start, uint64_t end);
  // The meeting of a board's session, over a live board holding that session.
  CQVUserBoard(std::weak_ptr<IQVEntryBoard> board, const BoardSession& session);
  // An organisation's board.
  CQVUserBoard(std::weak_ptr<IQVEntryBoard> board, const GroupBoard& group_board);
  ~CQVUserBoard() override;

  const char* GetClassName() override { return "CQVUserBoard"; }
  const google::protobuf::Message* GetRecord() override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  // A reserved name is computed (its result code combined into "result":
  // pending when any name pends, else failed when any failed); any other
  // name is the record's field of that name.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;

  // Takes a copy of the record as the entry's own.
  virtual void SetUserBoard(const UserBoard& record);
  // Takes a copy of a borrowed record as the entry's own; nothing for an entry
  // that owns its record.
  void OwnRecord();
  // A record of the entry's own made from the session as the session
  // constructor makes it, without its created time.
  void SetSession(const BoardSession& session);
  // A record of the entry's own: a copy of one the user built.
  void CopyUserBoard(const UserBoard& record);
  // A record of the entry's own made from the organisation's board, keeping
  // the entry's sequence and the user's favourite flag; from then on the
  // entry counts as made from an organisation's board.
  void SetGroupBoard(const GroupBoard& group_board);
  // Made from (or last refreshed from) an organisation's board.
  virtual bool IsOrgPublicBoard() { return m_bFromGroupBoard; }
  virtual bool IsGroupBoard() { return false; }
  virtual void SetFollow(bool) {}
  virtual bool IsFollow() { return false; }

  // The record, or an empty one when there is none; never null. The shared
  // form stays valid however the entry changes afterwards.
  const UserBoard* GetUserBoard();
  std::shared_ptr<const UserBoard> GetSharedUserBoard();
  // The id of the record's board; empty without one.
  std::string GetBoardId();
  std::string GetBoardName();
  // UserBoard.category while the user still has that category, else 0.
  uint64_t GetCategory();
  // The object id of the entry's inner board: made from the sequence, or a
  // new UUID for an entry without one. Fixed when an entry of a list is made
  // with a sequence, else on first use.
  const std::string& GetInnerBoardId();
  // The signed-in user's BoardAccessType for the board; 0 without a user.
  int32_t GetAccessType();
  bool IsNotificationOff();
  uint64_t GetFeedUnreadCount();
  // Set by the organisation for its entries: 0 (a subscription the user
  // cannot drop), 1 (free, not subscribed), 2 (free, subscribed).
  void SetSubscribeState(int32_t state) { m_nSubscribeState = state; }
  void SetGroupBoardSequence(uint64_t sequence) { m_nGroupBoardSequence = sequence; }

  // Members, as new member objects. They are made over the entry's board
  // object when it still lives, else over the inner board (the entries of
  // the user's list have no board object), so they always find their record;
  // none while no maker of inner boards is installed (IQVBoardMaker).
  // Every member not deleted, in the board's order, over the inner board.
  void GetBoardUsers(std::vector<std::shared_ptr<CQVBoardUser>>& out);
  // The first owner member not deleted, as the member object its board
  // holds (registered there, so its item id names it) when the board lists
  // it; null without one or without a signed-in user.
  std::shared_ptr<CQVBoardUser> GetOwnerBoardUser();
  // The member that stands for the signed-in user: the first team member
  // whose loaded team counts the user among its members, else the last
  // member with the user's id; null without one or without a signed-in user.
  std::shared_ptr<CQVBoardUser> GetMyBoardUser();

  // Answers success with an empty list under the name: what a user item
  // answers for a list it does not hold.
  static long AnswerEmptyList(const std::string& name, QVReply& reply);
  // Whether a name is one of the entry's computed properties.
  static bool IsReservedProperty(const std::string& name);

  // Meetings (the first session of the record's board).
  // Not deleted, with a live board whose first session is not deleted.
  static bool IsMeetUserBoard(const UserBoard& record);
  bool IsMeet();
  bool IsMeetStarted();
  bool IsMeetEnded();
  bool IsJoinBeforeHostMeet();
  // The first session has a rule and a start of series.
  bool IsRecurringMeet();
  uint64_t GetMeetStartTime();
  uint64_t GetMeetEndTime();
  // An occurrence's own times, else the first session's scheduled ones.
  uint64_t GetScheduledStartTime();
  uint64_t GetScheduledEndTime();
  std::string GetMeetSessionKey();
  // A copy of the loaded board's session of the same sequence as the first
  // session; null when the board is not loaded or holds no such session.
  std::shared_ptr<const BoardSession> GetMeetSession();
  // The meeting's recording (the first session's `recording`) as a resource
  // object handed to the signed-in user; null without a user, recording or
  // board to make it over.
  std::shared_ptr<CQVBoardResource> GetMeetRecordingResource();
  std::string GetMeetTopic();
  std::string GetMeetAgenda();
  // The server's base address and the session key; empty without a key.
  std::string GetMeetUrl();
  // The series' values; an occurrence asks its series entry.
  std::string GetRecurringMeetRRuleString();
  std::string GetRecurringMeetTimezone();
  uint64_t GetRecurringMeetDTStart();
  CQVUserBoardPtr GetRecurringMeetOriginalUserBoard();
  bool IsRecurringInstance() const { return m_bRecurringInstance; }
  // An occurrence of this series entry, sharing its record.
  CQVUserBoardPtr CreateRecurringInstance(const std::string& item_id, uint64_t start, uint64_t end,
                                          CQVUserBoardPtr original);
  // The end of a recurring series (ms since 1970): the rule's UNTIL value
  // on its local date, at the local time of day at which the first session
  // ends; 0 for a rule without UNTIL, or whose UNTIL cannot be read (such a
  // series is unbounded).
  uint64_t GetRecurringMeetEndTime();
  // The current rule has no readable end.
  bool IsUnboundedSeries();
  // The series end of a record's first session, as above.
  static uint64_t SeriesEndOf(const UserBoard& record, bool& unbounded);
  // The signed-in user is the first non-deleted owner member of the board.
  bool IsOwner();
  // Shown in the user's lists: not a note, not an empty default board made
  // after default boards started carrying a first feed, not hidden up to
  // its revision.
  bool IsDisplayable();
  static bool IsRecentDefaultBoard(const Board& board);
  // Whether the meeting still counts as current for the signed-in user; a
  // yes for an invited meeting registers the entry with the user's active
  // meets. The one-argument form tests that record (its rule and series end
  // too) in place of the entry's own.
  bool IsActiveMeet();
  bool IsActiveMeet(const UserBoard& record);

  // Display: the board's latest activity and its cover. The feed objects
  // are defined with the feeds, in board/.
  std::shared_ptr<CQVFeed> GetLastFeed();
  uint64_t GetLastFeedSequence();
  // The feed with its board parts taken from the summary board, as a feed
  // object of no board.
  static std::shared_ptr<CQVFeed> MakeFeedObject(const Board& summary, const ObjectFeed& feed);
  static void MergeFeedBoard(const Board& summary, const ObjectFeed& feed, ObjectFeed* out);
  bool HasCover();
  std::string GetCoverCachePath();
  // QV_RESULT_ANSWERED with the path, QV_RESULT_PENDING while the reply
  // under the request id waits for the download, QV_RESULT_FAILED when
  // there is nothing to show and nothing to wait for.
  long GetCoverPath(const std::string& request_id, std::string& path);

 protected:
  // The signed-in user: the one whose list holds the entry, else the object
  // manager's; null when nobody is signed in.
  std::shared_ptr<IQVSignedInUser> GetSignedInUser() const;

 private:
  const Board& GetBoard();
  void ReplaceRecord(std::shared_ptr<const UserBoard> record);
  // Made with the entry rather than at the first read of the user's list,
  // which would otherwise write to every entry at once: after the client
  // started a child process each first write to a page faults, and the
  // entries lie on thousands of pages.
  void FixInnerBoardIdOfSequence();
  // The entry's board object while it lives, else the inner board.
  std::shared_ptr<IQVEntryBoard> GetMemberBoard();
  // Made on first use (IQVBoardMaker); null while it cannot be made.
  std::shared_ptr<IQVEntryBoard> GetInnerBoard();
  static const QVPropertyTable<CQVUserBoard>& ReservedProperties();

  // Requests.
  long HandleRetrievePropertyRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleRetrieveListRow(const JsonRequestParameters& params, QVReply& reply);
  long HandleMuteBoardRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUnmuteBoardRequest(const JsonRequestParameters& params, QVReply& reply);
  long MuteUnMuteBoard(bool mute, QVReply& reply);
  long HandleUpdateNotificationLevelRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleAcceptBoardRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleDeclineBoardRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleFavoriteBoardRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUnfavoriteBoardRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleFavoriteBoard(bool favorite, QVReply& reply);
  long HandleAssignBoardToCategoryRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleCreateBoardTagRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleDeleteBoardRequest(const JsonRequestParameters& params, QVReply& reply);
  long JoinOrLeave(const JsonRequestParameters& params, int type, const char* tag_type, QVReply& reply);
  long Send(ClientRequestPtr request, const std::string& tag_type, QVReply& reply,
            const std::string& userboard_id = std::string());

  std::shared_ptr<const UserBoard> m_pRecord;
  std::weak_ptr<IQVSignedInUser> m_pUser;

  std::weak_ptr<IQVEntryBoard> m_pOwnerBoard;
  std::shared_ptr<IQVEntryBoard> m_pInnerBoard;
  bool m_bRecurringInstance = false;
  uint64_t m_nOriginalSequence = 0;
  uint64_t m_nOccurrenceStart = 0;
  uint64_t m_nOccurrenceEnd = 0;
  CQVUserBoardPtr m_pOriginalEntry;
  // The board id taken at construction; no update changes it.
  std::string m_strBoardId;
  std::string m_strInnerBoardId;
  bool m_bRecordBorrowed = false;
  bool m_bFromSession = false;
  bool m_bFromGroupBoard = false;
  // 0, 1 or 2 for an organisation's entries (set by the organisation).
  int32_t m_nSubscribeState = 3;
  uint64_t m_nGroupBoardSequence = 0;
  // The end of a recurring series, cached per rule and scheduled end of the
  // first session; the unbounded flag follows the cached rule.
  uint64_t m_nSeriesEnd = 0;
  std::string m_strSeriesEndRule;
  uint64_t m_nSeriesEndScheduledEnd = 0;
  bool m_bUnboundedSeries = false;
};
