// The network monitor of one session transport, on both ends of a media
// stream. Sending, it is the last element of the QoS send path: it stamps each
// media packet with a send tick and a sequence number, hands it to the
// transport, measures the send rates and evaluates the far end's QoS reports
// into an adjustment state for its bandwidth estimator. Created stand-alone as
// a feedback generator, it measures the stamped packets as they arrive
// (receive rate, jitter, loss) and says when a report is due.
//
// Ticks are the QoS clock's milliseconds (QvQosClock).
//
// Threading: every operation may be called from any thread; the monitor's own
// lock covers its state, and it calls its estimator only after releasing that
// lock, so that the estimator may call back into monitors.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "transport/net/CQvTimer.h"
#include "transport/net/CWseMutex.h"
#include "transport/qos/CJitter.h"
#include "transport/qos/CLossRate.h"
#include "transport/qos/CRTT.h"
#include "transport/qos/IMonitor.h"
#include "transport/qos/INetworkFeedbackGenerator.h"
#include "transport/qos/INetworkProber.h"
#include "transport/qos/QvQosTypes.h"

class IMonitorSink;
class IQoSFeedbackSink;
class IQoSTransport;

class CQvMonitor : public IMonitor, public INetworkFeedbackGenerator, public INetworkProber, public CQvTimerSink {
 public:
  // Any argument may be null. A reference is taken on "sink" (released by the
  // destructor, after unregistering from it); "transport" and
  // "feedback_sink" must outlive the monitor.
  CQvMonitor(IMonitorSink* sink, IQoSTransport* transport, bool udp, QosPeekTick peek_tick = nullptr,
             QosUpdateTick update_tick = nullptr, QosPeekSeq peek_seq = nullptr, QosUpdateSeq update_seq = nullptr,
             QosPeekFlag peek_flag = nullptr, IQoSFeedbackSink* feedback_sink = nullptr);
  ~CQvMonitor() override;
  CQvMonitor(const CQvMonitor&) = delete;
  CQvMonitor& operator=(const CQvMonitor&) = delete;

  // IDataForward: stamps and sends one media packet.
  int ForwardData(QvByteBuffer& buffer, uint32_t tick) override;
  int SetOption(uint32_t option, void* value) override;
  int GetOption(uint32_t option, void* value) override;

  // IMonitor
  uint32_t GetRTT() override;
  void NotifyFeedback(uint32_t jitter, float loss_rate, uint32_t recv_rate, uint32_t latest_tick,
                      uint32_t hold_tick) override;
  void UpdateStat(uint16_t state) override;
  void UpdateGene(bool reset) override;
  bool isUDPMode() override { return !m_bTcp.load(); }
  bool isPending() override { return m_bPending.load(); }
  IQoSFeedbackSink* GetFeedbackSink() override { return m_pFeedbackSink; }
  int RequireLost(uint16_t sequence) override;

  // INetworkFeedbackGenerator
  uint32_t GetJitter() override;
  float GetLossRate() override;
  uint32_t GetLatestTick() override;
  uint32_t GetHoldTick() override { return 0; }
  uint32_t GetReceiveRate() override;
  int OnReceive(QvByteBuffer& buffer, uint32_t tick) override;
  void SetID(const std::string& id) override;
  void SetConfID(uint32_t id) override;

  // INetworkProber (CQvMonitorProbe.cpp)
  int StartNetworkProbe(int mode, int target, int, int) override;
  int OnReceiveProbeControlPacket(const CQoSNetworkProbe& probe) override;
  int SetNetworkProberSink(INetworkProberSink* sink) override;
  int EnterProbeMode(int mode) override;
  int LeaveProbeMode(int mode) override;
  int GetCurrentDataSendRate(uint32_t& rate, uint32_t& count) override;
  int GetCurrentDataReceiveRate(uint32_t& rate, uint32_t& count) override;
  // The probe's timer, every 8 ms while a cycle runs: padding, retries and
  // the end of an unanswered cycle (under the monitor's lock).
  void OnTimer(CQvTimer* timer) override;

  // The process-wide smoothing factors: jitter and RTT deviations (fast,
  // slow) and the reported loss (fast, slow).
  struct Factors {
    float j_fast, j_slow, l_fast, l_slow;
  };
  static Factors GetFactors();
  // Tests: the factors every process starts with.
  static void ResetFactors();

  uint16_t GetAdjustmentState();
  // Tests: the probe cycle's target, target amount and padding size.
  struct ProbePlan {
    uint32_t target, amount;
    int padding;
  };
  ProbePlan GetProbePlan();

 private:
  // The adjustment state of one evaluated report, under the lock.
  uint16_t Evaluate(uint32_t jitter);
  uint16_t NotifyJitterFeedback(uint32_t jitter);
  uint16_t NotifyUDPFeedback(uint32_t jitter, float smoothed_loss);
  uint16_t NotifyTCPFeedback(uint32_t jitter);
  bool RttCongested() const;
  // Sends the packet's bytes and measures the send rate (under the lock).
  int Send(QvByteBuffer& buffer, uint32_t tick);

  // The probe's counters of packets sent or received.
  struct ProbeCounters {
    uint32_t packets = 0;
    uint64_t bytes = 0;
    uint32_t first = 0, last = 0;
    bool has_first = false;
    void Count(uint32_t length, uint32_t tick);
  };
  // Calls into the estimator and the prober sink, made after the lock.
  using Later = std::vector<std::function<void()>>;

  // The estimator's option "option" (0 when it has none), read without the lock.
  uint32_t EstimatorValue(uint32_t option);
  // Probe accounting of one media packet before and after sending it.
  int MarkProbeData(QvByteBuffer& buffer, uint32_t length, uint32_t tick);
  void AfterProbeData(uint32_t tick, uint32_t others);
  int SendProbeRequest(uint32_t bandwidth);
  int SendFinishNotice();
  void SendPadding(uint32_t tick, uint32_t others);
  bool NeedPadding(uint32_t tick, uint32_t others) const;
  int SendQoSData(const CQoSNetworkProbe& probe);
  void Answer(const CQoSNetworkProbe& probe);
  void EndProbeCycle();
  void Report(int a, int b, float loss, bool tell_prober, Later& later);
  // The receiving side of a probe cycle (inside OnReceive).
  int OnProbeControl(const CQoSNetworkProbe& probe);
  int OnProbeData(uint32_t length, uint32_t tick);
  static void Run(Later& later);

  static std::atomic<float> m_scfJFast;
  static std::atomic<float> m_scfJSlow;
  static std::atomic<float> m_scfLFast;
  static std::atomic<float> m_scfLSlow;

  CWseMutex m_mutex;
  IMonitorSink* m_pMonitorSink;
  IQoSTransport* m_pTransport;
  IQoSFeedbackSink* m_pFeedbackSink;
  QosPeekTick m_pPeekTick;
  QosUpdateTick m_pUpdateTick;
  QosPeekSeq m_pPeekSeq;
  QosUpdateSeq m_pUpdateSeq;
  QosPeekFlag m_pPeekFlag;
  QosUpdateFlag m_pUpdateFlag = nullptr;

  uint16_t m_nSendSeq = 1;
  uint32_t m_nLatestTick = 0;
  uint32_t m_nJitterFast = 12;
  uint32_t m_nJitterSlow = 25;
  int m_nJitterTrend = 0;
  int m_nRttCongestion = 0;
  float m_fLossThreshold = 0.15f;
  bool m_bFirstPacket = true;
  std::atomic<bool> m_bPending{true};
  bool m_bLossValid = false;
  std::atomic<bool> m_bTcp;
  uint16_t m_nAdjustmentState = 0;
  uint32_t m_nReportTimer = 0;
  bool m_bReported = false;
  uint32_t m_nFeedbackTimer = 0;
  uint32_t m_nRttThreshold = 300;

  uint32_t m_nReceiveRate = 0;
  uint32_t m_nReceiveStart = 0;
  uint64_t m_nReceiveBytes = 0;
  bool m_bReceiveStarted = false;

  CRTT m_rtt;
  CJitter m_jitter;
  CLossRate m_lossRate;

  // Read by the estimator without the monitor's lock.
  std::atomic<uint32_t> m_nPacketRate{10};
  uint32_t m_nPacketStart = 0;
  uint64_t m_nPackets = 0;
  bool m_bPacketStarted = false;
  std::atomic<uint32_t> m_nSendRate{0};
  uint32_t m_nSendStart = 0;
  uint64_t m_nSendBytes = 0;
  bool m_bSendStarted = false;

  std::atomic<uint32_t> m_nSessionKind{0};
  std::atomic<bool> m_bPaused{true};
  std::string m_strId;
  uint32_t m_nConfId = 0;
  bool m_bMediaPassed = false;

  // The probe, sending side.
  std::atomic<int> m_nProbeState{0};  // 0 idle, 1 requested, 2 accepted, 3 finished
  uint16_t m_nProbeSeq = 0;
  int m_nProbeRetry = 0;
  uint32_t m_nProbeControlTime = 0;  // of the last request or finish notice
  uint32_t m_nProbeTarget = 0;
  uint32_t m_nProbeAmount = 10000;
  int m_nPaddingSize = 1000;
  std::atomic<bool> m_bCountOthers{false};
  ProbeCounters m_probe;
  ProbeCounters m_padding;
  uint32_t m_nProbeSendRate = 0;
  int m_nProbeResult = 0;
  CQvTimer m_probeTimer;
  INetworkProberSink* m_pProberSink = nullptr;
  // Counting while another monitor probes.
  int m_nProbeMode = 0;
  uint32_t m_nSendModeStart = 0, m_nSendModeEnd = 0;
  ProbeCounters m_sendMode;
  uint32_t m_nRecvModeStart = 0, m_nRecvModeEnd = 0;
  // The probe, receiving side.
  int m_nRecvProbeState = 0;  // 0 none, 4 request seen, 5 receiving, 6 finished
  uint16_t m_nRecvProbeSeq = 0;
  ProbeCounters m_received;
  uint32_t m_nRecvProbeRate = 0;
  int32_t m_nRequestValues[2] = {0, 0};
  int32_t m_nFinishValues[2] = {0, 0};
  uint32_t m_nRequestTime = 0;
};
