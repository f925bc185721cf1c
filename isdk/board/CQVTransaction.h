// A transaction of a board: one BoardTransaction of the board's content, a
// multi-step workflow that the server keeps and the client only mirrors. It
// keeps one step object per live step and sends no server request of its own.
//
// Held by CQVTransactionPtr; the board keeps it in its item map and the
// transaction holds its board weakly. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "board/CQVBoardRecordItem.h"

class BoardTransaction;
class CQVBoard;
class CQVFeed;
class CQVTransactionStep;
using CQVFeedPtr = std::shared_ptr<CQVFeed>;
using CQVTransactionStepPtr = std::shared_ptr<CQVTransactionStep>;

class CQVTransaction : public CQVBoardRecordItem, public std::enable_shared_from_this<CQVTransaction> {
 public:
  // The transaction of that sequence in the board's content.
  CQVTransaction(std::weak_ptr<CQVBoard> board, uint64_t sequence);
  ~CQVTransaction() override;

  const char* GetClassName() override { return "CQVTransaction"; }
  const google::protobuf::Message* GetRecord() override;

  // The transaction's message in the board's current content; null when the
  // board or the message is gone. Valid until the content changes next.
  const BoardTransaction* GetBoardTransaction();

 private:
  std::weak_ptr<CQVBoard> m_board;
  CQVFeedPtr m_feed;  // the activity that created the transaction
  QVJsonRequestMap m_stepSubscribers;
  // Live steps by the decimal text of their sequence.
  std::map<std::string, CQVTransactionStepPtr> m_steps;
  bool m_stepsBuilt = false;
};

using CQVTransactionPtr = std::shared_ptr<CQVTransaction>;
