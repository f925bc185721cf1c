// One HTTP/1.x request and its answer over a connection of a QvReuseSocketPool:
// writes the request head and body, parses the answer with Beast's parser and
// tells the result once through the done event. A connection that closes
// before any byte of the answer (a kept-alive connection the server dropped)
// gets the request once more; the connection goes back to the pool before the
// done event.
//
// Threading: every call on the thread of the pool's sockets. The pool must
// outlive the exchange while the exchange holds its connection.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "transport/http/QvHttpRequestData.h"
#include "transport/http/QvHttpResponseParser.h"
#include "transport/http/QvHttpUrl.h"
#include "transport/net/QvProxyInfo.h"
#include "transport/net/QvSocketAddress.h"

class QvAsyncSocket;
class QvReuseSocketPool;

class QvHttpExchange {
 public:
  // Results of an exchange.
  enum Result {
    kOk = 0,
    kInvalidData = 1,
    kDisconnected = 2,
    kTooMuchData = 3,
    kConnectFailed = 4,
    kSocketError = 5,
    kShutdown = 6,
    kCancelled = 7,
    kProxyAuth = 8,
    kCertificate = 9,
    kStreamError = 10,
    kCacheError = 11,
    kOther = 12,
  };
  // May retire the exchange but must not destroy it.
  using DoneEvent = std::function<void(QvHttpExchange*, int result)>;

  explicit QvHttpExchange(std::string userAgent);
  // Gives a held connection back to its pool (closed when the exchange had not
  // ended cleanly).
  ~QvHttpExchange();
  QvHttpExchange(const QvHttpExchange&) = delete;
  QvHttpExchange& operator=(const QvHttpExchange&) = delete;

  QvHttpRequestData& request() { return request_; }
  // Where the answer's body goes; the exchange owns it until ReleaseResponseBody.
  // A longer body ends the exchange with kTooMuchData.
  void SetResponseBody(std::unique_ptr<QvBodyStream> body,
                       uint64_t limit = std::numeric_limits<uint64_t>::max()) {
    responseBody_ = std::move(body);
    responseLimit_ = limit;
  }
  QvBodyStream* responseBody() const { return responseBody_.get(); }
  std::unique_ptr<QvBodyStream> ReleaseResponseBody() { return std::move(responseBody_); }

  void SetProxy(const QvProxyInfo& proxy) { proxy_ = proxy; }
  // The connection's remote and the URL it serves (for the absolute form a proxy needs).
  void SetServer(const QvSocketAddress& server, const QvHttpUrl& url);
  void SetPool(QvReuseSocketPool* pool) { pool_ = pool; }
  void SetOnDone(DoneEvent done) { done_ = std::move(done); }

  void Start();
  // Aborts without a done event.
  void Reset();

  // The answer's status, 0 until its status line has arrived.
  int status() const { return parser_ ? parser_->Status() : 0; }
  std::multimap<std::string, std::string>& responseHeaders();

 private:
  void Attempt();
  void OnConnected();
  void PumpWrite();
  void OnReadable();
  void OnClosed(int error);
  bool FillOutgoing();
  void Finish(int result);
  void ReleaseConnection(bool reusable);

  std::string userAgent_;
  QvHttpRequestData request_;
  std::unique_ptr<QvBodyStream> responseBody_;
  uint64_t responseLimit_ = std::numeric_limits<uint64_t>::max();
  std::unique_ptr<QvHttpResponseParser> parser_;
  std::multimap<std::string, std::string> noHeaders_;
  QvProxyInfo proxy_;
  QvSocketAddress server_;
  QvHttpUrl url_;
  QvReuseSocketPool* pool_ = nullptr;
  QvAsyncSocket* connection_ = nullptr;
  DoneEvent done_;

  std::string outgoing_;  // bytes of the request not yet accepted by the socket
  bool bodyDone_ = false;
  bool answerStarted_ = false;
  bool connected_ = false;
  bool retried_ = false;
  std::string unparsed_;  // received bytes the parser has not taken yet
};
