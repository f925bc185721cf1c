// A board as the signed-in user's entries and the user see it: the board an
// entry reads its members, meeting and recording from (the loaded board the
// entry was made for, else the entry's own inner board over its summary
// board), and the board whose meeting entries and entry flows the user keeps.
// Boards sit above the entries and the user, so the board class of board/
// implements this and neither group/ nor user/ names the board's header;
// IQVBoardMaker makes the entries' inner boards. Main thread only.
//
// Boards are always destroyed through their own class, never through this
// interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class Board;
class BoardResource;
class CQVBoardResource;
class CQVBoardUser;

class IQVEntryBoard {
 public:
  // The board's object id (an inner board's own id).
  virtual const std::string& GetObjectId() = 0;
  // The current content, or an empty Board when there is none. Valid until
  // the content changes next.
  virtual const Board& GetContent() const = 0;
  // Reads that record from now on; the caller keeps it alive as long as the
  // board uses it.
  virtual void SetContent(const Board* content) = 0;
  // The content's to-dos neither deleted nor completed.
  virtual int GetOpenTodoCount() = 0;
  // The flow based on that item (an entry of the signed-in user whose board
  // went) goes: its feeds lose it and are reported updated, and the flow is
  // deleted. Nothing when the board holds no such flow.
  virtual void RemoveFlowOf(const std::string& base_object_id) = 0;

  // ---- Objects made over this board ----
  // The member object the board holds for that sequence (its item id names
  // it there), the member index built first; null when it holds none.
  virtual std::shared_ptr<CQVBoardUser> GetHeldMember(uint64_t sequence) = 0;
  // A new member object for the member of that sequence, else client uuid.
  virtual std::shared_ptr<CQVBoardUser> MakeMember(uint64_t sequence, const std::string& client_uuid) = 0;
  // The item id of a member object; empty for null.
  virtual std::string GetMemberItemId(const std::shared_ptr<CQVBoardUser>& member) = 0;
  // A new resource object: for the content's resource of that sequence,
  // named under the board id, or over a record of a resource the content
  // does not hold yet.
  virtual std::shared_ptr<CQVBoardResource> MakeResource(uint64_t sequence, const std::string& board_id) = 0;
  virtual std::shared_ptr<CQVBoardResource> MakeResource(const BoardResource& record) = 0;

 protected:
  ~IQVEntryBoard() = default;
};
