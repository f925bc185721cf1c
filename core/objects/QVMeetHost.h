// The object manager as a meeting's host (IQVMeetHost); every call reads the
// manager anew, so the host outlives a manager that goes. The manager installs
// one when it is made. Main thread only.
#pragma once

#include <string>

#include "core/meet/IQVMeetHost.h"

class QVMeetHost : public IQVMeetHost {
 public:
  void GetBoardSubscribers(const std::string& board_id, QVJsonRequestMap& out) override;
  std::string GetSessionId() override;
  std::string GetCurrentUserId() override;
  bool IsNetworkConnected() override;
  std::string GetZone() override;
  std::string GetPersonalRoomSessionKey() override;
  bool IsNetworkReachable() override;
  std::string GetCurrentMeetKey() override;
  std::string GetMeetKeyOfObject(const std::string& object_id) override;
  void WriteMeetLog(const std::string& meet_key, const std::string& text, const char* function, int line) override;
};
