/*
 * Lends out its one socket and takes it back, reconnecting only when the remote differs or the
 * connection is no longer open. The socket's event handlers change hands with it: WatchIdle
 * installs closing handlers on return, and RequestConnectedStream removes them before the next
 * holder sets its own.
 */
#include "transport/http/QvReuseSocketPool.h"

#include <cstring>

#include "transport/net/QvLogSink.h"
#include "transport/net/QvSocketFactory.h"

QvReuseSocketPool::QvReuseSocketPool(QvSocketFactory* factory) : factory_(factory) {
  QvLogMessage::Log(QvLogSeverity::kVerbose, "Creating new socket");
  connection_ = factory_->CreateAsyncSocket();
}

QvReuseSocketPool::~QvReuseSocketPool() = default;

QvAsyncSocket* QvReuseSocketPool::RequestConnectedStream(const QvSocketAddress& remote, int* error) {
  int ignored;
  if (!error) error = &ignored;
  if (!connection_) {
    *error = -1;
    return nullptr;
  }
  bool reusable = connection_->GetState() == QvSocketState::kConnected && remote == remote_;
  if (!reusable) {
    remote_ = remote;
    // The one socket may still be connected to the previous remote, so it is closed before it
    // connects again.
    connection_->Close();
    if (connection_->Connect(remote) != 0) {
      *error = connection_->GetError();
      return nullptr;
    }
  }
  // Without this the idle read handler would still be in place and close the connection on the
  // first bytes of the answer.
  connection_->SetOnConnect(nullptr);
  connection_->SetOnRead(nullptr);
  connection_->SetOnWrite(nullptr);
  connection_->SetOnClose(nullptr);
  checkedOut_ = true;
  *error = 0;
  return connection_.get();
}

void QvReuseSocketPool::ReturnConnectedStream(QvAsyncSocket* connection) {
  // A pointer that is not the pooled socket changes nothing.
  if (connection != connection_.get()) return;
  checkedOut_ = false;
  returnedAt_ = std::chrono::steady_clock::now();
  WatchIdle();
}

bool QvReuseSocketPool::IsIdle(std::chrono::steady_clock::duration maxIdle) const {
  if (inUse_ || checkedOut_) return false;
  // The age is measured from the last return, so it matters only for a connection that is still
  // open.
  return !connection_ || connection_->GetState() != QvSocketState::kConnected ||
         std::chrono::steady_clock::now() - returnedAt_ >= maxIdle;
}

void QvReuseSocketPool::WatchIdle() {
  // The server may drop a kept-alive connection at any time; noticing it here
  // saves the next request a failed first attempt.
  connection_->SetOnConnect(nullptr);
  connection_->SetOnWrite(nullptr);
  connection_->SetOnRead([](QvAsyncSocket* s) {
    QvLogMessage::Log(QvLogSeverity::kVerbose, "Pooled Socket unexpectedly readable: closing");
    s->Close();
  });
  connection_->SetOnClose([](QvAsyncSocket* s, int error) {
    QvLogMessage::Log(QvLogSeverity::kVerbose, "Connection closed with error: %d (%s)", error,
                      std::strerror(error));
    s->Close();
  });
}
