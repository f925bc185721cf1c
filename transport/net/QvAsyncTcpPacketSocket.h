// Packets over a client TCP stream (optionally through a proxy and in TLS, as
// the stream's factory set it up): each packet is sent behind its length as a
// 16-bit big-endian number, and the received stream is cut at these lengths;
// the read event gets the packet without its length.
//
// Threading and events: see QvAsyncPacketSocket.h.
#pragma once

#include <memory>
#include <string>

#include "transport/net/QvAsyncPacketSocket.h"

class QvAsyncTcpPacketSocket : public QvAsyncPacketSocket {
 public:
  // The largest packet a 16-bit length can announce.
  static constexpr size_t kMaxPacket = 65535;

  // Takes a closed stream and starts connecting it to remote; null when the
  // connect could not start.
  static std::unique_ptr<QvAsyncTcpPacketSocket> Connect(std::unique_ptr<QvAsyncSocket> stream,
                                                         const QvSocketAddress& remote);
  ~QvAsyncTcpPacketSocket() override;

  QvSocketAddress GetLocalAddress() const override { return stream_->GetLocalAddress(); }
  QvSocketAddress GetRemoteAddress() const override { return stream_->GetRemoteAddress(); }
  // The whole packet is taken (length returned) or nothing: -1 with
  // EMSGSIZE above kMaxPacket, EWOULDBLOCK while the stream has not taken
  // all of an earlier packet (a ready-to-send event follows), ENOTCONN
  // before connect.
  int Send(const void* data, size_t length) override;
  int SendTo(const void* data, size_t length, const QvSocketAddress&) override { return Send(data, length); }
  int Close() override;
  State GetState() const override;
  int GetError() const override { return error_ ? error_ : stream_->GetError(); }
  int SetOption(QvSocketOption option, int value) override { return stream_->SetOption(option, value); }

 private:
  explicit QvAsyncTcpPacketSocket(std::unique_ptr<QvAsyncSocket> stream);
  void OnRead();
  void Pump();

  std::unique_ptr<QvAsyncSocket> stream_;
  std::string received_;
  size_t received_pos_ = 0;
  std::string out_;  // the rest of a packet the stream has not taken yet
  bool ready_to_send_owed_ = false;
  int error_ = 0;
  // Gone with the socket, so that a handler that destroys the socket ends
  // the delivery of further packets.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};
