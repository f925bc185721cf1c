// The signed-in session as the long-polling connection sees it: the cookie of
// every exchange and the long poll itself, read from the object manager of
// the moment. A log-out replaces that manager, so nothing of it is kept.
//
// Main thread only.
#pragma once

#include "core/net/HttpLongPollingConnection.h"

class QVObjectMgr;

namespace quorvel::internal_sdk_core {

class LongPollSession : public ILongPollSession {
 public:
  // The one the core gives every long-polling connection; it holds no state.
  static LongPollSession& Instance();

  // Empty while no object manager exists.
  std::string GetHttpCookie() override;
  ClientRequestPtr CreateMultipleSubscribeRequest() override;

  // The BOARD_REQUEST_SUBSCRIBE_MULTIPLE of the manager's signed-in user with
  // a new sequence: the user's revision, then each subscribed board, group
  // and group board with the revision of its loaded object (0 when none is
  // loaded), and the organisation group's revision. Null without a signed-in
  // user.
  static ClientRequestPtr BuildMultipleSubscribeRequest(QVObjectMgr& manager);
};

}  // namespace quorvel::internal_sdk_core
