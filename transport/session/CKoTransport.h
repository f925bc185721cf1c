// The base of the session transports of types 1 to 4 (audio, video, desktop
// share, server web socket). It checks and records a join on the caller's
// thread, relays every request to the transport manager's network thread and
// carries every event from the network thread to the transport's own callback
// thread, where the sink (and the caller's filter) is called. Derived classes
// implement the network-thread hooks (the *_i operations).
//
// Threading:
// - Caller's thread: JoinSession, LeaveSession, the Send operations,
//   SetTransportSink. LeaveSession waits for the callback thread to end, so
//   it must not be called from inside this transport's sink callbacks.
// - Network thread: every *_i hook, UpdateProxy_i, and the PostOn operations
//   (which may be called from any thread).
// - Callback thread: every sink and caller-filter call and the 500 ms tick,
//   each under the transport's recursive lock, so a sink may call the
//   transport again from there; SetTransportSink and SetFilterFunc wait for a
//   running callback to end.
// The manager creates and deletes transports and owns their callback threads;
// deleting a transport discards its queued messages. Received text and binary
// messages held with HoldReceivedData wait until FlushReceived and then cross
// to the callback thread in one task, so a fast stream wakes the callback thread once per socket read,
// not once per message; every other event posts the waiting messages first,
// so events keep their order.
#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/CriticalSectionLock.h"
#include "transport/api/IQvTransport.h"
#include "transport/api/QvTransportRecords.h"
#include "transport/net/QvThread.h"
#include "transport/qos/CQoSTransport.h"
#include "transport/websocket/CQvTransportParam.h"

class CKoTransport;
class QvByteBuffer;
class QvSocketFactory;

// What a session transport asks of the transport manager; every call may be
// made from any thread and copies what it is given.
class CQvTransportManagerSink {
 public:
  virtual void PostReconnect(CKoTransport* transport, int delayMs) = 0;
  virtual void PostJoinSession(CKoTransport* transport, LPQV_TPCONFERENCECONFIG config,
                               LPQV_TPNETWORKPROXY proxy, IFilter* filter) = 0;
  virtual void PostLeaveSession(CKoTransport* transport) = 0;
  virtual void PostSendCommandData(CKoTransport* transport, QvByteBuffer& buffer) = 0;
  virtual void PostSendRtpData(CKoTransport* transport, QvByteBuffer& buffer) = 0;
  virtual void PostSendRtcpData(CKoTransport* transport, QvByteBuffer& buffer) = 0;
  virtual void PostSendDataUtf8(CKoTransport* transport, const std::string& text) = 0;
  virtual void PostSendDataBinary(CKoTransport* transport, const std::string& data) = 0;
  virtual void PostQosQueryRequire(CKoTransport* transport, int kind, uint32_t value) = 0;
  virtual void PostQosGetDropFlag(CKoTransport* transport, bool flag) = 0;
  virtual QVNetworkStatus currentReachabilityStatus() = 0;
  // The network thread's socket factory; null while the thread does not run.
  virtual QvSocketFactory* GetSocketFactory() = 0;

 protected:
  ~CQvTransportManagerSink() = default;
};

class CKoTransport : public QvMessageHandler, public IQvTransport, public CQoSTransport {
 public:
  // The message id of the tick on the callback thread; events come as tasks.
  enum : uint32_t { kMsgTick = 1 };
  static constexpr int kTickMs = 500;

  // callbackThread belongs to the manager and outlives the transport.
  CKoTransport(uint8_t sessionType, CQvTransportManagerSink* managerSink, QvThread* callbackThread);
  ~CKoTransport() override;

  void SetTransportSink(IQvTransportSink* sink);
  void SetFilterFunc(IFilter* filter);
  QvSocketFactory* GetSocketFactory();
  // Caller-side joined flag.
  bool IsJoined() const { return m_bJoinSession.load(); }

  // Callback thread.
  void OnMessage(QvMessage& msg) override;

  // Filter face (network thread; the caller's filter answers on the callback thread).
  int Filter(IQvByteBuffer* buffer, uint32_t level, int8_t& drop, uint32_t tick) override;
  void OnAdjustment(uint16_t state, uint32_t bandwidth, uint32_t jitter, float loss, uint32_t rtt,
                    uint32_t bitrate) override;
  void OnRecvStatus(uint32_t jitter, float lossRate, uint32_t recvRate) override;
  int QueryRequire(uint8_t kind, void* out) override;
  uint8_t GetDropFlag(int8_t flag) override;
  uint8_t GetSessionType() override { return m_nSessionType; }

  // IQvTransport, caller's thread.
  bool JoinSession(LPQV_TPCONFERENCECONFIG config, LPQV_TPNETWORKPROXY proxy, IFilter* filter) override;
  void LeaveSession() override;
  int SendCommandData(IQvByteBuffer* buffer) override;
  int SendRtpData(IQvByteBuffer* buffer) override;
  int SendRtcpData(IQvByteBuffer* buffer) override;
  int SendDataUtf8(const std::string& text) override;
  int SendDataBinary(const std::string& data) override;

  // Network-thread hooks of the derived transports; the base uses no result.
  virtual bool JoinSession_i(LPQV_TPCONFERENCECONFIG config, LPQV_TPNETWORKPROXY proxy, IFilter* filter) = 0;
  virtual void LeaveSession_i() = 0;
  virtual void SendCommandData_i(QvByteBuffer& buffer) = 0;
  virtual void SendRtpData_i(QvByteBuffer& buffer) = 0;
  virtual void SendRtcpData_i(QvByteBuffer& buffer) = 0;
  virtual void SendDataUtf8_i(const std::string& text) = 0;
  virtual void SendDataBinary_i(const std::string& data) = 0;
  virtual void Stop_i() = 0;
  virtual void OnTimer_i() = 0;
  // When OnTimer_i next has something to do: kTimerEveryTick for work that
  // counts the manager's 100 ms ticks, kTimerNotDue for none, else the
  // moment. The manager's timer sleeps while no transport has anything due,
  // and looks again after every event of the network thread. A transport
  // that does not say is served every tick.
  using TimerDue = std::chrono::steady_clock::time_point;
  static constexpr TimerDue kTimerEveryTick = TimerDue::min();
  static constexpr TimerDue kTimerNotDue = TimerDue::max();
  virtual TimerDue NextTimerDue_i() const { return kTimerEveryTick; }
  virtual bool Reconnect_i() = 0;
  virtual bool ForceReconnect_i() = 0;
  virtual bool ForceDisconnect_i() = 0;

  // Network thread: replaces the proxy of the join parameters (null clears it).
  void UpdateProxy_i(LPQV_TPNETWORKPROXY proxy);
  // Network thread: the join parameters made anew from a media session's
  // conference record, the caller's filter and the proxy.
  void SetMediaJoinParam_i(const QV_TPCONFERENCECONFIG& config, LPQV_TPNETWORKPROXY proxy, IFilter* filter);
  // Network thread: a media session ends on this side (its retries ran out,
  // its join was refused). The caller hears it once: the tick and the
  // reconnects stop (m_bJoinNetwork off), and the derived transports ignore
  // what that join's connections report later. The sockets stay until the
  // caller leaves: one of them may be reporting the end now.
  void EndSession(int reason, uint32_t codeType);

  // Events for the sink, from the network thread (or any thread).
  void PostOnSessionReconnecting(int reason, uint32_t codeType);
  void PostOnJoinSessionConfirm(uint32_t sequence);
  void PostOnLeaveSessionConfirm(int reason, uint32_t codeType);
  void PostOnReconnectSession();
  void PostOnReceiveCommandData(const QvByteBuffer& buffer);
  void PostOnReceiveRtpData(const QvByteBuffer& buffer);
  void PostOnReceiveRtcpData(const QvByteBuffer& buffer);
  void PostOnReceiveDataUtf8(std::string text);
  void PostOnReceiveDataBinary(std::string data);
  // A text or binary message that waits for FlushReceived (or the next event
  // posted) and then crosses with the others waiting.
  void HoldReceivedData(bool text, std::string payload);
  void FlushReceived();
  // A string to receive a large message into, with the storage (and the
  // stale bytes) of one delivered earlier when one is left: a steady stream
  // of large messages then reuses warm memory instead of faulting in and
  // zeroing fresh pages for each.
  std::string TakeSpare();
  void PostOnBufferSize(int size);
  void PostOnReceiveQualityData(const QvByteBuffer& buffer);

 protected:
  // Code types of session events: time-outs (and refused joins or upgrades),
  // other failures without a proxy, other failures with one.
  static constexpr uint32_t kCodeTimeout = 10;
  static constexpr uint32_t kCodeDirect = 20;
  static constexpr uint32_t kCodeProxy = 30;
  // The reason of a leave after a refused join.
  static constexpr int kJoinRefusedReason = 500;
  // Reasons that mean the proxy refused us for good: no reconnect follows.
  static bool IsProxyRefusal(int reason) { return reason == 9 || reason == EACCES; }

  // Calls the sink on the callback thread, delayMs from now, under m_lock and
  // only when one is set by then; nothing without a callback thread.
  void PostToSink(std::function<void(IQvTransportSink&)> call, int delayMs = 0);

  const uint8_t m_nSessionType;
  CQvTransportManagerSink* m_pManagerSink;
  CriticalSectionLock m_lock;  // guards m_pSink and m_pFilterFunc
  IQvTransportSink* m_pSink = nullptr;
  IFilter* m_pFilterFunc = nullptr;
  QvThread* m_pCallbackThread;
  bool m_bCallbackThreadStarted = false;    // caller's thread only
  std::atomic<bool> m_bJoinSession{false};  // caller-side; cleared on the network thread for type 4
  bool m_bJoinNetwork = false;              // network thread only, kept by the derived hooks
  CQvTransportParam m_param;                // network thread only
  uint32_t m_nReconnectBeginTime = 0;       // seconds since the epoch; 0 while not reconnecting

 private:
  void OnTick();
  // Runs task on the callback thread, delayMs from now, under m_lock.
  void PostLocked(std::function<void()> task, int delayMs = 0);
  // With m_receivedLock held: queues task, after the waiting messages.
  void QueueAfterReceived(std::function<void()> task, int delayMs);
  struct ReceivedMessage {
    bool text;
    std::string payload;
  };
  // Calls the caller's filter on the callback thread when one is set by then.
  void PostToFilter(std::function<void(IFilter&)> call);
  // The sink's buffer operations take a copy of the buffer's unread bytes.
  void PostBuffer(void (IQvTransportSink::*receive)(IQvByteBuffer*), const QvByteBuffer& buffer);

  // A join may come while a tick runs; the tick then must not post another,
  // or a second chain of ticks would start. At most one tick is queued.
  std::mutex m_tickLock;
  bool m_bTickQueued = false;  // guarded by m_tickLock

  // Keeps the storage of delivered large messages for TakeSpare.
  void KeepSpares(std::vector<ReceivedMessage>& messages);
  // Enough for the batch the callback thread delivers and the one the network
  // thread gathers meanwhile (a read pause comes after about 1 MiB).
  static constexpr size_t kMaxSpareBytes = 4 * 1024 * 1024;
  static constexpr size_t kSpareFrom = 16 * 1024;
  static constexpr size_t kSpareUpTo = 1024 * 1024;
  std::mutex m_spareLock;
  std::vector<std::string> m_spares;  // guarded by m_spareLock
  size_t m_spareBytes = 0;            // their capacity; guarded by m_spareLock

  // Orders every post after the messages received before it.
  std::mutex m_receivedLock;
  std::vector<ReceivedMessage> m_received;  // guarded by m_receivedLock
};
