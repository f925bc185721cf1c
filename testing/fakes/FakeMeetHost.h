// For tests and benchmarks of meetings: what a meeting reaches of the object
// manager, kept in plain fields. Installed while it lives. Header-only.
#pragma once

#include <string>
#include <vector>

#include "core/meet/IQVMeetHost.h"

namespace qvtest {

// Answers from its public fields at each call, so a test can change a field between two calls and
// the meeting sees the new value next time.
class FakeMeetHost : public IQVMeetHost {
 public:
  FakeMeetHost() { IQVMeetHost::Install(this); }
  // Installs null, not whatever host was there before, so tests should keep one of these alive at
  // a time.
  ~FakeMeetHost() override { IQVMeetHost::Install(nullptr); }
  void GetBoardSubscribers(const std::string& board_id, QVJsonRequestMap& out) override {
    // For any other board id, out keeps what the caller had in it.
    if (board_id == "B1") out = board_subscribers;
  }
  std::string GetSessionId() override { return session_id; }
  std::string GetCurrentUserId() override { return user_id; }
  bool IsNetworkConnected() override { return connected; }
  std::string GetZone() override { return "eu"; }
  std::string GetPersonalRoomSessionKey() override { return room_key; }
  bool IsNetworkReachable() override { return connected; }
  std::string GetCurrentMeetKey() override { return current_meet_key; }
  std::string GetMeetKeyOfObject(const std::string&) override { return std::string(); }
  void WriteMeetLog(const std::string& key, const std::string& text, const char*, int) override {
    // Key "K" with text "joined" is kept as "K:joined"; the last two arguments are dropped.
    meet_log.push_back(key + ":" + text);
  }

  QVJsonRequestMap board_subscribers;
  std::string session_id = "R1";
  std::string user_id = "U1";
  // Answers both the connected and the reachable query, so the two cannot differ here.
  bool connected = true;
  std::string room_key;
  std::string current_meet_key;
  std::vector<std::string> meet_log;
};

}  // namespace qvtest
