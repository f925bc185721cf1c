// Runs a JSON request through the object manager's dispatcher as if the model
// layer had sent it (a container replays its stored offline requests this
// way); the object manager implements it.
#pragma once

#include "core/json/JsonValuePtr.h"

class IQVRequestDispatcher {
 public:
  // A handler result: QV_RESULT_PENDING when the request waits for the
  // server. Main thread only.
  virtual long HandleSdkRequest(JsonValuePtr& request, JsonValuePtr& response) = 0;

 protected:
  ~IQVRequestDispatcher() = default;
};
