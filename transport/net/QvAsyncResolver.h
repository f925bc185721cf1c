// Looks up a host name's IPv4 and IPv6 addresses without blocking its thread.
// "localhost" and names below ".localhost" give the loopback addresses
// 127.0.0.1 and ::1 without asking the system (RFC 6761), so both families
// exist whatever the hosts file says; an IP literal gives itself.
//
// Threading: a resolver belongs to the QvThread given at construction: call it
// there; its done event arrives there. Destroying it (on that thread) cancels
// a lookup in progress without an event; the done handler may destroy it.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "transport/net/QvSocketAddress.h"

class QvThread;

class QvAsyncResolver {
 public:
  using DoneEvent = std::function<void(QvAsyncResolver*)>;

  explicit QvAsyncResolver(QvThread* thread);
  ~QvAsyncResolver();
  QvAsyncResolver(const QvAsyncResolver&) = delete;
  QvAsyncResolver& operator=(const QvAsyncResolver&) = delete;

  void SetOnDone(DoneEvent handler);
  // Starts the lookup of address's host name (a new Start replaces a running one).
  void Start(const QvSocketAddress& address);
  // 0 after success; the system's error (getaddrinfo's, non-zero) after a failure.
  int GetError() const { return error_; }
  // The first address of family (AF_INET or AF_INET6) into *out: the address
  // given to Start with that IP set. False when the lookup gave none.
  bool GetResolvedAddress(int family, QvSocketAddress* out) const;
  // Every address found, in the system's order.
  const std::vector<QvSocketAddress>& addresses() const { return addresses_; }

 private:
  class Impl;
  void Finish(int error, std::vector<QvSocketAddress> addresses);

  std::shared_ptr<Impl> impl_;
  QvSocketAddress request_;
  std::vector<QvSocketAddress> addresses_;
  int error_ = 0;
  DoneEvent on_done_;
};
