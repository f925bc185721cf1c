// One recorded click of a transaction step: a TransactionActionLog inside the
// step's message. It answers no request (every type is refused): the model
// layer reads it by property name, every name being a field of the log.
//
// Held by CQVTransactionActionLogPtr in its step's log map; holds its board
// and its step weakly. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/object/CQVBoardRecordItem.h"

class CQVTransactionStep;
class IQVBoardHost;

class CQVTransactionActionLog : public CQVBoardRecordItem,
                                public std::enable_shared_from_this<CQVTransactionActionLog> {
 public:
  // The log of that sequence in the step's current message.
  CQVTransactionActionLog(std::weak_ptr<IQVBoardHost> board, std::weak_ptr<CQVTransactionStep> step,
                          uint64_t sequence);
  ~CQVTransactionActionLog() override;

  const char* GetClassName() override { return "CQVTransactionActionLog"; }
  // Null when the step or the log is gone.
  const google::protobuf::Message* GetRecord() override;

 private:
  std::weak_ptr<IQVBoardHost> m_board;
  std::weak_ptr<CQVTransactionStep> m_step;
};

using CQVTransactionActionLogPtr = std::shared_ptr<CQVTransactionActionLog>;
