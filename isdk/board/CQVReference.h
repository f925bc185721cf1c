// One reference of a to-do to files and pages of its board: a BoardReference
// of the to-do's current content. The to-do makes and refreshes it; the
// reference holds the board and the to-do weakly and never talks to the
// server.
//
// Held by CQVReferencePtr. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "board/CQVBoardRecordItem.h"

class BoardReference;
class CQVBoard;

class CQVReference : public CQVBoardRecordItem {
 public:
  // The reference of that key among the references of the owner's record (a
  // BoardTodo).
  CQVReference(const std::shared_ptr<CQVBoard>& board, std::weak_ptr<QVRecordItem> owner, uint64_t sequence,
               std::string client_uuid);
  ~CQVReference() override;

  const char* GetClassName() override;
  const google::protobuf::Message* GetRecord() override;

  // Null when the owner or the record is gone.
  const BoardReference* GetBoardReference();

 private:
  std::unique_ptr<BoardReference> m_ownCopy;  // the record with the offline changes
  std::weak_ptr<CQVBoard> m_board;
  std::weak_ptr<QVRecordItem> m_owner;
};

using CQVReferencePtr = std::shared_ptr<CQVReference>;
