// A UDP socket bound to a local address: sends datagrams to any address and
// delivers each received datagram with its sender's address.
//
// Threading and events: see QvAsyncPacketSocket.h.
#pragma once

#include <memory>

#include "transport/net/QvAsyncPacketSocket.h"

class QvThread;

class QvAsyncUdpSocket : public QvAsyncPacketSocket {
 public:
  // Bound to local's address and the first free port from min_port to
  // max_port (both 0: any port); null when no port could be bound.
  static std::unique_ptr<QvAsyncUdpSocket> Create(QvThread* thread, const QvSocketAddress& local,
                                                  uint16_t min_port, uint16_t max_port);
  ~QvAsyncUdpSocket() override;

  QvSocketAddress GetLocalAddress() const override;
  QvSocketAddress GetRemoteAddress() const override { return {}; }
  // No default destination: -1 with ENOTCONN.
  int Send(const void* data, size_t length) override;
  // The datagram's length, or -1 (GetError): EADDRNOTAVAIL for an address
  // without IP or of the other family, EWOULDBLOCK when the system's buffer
  // is full, EMSGSIZE for a datagram too large.
  int SendTo(const void* data, size_t length, const QvSocketAddress& to) override;
  int Close() override;
  State GetState() const override;
  int GetError() const override;
  // kSendBuffer and kReceiveBuffer set the system's buffers; kNoDelay does nothing.
  int SetOption(QvSocketOption option, int value) override;

 private:
  class Impl;
  explicit QvAsyncUdpSocket(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};
