// The bandwidth estimator of one sharing group: it collects the adjustment
// states that the group's monitors evaluate from the far end's reports,
// decides a common state, moves the bandwidth (CQvBandwidthAdjuster), keeps a
// manual snapshot and the WiFi levels' bandwidths, asks for bandwidth probes
// and tells the group's bitrate control the resulting state and bandwidth.
// Rates are bytes per second, times the QoS clock's milliseconds.
//
// Reference-counted: each monitor holds a reference; the estimator holds one
// on its bitrate control.
//
// Threading: any thread. The estimator's lock covers its state only: the calls
// it owes its monitors and its bitrate control are made after releasing it,
// so that they may call the estimator again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transport/net/CWseMutex.h"
#include "transport/qos/CQvBandwidthAdjuster.h"
#include "transport/qos/IMonitorSink.h"

class CQoSAdjustReport;
class IBandwidthEvaluatorSink;
class INetworkProber;

class CQvBandwidthEstimate : public IMonitorSink {
 public:
  // What the estimator writes besides its adjustments.
  struct Export {
    bool report;         // a report file of every evaluation, opened by option 23
    bool trace;          // the last non-zero state is tracked
    std::string folder;  // where report files go
  };
  // The QoS manager's switches and the report folder of the program.
  static Export ManagerExport();

  // A bitrate of 0 means 102400. Takes a reference on "sink" and becomes its
  // evaluator.
  CQvBandwidthEstimate(IBandwidthEvaluatorSink* sink, uint32_t bitrate, Export exports = ManagerExport());

  int OnNetworkAdjustment(uint16_t state, uint32_t jitter, float smoothed_loss, float loss, uint32_t rtt,
                          uint32_t recv_rate, IMonitor* monitor) override;
  int Register(IMonitor* monitor) override;
  int Unregister(IMonitor* monitor) override;
  int SetOption(uint32_t option, void* value) override;
  int GetOption(uint32_t option, void* value) override;
  int CreateSnapshot(bool notify) override;
  int RecoverLatestSnapshot(bool notify) override;
  int OnRecvProbeResult(int a, int b, float loss) override;

  // The next report is not evaluated; the freshness of all records restarts.
  void SkipAdjustOnce();
  // UDP with adjust snapshots: the oldest snapshot's bandwidth, false;
  // otherwise the bandwidth, true.
  bool IsConfirmed(uint32_t& bandwidth);
  // Asks the bitrate control's filters for a probe (state 256) when the
  // bandwidth may grow by one.
  int StartNetworkProbe();

  // The bandwidth probe's records.
  int ApplyForNetworkProbe();
  int FinishNetworkProbe();
  int UpdateNetworkProbeInstance();
  int GetTotalDataSendRateDuringProbe(uint32_t& rate, uint32_t& count);
  int DisableBandwidthAdjust(bool hold);
  IMonitor* GetNetworkProbeInstance();
  // Null: kQosFailure.
  int SetNetworkProbeInstance(IMonitor* monitor);
  // The probe instance's kind when it is 32 or 4; else 0 and kQosFailure.
  int GetCurrentTypeOfNetworkMonitor(uint32_t& kind);

  // Tests.
  uint16_t GetLastState();
  uint16_t GetTrackedState();
  uint32_t GetCongestLevel();
  uint32_t GetRetryInterval();
  bool CongestionSeen();

 protected:
  ~CQvBandwidthEstimate() override;

 private:
  struct Record {
    IMonitor* monitor;
    bool fresh;
    uint16_t state;
    uint32_t recv_rate, rtt, jitter;
    float smoothed_loss, loss;
    uint32_t time;
  };
  struct GoodState {
    uint32_t bandwidth, output_rate, recv_rate;
    float smoothed_loss;
  };
  struct WiFiEntry {
    uint32_t bandwidth, congest_level, bandwidth_again;
    float value;
  };
  // Calls made after the lock is released, in order.
  using Later = std::vector<std::function<void()>>;

  Record* Find(IMonitor* monitor);
  void Evaluate(Record& reporting, uint32_t now, Later& later);
  // Moves BW and CL, queueing the monitors' calls; answers the adjusted state.
  uint16_t Adjust(uint16_t state, uint32_t rr, float ls, float l, uint32_t now, Later& later);
  void KeepGoodState(uint32_t rr, float ls, float l);
  void OpenReport();
  void ReportLine(uint32_t rr, uint32_t jt, float l, uint32_t rtt, uint32_t now);
  void Notify(uint16_t state, uint32_t bandwidth, uint32_t jitter, float loss, uint32_t rtt, uint32_t rr,
              Later& later);
  int StartNetworkProbe(uint32_t now, Later& later);
  int ApplyForNetworkProbe(uint32_t now, Later& later);
  int FinishNetworkProbe(Later& later);
  int ChooseProbeInstance();
  // Option 37: starts a probe cycle on the probe instance.
  int SetProbeTarget(int target);
  int SetWiFiLevel(uint8_t level, Later& later);
  void SnapshotMessage(int8_t flag, Later& later);
  void HoldRealloc(bool hold, Later& later);
  static INetworkProber* ProberOf(IMonitor* monitor);
  static void Run(Later& later);

  CWseMutex m_mutex;
  IBandwidthEvaluatorSink* m_pSink;
  CQvBandwidthAdjuster m_adjuster;
  uint16_t m_nLastState = 0;
  uint16_t m_nTrackedState = 0;
  const Export m_export;
  std::unique_ptr<CQoSAdjustReport> m_report;
  uint32_t m_nReportStart = 0;
  bool m_bCongestionSeen = false;
  std::vector<Record> m_records;
  size_t m_nFresh = 0;
  uint32_t m_nEvaluationTimer;
  std::optional<GoodState> m_goodState;
  std::string m_strId;
  bool m_bSkipOnce = false;
  uint32_t m_nProbeTriggers = 0;
  uint32_t m_nNetType = 0;
  WiFiEntry m_wifi[10];
  uint8_t m_nWiFiLevel = 0;
  // The manual snapshot.
  bool m_bSnapshotMode = false;
  uint32_t m_nSnapshotTime = 0;
  uint32_t m_nSavedBandwidth = 65536;
  uint32_t m_nSavedCongestLevel = 4096;
  // The probe.
  IMonitor* m_pProbeInstance = nullptr;
  uint32_t m_nProbeKind = 0;
  bool m_bProbeApplied = false;
  uint32_t m_nProbeAppliedTime = 0;
  bool m_bReallocHeld = false;
  uint32_t m_nRetryInterval = 4000;
  uint32_t m_nNextProbe = 0;
};
