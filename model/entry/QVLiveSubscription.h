// The live subscription of one model object that the model ends with a
// request of its own (such as "UNSUBSCRIBE_BOARD_TODO") rather than the
// entity base's end of a list: its request id while it lives, every parsed
// answer to the model's handler, and the end. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "model/records/QVISDKRequest.h"
#include "model/records/QVISDKResponse.h"

class QVLiveSubscription {
 public:
  using Handler = std::function<void(QVISDKResponse& answer)>;

  QVLiveSubscription() = default;
  QVLiveSubscription(const QVLiveSubscription&) = delete;
  QVLiveSubscription& operator=(const QVLiveSubscription&) = delete;

  bool live() const { return !requestId_.empty(); }
  const std::string& requestId() const { return requestId_; }
  // Sends request under a new id (set into it, and as its data "request_id"
  // when asked) unless one lives. The handler hears the immediate answer too;
  // it must hold its model weakly.
  void start(QVISDKRequest request, bool idInData, Handler handler);
  // Forgets the subscription without telling the core (it refused it).
  void forget();
  // Drops the handler and sends end (given the live id as its "request_id").
  void end(QVISDKRequest end);

 private:
  std::string requestId_;
};
