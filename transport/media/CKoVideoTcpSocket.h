// The TLS-over-TCP connection of a video session ("TCP"): messages go out
// behind their 16-bit length, session-control messages (types 1 to 6)
// before queued media, as fast as the stream takes them. No message above
// 65,535 bytes is sent, and media waits behind at most kMaxQueuedBytes;
// what cannot go is counted as dropped.
//
// Threading: as CKoVideoSocket.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "transport/media/CKoVideoSocket.h"

class QvAsyncPacketSocket;

class CKoVideoTcpSocket : public CKoVideoSocket {
 public:
  static constexpr size_t kMaxQueuedBytes = 1024 * 1024;

  CKoVideoTcpSocket(IKoVideoSocketCallback* callback, CQvTransportParam* param, uint16_t connection_type);
  ~CKoVideoTcpSocket() override;

  void Disconnect() override;
  int Reconnect() override;
  // length when queued, 0 when refused.
  int SendData(const char* data, int length) override;

 protected:
  int ConnectSocket() override;

 private:
  void DoSend();
  void OnReadyToSend();

  std::unique_ptr<QvAsyncPacketSocket> m_packet_socket;
  bool m_writable = false;
  std::deque<std::string> m_priority_queue;
  std::deque<std::string> m_normal_queue;
  size_t m_queued_bytes = 0;
};
