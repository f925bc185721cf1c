// One connection of the audio session transport to a media server: name
// resolution with a fallback to the join record's IP text, the join
// exchange, keep-alives both ways, a once-per-second heartbeat that detects
// silence, the traffic counters the keep-alives report, the audio flag, and
// the sorting of what arrives. The connection kinds derive from it: UDP
// (with DTLS-SRTP when the join record has a fingerprint), TLS over TCP, and
// the media web socket.
//
// Threading: construct, call and destroy a socket on the transport manager's
// network thread; its socket and resolver events come there. The sink and
// the join parameters must outlive the socket. The socket calls its sink
// synchronously; the sink must not delete the socket from those calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "transport/media/QvPduFormat.h"
#include "transport/net/QvSocketAddress.h"
#include "transport/session/QvByteBuffer.h"

class CKoAudioSocket;
class QvAsyncPacketSocket;
class QvAsyncResolver;
struct CQvTransportParam;

// What an audio socket reports (the audio transport).
class IKoAudioSocketSink {
 public:
  virtual void OnJoinSuccess(CKoAudioSocket* socket, uint32_t sequence) = 0;
  virtual void OnJoinFailed(CKoAudioSocket* socket, int result) = 0;
  virtual void OnDisconnect(CKoAudioSocket* socket, int reason) = 0;
  virtual void OnTimeout(CKoAudioSocket* socket, int reason) = 0;
  // RTP, RTCP, or a media-server message for the transport (types 10 to 14,
  // 202, 203); valid for the call.
  virtual void OnReceiveData(CKoAudioSocket* socket, QvByteBuffer& buffer) = 0;

 protected:
  ~IKoAudioSocketSink() = default;
};

class CKoAudioSocket {
 public:
  enum State { kIdle = 0, kResolving = 1, kConnecting = 2, kJoining = 3, kJoined = 4, kDisconnected = 5 };
  // Timeout reasons.
  enum : int {
    kTimeoutResolving = 41,
    kTimeoutConnecting = 42,
    kTimeoutUpgrade = 43,
    kTimeoutJoin = 44,
    kTimeoutKeepAlive = 45,
  };
  // Seconds of silence in each state before the heartbeat gives up.
  static constexpr uint32_t kSetupSeconds = 9;
  static constexpr uint32_t kJoinedSeconds = 16;

  CKoAudioSocket(IKoAudioSocketSink* sink, CQvTransportParam* param, const char* name);
  virtual ~CKoAudioSocket();
  CKoAudioSocket(const CKoAudioSocket&) = delete;
  CKoAudioSocket& operator=(const CKoAudioSocket&) = delete;

  int Connect();
  // Disconnect, back to the host name (or straight to the IP text after a
  // failed lookup), Connect.
  virtual int Reconnect();
  // Drops the connection without telling the sink; the state stays.
  virtual void Disconnect();
  // The transport's 100 ms tick.
  void OnTimer();

  // Bytes sent, 0 when refused.
  virtual int SendData(const char* data, int len) = 0;
  void SendLeaveConferenceRequestPdu();
  void SendAudioFlag(uint8_t flag);

  bool IsConnected() const { return m_state == kJoining || m_state == kJoined; }
  // Joined for at least 5 seconds and heard from within the last second.
  bool IsGood() const;
  bool HasProxy() const;
  void ResetKeepAliveCount() { m_heartbeat = 0; }
  void TryIp() { m_tryIp = true; }

  int state() const { return m_state; }
  uint16_t connection_type() const { return m_connection_type; }
  const char* name() const { return m_name; }
  uint32_t sent() const { return m_sent; }
  uint32_t received() const { return m_received; }
  uint32_t dropped() const { return m_dropped; }
  uint32_t join_sequence() const { return m_joinSequence; }
  CQvTransportParam* param() const { return m_param; }

 protected:
  // Opens the connection to m_remote (resolved, or named for a proxy); 0, or
  // -1 (the heartbeat then times the connection out).
  virtual int ConnectSocket() = 0;

  // The connection is ready for the join.
  void OnConnect();
  // The connection ended; 10013 is reported as 13.
  void OnClosed(int reason);
  // Ends the connection with reason and tells the sink once.
  void Fail(int reason);
  // One whole message or RTP/RTCP packet from the server.
  void OnReceiveData(QvByteBuffer& buffer);
  // Sends on the packet socket; counts RTP as sent or dropped.
  int SendRawData(const char* data, int len);
  void SendJoinConferenceRequestPdu();
  // Counts an RTP packet that could not be sent.
  void CountDropped(const char* data, int len);
  void CountSent(const char* data, int len, int result);
  // State 2 and the remote port for the connection kind.
  void PrepareConnect(uint32_t port);

  IKoAudioSocketSink* m_sink;
  CQvTransportParam* m_param;
  uint16_t m_connection_type = 0;
  std::unique_ptr<QvAsyncPacketSocket> m_socket;
  QvSocketAddress m_remote;
  std::string m_host;
  const char* m_name;
  int m_state = kIdle;

 private:
  void Reset();
  void OnResolveResult(QvAsyncResolver* resolver);
  void HeartBeat();
  void SendKeepAliveRequestPdu();
  void SendKeepAliveResponsePdu(QvByteBuffer& buffer);
  void HandleKeepAliveResponsePdu(QvByteBuffer& buffer);
  void HandleJoinConferenceResponsePdu(QvByteBuffer& buffer);
  // The trace collector hears of the first keep-alive, each tenth second,
  // and rates of 24 packets per second or less.
  bool ShouldCollect(uint64_t timestamp, uint32_t received, uint64_t* last_time, uint32_t* last_received);

  std::unique_ptr<QvAsyncResolver> m_resolver;
  uint32_t m_lastTick = 0;
  uint32_t m_heartbeat = 0;
  uint32_t m_sent = 0;
  uint32_t m_received = 0;
  uint32_t m_dropped = 0;
  uint32_t m_joinSequence = 0;
  uint8_t m_audioFlag = 0;
  bool m_tryIp = false;
  uint32_t m_joinTime = 0;
  uint64_t m_lastRequestTime = 0;
  uint32_t m_lastRequestReceived = 0;
  uint64_t m_lastResponseTime = 0;
  uint32_t m_lastResponseReceived = 0;
};
