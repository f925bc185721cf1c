// The session transport of session type 1 (audio). A join opens a UDP
// connection to the media server raced against a TLS or web-socket backup
// (only the stream connection with a proxy or without a UDP port); the
// connection check every 4.9 s keeps the UDP connection once it is good or
// promotes the backup when UDP never joined, then adds a second connection of
// the primary's kind to a matching edge server. RTP goes out on every
// connected connection; RTCP, commands and acknowledgements on one. RTP that
// arrives over both connections is delivered once. Commands of types 2, 4, 5
// and 6 are numbered, queued and resent until acknowledged (with back-off,
// dropped after 20 s); incoming commands are acknowledged and repeats
// dropped. Lost connections are reconnected every second for 20 s (10 s
// later while the other connection is joined), then the session is given up.
//
// Threading: as CKoTransport; every hook and socket event runs on the
// transport manager's network thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "transport/media/CKoAudioSocket.h"
#include "transport/media/CQvAudioCommandPdu.h"
#include "transport/media/QvRtpSequenceWindows.h"
#include "transport/session/CKoTransport.h"

// Bytes 2-3 of an RTP packet (its sequence number) and 8-11 (its SSRC); 0 for
// fewer than 12 bytes.
uint16_t GetRtpSeqNum(const char* data, size_t len);
uint32_t GetRtpSSRC(const char* data, size_t len);
// The log name of a timeout reason.
const char* GetTimeoutReason(int reason);

class CKoAudioTransport : public CKoTransport, private IKoAudioSocketSink {
 public:
  // Outgoing commands: resent after 100 ms, then after twice as long each
  // time up to 1.6 s; dropped when unacknowledged after 20 s; at most 256 queued.
  static constexpr int64_t kCommandFirstResendMs = 100;
  static constexpr int64_t kCommandMaxResendMs = 1600;
  static constexpr int64_t kCommandGiveUpMs = 20000;
  static constexpr size_t kCommandQueueLimit = 256;
  // Ticks of 100 ms between connection checks.
  static constexpr uint32_t kCheckTicks = 49;

  CKoAudioTransport(uint8_t sessionType, CQvTransportManagerSink* managerSink, QvThread* callbackThread);
  ~CKoAudioTransport() override;

  // QoS transport face: the audio session has no QoS send path or options.
  int SendData(QvByteBuffer& data) override;
  int GetOption(uint32_t id, void* value, std::string& text) override;
  int SetOption(uint32_t id, void* value) override;

  // Network-thread hooks.
  bool JoinSession_i(LPQV_TPCONFERENCECONFIG config, LPQV_TPNETWORKPROXY proxy, IFilter* filter) override;
  void LeaveSession_i() override;
  void SendCommandData_i(QvByteBuffer& buffer) override;
  void SendRtpData_i(QvByteBuffer& buffer) override;
  void SendRtcpData_i(QvByteBuffer& buffer) override;
  void SendDataUtf8_i(const std::string& text) override;
  void SendDataBinary_i(const std::string& data) override;
  void Stop_i() override;
  void OnTimer_i() override;
  // The tick counts while joined; nothing is timed otherwise.
  TimerDue NextTimerDue_i() const override { return m_bJoinNetwork ? kTimerEveryTick : kTimerNotDue; }
  bool Reconnect_i() override;
  bool ForceReconnect_i() override;
  bool ForceDisconnect_i() override;

  // For tests, on the network thread.
  CKoAudioSocket* primary_socket() const { return m_primary_socket.get(); }
  CKoAudioSocket* backup_socket() const { return m_backup_socket.get(); }
  const CQvTransportParam& edge_param() const { return m_edge_param; }
  size_t queued_commands() const { return m_command_queue.size(); }

 private:
  struct QueuedCommand {
    CQvAudioCommandPdu pdu;
    int64_t queued_ms = 0;
    int64_t next_send_ms = 0;  // 0: not sent yet
    int64_t interval_ms = kCommandFirstResendMs;
  };

  void Reset();
  void Connect();
  void Disconnect();
  int SendData(QvByteBuffer& buffer, bool only_one);
  void CheckConnection();
  void UpdateConnectionState();
  bool IsExistSequence(uint16_t sequence, uint32_t ssrc);
  void OnReceiveCommandData(QvByteBuffer& buffer);
  void OnReceiveCommandDataAck(QvByteBuffer& buffer);
  void DoSendCommandData_i();
  bool HasProxy() const { return m_param.m_proxyInfo.IsSet(); }
  IKoAudioSocketSink* AsSocketSink() { return this; }
  std::unique_ptr<CKoAudioSocket> NewStreamSocket(CQvTransportParam* param);
  // Within the retry window: true with the delay before the reconnect; past
  // it false (the caller gives up).
  bool RetryDelay(int* delay_ms);

  // IKoAudioSocketSink
  void OnJoinSuccess(CKoAudioSocket* socket, uint32_t sequence) override;
  void OnJoinFailed(CKoAudioSocket* socket, int result) override;
  void OnDisconnect(CKoAudioSocket* socket, int reason) override;
  void OnTimeout(CKoAudioSocket* socket, int reason) override;
  void OnReceiveData(CKoAudioSocket* socket, QvByteBuffer& buffer) override;

  std::unique_ptr<CKoAudioSocket> m_primary_socket;
  std::unique_ptr<CKoAudioSocket> m_backup_socket;
  CQvTransportParam m_edge_param;
  QvRtpSequenceWindows m_seq_windows;
  uint32_t m_last_join_sequence = 0;
  uint8_t m_audio_flag = 0;
  std::deque<QueuedCommand> m_command_queue;
  uint32_t m_command_sequence = 0;
  uint32_t m_last_command_sequence = 0;
  uint32_t m_timer_count = 0;
  int m_connection_state = 0;
};
