// The server connection over the transport library's server web socket
// (session type 4): each ClientRequest goes out as one binary frame and waits
// in the request queue, under its sequence, until the ClientResponse with that
// sequence arrives or the session is left (then it is answered with
// RESPONSE_ERROR_DISCONNECTED). There is no per-request time-out: the
// transport's heartbeat ends a dead session, and leaving answers the queue.
//
// Threads: the IWebSocket operations run on the main thread; the transport's
// callbacks arrive on its callback thread and only copy and post; frames are
// parsed on the connection's own worker; every report reaches the sink on the
// main thread, in the order the frames arrived. The holder calls CleanUp (and
// Stop) before its last Release: until CleanUp returns, the transport and the
// worker may still post to this object.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/net/IWebSocket.h"
#include "core/net/TaskThread.h"
#include "core/request/RequestQueueItem.h"
#include "transport/api/QvTransportSinkBase.h"

namespace quorvel::internal_sdk_core {

class WebSocket : public IWebSocket, public QvTransportSinkBase {
 public:
  // Messages posted to the main thread.
  static constexpr unsigned kMsgJoined = 1125;
  static constexpr unsigned kMsgLeft = 1126;
  static constexpr unsigned kMsgReconnect = 1127;
  static constexpr unsigned kMsgResponse = 1128;

  // sink is not owned and may be null. Without the transport library the
  // connection exists but never connects.
  explicit WebSocket(IWebSocketSink* sink);

  void SetSink(IWebSocketSink* sink) override;
  void Configure(LPQV_TPCONFERENCECONFIG config, LPQV_TPNETWORKPROXY proxy) override;
  bool Connect() override;
  bool Reconnect() override;
  // Leaves the session and answers every waiting request at once (the sink is
  // not told: its owner asked for this).
  void Disconnect() override;
  // Destroys the transport and finishes the worker's parse tasks; the
  // connection cannot join again. Queued requests stay queued.
  void CleanUp() override;
  void SetReachabilityNetworkStatus(int status) override;
  int GetState() override;
  bool HasTransport() override;
  int SendDataUtf8(const std::string& text) override;
  int SendDataBinary(const std::string& bytes) override;
  // Gives the request a sequence when it has none (also when it then fails).
  // -1 while not connected, without a transport, or while a request waits
  // under the same sequence. A request that is not sent is not kept: the
  // return value is the caller's only answer.
  int SendClientRequest(ClientRequestPtr& request, std::weak_ptr<IClientResponseDelegate>& delegate,
                        CQVResponseTagPtr& tag) override;

  // IQvTransportSink, on the transport's callback thread.
  void OnJoinSessionConfirm(uint32_t sequence) override;
  void OnLeaveSessionConfirm(int reason, uint32_t codeType) override;
  void OnSessionReconnecting(int reason, uint32_t codeType) override;
  void ReconnectSession() override;
  // Queues a copy of a non-empty frame for parsing.
  void OnReceiveDataBinary(const std::string& data) override;

 protected:
  ~WebSocket() override;

  long MainThreadHelperProc(unsigned int message, long wparam, long lparam) override;

 private:
  struct LeaveRecord {
    int reason;
    int code_type;
  };

  void DeliverResponse(ClientResponsePtr response);
  // Answers the queued response's request, when it is queued.
  void AnswerQueuedRequest(ClientResponsePtr& response);
  // Every queued request whose delegate lives gets one RESPONSE_ERROR_DISCONNECTED.
  void CleanupRequestQueue();

  IWebSocketSink* m_pSink;
  std::unique_ptr<quorvel::TaskThread> m_pWorker;
  IQvTransport* m_pTransport = nullptr;
  QV_TPCONFERENCECONFIG m_config{};
  QV_TPNETWORKPROXY m_proxy{};
  bool m_bProxyConfigured = false;
  int m_nState = kStateNone;
  std::map<std::string, RequestQueueItem> m_requests;
  bool m_bHasTransport = false;
};

}  // namespace quorvel::internal_sdk_core
