/*
 * Finds a to-do's reference anew on each read: it locks the weakly held owner, takes the owner's
 * record as a BoardTodo and searches that message's references by this item's key. An expired
 * owner, a missing record or a record of another type all end as null.
 */
#include "board/CQVReference.h"

#include <utility>

#include "boarddef.pb.h"

CQVReference::CQVReference(const std::shared_ptr<CQVBoard>& board, std::weak_ptr<QVRecordItem> owner,
                           uint64_t sequence, std::string client_uuid)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)),
      m_ownCopy(std::make_unique<BoardReference>()),
      m_board(board),
      m_owner(std::move(owner)) {}

CQVReference::~CQVReference() = default;

const char* CQVReference::GetClassName() { return "CQVReference"; }

const google::protobuf::Message* CQVReference::GetRecord() { return GetBoardReference(); }

const BoardReference* CQVReference::GetBoardReference() {
  std::shared_ptr<QVRecordItem> owner = m_owner.lock();
  const auto* todo = owner ? dynamic_cast<const BoardTodo*>(owner->GetRecord()) : nullptr;
  return todo ? FindRecord(todo->references()) : nullptr;
}
