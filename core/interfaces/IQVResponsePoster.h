// Where answers that follow later (after the handler returned) go: the object
// manager writes them as text and hands them to the model layer.
#pragma once

#include "core/json/JsonValuePtr.h"

class IQVResponsePoster {
 public:
  // Main thread only.
  virtual void PostSdkResponse(JsonValuePtr response) = 0;

 protected:
  ~IQVResponsePoster() = default;
};
