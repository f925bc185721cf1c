// A socket that carries whole messages (packets): a UDP socket, where each
// datagram is one packet and every packet names its sender, or a client TCP
// stream on which each packet travels behind its length as a 16-bit
// big-endian number. Made by QvPacketSocketFactory.
//
// Threading: a socket belongs to the QvThread it was made for: every call on
// that thread, every event there. Destroy it before its thread.
//
// Events (each set with a setter; a missing one is skipped):
// - read packet(data, length, from): one whole packet, valid for the call.
// - connect: a TCP socket is ready for packets (after proxy and TLS).
// - ready to send: a Send refused with EWOULDBLOCK may be tried again.
// - close(error): a TCP stream ended (0: in order); no event follows.
// A handler may destroy the socket; nothing touches it afterwards, and the
// packets still waiting in that read are dropped.
#pragma once

#include <cstddef>
#include <functional>

#include "transport/net/QvAsyncSocket.h"
#include "transport/net/QvSocketAddress.h"

class QvAsyncPacketSocket {
 public:
  enum class State { kClosed, kBound, kConnecting, kConnected };

  using ReadPacketEvent =
      std::function<void(QvAsyncPacketSocket*, const char* data, size_t length, const QvSocketAddress& from)>;
  using Event = std::function<void(QvAsyncPacketSocket*)>;
  using CloseEvent = std::function<void(QvAsyncPacketSocket*, int error)>;

  virtual ~QvAsyncPacketSocket() = default;

  void SetOnReadPacket(ReadPacketEvent handler) { on_read_packet_ = std::move(handler); }
  void SetOnConnect(Event handler) { on_connect_ = std::move(handler); }
  void SetOnReadyToSend(Event handler) { on_ready_to_send_ = std::move(handler); }
  void SetOnClose(CloseEvent handler) { on_close_ = std::move(handler); }

  virtual QvSocketAddress GetLocalAddress() const = 0;
  // TCP: the address connected to; UDP: nil.
  virtual QvSocketAddress GetRemoteAddress() const = 0;
  // One packet on a connected socket: its length, or -1 (GetError).
  virtual int Send(const void* data, size_t length) = 0;
  // One packet to an address (a TCP socket ignores the address).
  virtual int SendTo(const void* data, size_t length, const QvSocketAddress& to) = 0;
  // Closes without an event.
  virtual int Close() = 0;
  virtual State GetState() const = 0;
  virtual int GetError() const = 0;
  virtual int SetOption(QvSocketOption option, int value) = 0;

 protected:
  QvAsyncPacketSocket() = default;

  ReadPacketEvent on_read_packet_;
  Event on_connect_;
  Event on_ready_to_send_;
  CloseEvent on_close_;
};
