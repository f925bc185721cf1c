/*
 * Resolves a signee through its signature's current message, so a signee of a feed copy is looked
 * up in that copy's snapshot. Nothing is cached.
 */
#include "board/CQVBoardSignee.h"

#include "board/CQVBoardSignature.h"
#include "boarddef.pb.h"

CQVBoardSignee::CQVBoardSignee(std::weak_ptr<CQVBoard> board, std::weak_ptr<CQVBoardSignature> signature,
                               uint64_t sequence, std::string client_uuid)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)),
      m_board(std::move(board)),
      m_signature(std::move(signature)) {}

CQVBoardSignee::~CQVBoardSignee() = default;

const google::protobuf::Message* CQVBoardSignee::GetRecord() {
  return GetBoardSignee();
}

const BoardSignee* CQVBoardSignee::GetBoardSignee() {
  std::shared_ptr<CQVBoardSignature> signature = m_signature.lock();
  // Null is passed on from step to step, so a signature that has gone, or one without a message,
  // ends in null here.
  const BoardSignature* record = signature ? signature->GetBoardSignature() : nullptr;
  return record ? FindRecord(record->signees()) : nullptr;
}
