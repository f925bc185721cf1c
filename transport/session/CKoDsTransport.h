// The session transport of the two session types that run over a web socket:
// 4, the application's server web socket (with the per-message deflate
// offer), and 3, the desktop-share session (without it). Each join makes one
// CKoWebSocket; the transport relays the caller's sends to it, passes
// received messages and queue sizes to the caller's sink, and turns the
// client's failures into session events:
// - type 4 reports every loss at once as a left session and, while the
//   network is reachable, asks the caller to reconnect: 500 ms after the
//   first loss, then after ever longer delays (BizReconnectDelayMs) while
//   the losses go on, at once when the network becomes reachable again (not
//   after a proxy refused our credentials);
// - type 3 retries by itself every second for 30 seconds from the first
//   failure, reporting the session as reconnecting meanwhile.
//
// Threading: as CKoTransport; every hook and web socket event runs on the
// transport manager's network thread.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "transport/session/CKoTransport.h"
#include "transport/websocket/CWebSocketObserver.h"

class CKoWebSocket;

class CKoDsTransport : public CKoTransport, private CWebSocketObserver {
 public:
  static constexpr int kBizReconnectFirstDelayMs = 500;
  static constexpr int kBizReconnectMaxDelayMs = 30000;

  // The delay before the caller is asked to reconnect after the n-th loss in
  // a row (n >= 1): 500 ms after the first, then twice as long each time up
  // to 30 s, each after the first drawn from the upper half of its range by
  // "random", so that clients a server lost together do not all come back
  // together.
  static int BizReconnectDelayMs(int losses, uint32_t random);

  CKoDsTransport(uint8_t sessionType, CQvTransportManagerSink* managerSink, QvThread* callbackThread);
  ~CKoDsTransport() override;

  // QoS transport face: nothing is sent; option 114 feeds the send pacing.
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
  TimerDue NextTimerDue_i() const override;
  bool Reconnect_i() override;
  bool ForceReconnect_i() override;
  bool ForceDisconnect_i() override;

 private:
  bool IsBiz() const { return m_nSessionType == QV_SESSION_BIZ; }
  bool Connect();
  void Disconnect();
  void Reset();
  // Type 4: asks the caller to reconnect after the back-off delay of one more
  // loss in a row, or at once; only while the network is reachable.
  void ReconnectBizSession(bool at_once = false);
  // Type 3: within 30 s of the first failure, retry in a second and report
  // reconnecting (reason, code type); later give up with the final values.
  void RetryOrGiveUp(int reason, uint32_t codeType, int finalReason, uint32_t finalCodeType);

  // CWebSocketObserver
  void OnDisconnected(CKoWebSocket* socket, int reason) override;
  void OnTimeout(CKoWebSocket* socket, int reason) override;
  void OnConnected(CKoWebSocket* socket) override;
  void OnDataFrameUtf8(CKoWebSocket* socket, std::string payload) override;
  void OnDataFrameBinary(CKoWebSocket* socket, std::string payload) override;
  void OnReceivedAll(CKoWebSocket* socket) override;
  std::string NewPayload() override { return TakeSpare(); }
  void OnError(CKoWebSocket* socket, int reason) override;
  void OnBufferSize(int unsent) override;

  std::unique_ptr<CKoWebSocket> m_pWebSocket;
  uint32_t m_nGoodSamples = 0;
  uint32_t m_nBadSamples = 0;
  int64_t m_nLastRegulation = 0;  // milliseconds on the tick clock
  int m_nBizLosses = 0;           // losses since the last connection or reachable network
  std::minstd_rand m_random{std::random_device{}()};
};
