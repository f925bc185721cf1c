/*
 * Drives one HTTP request over a pooled socket, moved forward by the socket's callbacks. Start
 * fills in default headers and calls Attempt, which resets the state of the attempt, serializes
 * the head and borrows a connection. From there PumpWrite drains outgoing_ while OnReadable feeds
 * the parser, and the outcome goes to Finish, which gives the connection back before it reports.
 * OnClosed can lead back to Attempt once per Start, guarded by retried_. The parser is kept after
 * Finish, so status and headers stay readable.
 */
#include "transport/http/QvHttpExchange.h"

#include "transport/http/QvReuseSocketPool.h"
#include "transport/net/QvAsyncSocket.h"

namespace {

constexpr size_t kChunk = 64 * 1024;

int ResultOfParse(QvHttpResponseParser::State state) {
  switch (state) {
    case QvHttpResponseParser::kDone:
      return QvHttpExchange::kOk;
    case QvHttpResponseParser::kTooLarge:
      return QvHttpExchange::kTooMuchData;
    case QvHttpResponseParser::kBodyFailed:
      return QvHttpExchange::kStreamError;
    case QvHttpResponseParser::kTruncated:
      return QvHttpExchange::kDisconnected;
    case QvHttpResponseParser::kNeedMore:
    case QvHttpResponseParser::kInvalid:
      break;
  }
  return QvHttpExchange::kInvalidData;
}

// Why a connection never became ready for the request.
int ResultOfConnectFailure(int error) {
  if (error == kQvSocketErrProxyAuth) return QvHttpExchange::kProxyAuth;
  if (error == kQvSocketErrCertificate) return QvHttpExchange::kCertificate;
  return QvHttpExchange::kConnectFailed;
}

}  // namespace

QvHttpExchange::QvHttpExchange(std::string userAgent) : userAgent_(std::move(userAgent)) {}

QvHttpExchange::~QvHttpExchange() {
  ReleaseConnection(false);
}

void QvHttpExchange::SetServer(const QvSocketAddress& server, const QvHttpUrl& url) {
  server_ = server;
  url_ = url;
}

std::multimap<std::string, std::string>& QvHttpExchange::responseHeaders() {
  return parser_ ? parser_->Headers() : noHeaders_;
}

void QvHttpExchange::Start() {
  request_.SetHeader("Content-Length", "0", QvHttpRequestData::kIfAbsent);
  if (!userAgent_.empty()) request_.SetHeader("User-Agent", userAgent_, QvHttpRequestData::kIfAbsent);
  request_.SetHeader("Connection", "Keep-Alive", QvHttpRequestData::kIfAbsent);
  // Through this type of proxy the target becomes the whole URL instead of the path, and version
  // 10 is written as HTTP/1.0.
  if (proxy_.type == kQvProxyHttps) {
    request_.version = 10;
    request_.target = url_.Absolute();
    request_.SetHeader("Proxy-Connection", "Keep-Alive", QvHttpRequestData::kIfAbsent);
  }
  retried_ = false;
  Attempt();
}

void QvHttpExchange::Reset() {
  done_ = nullptr;
  ReleaseConnection(false);
}

void QvHttpExchange::Attempt() {
  if (!responseBody_ || !pool_) return Finish(kOther);
  parser_ = std::make_unique<QvHttpResponseParser>(responseBody_.get(), responseLimit_);
  answerStarted_ = connected_ = false;
  unparsed_.clear();
  outgoing_ = request_.SerializeHead();
  bodyDone_ = !request_.body;
  // A retry must send the body from its beginning, since the first attempt may have read part of
  // it. The response body needs no rewind, because a retry happens only before any byte of the
  // answer.
  if (request_.body && !request_.body->Rewind()) return Finish(kStreamError);

  int error = 0;
  connection_ = pool_->RequestConnectedStream(server_, &error);
  if (!connection_) return Finish(kConnectFailed);
  connection_->SetOnConnect([this](QvAsyncSocket*) { OnConnected(); });
  connection_->SetOnWrite([this](QvAsyncSocket*) { PumpWrite(); });
  connection_->SetOnRead([this](QvAsyncSocket*) { OnReadable(); });
  connection_->SetOnClose([this](QvAsyncSocket*, int e) { OnClosed(e); });
  // The pool may hand out a connection that is already connected; the request then starts here
  // without waiting for the connect event.
  if (connection_->GetState() == QvSocketState::kConnected) OnConnected();
}

void QvHttpExchange::OnConnected() {
  connected_ = true;
  PumpWrite();
}

bool QvHttpExchange::FillOutgoing() {
  size_t start = outgoing_.size();
  outgoing_.resize(start + kChunk);
  size_t read = 0;
  int error = 0;
  QvBodyStream::Result r = request_.body->Read(outgoing_.data() + start, kChunk, &read, &error);
  // Cut back to what was read before the result is looked at, so bytes delivered together with
  // kEnd are still sent.
  outgoing_.resize(start + read);
  if (r == QvBodyStream::kEnd) bodyDone_ = true;
  return r != QvBodyStream::kError;
}

void QvHttpExchange::PumpWrite() {
  while (connection_) {
    if (outgoing_.empty() && !bodyDone_ && !FillOutgoing()) return Finish(kStreamError);
    if (outgoing_.empty()) {
      if (bodyDone_) return;
      continue;
    }
    int sent = connection_->Send(outgoing_.data(), outgoing_.size());
    if (sent < 0) {
      int error = connection_->GetError();
      if (error == EWOULDBLOCK) return;
      return OnClosed(error);
    }
    // The socket may take a part: of 100 bytes with 40 sent, the last 60 stay for the next round
    // or write event.
    outgoing_.erase(0, static_cast<size_t>(sent));
  }
}

void QvHttpExchange::OnReadable() {
  char buffer[kChunk];
  while (connection_) {
    int n = connection_->Recv(buffer, sizeof buffer);
    if (n < 0) {
      int error = connection_->GetError();
      if (error == EWOULDBLOCK) return;
      return OnClosed(error);
    }
    if (n == 0) return;
    answerStarted_ = true;
    // Bytes go to the parser straight from the buffer; only a cut header waits.
    const char* data = buffer;
    size_t size = static_cast<size_t>(n);
    if (!unparsed_.empty()) {
      unparsed_.append(buffer, size);
      data = unparsed_.data();
      size = unparsed_.size();
    }
    size_t used = 0;
    QvHttpResponseParser::State state = parser_->Feed(data, size, &used);
    // Copied out first because data may point into unparsed_ itself. With 30 header bytes held and
    // 50 more received, the parser is offered all 80 in one piece.
    std::string rest(data + used, size - used);
    unparsed_.swap(rest);
    if (state != QvHttpResponseParser::kNeedMore) return Finish(ResultOfParse(state));
  }
}

void QvHttpExchange::OnClosed(int error) {
  if (!connected_) return Finish(ResultOfConnectFailure(error));
  if (!answerStarted_) {
    if (retried_) return Finish(kDisconnected);
    retried_ = true;
    ReleaseConnection(false);
    return Attempt();
  }
  if (error) return Finish(kSocketError);
  // An orderly close can be what completes the answer: a body without a length runs until then,
  // and FeedEnd turns that into kDone.
  Finish(ResultOfParse(parser_->FeedEnd()));
}

void QvHttpExchange::Finish(int result) {
  // An unsent rest of the request, or received bytes beyond the answer, would mix into the next
  // exchange on this connection, so both buffers must be empty.
  bool reusable =
      result == kOk && parser_ && parser_->KeepAlive() && bodyDone_ && outgoing_.empty() && unparsed_.empty();
  ReleaseConnection(reusable);
  // Moved out before the call, so the callback can set a new done event without it being wiped
  // afterwards.
  DoneEvent done = std::move(done_);
  done_ = nullptr;
  if (done) done(this, result);
}

void QvHttpExchange::ReleaseConnection(bool reusable) {
  if (!connection_) return;
  QvAsyncSocket* connection = connection_;
  connection_ = nullptr;
  if (!reusable) connection->Close();
  pool_->ReturnConnectedStream(connection);
}
