// The signed-in user's entry for one board or meeting: a UserBoard record
// (status, category, favourite, notification level, unread count ...) with the
// summary Board it embeds. It serves the entries of the user's lists, the
// meetings of a board session, an organisation's boards and the occurrences
// of a recurring meeting.
//
// An entry of the user's lists holds the user weakly and its record's key,
// and looks the record up anew on each read; the other kinds own a
// record built for them, and an occurrence reads its series' record. Always
// held by CQVUserBoardPtr. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "board/CQVBoardRecordItem.h"

class BoardSession;
class CQVBoard;
class CQVInnerBoard;
class CQVUser;
class GroupBoard;
class UserBoard;

class CQVUserBoard;
using CQVUserBoardPtr = std::shared_ptr<CQVUserBoard>;

class CQVUserBoard : public CQVBoardRecordItem, public std::enable_shared_from_this<CQVUserBoard> {
 public:
  // The list of the user's User that holds an entry's record.
  enum class UserList { kBoards, kGroupBoards, kPersonalRooms };

  // An entry of one of the user's lists; "board" is the board object the
  // entry was made for (empty for the user's own entries).
  CQVUserBoard(std::weak_ptr<CQVBoard> board, std::weak_ptr<CQVUser> user, const UserBoard& record,
               UserList list = UserList::kBoards);
  // An occurrence of a recurring meeting, from "start" to "end" (ms since
  // 1970), reading the record of its series entry.
  CQVUserBoard(CQVUserBoardPtr series, uint64_t start, uint64_t end);
  // The meeting of a board's session, over a live board holding that session.
  CQVUserBoard(std::weak_ptr<CQVBoard> board, const BoardSession& session);
  // An organisation's board.
  CQVUserBoard(std::weak_ptr<CQVBoard> board, const GroupBoard& group_board);
  ~CQVUserBoard() override;

  const char* GetClassName() override { return "CQVUserBoard"; }
  const google::protobuf::Message* GetRecord() override;

  // Re-points an entry of the user's lists at that record of the same list;
  // an entry whose user is gone takes a copy.
  virtual void SetUserBoard(const UserBoard& record);
  // Made from (or last refreshed from) an organisation's board.
  virtual bool IsOrgPublicBoard() { return m_bFromGroupBoard; }
  virtual bool IsGroupBoard() { return false; }
  virtual void SetFollow(bool) {}
  virtual bool IsFollow() { return false; }

  // The record, or an empty one when there is none; never null. Valid until
  // the holder's content changes next.
  const UserBoard* GetUserBoard();
  // The id of the record's board; empty without one.
  std::string GetBoardId();
  // UserBoard.category while the user still has that category, else 0.
  uint64_t GetCategory();
  // The object id of the entry's inner board, fixed on first use: made from
  // the sequence, or a new UUID for an entry without one.
  const std::string& GetInnerBoardId();

  // Not deleted, with a live board whose first session is not deleted.
  static bool IsMeetUserBoard(const UserBoard& record);
  bool IsMeet();
  // The first session is started.
  bool IsMeetStarted();
  // The first session has a rule and a start of series.
  bool IsRecurringMeet();
  // The first session's scheduled end, ms since 1970; 0 when none.
  uint64_t GetScheduledEndTime();
  // The first session's key; empty without a session.
  std::string GetSessionKey();
  // The end of a recurring series from its rule's UNTIL date, at the local
  // time of day of the first session's end, ms; 0 for a rule without one,
  // which marks the series unbounded for the entry's life.
  uint64_t GetRecurringMeetEndTime();
  bool IsUnboundedSeries() const { return m_bUnboundedSeries; }
  // The signed-in user is a non-deleted owner member of the board.
  bool IsOwner();
  // Shown in the user's lists: not a note, not an empty default board made
  // after default boards started carrying a first feed, not hidden up to
  // its revision.
  bool IsVisible();
  // Whether the meeting still counts as current for the signed-in user; a
  // yes for an invited meeting registers the entry with the user's active
  // meets. The one-argument form tests that record in place of the entry's
  // own.
  bool IsActiveMeet();
  bool IsActiveMeet(const UserBoard& record);

 protected:
  // The user whose lists hold the entry's record; null for the other kinds.
  std::shared_ptr<CQVUser> GetOwnerUser() const { return m_pUser.lock(); }

 private:
  // Where the record is: an own one, the series', or the user's list under
  // the record key.
  std::unique_ptr<UserBoard> m_pOwnRecord;
  std::weak_ptr<CQVUser> m_pUser;
  UserList m_List = UserList::kBoards;

  std::weak_ptr<CQVBoard> m_pOwnerBoard;
  std::shared_ptr<CQVInnerBoard> m_pInnerBoard;
  bool m_bRecurringInstance = false;
  uint64_t m_nOriginalSequence = 0;
  uint64_t m_nOccurrenceStart = 0;
  uint64_t m_nOccurrenceEnd = 0;
  CQVUserBoardPtr m_pOriginalEntry;
  // The board id taken at construction; no update changes it.
  std::string m_strBoardId;
  std::string m_strInnerBoardId;
  bool m_bFromSession = false;
  bool m_bFromGroupBoard = false;
  // 0, 1 or 2 for an organisation's entries (set by the organisation).
  int32_t m_nSubscribeState = 3;
  uint64_t m_nGroupBoardSequence = 0;
  // The end of a recurring series, cached per rule.
  uint64_t m_nSeriesEnd = 0;
  std::string m_strSeriesEndRule;
  bool m_bUnboundedSeries = false;
};
