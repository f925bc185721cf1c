// The server connection over plain HTTP: every ClientRequest is the body of a
// POST of its own on the long-polling HTTP transport (session type 6), every
// answer a ClientResponse in the response body. Server pushes arrive as the
// answer to one outstanding multiple-subscribe request, the long poll, which
// goes out again after each answer; a failed long poll is repeated on a
// back-off schedule checked by a one-second timer.
//
// An exchange that times out or fails in the network means the server is out
// of reach: the connection reports itself disconnected, and the next exchange
// that gets through (a retry, on the same schedule) reports it connected and
// signs in anew with the verify-token request, as the web socket's connect
// does. Every failure made here reaches the request's delegate with the
// client's own detail code (QVClientFailure.h); a start the transport refused
// is a plain failure of that request.
//
// Main thread only, except the IQvTransportSink callbacks, which run on the
// transport's thread and only post their reports to the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/net/IWebSocket.h"
#include "core/request/RequestQueueItem.h"
#include "core/thread/CUIThreadTimer.h"
#include "transport/api/QvTransportSinkBase.h"

namespace quorvel::internal_sdk_core {

class IWebSocketSink;
class TransportWrapper;

// What the long poll needs of the signed-in session (the object manager in the
// core). Main thread only.
class ILongPollSession {
 public:
  // The Cookie text of HTTP requests; empty when nobody is signed in.
  virtual std::string GetHttpCookie() = 0;
  // A BOARD_REQUEST_SUBSCRIBE_MULTIPLE request naming every subscribed board
  // and group with the revisions held locally; null without a signed-in user.
  virtual ClientRequestPtr CreateMultipleSubscribeRequest() = 0;

 protected:
  ~ILongPollSession() = default;
};

class HttpLongPollingConnection : public IWebSocket, public QvTransportSinkBase, public quorvel::IUITimerSink {
 public:
  // sink is not owned. The loader must outlive the connection; the transport
  // it makes is given back in CleanUp, which must run before the last Release.
  explicit HttpLongPollingConnection(IWebSocketSink* sink);
  HttpLongPollingConnection(IWebSocketSink* sink, TransportWrapper* loader);

  // Not owned; must stay alive while set. Without one no long poll goes out.
  void SetSession(ILongPollSession* session) { m_pSession = session; }

  // ---- IWebSocket ----
  void SetSink(IWebSocketSink* sink) override { m_pSink = sink; }
  void Configure(LPQV_TPCONFERENCECONFIG config, LPQV_TPNETWORKPROXY proxy) override;
  bool Connect() override;
  bool Reconnect() override { return Connect(); }
  void Disconnect() override;
  void CleanUp() override;
  void SetReachabilityNetworkStatus(int status) override;
  int GetState() override { return m_nState; }
  bool HasTransport() override { return m_bHasTransport; }
  int SendDataUtf8(const std::string& text) override { return SendDataBinary(text); }
  int SendDataBinary(const std::string& bytes) override;
  int SendClientRequest(ClientRequestPtr& request, std::weak_ptr<IClientResponseDelegate>& delegate,
                        CQVResponseTagPtr& tag) override;

  // ---- IQvTransportSink (transport thread) ----
  void OnHttpComplete(const std::wstring& uuid, bool upload, std::multimap<std::string, std::string>& headers,
                      const std::string& body) override;
  void OnHttpError(const std::wstring& uuid, bool upload, int error, uint32_t codeType,
                   std::multimap<std::string, std::string>& headers, const std::string& body) override;
  void OnHttpTimeout(const wchar_t* uuid, int length) override;
  void OnHttpCancel(const wchar_t* uuid, int length) override;

  // ---- IUITimerSink ----
  void OnTimer(quorvel::CUIThreadTimer* timer) override;

  // The value of the cookie named exactly "token" in the first Set-Cookie
  // header that sets it, up to its ';' or the end; empty when none does.
  static std::string TokenFromHeaders(const std::multimap<std::string, std::string>& headers);
  // Whether the long poll that failed is due again: at once after the first
  // failure, then 10 s, 30 s and every 60 s after the previous retry.
  static bool RetryDue(int retry_count, int64_t seconds_since_last_retry);
  // Seconds an exchange may go without any bytes moving; tests set a short one.
  void SetExchangeTimeout(int seconds) { m_nExchangeTimeout = seconds; }

 protected:
  ~HttpLongPollingConnection() override;
  long MainThreadHelperProc(unsigned int message, long wparam, long lparam) override;

 private:
  // Why an exchange ended without an answer.
  enum class Failure {
    kUnreadable,  // an answer that is no ClientResponse
    kLost,        // timed out, or failed in the network
    kRefused,     // the transport refused to start it
  };
  // One exchange's outcome, made on the transport thread: a parsed answer, or
  // none and the failure.
  struct Exchange {
    std::string id;
    std::multimap<std::string, std::string> headers;
    std::shared_ptr<ClientResponse> response;
    Failure failure = Failure::kUnreadable;
    int error = 0;
    uint32_t code_type = 0;
  };

  // Posts the bytes as one exchange under the id; an exchange that cannot go
  // out is answered as a failed one.
  void PostExchange(const std::string& id, const std::string& body);
  // failure: what it is when the body is not a ClientResponse.
  void Report(Exchange exchange, const char* where, const std::string& body);
  void PostOutcome(Exchange exchange);
  void HandleAnswer(Exchange& exchange);
  void HandleFailure(const Exchange& exchange);
  // The server is out of reach: disconnected, retried on the schedule, and
  // signed in anew by the next exchange that gets through.
  void OnServerLost(int reason, uint32_t code_type);
  // The delegate of the queued request of the exchange hears the answer once.
  void AnswerQueued(const std::string& id, ClientResponsePtr response);
  void SendVerifyToken();
  void SendLongPoll();
  void CleanupRequestQueue();
  void AddTokenFromHeaders(ClientResponse& response, const std::multimap<std::string, std::string>& headers);

  IWebSocketSink* m_pSink = nullptr;
  ILongPollSession* m_pSession = nullptr;
  TransportWrapper* m_pLoader;
  IQvTransport* m_pTransport = nullptr;
  quorvel::CUIThreadTimer* m_pTimer = nullptr;
  QV_TPCONFERENCECONFIG m_config{};
  QV_TPNETWORKPROXY m_proxy{};
  int m_nState = 0;
  int m_nNetworkStatus = 1;
  // Queued requests by the id of the exchange that carries them.
  std::map<std::string, RequestQueueItem> m_requestQueue;
  // Exchanges posted and not yet finished.
  std::set<std::string> m_inFlight;
  bool m_bHasTransport = false;
  std::string m_url;
  std::string m_currentSubscribeId;
  int64_t m_lastRetryTime = 0;
  int m_nRetryCount = 0;
  bool m_bRetryPending = false;
  // Set while the session has to be verified again before it counts as
  // online: after the server was out of reach or the network unreachable.
  bool m_bVerifyAgain = false;
  std::string m_verifyTokenId;  // the exchange of the verify-token request in flight
  int m_nExchangeTimeout;
};

}  // namespace quorvel::internal_sdk_core
