/*
 * Decides which BoardTodo a to-do answers from: its snapshot, else the own copy merged from
 * offline changes, else the message in the board's content. Reads don't merge, so
 * UpdateCurrentObject has to run after the offline changes or the server's message change, or the
 * own copy goes stale.
 */
#include "board/CQVTodo.h"

#include "base/QVContentKit.h"
#include "board/CQVBoard.h"
#include "boarddef.pb.h"

CQVTodo::CQVTodo(std::weak_ptr<CQVBoard> board, uint64_t sequence, std::string client_uuid,
                 std::string board_id)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)),
      m_boardId(std::move(board_id)),
      m_board(std::move(board)) {
  UpdateCurrentObject();
  if (const BoardTodo* record = GetCurrentTodo()) m_cachedOrderNumber = record->order_number();
}

// The base is initialised before m_snapshot, so the key is read before the pointer is moved away.
// A null snapshot gives sequence 0 and an empty client uuid.
CQVTodo::CQVTodo(std::weak_ptr<CQVBoard> board, std::shared_ptr<const BoardTodo> snapshot,
                 std::string board_id)
    : CQVBoardRecordItem(snapshot ? snapshot->sequence() : 0,
                         snapshot ? snapshot->client_uuid() : std::string()),
      m_boardId(std::move(board_id)),
      m_snapshot(std::move(snapshot)),
      m_board(std::move(board)) {}

CQVTodo::~CQVTodo() = default;

void CQVTodo::UpdateCurrentObject() {
  if (m_OfflineChanges.empty()) {
    m_ownCopy.reset();
    return;
  }
  CacheObject server;
  // A to-do the server does not have yet leaves this side empty, and the merge builds it from the
  // changes alone.
  if (const BoardTodo* todo = GetServerTodo()) *server.mutable_board()->add_todos() = *todo;
  CacheObject current;
  qvkit::MergeOfflineChanges(server, m_OfflineChanges, &current);
  // Every change names this to-do by its key, so the merge holds it under that key.
  const BoardTodo* merged = FindRecord(current.board().todos());
  // Copied, because the merged message belongs to a local object that ends with this call.
  m_ownCopy = merged ? std::make_unique<BoardTodo>(*merged) : nullptr;
}

const google::protobuf::Message* CQVTodo::GetRecord() {
  return GetCurrentTodo();
}

const std::string& CQVTodo::GetContainerId() {
  return GetId();
}

// The activity map is built, kept current and listed with the to-do's
// activities; until then it stays empty and unbuilt.
void CQVTodo::InitializeActivities() {}

bool CQVTodo::IsActivitiesInitialized() {
  return m_activitiesBuilt;
}

void CQVTodo::OnActivityCreate(CQVFeedPtr) {}

void CQVTodo::OnActivityUpdate(CQVFeedPtr) {}

void CQVTodo::OnActivityDelete(CQVFeedPtr) {}

void CQVTodo::OnActivitiesUpdate(const CQVObjectUpdateItem<CQVFeedPtr>&) {}

std::list<CQVFeedPtr> CQVTodo::GetActivityList() {
  return {};
}

const BoardTodo* CQVTodo::GetCurrentTodo() {
  if (m_snapshot) return m_snapshot.get();
  if (m_ownCopy) return m_ownCopy.get();
  return GetServerTodo();
}

const BoardTodo* CQVTodo::GetServerTodo() {
  std::shared_ptr<CQVBoard> board = m_board.lock();
  return board ? FindRecord(board->GetContent().todos()) : nullptr;
}

void CQVTodo::SetTodo(const BoardTodo& record) {
  // The key comes first: UpdateCurrentObject finds both the server's message and the merged one by
  // it.
  SetRecordKey(record.sequence(), record.client_uuid());
  m_cachedOrderNumber = record.order_number();
  UpdateCurrentObject();
}
