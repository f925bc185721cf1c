// The data connection of a video session: UDP (connection type 33) when the
// server has a UDP port and no proxy is set, alternating with TLS over TCP
// (36) or the media web socket (1060) from one connect attempt to the next,
// and never more than two UDP sockets in a row. It carries RTP and RTCP.
//
// Threading: as CKoVideoConnection; sends and socket deletion hold m_lock.
#pragma once

#include "base/CriticalSectionLock.h"
#include "transport/session/CKoVideoConnection.h"

class CKoVideoDataConnection : public CKoVideoConnection {
 public:
  using CKoVideoConnection::CKoVideoConnection;

  int Connect() override;
  void Disconnect() override;
  int SendData(const char* data, int length) override;
  // Peer-to-peer messages are not the data connection's.
  void OnReceiveBind(CKoVideoSocket*, QvByteBuffer&, const QvSocketAddress&) override {}

 private:
  int m_udp_count = 0;
  CriticalSectionLock m_lock;
};
