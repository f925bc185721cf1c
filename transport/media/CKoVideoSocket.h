// One connection of a video session to the media server (or, for the
// peer-to-peer path, to peers): resolves the server's name, opens its
// carrier (TLS over TCP, UDP, or the media web socket), joins with a join
// request repeated every 100 ms, keeps alive with keep-alive messages and a
// heartbeat every 5 seconds, and passes received messages to its connection.
// A socket that failed stays in state 5; its connection makes a new one.
//
// Threading: construct, call and destroy on the network thread; the
// callback and the join parameters must outlive the socket. The socket calls
// its callback synchronously; the callback must not delete the socket there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "transport/media/QvPduFormat.h"
#include "transport/net/QvSocketAddress.h"
#include "transport/session/QvByteBuffer.h"

class CKoVideoSocket;
class QvAsyncResolver;
struct CQvTransportParam;

// The owning video connection.
class IKoVideoSocketCallback {
 public:
  virtual void OnJoinSuccess(CKoVideoSocket* socket, uint32_t sequence) = 0;
  virtual void OnJoinFailed(CKoVideoSocket* socket, int result) = 0;
  virtual void OnDisconnect(CKoVideoSocket* socket, int reason) = 0;
  virtual void OnTimeout(CKoVideoSocket* socket, int reason) = 0;
  // Video commands, media and QoS messages (types 7, 8, 9, 11, 12).
  virtual void OnReceiveData(CKoVideoSocket* socket, QvByteBuffer& buffer) = 0;
  // Peer-to-peer messages (types 15 to 19).
  virtual void OnReceiveBind(CKoVideoSocket* /*socket*/, QvByteBuffer& /*buffer*/,
                             const QvSocketAddress& /*from*/) {}

 protected:
  ~IKoVideoSocketCallback() = default;
};

class CKoVideoSocket {
 public:
  enum State { kIdle = 0, kResolving = 1, kConnecting = 2, kJoining = 3, kJoined = 4, kDisconnected = 5 };
  // Heartbeats (one each 5 s) without a message before the socket gives up.
  static constexpr uint32_t kSetupHeartbeats = 3;
  static constexpr uint32_t kJoinedHeartbeats = 7;
  static constexpr uint32_t kHeartbeatSeconds = 4;  // more than this between heartbeats

  CKoVideoSocket(IKoVideoSocketCallback* callback, CQvTransportParam* param, uint16_t connection_type);
  virtual ~CKoVideoSocket();
  CKoVideoSocket(const CKoVideoSocket&) = delete;
  CKoVideoSocket& operator=(const CKoVideoSocket&) = delete;

  // Resolves (unless the address is an IP or a proxy is set), then opens the
  // carrier; 0, or -1 when the carrier could not be created.
  int CreateSocketAndConnect();
  virtual void Disconnect() = 0;
  virtual int Reconnect() = 0;
  // Bytes taken, 0 when refused.
  virtual int SendData(const char* data, int length) = 0;
  // The connection's 100 ms tick.
  void OnTimer();

  void SendJoinConferenceRequestPdu();
  void SendLeaveConferenceRequestPdu();
  void SendKeepAliveRequestPdu();

  bool HasProxy() const;
  bool IsP2P() const { return (m_connection_type & kQvConnP2PBit) != 0; }
  void ResetTransportParam(const QvSocketAddress& address) { m_address = address; }
  std::string GetLocalAddress() const { return {}; }

  int state() const { return m_state; }
  uint16_t connection_type() const { return m_connection_type; }
  uint32_t sent_count() const { return m_sent_count; }
  uint32_t recv_count() const { return m_recv_count; }
  uint32_t drop_count() const { return m_drop_count; }
  uint32_t sequence() const { return m_sequence; }
  const std::string& public_address() const { return m_public_address; }

 protected:
  // Opens the carrier to m_address; 0, or -1.
  virtual int ConnectSocket() = 0;
  // The carrier is open: state 3 and the join request.
  void OnConnect();
  // Zeroes counters, tick count and sequence; state 2.
  void ResetForConnect();
  // One received message (from: its sender, empty on streams).
  void HandleData(QvByteBuffer& buffer, const QvSocketAddress& from);
  // A received packet of the carrier.
  void HandlePacket(const char* data, size_t length, const QvSocketAddress& from);
  // The carrier ended: state 5 and the callback (10013 reported as 13).
  void OnClosed(int error);

  IKoVideoSocketCallback* m_pCallback;
  CQvTransportParam* m_pParam;
  const uint16_t m_connection_type;
  QvSocketAddress m_address;
  QvSocketAddress m_server_address;
  const char* m_name = "";
  int m_state = kIdle;
  uint32_t m_sent_count = 0;
  uint32_t m_recv_count = 0;
  uint32_t m_drop_count = 0;

 private:
  void OnResolveResult(QvAsyncResolver* resolver);
  void HeartBeat();
  void SendKeepAliveResponsePdu(QvByteBuffer& request);
  void HandleJoinConferenceResponsePdu(QvByteBuffer& buffer);
  // Ends the socket with the callback's event.
  void Fail(void (IKoVideoSocketCallback::*event)(CKoVideoSocket*, int), int reason);

  uint32_t m_last_heartbeat = 0;
  uint32_t m_tick_count = 0;
  uint32_t m_sequence = 0;
  std::string m_public_address;
  std::unique_ptr<QvAsyncResolver> m_resolver;
};
