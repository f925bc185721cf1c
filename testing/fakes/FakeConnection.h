// A server connection for tests of the core: the test sets its state and the
// result of its sends, and it records what the core asks of it (its sink, the
// URL, user agent and cookie it was configured with, connects, binary frames)
// and keeps each request it takes with its delegate and tag, so that the test
// can answer as the server would. Reference-counted like every connection;
// main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/net/IWebSocket.h"

namespace qvtest {

class FakeConnection : public quorvel::internal_sdk_core::IWebSocket {
 public:
  struct Sent {
    ClientRequestPtr request;
    std::weak_ptr<IClientResponseDelegate> delegate;
    CQVResponseTagPtr tag;
  };

  void SetSink(quorvel::internal_sdk_core::IWebSocketSink* new_sink) override { sink = new_sink; }
  void Configure(LPQV_TPCONFERENCECONFIG config, LPQV_TPNETWORKPROXY proxy) override {
    url = QvRecordText(config->wszUrl);
    agent = QvRecordText(config->wszUserAgent);
    cookie = QvRecordText(config->wszCookie);
    with_proxy = proxy != nullptr;
  }
  bool Connect() override { return ++connects > 0; }
  bool Reconnect() override { return ++reconnects > 0; }
  void Disconnect() override {}
  void CleanUp() override {}
  void SetReachabilityNetworkStatus(int) override {}
  int GetState() override { return state; }
  bool HasTransport() override { return true; }
  int SendDataUtf8(const std::string&) override { return 0; }
  int SendDataBinary(const std::string& bytes) override {
    binary.push_back(bytes);
    return send_result;
  }
  // Only a request the connection accepted is kept.
  int SendClientRequest(ClientRequestPtr& request, std::weak_ptr<IClientResponseDelegate>& delegate,
                        CQVResponseTagPtr& tag) override {
    if (send_result > 0) sent.push_back({request, delegate, tag});
    return send_result;
  }
  long MainThreadHelperProc(unsigned int, long, long) override { return 0; }

  quorvel::internal_sdk_core::IWebSocketSink* sink = nullptr;
  std::string url, agent, cookie;
  bool with_proxy = false;
  int connects = 0, reconnects = 0;
  int state = kStateNone;
  int send_result = 1;
  std::vector<std::string> binary;
  std::vector<Sent> sent;
};

}  // namespace qvtest
