// One entry of the signed-in user's call log (User.call_logs).
//
// Holds the user weakly and the entry's key. Always held by shared pointer.
// Main thread only.
#pragma once

#include <memory>

#include "board/CQVBoardRecordItem.h"

class CQVUser;
class UserCallLog;

class CQVUserCallLog : public CQVBoardRecordItem, public std::enable_shared_from_this<CQVUserCallLog> {
 public:
  CQVUserCallLog(std::weak_ptr<CQVUser> user, const UserCallLog& record);

  const char* GetClassName() override { return "CQVUserCallLog"; }
  const google::protobuf::Message* GetRecord() override;
  // Re-points the item at that entry of the user's call logs.
  void SetUserCallLog(const UserCallLog& record);

 private:
  std::weak_ptr<CQVUser> m_pUser;
};

using CQVUserCallLogPtr = std::shared_ptr<CQVUserCallLog>;
