// A signee of an e-signature document: one BoardSignee of its signature, a
// person asked to fill some of the document's signature fields. It sends no
// server request; fields are assigned and signed through the elements and the
// signature.
//
// Held by CQVBoardSigneePtr in its signature's signee map and registered in
// the board's item map; holds its board and its signature weakly. Main thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "board/CQVBoardRecordItem.h"

class BoardSignee;
class CQVBoard;
class CQVBoardSignature;

class CQVBoardSignee : public CQVBoardRecordItem, public std::enable_shared_from_this<CQVBoardSignee> {
 public:
  // The signee of that sequence, or while it has none of that client uuid, in
  // the signature's current message (a feed copy's message for a feed copy).
  CQVBoardSignee(std::weak_ptr<CQVBoard> board, std::weak_ptr<CQVBoardSignature> signature, uint64_t sequence,
                 std::string client_uuid);
  ~CQVBoardSignee() override;

  const char* GetClassName() override { return "CQVBoardSignee"; }
  const google::protobuf::Message* GetRecord() override;

  // Null when the signature or the signee is gone.
  const BoardSignee* GetBoardSignee();

 private:
  std::weak_ptr<CQVBoard> m_board;
  std::weak_ptr<CQVBoardSignature> m_signature;
  QVJsonRequestMap m_elementSubscribers;
  QVJsonRequestMap m_submittedElementSubscribers;
  bool m_isFeedCopy = false;
};

using CQVBoardSigneePtr = std::shared_ptr<CQVBoardSignee>;
