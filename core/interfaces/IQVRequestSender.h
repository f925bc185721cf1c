// Sends a server request on a business object's behalf; the object manager
// implements it over the current server connection.
#pragma once

#include <memory>
#include <string>

#include "core/interfaces/IClientResponseDelegate.h"

class IQVRequestSender {
 public:
  // QV_RESULT_PENDING when the connection took the request (the answer later
  // reaches delegate->OnClientResponse with the tag), QV_RESULT_FAILED when it
  // refused it, QV_RESULT_DISCONNECTED when there is no usable connection. A
  // request without a sequence gets a new one. Main thread only.
  virtual int SendInternalClientRequest(ClientRequestPtr& request, std::weak_ptr<IClientResponseDelegate> delegate,
                                        CQVResponseTagPtr& tag) = 0;
  // The queue of the object has no request left: one kept only for its queue
  // may go. Called inside the object's own answer handling.
  virtual void OnQueueEmptied(const std::string& /*object_id*/) {}

 protected:
  ~IQVRequestSender() = default;
};
