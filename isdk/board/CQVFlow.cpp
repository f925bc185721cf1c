/*
 * Sets up a flow around a BoardFlow of its own that exists from construction on, so GetRecord
 * needs no board. Both constructors give the base class an empty key and, when there is a board,
 * go through StartOn, which stores one new uuid both in the flow and in its record. Without a
 * board, the board id and the uuid stay empty.
 */
#include "board/CQVFlow.h"

#include "base/CCacheUtil.h"
#include "board/CQVBoard.h"
#include "boarddef.pb.h"

CQVFlow::CQVFlow(const std::shared_ptr<CQVBoard>& board, const QVItemObjectPtr& base, uint64_t,
                 bool base_id_fixed)
    : CQVBoardRecordItem(0, std::string()),
      m_board(board),
      m_ownFlow(std::make_unique<BoardFlow>()),
      m_baseObjectIdFixed(base_id_fixed) {
  if (!board) return;
  StartOn(board);
  // Without the fixed flag the id stays empty here, even when a base object was given.
  if (base_id_fixed && base) m_baseObjectId = base->GetId();
}

CQVFlow::CQVFlow(const std::shared_ptr<CQVBoard>& board, const Board& base_board)
    : CQVBoardRecordItem(0, std::string()),
      m_board(board),
      m_baseBoard(std::make_unique<Board>(base_board)),
      m_ownFlow(std::make_unique<BoardFlow>()) {
  if (board) StartOn(board);
}

CQVFlow::~CQVFlow() = default;

// Needs m_ownFlow to exist, so the constructors call it from their bodies. Each call makes another
// uuid, so a second call changes the flow's client uuid.
void CQVFlow::StartOn(const std::shared_ptr<CQVBoard>& board) {
  m_boardId = board->GetObjectId();
  uuid_t uuid;
  CCacheUtil::GenerateUUID(uuid);
  m_clientUuid = CCacheUtil::UUIDToString(uuid);
  m_ownFlow->set_client_uuid(m_clientUuid);
}

const google::protobuf::Message* CQVFlow::GetRecord() {
  return m_ownFlow.get();
}

const std::string& CQVFlow::GetContainerId() {
  return GetId();
}

// The activity map is built, kept current and listed with the flow's
// activities; until then it stays empty and unbuilt.
void CQVFlow::InitializeActivities() {}

bool CQVFlow::IsActivitiesInitialized() {
  return m_activitiesInitialized;
}

void CQVFlow::OnActivityCreate(CQVFeedPtr) {}

void CQVFlow::OnActivityUpdate(CQVFeedPtr) {}

void CQVFlow::OnActivityDelete(CQVFeedPtr) {}

void CQVFlow::OnActivitiesUpdate(const CQVObjectUpdateItem<CQVFeedPtr>&) {}

std::list<CQVFeedPtr> CQVFlow::GetActivityList() {
  return {};
}
