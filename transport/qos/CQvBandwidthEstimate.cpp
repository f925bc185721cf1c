/*
 * Merges the network reports of the monitors in a sharing group into one bandwidth estimate.
 * OnNetworkAdjustment stores a report in its monitor's record; when enough reports are fresh or
 * too much time has passed, Evaluate combines the records, lets the adjuster move the bandwidth
 * and decides what the sink is told. Network probes, snapshots, Wi-Fi levels and options work on
 * the same bandwidth. One mutex guards all this state. Methods holding it queue what the monitors
 * and the sink are to be told in a Later list, and the list is run once the mutex is released.
 */
#include "transport/qos/CQvBandwidthEstimate.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "base/QvTracerClient.h"
#include "transport/qos/CQoSAdjustReport.h"
#include "transport/qos/CQvQoSControlMgr.h"
#include "transport/qos/IBandwidthEvaluatorSink.h"
#include "transport/qos/IMonitor.h"
#include "transport/qos/INetworkProber.h"
#include "transport/qos/IQoSFeedbackSink.h"
#include "transport/qos/QoSPdu.h"
#include "transport/qos/QvQosClock.h"
#include "transport/qos/QvQosTypes.h"
#include "transport/session/QvByteBuffer.h"

namespace {
using Guard = CWseMutexGuardT<CWseMutex>;

constexpr uint32_t kEvaluateAllFresh = 99;  // all monitors reported: evaluate after more than this
// Milliseconds after which a report triggers an evaluation even though other monitors have stayed
// silent.
constexpr uint32_t kEvaluateAnyway = 600;
// A record without a new report still counts, with its last figures, until it is this many
// milliseconds old.
constexpr uint32_t kRecordLifetime = 8000;
// Bytes per second: above this bandwidth no probe is started, and a measured rate is passed on no
// higher than this.
constexpr uint32_t kProbeCeiling = 350000;
constexpr uint32_t kProbeTriggers = 3;
// Milliseconds during which a second application for a probe is answered as busy; after that the
// earlier one is ended and replaced.
constexpr uint32_t kProbeReapply = 3000;
// Waits in milliseconds between probes: the starting value, the one after a result of -2, and the
// limit of the doubling.
constexpr uint32_t kRetryStart = 4000;
constexpr uint32_t kRetryAfterOvershoot = 8000;
constexpr uint32_t kRetryMost = 32000;
constexpr uint8_t kWiFiTop = 9;
constexpr uint32_t kWiFiNet = 1;
constexpr size_t kSnapshotMessageSize = 16;
constexpr const char* kReportFolder = "/opt/mms";

// Tells apart the report files of estimators made at one address in turn.
std::atomic<unsigned> g_report_number{0};
}  // namespace

CQvBandwidthEstimate::Export CQvBandwidthEstimate::ManagerExport() {
  return {CQvQoSControlMgr::IsExportReport(), CQvQoSControlMgr::IsExportTrace(), kReportFolder};
}

CQvBandwidthEstimate::CQvBandwidthEstimate(IBandwidthEvaluatorSink* sink, uint32_t bitrate, Export exports)
    : m_pSink(sink),
      m_adjuster(bitrate),
      m_export(std::move(exports)),
      m_nEvaluationTimer(QvQosClock::NowMs()) {
  // Read back from the adjuster, which replaces a bitrate of 0 by its default, so the table and
  // the sink get the value really in use.
  const uint32_t bandwidth = m_adjuster.m_dwBandwidth;
  std::fill(std::begin(m_wifi), std::end(m_wifi),
            WiFiEntry{bandwidth, m_adjuster.m_dwCongestLevel, bandwidth, 0.0f});
  if (!m_pSink) return;
  // Held until the destructor releases it. Without a sink the estimator still works, but has
  // nobody to tell.
  m_pSink->AddReference();
  m_pSink->OpenEvaluator(this, false, bandwidth);
}

CQvBandwidthEstimate::~CQvBandwidthEstimate() {
  if (!m_pSink) return;
  // The bitrate control falls back to the bandwidth before the losses that
  // the snapshots were taken in.
  const bool keep = m_adjuster.m_snapshots.empty();
  // The sink is told to forget this evaluator before the reference goes. The front snapshot is the
  // oldest one, so its bandwidth is the earliest.
  m_pSink->OpenEvaluator(nullptr, keep, keep ? m_adjuster.m_dwBandwidth : m_adjuster.m_snapshots.front().bandwidth);
  m_pSink->ReleaseReference();
}

// Makes the queued calls in the order they were queued. Callers do this after the scope of their
// guard has closed.
void CQvBandwidthEstimate::Run(Later& later) {
  for (auto& call : later) call();
}

// Null when the monitor has no prober to give, so callers have to test the result.
INetworkProber* CQvBandwidthEstimate::ProberOf(IMonitor* monitor) {
  INetworkProber* prober = nullptr;
  return monitor->GetOption(kQosOptProbe, &prober) == kQosOk ? prober : nullptr;
}

// The result points into m_records: use it under the mutex and before a record is added or
// removed.
CQvBandwidthEstimate::Record* CQvBandwidthEstimate::Find(IMonitor* monitor) {
  for (Record& record : m_records)
    if (record.monitor == monitor) return &record;
  return nullptr;
}

// The transport of the monitor registered last sets the mode of the whole group. A second
// registration of the same monitor fails and changes nothing.
int CQvBandwidthEstimate::Register(IMonitor* monitor) {
  QV_LOG_INFO("CQvBandwidthEstimate::Register [line# %d] : >this [%p] pMonitor [%p]", __LINE__,
              static_cast<void*>(this), static_cast<void*>(monitor));
  if (!monitor) {
    QV_LOG_ERROR("pMonitor");
    return kQosBadArgument;
  }
  Guard guard(m_mutex);
  if (Find(monitor)) return kQosFailure;
  // The new record is not fresh, so until its first report the group cannot count as completely
  // reported and evaluations wait for the longer interval.
  m_records.push_back({monitor, false, 0, 0, 0, 0, 0.0f, 0.0f, 0});
  m_adjuster.m_bUdp = monitor->isUDPMode();
  // This replaces a factor set earlier through kQosOptDecreaseFactor.
  m_adjuster.m_fDecreaseFactor = m_adjuster.m_bUdp ? 0.02f : 0.05f;
  ChooseProbeInstance();
  return kQosOk;
}

int CQvBandwidthEstimate::Unregister(IMonitor* monitor) {
  Guard guard(m_mutex);
  const auto it = std::find_if(m_records.begin(), m_records.end(),
                               [monitor](const Record& record) { return record.monitor == monitor; });
  if (it == m_records.end()) return kQosFailure;
  // m_nFresh must equal the number of records marked fresh, or the test for a complete group in
  // OnNetworkAdjustment goes wrong.
  if (it->fresh) --m_nFresh;
  m_records.erase(it);
  // The monitor leaving may be the probe instance, so the choice is made again among the rest;
  // with none left it becomes null.
  if (m_pProbeInstance) ChooseProbeInstance();
  return kQosOk;
}

int CQvBandwidthEstimate::OnNetworkAdjustment(uint16_t state, uint32_t jitter, float smoothed_loss, float loss,
                                              uint32_t rtt, uint32_t recv_rate, IMonitor* monitor) {
  // Declared outside the guarded block so that the queue outlives the guard and can be run without
  // the mutex.
  Later later;
  {
    Guard guard(m_mutex);
    Record* record = Find(monitor);
    if (!record) return kQosFailure;
    const uint32_t now = QvQosClock::NowMs();
    // A monitor that reports twice before an evaluation counts once, with its newer figures.
    if (!record->fresh) ++m_nFresh;
    *record = {monitor, true, state, recv_rate, rtt, jitter, smoothed_loss, loss, now};
    // After SkipAdjustOnce one report is stored and counted, but starts no evaluation.
    if (m_bSkipOnce) {
      m_bSkipOnce = false;
      return kQosOk;
    }
    // The unsigned difference stays right when the tick wraps. With two monitors that both
    // reported, 99 ms is too soon and 100 ms is enough; with one of them silent it takes 600 ms.
    const uint32_t since = now - m_nEvaluationTimer;
    if ((m_nFresh >= m_records.size() && since > kEvaluateAllFresh) || since >= kEvaluateAnyway)
      Evaluate(*record, now, later);
  }
  Run(later);
  return kQosOk;
}

// Expects the mutex held. Receive rates are added up because the monitors share the bandwidth,
// while loss, jitter and RTT take the worst monitor's value. "reporting" is the record whose
// report set this off; its own loss matters for the probe decision below.
void CQvBandwidthEstimate::Evaluate(Record& reporting, uint32_t now, Later& later) {
  m_nEvaluationTimer = now;
  m_nFresh = 0;
  const bool udp = m_adjuster.m_bUdp;
  uint16_t combined = 0;
  uint32_t rr = 0, jt = 0, rtt = 0;
  float ls = 0.0f, l = 0.0f;
  uint64_t packet_rates = 0;
  float weighted = 0.0f;
  std::vector<Record*> counted;
  for (Record& record : m_records) {
    if (!record.fresh && now - record.time >= kRecordLifetime) continue;
    counted.push_back(&record);
    // States are bits, so the union keeps what the counted monitors reported and the priority is
    // settled afterwards.
    combined |= record.state;
    rr += record.recv_rate;
    ls = std::max(ls, record.smoothed_loss);
    l = std::max(l, record.loss);
    jt = std::max(jt, record.jitter);
    rtt = std::max(rtt, record.rtt);
    if (udp) {
      // Stays 0, and gives the monitor no weight, if the option leaves it unset.
      uint32_t packet_rate = 0;
      record.monitor->GetOption(kQosOptPacketRate, &packet_rate);
      packet_rates += packet_rate;
      weighted += record.smoothed_loss * static_cast<float>(packet_rate);
    }
    record.fresh = false;
  }
  // The test also keeps the division from running with a sum of 0.
  if (udp && packet_rates > 0) {
    // One monitor's heavy loss does not cut a group that mostly arrives.
    weighted /= static_cast<float>(packet_rates);
    // For example 900 packets at loss 0 and 100 at loss 0.2 weigh in at 0.02, and that is held
    // against the bar instead of 0.2.
    const bool one_lossy = std::any_of(counted.begin(), counted.end(), [](const Record* r) {
      return r->smoothed_loss > kQvQosLossBar && (r->state & (kQosStateCongestion | kQosStateSevere));
    });
    // The bits go for the whole group. What can remain is RttRaised or None, since under-use needs
    // the greatest smoothed loss below the bar and the lossy monitor is above it.
    if (weighted < kQvQosLossBar && counted.size() >= 2 && one_lossy)
      combined &= static_cast<uint16_t>(~(kQosStateCongestion | kQosStateSevere));
  }
  // The worst state wins, whatever the number of monitors reporting it; under-use counts only if
  // neither loss figure reaches the bar.
  uint16_t state = kQosStateNone;
  if (combined & kQosStateSevere) {
    state = kQosStateSevere;
  } else if (combined & kQosStateCongestion) {
    state = kQosStateCongestion;
  } else if (combined & kQosStateRttRaised) {
    state = kQosStateRttRaised;
  } else if ((combined & kQosStateUnderUse) && ls < kQvQosLossBar && l < kQvQosLossBar) {
    state = kQosStateUnderUse;
  }
  // A calm report over UDP changes nothing.
  const uint16_t adjusted = udp && state == kQosStateNone ? state : Adjust(state, rr, ls, l, now, later);
  // Over TCP, loss without any other finding is recorded as a raised RTT, so the sink hears of it
  // further down, while "adjusted" stays None.
  m_nLastState = !udp && adjusted == kQosStateNone && l > 0 ? static_cast<uint16_t>(kQosStateRttRaised) : adjusted;
  // This can change both the last state and the bandwidth, so it has to come before they are
  // written to the report and passed to the sink.
  if (udp && m_adjuster.m_bCongested) KeepGoodState(rr, ls, l);
  if (m_export.trace) {
    // Over UDP a calm evaluation leaves the tracked state at the last notable one; over TCP it
    // clears it.
    if (m_nLastState != kQosStateNone) {
      m_nTrackedState = m_nLastState;
    } else if (!udp) {
      m_nTrackedState = kQosStateNone;
    }
  }
  if (m_report) ReportLine(rr, jt, l, rtt, now);

  const uint32_t bandwidth = m_adjuster.m_dwBandwidth;
  if (!m_pSink) {
    QV_LOG_ERROR("m_pSink");
  } else if (!udp && bandwidth == m_adjuster.m_dwMinBandwidth && m_nLastState == kQosStateCongestion) {
    m_nProbeTriggers = 0;
    Notify(kQosStateSevere, bandwidth, jt, l, rtt, rr, later);
  } else if (adjusted == kQosStateUnderUse || m_nLastState == kQosStateHold) {
    ++m_nProbeTriggers;
    const auto& snapshots = m_adjuster.m_snapshots;
    // Standing snapshots hold a probe back until a quarter of their timeout has passed and the
    // loss is below half the oldest one's: with 60 s and a loss of 0.3, after 15 s and below 0.15.
    const bool considered =
        snapshots.empty() || (now - m_adjuster.m_dwSnapshotTimerStart >= m_adjuster.m_dwSnapshotTimeout * 1000 / 4 &&
                              reporting.smoothed_loss < 0.5f * snapshots.front().loss);
    // A started probe tells the sink its own state, so the ordinary notice is left out. If it is
    // merely too early for the next probe the count stays, and the next such evaluation tries
    // again.
    if (considered && m_nProbeTriggers >= kProbeTriggers && StartNetworkProbe(now, later) == kQosOk) {
      m_nProbeTriggers = 0;
    } else {
      Notify(m_nLastState, bandwidth, jt, l, rtt, rr, later);
    }
  } else if (m_nLastState != kQosStateNone) {
    if (m_nLastState & (kQosStateCongestion | kQosStateSevere | kQosStateRttRaised)) m_nProbeTriggers = 0;
    Notify(m_nLastState, bandwidth, jt, l, rtt, rr, later);
  }
  // From here on kQosOptBitrate no longer raises the bandwidth.
  if (m_nLastState == kQosStateCongestion || m_nLastState == kQosStateSevere) m_bCongestionSeen = true;
}

// Moves the bandwidth through the adjuster and returns the state it settled on. The calls it owes
// go to all registered monitors, including those too old to count in this evaluation.
uint16_t CQvBandwidthEstimate::Adjust(uint16_t state, uint32_t rr, float ls, float l, uint32_t now, Later& later) {
  const CQvBandwidthAdjuster::MonitorCalls calls = m_adjuster.Adjust(state, rr, ls, l, now);
  std::vector<IMonitor*> monitors;
  // The pointers are copied because the queued call runs without the mutex and must not read
  // m_records.
  for (const Record& record : m_records) monitors.push_back(record.monitor);
  later.push_back([monitors, calls] {
    // A gene update reaches all monitors before the next one starts, and UpdateStat comes last, in
    // the order the adjuster gives.
    for (bool reset : calls.genes)
      for (IMonitor* monitor : monitors) monitor->UpdateGene(reset);
    if (calls.stat_due)
      for (IMonitor* monitor : monitors) monitor->UpdateStat(calls.stat);
  });
  return state;
}

// Remembers the last bandwidth that worked without growing loss, and falls back below it when a
// later increase turns out to be lossy. Evaluate calls it over UDP while the adjuster's congested
// flag is set.
void CQvBandwidthEstimate::KeepGoodState(uint32_t rr, float ls, float l) {
  const uint32_t bw = m_adjuster.m_dwBandwidth;
  const uint32_t output_rate = m_adjuster.m_dwOutputRate;
  // Congestion has already been acted on, so the good state no longer describes the link.
  if (m_nLastState == kQosStateCongestion || m_nLastState == kQosStateSevere) {
    m_goodState.reset();
    return;
  }
  // The first good state is taken from an under-use or a hold with loss below the bar.
  if (!m_goodState) {
    if ((m_nLastState == kQosStateUnderUse || m_nLastState == kQosStateHold) && l < kQvQosLossBar)
      m_goodState = GoodState{bw, output_rate, rr, ls};
    return;
  }
  // It is replaced when the bandwidth grew, the output kept up and the smoothed loss is no higher.
  // It is given up when the loss exceeds both twice the old value and the old value plus 0.02: an
  // old 0.01 allows 0.03, an old 0.05 allows 0.10.
  const GoodState good = *m_goodState;
  if (good.bandwidth < bw && (good.output_rate >= bw || output_rate >= good.output_rate) && good.smoothed_loss >= ls) {
    m_goodState = GoodState{bw, output_rate, rr, ls};
  } else if (ls > std::max(2 * good.smoothed_loss, good.smoothed_loss + 0.02f)) {
    // The loss grew well beyond the last good state's: back below it.
    m_goodState.reset();
    // If the bandwidth is not above the good one, the increase is not to blame and only the memory
    // is dropped.
    if (good.bandwidth < bw) {
      m_nLastState = kQosStateCongestion;
      // With a good bandwidth of 100000 and 90000 received this gives 95000, under a congestion
      // level of 100000.
      m_adjuster.m_dwBandwidth = std::max(static_cast<uint32_t>(0.95 * std::max(good.bandwidth, rr)),
                                          m_adjuster.m_dwMinBandwidth);
      m_adjuster.m_dwCongestLevel = good.bandwidth;
    }
  }
}

void CQvBandwidthEstimate::OpenReport() {
  char name[256];
  std::snprintf(name, sizeof name, "%s/relayserver_0x%p_%u.txt", m_export.folder.c_str(),
                static_cast<void*>(this), g_report_number.fetch_add(1));
  auto report = std::make_unique<CQoSAdjustReport>(name);
  // m_report stays null if the file cannot be opened, so no lines are written and the next
  // kQosOptId tries again.
  if (!report->IsOpen()) return;
  *report << "EL(ms)\tBW(Bps)\tCL(Bps)\tRR(Bps)\tIR(Bps)\tOR(Bps)\tJT(ms)\tLR(%)\tRTT(ms)\t";
  report->flush(true);
  m_report = std::move(report);
  m_nReportStart = QvQosClock::NowMs();
}

void CQvBandwidthEstimate::ReportLine(uint32_t rr, uint32_t jt, float l, uint32_t rtt, uint32_t now) {
  const CQvBandwidthAdjuster& a = m_adjuster;
  // The values must keep the order of the column heads written by OpenReport; the loss is a
  // fraction and is written as a percentage.
  for (uint32_t value : {(now - m_nReportStart) / 1000, a.m_dwBandwidth, a.m_dwCongestLevel, rr,
                         a.m_dwInputRate, a.m_dwOutputRate, jt})
    *m_report << value << "\t";
  *m_report << 100 * l << "\t" << rtt;
  m_report->flush(true);
}

void CQvBandwidthEstimate::Notify(uint16_t state, uint32_t bandwidth, uint32_t jitter, float loss, uint32_t rtt,
                                  uint32_t rr, Later& later) {
  // The queued call captures this copy and the values as they are now, so it needs neither the
  // estimator's fields nor the mutex when it runs.
  IBandwidthEvaluatorSink* sink = m_pSink;
  if (!sink) {
    QV_LOG_ERROR("m_pSink");
    return;
  }
  later.push_back([=] { sink->OnAdjustment(state, bandwidth, jitter, loss, rtt, rr); });
}

void CQvBandwidthEstimate::HoldRealloc(bool hold, Later& later) {
  IBandwidthEvaluatorSink* sink = m_pSink;
  // Remembered so that a probe result or a new application knows there is a hold to lift.
  m_bReallocHeld = hold;
  if (!sink) return;
  later.push_back([sink, hold] {
    uint8_t value = hold ? 1 : 0;
    sink->SetOption(kQosOptHoldRealloc, &value);
  });
}

// The public overloads take the mutex and run the queue afterwards; those with a "later" parameter
// expect the mutex to be held and only add to the queue.
int CQvBandwidthEstimate::StartNetworkProbe() {
  Later later;
  int result;
  {
    Guard guard(m_mutex);
    result = StartNetworkProbe(QvQosClock::NowMs(), later);
  }
  Run(later);
  return result;
}

int CQvBandwidthEstimate::StartNetworkProbe(uint32_t now, Later& later) {
  const uint32_t bw = m_adjuster.m_dwBandwidth;
  // Unless the sender is limited by the application, a bandwidth above 1.4 times the input rate is
  // refused: with 100000 coming in, 150000 is too much. The refusal resets the count, so the
  // triggers have to build up again.
  if (bw > kProbeCeiling || (!m_adjuster.m_bAppLimited && bw > 1.4 * m_adjuster.m_dwInputRate)) {
    m_nProbeTriggers = 0;
    return kQosProbeRefused;
  }
  if (QvQosBefore(now, m_nNextProbe)) return kQosFailure;
  // True for tiny bandwidths, where the extra fifth is lost in truncation: 4 x 1.2 gives 4 again,
  // 5 x 1.2 gives 6.
  if (static_cast<uint32_t>(bw * 1.2) <= bw) return kQosBadArgument;
  // Starting a probe here means telling the sink this state; no prober is called.
  Notify(kQosStateProbe, bw, 0, 0.0f, 0, 0, later);
  return kQosOk;
}

int CQvBandwidthEstimate::OnRecvProbeResult(int a, int b, float /*loss*/) {
  Later later;
  int result = kQosOk;
  {
    Guard guard(m_mutex);
    const uint32_t now = QvQosClock::NowMs();
    // Whatever the result, the other monitors leave probe mode and a hold on reallocation is
    // lifted before the outcome is passed on.
    FinishNetworkProbe(later);
    if (m_bReallocHeld) HoldRealloc(false, later);
    if (a > 0) {
      // A measured receive rate reaches the bitrate control; the estimate stays.
      Notify(m_nLastState, std::min<uint32_t>(static_cast<uint32_t>(a), kProbeCeiling), 0, 0.0f, 0, 0, later);
      m_nRetryInterval = kRetryStart;
      m_nNextProbe = now + m_nRetryInterval;
    } else if (!m_pSink) {
      QV_LOG_ERROR("m_pSink");
      result = kQosFailure;
    } else {
      // A reference, so the assignment below moves the estimate itself.
      uint32_t& bw = m_adjuster.m_dwBandwidth;
      // A refused or timed-out cycle's -1 compares as above the bandwidth.
      if (static_cast<uint32_t>(b) > bw) {
        m_nRetryInterval = a == -2 ? kRetryAfterOvershoot : kRetryStart;
      } else {
        // Probes that find no more room come ever more rarely: 4000, 8000, 16000, then 32000 ms.
        m_nRetryInterval = std::min(m_nRetryInterval * 2, kRetryMost);
      }
      m_nNextProbe = now + m_nRetryInterval;
      // The test for b > 0 keeps a negative code, which turns huge when cast, from becoming the
      // bandwidth. A result can raise the estimate but not lower it.
      if (b > 0 && static_cast<uint32_t>(b) >= bw) bw = static_cast<uint32_t>(b);
      Notify(m_nLastState, bw, 0, 0.0f, 0, 0, later);
    }
  }
  Run(later);
  return result;
}

int CQvBandwidthEstimate::ApplyForNetworkProbe() {
  Later later;
  int result;
  {
    Guard guard(m_mutex);
    result = ApplyForNetworkProbe(QvQosClock::NowMs(), later);
  }
  Run(later);
  return result;
}

// Puts every monitor but the probe instance into probe mode. It fails when no instance has been
// chosen.
int CQvBandwidthEstimate::ApplyForNetworkProbe(uint32_t now, Later& later) {
  if (!m_pProbeInstance) return kQosFailure;
  if (m_bProbeApplied) {
    if (now - m_nProbeAppliedTime < kProbeReapply) return kQosBusy;
    // The old application is wound up first, so a monitor is told to leave probe mode before it is
    // told to enter it again.
    if (m_bReallocHeld) HoldRealloc(false, later);
    FinishNetworkProbe(later);
  }
  m_bProbeApplied = true;
  m_nProbeAppliedTime = now;
  for (const Record& record : m_records) {
    if (record.monitor == m_pProbeInstance) continue;
    IMonitor* monitor = record.monitor;
    // The prober is looked up when the call runs, outside the mutex.
    later.push_back([monitor] {
      if (INetworkProber* prober = ProberOf(monitor)) prober->EnterProbeMode(1);
    });
  }
  return kQosOk;
}

int CQvBandwidthEstimate::FinishNetworkProbe() {
  Later later;
  int result;
  {
    Guard guard(m_mutex);
    result = FinishNetworkProbe(later);
  }
  Run(later);
  return result;
}

int CQvBandwidthEstimate::FinishNetworkProbe(Later& later) {
  // The flag is cleared even if there turns out to be no instance, so a new application can follow
  // at once.
  const bool applied = m_bProbeApplied;
  m_bProbeApplied = false;
  if (!applied || !m_pProbeInstance) return kQosBusy;
  for (const Record& record : m_records) {
    if (record.monitor == m_pProbeInstance) continue;
    IMonitor* monitor = record.monitor;
    later.push_back([monitor] {
      if (INetworkProber* prober = ProberOf(monitor)) prober->LeaveProbeMode(1);
    });
  }
  return kQosOk;
}

int CQvBandwidthEstimate::UpdateNetworkProbeInstance() {
  Guard guard(m_mutex);
  return ChooseProbeInstance();
}

int CQvBandwidthEstimate::ChooseProbeInstance() {
  // The monitor that sends most: video before the rest, running before paused.
  uint64_t best = 0;
  IMonitor* chosen = nullptr;
  uint32_t kind_chosen = 0;
  for (const Record& record : m_records) {
    uint32_t kind = 0;
    uint8_t paused = 0;
    record.monitor->GetOption(kQosOptSessionKind, &kind);
    record.monitor->GetOption(kQosOptPause, &paused);
    // The kind counts as a number and running multiplies it by 4: a running 32 weighs 128, a
    // paused 32 weighs 32 and a running 4 weighs 16, so even a paused 32 goes before a running 4.
    const uint64_t weight = uint64_t{kind} * (paused ? 1 : 4);
    // The first record is taken even with weight 0, and on equal weights the one registered
    // earlier stays.
    if (!chosen || weight > best) {
      chosen = record.monitor;
      best = weight;
      kind_chosen = kind;
    }
  }
  m_pProbeInstance = chosen;
  m_nProbeKind = kind_chosen;
  return chosen ? kQosOk : kQosFailure;
}

IMonitor* CQvBandwidthEstimate::GetNetworkProbeInstance() {
  Guard guard(m_mutex);
  return m_pProbeInstance;
}

int CQvBandwidthEstimate::SetNetworkProbeInstance(IMonitor* monitor) {
  if (!monitor) return kQosFailure;
  Guard guard(m_mutex);
  m_pProbeInstance = monitor;
  return kQosOk;
}

int CQvBandwidthEstimate::GetCurrentTypeOfNetworkMonitor(uint32_t& kind) {
  Guard guard(m_mutex);
  // Other kinds are reported as 0 with a failure.
  const bool known = m_nProbeKind == 32 || m_nProbeKind == 4;
  kind = known ? m_nProbeKind : 0;
  return known ? kQosOk : kQosFailure;
}

int CQvBandwidthEstimate::GetTotalDataSendRateDuringProbe(uint32_t& rate, uint32_t& count) {
  // Zeroed first, so that a caller who ignores the result still reads 0 when no probe is applied.
  rate = 0;
  count = 0;
  std::vector<IMonitor*> others;
  {
    Guard guard(m_mutex);
    if (!m_bProbeApplied) return kQosBusy;
    for (const Record& record : m_records)
      if (record.monitor != m_pProbeInstance) others.push_back(record.monitor);
  }
  // The probers are asked without the mutex, from a copied list. A monitor without a prober, or
  // whose prober reports a failure, adds nothing.
  for (IMonitor* monitor : others) {
    INetworkProber* prober = ProberOf(monitor);
    uint32_t one_rate = 0, one_count = 0;
    if (!prober || prober->GetCurrentDataSendRate(one_rate, one_count) != kQosOk) continue;
    rate += one_rate;
    count += one_count;
  }
  return kQosOk;
}

// Asks the sink to hold or resume reallocation; the estimator goes on evaluating reports
// meanwhile.
int CQvBandwidthEstimate::DisableBandwidthAdjust(bool hold) {
  Later later;
  {
    Guard guard(m_mutex);
    HoldRealloc(hold, later);
  }
  Run(later);
  return kQosOk;
}

// The sign of "target" picks the prober's mode and its size is the amount: -5 starts mode 1 with
// 5, and 5 starts mode 0 with 5.
int CQvBandwidthEstimate::SetProbeTarget(int target) {
  Later later;
  IMonitor* instance;
  int applied = kQosOk;
  {
    Guard guard(m_mutex);
    instance = m_pProbeInstance;
    if (!instance) return kQosFailure;
    // An explicit target drops the wait left by the last probe result.
    m_nNextProbe = 0;
    const uint32_t now = QvQosClock::NowMs();
    // An application still under way answers busy. Finishing it clears the flag, so the second
    // attempt goes through.
    if (ApplyForNetworkProbe(now, later) != kQosOk) {
      FinishNetworkProbe(later);
      applied = ApplyForNetworkProbe(now, later);
    }
    if (applied == kQosOk) HoldRealloc(true, later);
  }
  // The others have to enter probe mode before the instance starts its probe below.
  Run(later);
  if (applied != kQosOk) return applied;
  INetworkProber* prober = ProberOf(instance);
  if (!prober) return kQosFailure;
  const int magnitude = target < 0 ? -target : target;
  return prober->StartNetworkProbe(target < 0 ? 1 : 0, magnitude, 200, 32000);
}

// Starts the waiting time and the count of fresh reports anew, and lets the next report pass
// without an evaluation.
void CQvBandwidthEstimate::SkipAdjustOnce() {
  Guard guard(m_mutex);
  m_nEvaluationTimer = QvQosClock::NowMs();
  m_nFresh = 0;
  for (Record& record : m_records) record.fresh = false;
  m_bSkipOnce = true;
}

bool CQvBandwidthEstimate::IsConfirmed(uint32_t& bandwidth) {
  Guard guard(m_mutex);
  // While UDP snapshots stand, the current bandwidth is still in doubt, so the oldest snapshot's
  // is given out as unconfirmed.
  if (m_adjuster.m_bUdp && !m_adjuster.m_snapshots.empty()) {
    bandwidth = m_adjuster.m_snapshots.front().bandwidth;
    return false;
  }
  bandwidth = m_adjuster.m_dwBandwidth;
  return true;
}

void CQvBandwidthEstimate::SnapshotMessage(int8_t flag, Later& later) {
  IQoSFeedbackSink* feedback_sink = nullptr;
  // One message is enough: it goes through the first monitor that has a feedback sink. With none,
  // nothing is queued, which RecoverLatestSnapshot detects.
  for (const Record& record : m_records)
    if ((feedback_sink = record.monitor->GetFeedbackSink())) break;
  if (!feedback_sink) return;
  later.push_back([feedback_sink, flag] {
    QvByteBuffer buffer(kSnapshotMessageSize);
    CQoSSnapShot message(flag);
    if (message.Encode(buffer)) feedback_sink->OnFeedback(buffer, 1);
  });
}

int CQvBandwidthEstimate::CreateSnapshot(bool notify) {
  Later later;
  {
    Guard guard(m_mutex);
    // Further calls do nothing until RecoverLatestSnapshot ends the mode.
    if (m_bSnapshotMode) return kQosOk;
    m_nSnapshotTime = QvQosClock::NowMs();
    m_bSnapshotMode = true;
    // Bandwidth and level are saved as a pair, and a lower bandwidth does not replace the pair
    // already saved.
    if (m_adjuster.m_dwBandwidth > m_nSavedBandwidth) {
      m_nSavedBandwidth = m_adjuster.m_dwBandwidth;
      m_nSavedCongestLevel = m_adjuster.m_dwCongestLevel;
    }
    if (notify) SnapshotMessage(1, later);
  }
  Run(later);
  return kQosOk;
}

int CQvBandwidthEstimate::RecoverLatestSnapshot(bool notify) {
  Later later;
  bool skip = true;
  {
    Guard guard(m_mutex);
    // Recovery only raises: a bandwidth that has meanwhile reached the saved one is kept.
    if (m_adjuster.m_dwBandwidth < m_nSavedBandwidth) {
      if (!m_pSink) {
        QV_LOG_ERROR("m_pSink");
        return kQosFailure;
      }
      m_adjuster.m_dwBandwidth = m_nSavedBandwidth;
      m_adjuster.m_dwCongestLevel = m_nSavedCongestLevel;
      Notify(kQosStateRestored, m_nSavedBandwidth, 0, 0.0f, 0, m_nSavedBandwidth, later);
    }
    m_bSnapshotMode = false;
    if (notify) {
      // The length of the queue shows whether a message was really added.
      const size_t before = later.size();
      SnapshotMessage(0, later);
      skip = later.size() == before;
    }
  }
  Run(later);
  // Without a message to send, the next report is skipped instead. This takes the mutex itself, so
  // it has to stay outside the guarded block.
  if (skip) SkipAdjustOnce();
  return kQosOk;
}

// Expects the mutex held.
int CQvBandwidthEstimate::SetWiFiLevel(uint8_t level, Later& later) {
  level = std::min(level, kWiFiTop);
  uint32_t& bw = m_adjuster.m_dwBandwidth;
  uint32_t& cl = m_adjuster.m_dwCongestLevel;
  const uint8_t last = m_nWiFiLevel;
  if (level != last) {
    // The levels passed keep the bandwidth that was reached at them; a level
    // that reached more gives it back.
    const WiFiEntry entry = m_wifi[level];
    // Going from level 3 to 5 at 80000, an entry of 60000 at level 5 keeps 80000 and stores it for
    // levels 3 to 5, while an entry of 120000 raises the bandwidth to that. Going down, an entry
    // below the current bandwidth lowers it.
    const bool keep = level > last ? entry.bandwidth < bw : bw < entry.bandwidth;
    if (keep) {
      for (uint8_t i = std::min(level, last); i <= std::max(level, last); ++i) m_wifi[i] = {bw, cl, bw, 0.0f};
    } else {
      bw = entry.bandwidth;
      cl = entry.congest_level;
      Notify(kQosStateRestored, entry.bandwidth, 0, entry.value, 0, entry.bandwidth, later);
    }
    // The same steps as SkipAdjustOnce, written out because the mutex is already held here.
    if (level < last) {
      m_nEvaluationTimer = QvQosClock::NowMs();
      m_nFresh = 0;
      for (Record& record : m_records) record.fresh = false;
      m_bSkipOnce = true;
    }
  }
  if (!m_pSink) {
    QV_LOG_ERROR("m_pSink");
    return kQosBadArgument;
  }
  m_nWiFiLevel = level;
  return kQosOk;
}

int CQvBandwidthEstimate::SetOption(uint32_t option, void* value) {
  if (!value) {
    QV_LOG_ERROR("optVal");
    return kQosFailure;
  }
  // These options are dealt with before the guard: the first two take the mutex in the methods
  // they call, and the hold goes straight to the sink.
  switch (option) {
    case kQosOptProbe:
      return SetProbeTarget(*static_cast<int*>(value));
    case kQosOptChooseProber:
      return UpdateNetworkProbeInstance();
    case kQosOptHoldRealloc:
      if (!m_pSink) return kQosBadArgument;
      return m_pSink->SetOption(option, value);
    default:
      break;
  }
  Later later;
  int result = kQosOk;
  {
    Guard guard(m_mutex);
    CQvBandwidthAdjuster& a = m_adjuster;
    switch (option) {
      case kQosOptBitrate: {
        // Once congestion was seen the estimate knows better than the caller.
        const uint32_t bitrate = *static_cast<uint32_t*>(value);
        if (!m_bCongestionSeen && bitrate >= a.m_dwBandwidth) a.m_dwBandwidth = bitrate;
        break;
      }
      case kQosOptMinBandwidth:
        a.m_dwMinBandwidth = *static_cast<uint32_t*>(value);
        break;
      case kQosOptAppLimited:
        a.m_bAppLimited = *static_cast<uint8_t*>(value) != 0;
        break;
      case kQosOptDecreaseFactor:
        a.m_fDecreaseFactor = *static_cast<float*>(value);
        break;
      case kQosOptCongestSection:
        a.m_fCongestSection = *static_cast<float*>(value);
        break;
      case kQosOptCongestSmoothing:
        a.m_fCongestLevelSmoothing = *static_cast<float*>(value);
        break;
      case kQosOptInputRate:
        a.m_dwInputRate = *static_cast<uint32_t*>(value);
        break;
      case kQosOptOutputRate:
        a.m_dwOutputRate = *static_cast<uint32_t*>(value);
        break;
      case kQosOptUdp:
        a.m_bUdp = *static_cast<uint8_t*>(value) != 0;
        break;
      case kQosOptTransport:
        // The losses belonged to the previous conditions, so the oldest snapshot's figures are put
        // back. The option's value is not read.
        if (!a.m_snapshots.empty()) {
          a.m_dwBandwidth = a.m_snapshots.front().bandwidth;
          a.m_dwCongestLevel = a.m_snapshots.front().congest_level;
          a.m_snapshots.clear();
        }
        break;
      case kQosOptId:
        m_strId = static_cast<const char*>(value);
        // The report file is opened once, at the first id that arrives with reporting switched on.
        if (m_export.report && !m_report) OpenReport();
        break;
      case kQosOptNetType:
        m_nNetType = *static_cast<uint32_t*>(value);
        break;
      case kQosOptWiFiLevel:
        // Levels are ignored for other networks, so kQosOptNetType has to be set first.
        if (m_nNetType == kWiFiNet) result = SetWiFiLevel(*static_cast<uint8_t*>(value), later);
        break;
      default:
        result = kQosFailure;
        break;
    }
  }
  Run(later);
  return result;
}

int CQvBandwidthEstimate::GetOption(uint32_t option, void* value) {
  if (!value) {
    QV_LOG_ERROR("optVal");
    return kQosBadArgument;
  }
  // Handled before the guard because the method called locks for itself. Its result can be
  // ignored, since it leaves 0 when no probe is applied.
  if (option == kQosOptOthersSendRate) {
    uint32_t rate = 0, count = 0;
    GetTotalDataSendRateDuringProbe(rate, count);
    return QvQosStoreOption<uint32_t>(value, rate);
  }
  Guard guard(m_mutex);
  const CQvBandwidthAdjuster& a = m_adjuster;
  // "value" must point to the type named in the option's case.
  switch (option) {
    case kQosOptBitrate:
      return QvQosStoreOption<uint32_t>(value, a.m_dwBandwidth);
    case kQosOptMinBandwidth:
      return QvQosStoreOption<uint32_t>(value, a.m_dwMinBandwidth);
    case kQosOptAppLimited:
      return QvQosStoreOption<uint8_t>(value, a.m_bAppLimited ? 1 : 0);
    case kQosOptDecreaseFactor:
      return QvQosStoreOption<float>(value, a.m_fDecreaseFactor);
    case kQosOptCongestSection:
      return QvQosStoreOption<float>(value, a.m_fCongestSection);
    case kQosOptCongestSmoothing:
      return QvQosStoreOption<float>(value, a.m_fCongestLevelSmoothing);
    case kQosOptInputRate:
      return QvQosStoreOption<uint32_t>(value, a.m_dwInputRate);
    case kQosOptOutputRate:
      return QvQosStoreOption<uint32_t>(value, a.m_dwOutputRate);
    case kQosOptUdp:
      return QvQosStoreOption<uint8_t>(value, a.m_bUdp ? 1 : 0);
    default:
      return kQosFailure;
  }
}

uint16_t CQvBandwidthEstimate::GetLastState() {
  Guard guard(m_mutex);
  return m_nLastState;
}

// Moves only while trace export is on.
uint16_t CQvBandwidthEstimate::GetTrackedState() {
  Guard guard(m_mutex);
  return m_nTrackedState;
}

uint32_t CQvBandwidthEstimate::GetCongestLevel() {
  Guard guard(m_mutex);
  return m_adjuster.m_dwCongestLevel;
}

uint32_t CQvBandwidthEstimate::GetRetryInterval() {
  Guard guard(m_mutex);
  return m_nRetryInterval;
}

bool CQvBandwidthEstimate::CongestionSeen() {
  Guard guard(m_mutex);
  return m_bCongestionSeen;
}
