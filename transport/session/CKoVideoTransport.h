// The session transport of session type 2 (video). A join opens two
// connections to one media server: the command connection (TLS over TCP, or
// a web socket) and the data connection (UDP alternating with TLS over TCP
// or a web socket). Once both have joined, the transport sends the video
// bind message, confirms the join and starts the QoS engine, through which
// RTP goes out (stamped, measured and paced by the engine's allocation) and
// whose reports come back. Lost connections are reconnected every second
// for 30 s; a server name that cannot be resolved is swapped for the join
// record's IP text and back. A peer-to-peer data connection, when the
// transport is given one, carries RTCP and the engine's data straight to a
// peer while that path is open.
//
// Threading: as CKoTransport; every hook and connection event runs on the
// transport manager's network thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "transport/session/CKoTransport.h"
#include "transport/session/CKoVideoCommandConnection.h"
#include "transport/session/CKoVideoDataConnection.h"
#include "transport/session/CKoVideoDataP2PConnection.h"
#include "transport/session/IKoVideoConnectionCallback.h"

class CKoVideoTransport : public IKoVideoConnectionCallback, public CKoTransport {
 public:
  // Reconnect delays, and the seconds of failures after which the session ends.
  static constexpr int kRetryDelayMs = 1000;
  static constexpr int kRefusedRetryDelayMs = 5000;
  static constexpr int kP2PRetryDelayMs = 5000;
  static constexpr uint32_t kRetryWindowSeconds = 30;

  CKoVideoTransport(uint8_t sessionType, CQvTransportManagerSink* managerSink, QvThread* callbackThread);
  ~CKoVideoTransport() override;

  // Caller's thread, before a join: the joins that follow create a
  // peer-to-peer data connection beside the data connection.
  void EnablePeerToPeer(bool on) { m_bCreateP2P = on; }

  // IKoVideoConnectionCallback
  void OnJoinSuccess(CKoVideoConnection* connection, uint32_t sequence) override;
  void OnJoinFailed(CKoVideoConnection* connection, int reason) override;
  void OnDisconnect(CKoVideoConnection* connection, int reason) override;
  void OnTimeout(CKoVideoConnection* connection, int reason) override;
  void OnReceiveData(CKoVideoConnection* connection, QvByteBuffer& buffer) override;
  void OnP2PSwitch(CKoVideoConnection* connection, bool on) override;
  QvSocketFactory* GetVideoSocketFactory() override { return GetSocketFactory(); }

  // The QoS engine's transport: data and its options.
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

 private:
  void Reset();
  void Connect();
  void Disconnect();
  // Each existing connection, command first.
  template <typename F>
  void ForEachConnection(F f);
  // The unread bytes to the peer-to-peer path when it is open, else the data connection.
  int SendMediaData(QvByteBuffer& buffer);
  void SwitchDNSAndIp();
  // A closed or timed-out connection; timeout: the timeout's rules.
  void OnConnectionLost(CKoVideoConnection* connection, int reason, bool timeout);
  void StartQosControl();

  std::unique_ptr<CKoVideoCommandConnection> m_pCommandConnection;
  std::unique_ptr<CKoVideoDataConnection> m_pDataConnection;
  std::unique_ptr<CKoVideoDataP2PConnection> m_pP2PConnection;
  std::string m_dns_name;
  bool m_bUseDns = true;
  int m_connection_state = 0;
  std::atomic<bool> m_bCreateP2P{false};
};
