// Receives the server's answer to a request sent on an object's behalf.
#pragma once

#include <memory>

#include "core/request/CQVResponseTag.h"

class ClientRequest;
class ClientResponse;

using ClientRequestPtr = std::shared_ptr<ClientRequest>;
using ClientResponsePtr = std::shared_ptr<ClientResponse>;

class IClientResponseDelegate {
 public:
  // Called on the main thread with the tag the request was sent with.
  virtual void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request,
                                CQVResponseTagPtr& tag) = 0;

 protected:
  ~IClientResponseDelegate() = default;
};
