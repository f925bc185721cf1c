// The UDP connection of a video session ("UDP"), plain (no DTLS): the join
// request goes out as soon as the socket is bound. Datagrams are taken only
// from the server address the socket sends to, except on the peer-to-peer
// socket (IsP2P), which binds to the first IPv4 interface that is up and not
// a loopback and hears its peers: there connect requests and responses (17,
// 18) come from anyone, for its connection to judge; joins and leaves only
// from the server; keep-alives, their answers and everything else from the
// server or the chosen peer.
//
// Threading: as CKoVideoSocket.
#pragma once

#include <memory>

#include "transport/media/CKoVideoSocket.h"

class QvAsyncPacketSocket;

class CKoVideoUdpSocket : public CKoVideoSocket {
 public:
  CKoVideoUdpSocket(IKoVideoSocketCallback* callback, CQvTransportParam* param, uint16_t connection_type);
  ~CKoVideoUdpSocket() override;

  void Disconnect() override;
  int Reconnect() override;
  int SendData(const char* data, int length) override;
  // One datagram to "to": its length, or 0 (counted as dropped).
  int SendData(const char* data, int length, const QvSocketAddress& to);

 protected:
  int ConnectSocket() override;

 private:
  void OnReadPacket(const char* data, size_t length, const QvSocketAddress& from);
  bool AcceptOnP2P(const char* data, size_t length, const QvSocketAddress& from) const;

  std::unique_ptr<QvAsyncPacketSocket> m_packet_socket;
  QvSocketAddress m_joined_server;  // the server's address as the carrier was opened
};
