// A pool of exactly one reusable connection to one server: an exchange takes
// the connection, returns it when done, and the next exchange to the same
// remote reuses it while it stays open. While idle the connection is watched,
// and closed when the server closes it or sends anything.
//
// Threading: every call on the thread of the factory's sockets. The factory
// must outlive the pool.
#pragma once

#include <chrono>
#include <memory>

#include "transport/net/QvAsyncSocket.h"
#include "transport/net/QvSocketAddress.h"

class QvSocketFactory;

class QvReuseSocketPool {
 public:
  // The socket is made now, so it takes the factory's settings of this moment.
  explicit QvReuseSocketPool(QvSocketFactory* factory);
  virtual ~QvReuseSocketPool();
  QvReuseSocketPool(const QvReuseSocketPool&) = delete;
  QvReuseSocketPool& operator=(const QvReuseSocketPool&) = delete;

  // The connection for remote, connected already (same remote, still open) or
  // connecting; null with *error set when a connect cannot start. The caller
  // sets the socket's events while it holds it.
  virtual QvAsyncSocket* RequestConnectedStream(const QvSocketAddress& remote, int* error);
  // Gives the connection back; it is watched until it is requested again.
  virtual void ReturnConnectedStream(QvAsyncSocket* connection);

  bool InUse() const { return inUse_; }
  void SetInUse(bool inUse) { inUse_ = inUse; }
  // Neither handed to a client nor holding an open connection that was used
  // within maxIdle.
  bool IsIdle(std::chrono::steady_clock::duration maxIdle) const;

 private:
  void WatchIdle();

  QvSocketFactory* factory_;
  std::unique_ptr<QvAsyncSocket> connection_;
  QvSocketAddress remote_;
  bool checkedOut_ = false;
  bool inUse_ = false;
  std::chrono::steady_clock::time_point returnedAt_ = std::chrono::steady_clock::now();
};
