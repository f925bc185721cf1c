// What a server connection reports to the core, always on the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "core/interfaces/IClientResponseDelegate.h"

namespace quorvel::internal_sdk_core {

class IWebSocketSink {
 public:
  virtual void OnWebSocketConnected() = 0;
  virtual void OnWebSocketDisConnected(int reason, int code_type) = 0;
  virtual void OnWebSocketReconnecting() = 0;
  // Neither connection calls these two.
  virtual void OnWebSocketReceiveDataUtf8(const std::string& text) = 0;
  virtual void OnWebSocketReceiveDataBinary(const std::string& bytes) = 0;
  // The server's time stamp (milliseconds) of a response.
  virtual void OnSyncClockFromServer(uint64_t server_time) = 0;
  virtual void OnCommandResponse(ClientResponsePtr& response) = 0;
  virtual void OnSubscriptionData(ClientResponsePtr& response) = 0;
  virtual void OnConnectAuthenticateResponse(ClientResponsePtr& response) = 0;
  // Long-polling connection only.
  virtual void OnVerifyTokenResponse(ClientResponsePtr& response) = 0;

 protected:
  ~IWebSocketSink() = default;
};

}  // namespace quorvel::internal_sdk_core
