// What a live meeting needs of the object manager: the subscriptions of its
// board, this connection's roster id, the connection state, the server zone,
// the signed-in user's personal room and the meet log. The object manager
// answers through the host it installs (QVMeetHost) unless a test installed a
// host of its own.
// Main thread only.
#pragma once

#include <string>

#include "core/object/QVObject.h"

class IQVMeetHost {
 public:
  virtual ~IQVMeetHost() = default;
  // The "SUBSCRIBE_BOARD" subscriptions of the board id, copied into out.
  virtual void GetBoardSubscribers(const std::string& board_id, QVJsonRequestMap& out) = 0;
  // The session id the server gave this connection: the client's own roster
  // id in every meeting. Empty while there is none.
  virtual std::string GetSessionId() = 0;
  virtual std::string GetCurrentUserId() = 0;
  virtual bool IsNetworkConnected() = 0;
  // The zone of the server's connect answer.
  virtual std::string GetZone() = 0;
  // The session key of the signed-in user's personal meeting room; empty
  // without a signed-in user.
  virtual std::string GetPersonalRoomSessionKey() = 0;
  // The last reachability status the application gave.
  virtual bool IsNetworkReachable() = 0;
  // The session key of the meeting the user is in; empty when none.
  virtual std::string GetCurrentMeetKey() = 0;
  // The session key of the loaded meeting of that object id; empty when the
  // object is no meeting.
  virtual std::string GetMeetKeyOfObject(const std::string& object_id) = 0;
  // One line of the meeting's log, already formatted.
  virtual void WriteMeetLog(const std::string& meet_key, const std::string& text, const char* function,
                            int line) = 0;

  // The installed host, else the object manager's; null when there is neither.
  static IQVMeetHost* Get();
  // The installed host's session id; empty without a host.
  static std::string CurrentSessionId() {
    IQVMeetHost* host = Get();
    return host ? host->GetSessionId() : std::string();
  }
  // A test's own host; null goes back to the object manager's.
  static void Install(IQVMeetHost* host);
  // The object manager's host, installed when a manager is made; it reads
  // the manager anew at each call.
  static void InstallManagerHost(IQVMeetHost* host);
};
