// The core's registry of common functions: a request handler and its server
// callback, bound to the object that serves them, under a request type.
//
// One per core, kept in quorvel::Singleton<CommonFunc>. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/interfaces/IClientResponseDelegate.h"
#include "core/json/JsonRequestParameters.h"

class CommonFunc {
 public:
  using Handler = std::function<long(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response)>;
  using Callback =
      std::function<void(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag)>;

  // Replaces what the name held. Stores nothing, and returns false, for an
  // empty name or a null object (the one both functions are bound to).
  bool RegisterFunction(const std::string& name, Handler handler, Callback callback, const void* object);

 private:
  std::unordered_map<std::string, std::pair<Handler, Callback>> m_functions;
};
