// The core's server connection: a web socket or a long-polling channel. The
// core holds one reference and gives it up with Release. Main thread only,
// except where an implementation says otherwise.
#pragma once

#include <memory>
#include <string>

#include "core/interfaces/IClientResponseDelegate.h"
#include "core/thread/QvAppThread.h"
#include "transport/api/QvTransportRecords.h"

namespace quorvel::internal_sdk_core {

class IWebSocketSink;

class IWebSocket : public QvAppThread {
 public:
  // No session yet, or cleaned up.
  static constexpr int kStateNone = 0;
  // Connection states that allow sending.
  static constexpr int kStateConnected = 3;
  static constexpr int kStateAuthenticated = 4;
  // The session was left.
  static constexpr int kStateDisconnected = 5;

  // sink is not owned; null stops every report.
  virtual void SetSink(IWebSocketSink* sink) = 0;
  // Copies both records; a null config keeps the last one, a null proxy means
  // no proxy.
  virtual void Configure(LPQV_TPCONFERENCECONFIG config, LPQV_TPNETWORKPROXY proxy) = 0;
  virtual bool Connect() = 0;
  virtual bool Reconnect() = 0;
  virtual void Disconnect() = 0;
  virtual void CleanUp() = 0;
  virtual void SetReachabilityNetworkStatus(int status) = 0;
  virtual int GetState() = 0;
  virtual bool HasTransport() = 0;
  // Bytes handed to the transport; 0 without one.
  virtual int SendDataUtf8(const std::string& text) = 0;
  virtual int SendDataBinary(const std::string& bytes) = 0;
  // Keeps the request until its answer reaches the delegate with the tag.
  // The number of bytes sent, or -1.
  virtual int SendClientRequest(ClientRequestPtr& request, std::weak_ptr<IClientResponseDelegate>& delegate,
                                CQVResponseTagPtr& tag) = 0;

 protected:
  ~IWebSocket() override = default;
};

}  // namespace quorvel::internal_sdk_core
