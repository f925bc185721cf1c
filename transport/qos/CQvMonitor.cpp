/*
 * Measures a packet stream at both ends and judges from the peer's reports how the network is
 * doing. ForwardData stamps outgoing packets with a tick and a sequence number; at the other end
 * OnReceive turns the stamps into jitter and loss and says when a report is due, whose figures the
 * getters supply. The report comes back through NotifyFeedback, which derives the round trip, runs
 * the UDP or TCP judgement and hands the result to the estimator. The packet hooks must be set
 * before media passes. State is kept under m_mutex, but NotifyFeedback and SetOption call the
 * estimator outside it, because it calls monitors back.
 */
#include "transport/qos/CQvMonitor.h"

#include <algorithm>
#include <mutex>

#include "base/QvTracerClient.h"
#include "transport/media/CQosControlPdu.h"
#include "transport/media/QvPduFormat.h"
#include "transport/qos/IMonitorSink.h"
#include "transport/qos/IQoSTransport.h"
#include "transport/qos/QoSPdu.h"
#include "transport/qos/QvQosClock.h"
#include "transport/qos/QvQosTypes.h"
#include "transport/session/QvByteBuffer.h"

namespace {
// In the order fast jitter, slow jitter, fast loss, slow loss. Each is the weight of the newest
// value in an average, so the larger "fast" ones follow a change sooner.
constexpr CQvMonitor::Factors kStartFactors{0.4f, 0.15f, 0.2f, 0.1f};
constexpr uint32_t kPacketWindow = 1000;
constexpr uint32_t kSendWindow = 1000;
constexpr uint32_t kReceiveWindow = 500;
constexpr uint32_t kReportEvery = 250;
constexpr uint32_t kStaleEcho = 1000;      // a report echoing an older tick ...
constexpr uint32_t kStaleReports = 2000;   // ... after this long without one is not evaluated
constexpr uint32_t kLeastRttThreshold = 300;
constexpr float kSendRateKeep = 0.2f;      // weight of the previous send rate
constexpr int kNotMedia = 4;               // a media packet is longer than this
// The reported loss is not smoothed: the estimator weighs each report's loss
// itself, and an average of it (with the loss factors) lets a steady random
// loss of a few percent pull the bandwidth down through the good-state record.
constexpr float kSmoothedLoss = 0.0f;

// Serialises UpdateGene's read-modify-write of the process-wide factors.
std::mutex g_gene_mutex;

// Counts "bytes" into a window started at "start"; true with "rate" (bytes
// per second) when more than "window" ms have passed, the window restarting.
bool CountWindow(uint32_t tick, uint64_t bytes, uint32_t window, bool& started, uint32_t& start, uint64_t& count,
                 uint64_t& rate) {
  // A tick from before the window's start also restarts it, giving up the bytes counted so far;
  // otherwise the unsigned difference below would wrap to a huge elapsed time.
  if (!started || QvQosBefore(tick, start)) {
    started = true;
    start = tick;
    count = 0;
  }
  count += bytes;
  const uint32_t elapsed = tick - start;
  if (elapsed <= window) return false;
  // Divides by the time that really passed, not by the window's length: 150000 bytes in 1200 ms
  // give 125000 per second. Elapsed is at least 1 here, as it exceeds the window.
  rate = count * 1000 / elapsed;
  start = tick;
  count = 0;
  return true;
}

uint32_t Clamp32(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
}
}  // namespace

// Shared by every monitor of the process, and atomic so that GetFactors can read them without
// taking g_gene_mutex.
std::atomic<float> CQvMonitor::m_scfJFast{kStartFactors.j_fast};
std::atomic<float> CQvMonitor::m_scfJSlow{kStartFactors.j_slow};
std::atomic<float> CQvMonitor::m_scfLFast{kStartFactors.l_fast};
std::atomic<float> CQvMonitor::m_scfLSlow{kStartFactors.l_slow};

CQvMonitor::CQvMonitor(IMonitorSink* sink, IQoSTransport* transport, bool udp, QosPeekTick peek_tick,
                       QosUpdateTick update_tick, QosPeekSeq peek_seq, QosUpdateSeq update_seq, QosPeekFlag peek_flag,
                       IQoSFeedbackSink* feedback_sink)
    : m_pMonitorSink(sink),
      m_pTransport(transport),
      m_pFeedbackSink(feedback_sink),
      m_pPeekTick(peek_tick),
      m_pUpdateTick(update_tick),
      m_pPeekSeq(peek_seq),
      m_pUpdateSeq(update_seq),
      m_pPeekFlag(peek_flag),
      m_bTcp(!udp) {
  // Takes the reference but doesn't register; while m_bPending is set, NotifyFeedback does that.
  if (m_pMonitorSink) m_pMonitorSink->AddReference();
}

CQvMonitor::~CQvMonitor() {
  if (!m_pMonitorSink) return;
  // A monitor still pending was never taken in by the estimator, so there is nothing to undo. The
  // reference is released last, since the estimator may end with it.
  if (!m_bPending) m_pMonitorSink->Unregister(this);
  m_pMonitorSink->ReleaseReference();
}

CQvMonitor::Factors CQvMonitor::GetFactors() {
  return {m_scfJFast.load(), m_scfJSlow.load(), m_scfLFast.load(), m_scfLSlow.load()};
}

void CQvMonitor::ResetFactors() {
  std::lock_guard<std::mutex> lock(g_gene_mutex);
  m_scfJFast = kStartFactors.j_fast;
  m_scfJSlow = kStartFactors.j_slow;
  m_scfLFast = kStartFactors.l_fast;
  m_scfLSlow = kStartFactors.l_slow;
}

void CQvMonitor::UpdateGene(bool reset) {
  std::lock_guard<std::mutex> lock(g_gene_mutex);
  if (reset && m_scfLFast.load() != kStartFactors.l_fast) {
    m_scfLFast = kStartFactors.l_fast;
    m_scfLSlow = kStartFactors.l_slow;
  } else if (m_scfLFast.load() > 0.05f) {
    // From the start values this can happen twice: the fast loss factor goes 0.2, 0.1, 0.05 and
    // then no longer exceeds the limit. The slow jitter factor is halved along with it, 0.15 to
    // 0.0375, so that average reacts ever more slowly.
    m_scfLFast = m_scfLFast.load() / 2;
    m_scfJSlow = m_scfJSlow.load() / 2;
  }
}

int CQvMonitor::ForwardData(QvByteBuffer& buffer, uint32_t tick) {
  // What the other monitors send counts towards a probe's target; read
  // before taking the lock, as the estimator asks monitors.
  const uint32_t others =
      m_nProbeState == 2 && m_bCountOthers ? EstimatorValue(kQosOptOthersSendRate) : 0;
  CWseMutexGuardT<CWseMutex> guard(m_mutex);
  // Something this short is not sent. It merely gives a running probe the chance to send padding.
  if (buffer.Length() <= kNotMedia) {
    if (m_nProbeState == 2) SendPadding(tick, others);
    return kQosOk;
  }
  m_bMediaPassed = true;
  if (!m_pTransport) {
    QV_LOG_ERROR("m_pTransport");
    return kQosFailure;
  }
  if (!m_pUpdateTick || !m_pUpdateSeq || !m_pPeekFlag) {
    QV_LOG_ERROR("%s", !m_pUpdateTick ? "m_pUpdateTick" : !m_pUpdateSeq ? "m_pUpdateSeq" : "m_pPeekFlag");
    return kQosFailure;
  }
  uint64_t rate = 0;
  // Counting 1 for each packet makes the window's result packets per second.
  if (CountWindow(tick, 1, kPacketWindow, m_bPacketStarted, m_nPacketStart, m_nPackets, rate))
    m_nPacketRate = Clamp32(rate);

  uint8_t flag = 0;
  if (m_pPeekFlag(buffer, flag) != 0) {
    QV_LOG_ERROR("0 == rv");
    return kQosFailure;
  }
  // Unmeasured packets use up no sequence number, and OnReceive skips them for jitter and loss; a
  // number spent on them would look like a lost packet to the receiver.
  if (!(flag & kQosFlagUnmeasured)) {
    if (m_pUpdateTick(buffer, tick) != 0 || m_pUpdateSeq(buffer, m_nSendSeq) != 0) {
      QV_LOG_ERROR("0 == rv");
      return kQosFailure;
    }
    // Advanced only once both hooks have succeeded, so a packet refused above leaves no gap in the
    // sequence.
    ++m_nSendSeq;
  }
  const uint32_t length = static_cast<uint32_t>(buffer.Length());
  if (MarkProbeData(buffer, length, tick) != kQosOk) return kQosFailure;
  Send(buffer, tick);
  AfterProbeData(tick, others);
  return kQosOk;
}

// Passes the packet to the transport and keeps the smoothed send rate. A failed send adds no bytes
// but still moves the window on, so the rate falls while the transport refuses data.
int CQvMonitor::Send(QvByteBuffer& buffer, uint32_t tick) {
  const int sent = m_pTransport->SendData(buffer);
  uint64_t rate = 0;
  if (CountWindow(tick, sent > 0 ? static_cast<uint64_t>(sent) : 0, kSendWindow, m_bSendStarted, m_nSendStart,
                  m_nSendBytes, rate)) {
    // One part the old rate, four parts the new window: after 100000, a window at 150000 gives
    // 140000.
    m_nSendRate = Clamp32(static_cast<uint64_t>(kSendRateKeep * static_cast<float>(m_nSendRate.load()) +
                                                (1 - kSendRateKeep) * static_cast<float>(rate)));
  }
  return sent;
}

void CQvMonitor::NotifyFeedback(uint32_t jitter, float loss_rate, uint32_t recv_rate, uint32_t latest_tick,
                                uint32_t hold_tick) {
  // Tried again with each report until the estimator accepts the monitor, and done before the lock
  // is taken, as the estimator may call back.
  if (m_bPending && m_pMonitorSink && m_pMonitorSink->Register(this) == kQosOk) m_bPending = false;
  uint16_t state;
  uint32_t rtt;
  {
    CWseMutexGuardT<CWseMutex> guard(m_mutex);
    // Cleared first, so a report that is not evaluated leaves "none" behind, not the verdict of an
    // earlier one.
    m_nAdjustmentState = kQosStateNone;
    if (!m_pMonitorSink) {
      QV_LOG_ERROR("m_pMonitorSink");
      return;
    }
    // The send tick the peer saw last, moved on by the time the peer held it; what remains up to
    // now is the round trip. Sent at 5000, held 40 ms and reported at 5130, it comes to 90 ms.
    const uint32_t echo = latest_tick + hold_tick;
    const uint32_t now = QvQosClock::NowMs();
    // Both conditions must hold: an echo 1500 ms old is skipped if the last report came 3 seconds
    // ago. The timer restarts all the same, so the next report, 250 ms later, is evaluated even if
    // its echo is just as old.
    if (now - echo > kStaleEcho && now - m_nFeedbackTimer >= kStaleReports) {
      m_nFeedbackTimer = now;
      return;
    }
    m_nFeedbackTimer = now;
    const Factors factors = GetFactors();
    m_rtt.Update(echo, now, {factors.j_fast, factors.j_slow});
    // Counts the reports with round-trip state 1 since the last one with state 2. Other states
    // leave the count alone, so the rises needn't follow one another directly.
    if (m_rtt.GetState() == 2) m_nRttCongestion = 0;
    if (m_rtt.GetState() == 1) ++m_nRttCongestion;
    state = Evaluate(jitter);
    // Kept in locals too, because the estimator is called after the lock has been released.
    m_nAdjustmentState = state;
    rtt = m_rtt.GetCurrent();
  }
  // Outside the lock: the estimator calls monitors back.
  m_pMonitorSink->OnNetworkAdjustment(state | kQosStateFromMonitor, jitter & 0xFFFF, kSmoothedLoss, loss_rate, rtt,
                                      recv_rate, this);
}

// Runs the judgement for the transport's kind. If that finds nothing, a round trip that has been
// rising and lies above both its least and its smoothed value is still passed on as the milder
// "raised" state.
uint16_t CQvMonitor::Evaluate(uint32_t jitter) {
  uint16_t state = m_bTcp ? NotifyTCPFeedback(jitter) : NotifyUDPFeedback(jitter & 0xFFFF, kSmoothedLoss);
  if (state == kQosStateNone && m_nRttCongestion > 0 && m_rtt.GetCurrent() > m_rtt.GetMin() &&
      m_rtt.GetCurrent() > m_rtt.GetSmoothed())
    state = kQosStateRttRaised;
  return state;
}

// More than 10 rises are enough by themselves. From 6 to 10 the current round trip must also
// exceed both the threshold and twice the smoothed value: with a threshold of 300 and 200
// smoothed, it has to be over 400 ms. The 64-bit doubling can't overflow.
bool CQvMonitor::RttCongested() const {
  return m_nRttCongestion > 10 ||
         (m_nRttCongestion >= 6 &&
          m_rtt.GetCurrent() > std::max<uint64_t>(m_nRttThreshold, 2ull * m_rtt.GetSmoothed()));
}

// Compares the jitter with a slow and a fast average of itself to see which way it is heading.
// m_nJitterTrend counts calm reports upwards and rising ones downwards, and a change of direction
// passes through 0 first.
uint16_t CQvMonitor::NotifyJitterFeedback(uint32_t j) {
  const Factors factors = GetFactors();
  const uint32_t min_rtt = m_rtt.GetMin();
  // The averages never sink below a half and a quarter of the least round trip (40 and 20 for 80
  // ms), so tiny variations on a quiet link don't look like a rise.
  m_nJitterSlow = std::max(
      static_cast<uint32_t>(factors.j_slow * static_cast<float>(j) + (1 - factors.j_slow) * static_cast<float>(m_nJitterSlow)),
      min_rtt / 2);
  m_nJitterFast = std::max(
      static_cast<uint32_t>(factors.j_fast * static_cast<float>(j) + (1 - factors.j_fast) * static_cast<float>(m_nJitterFast)),
      min_rtt / 4);
  if ((j < m_nJitterFast && m_nJitterFast < m_nJitterSlow) || j < min_rtt) {
    m_nJitterTrend = m_nJitterTrend < 0 ? 0 : m_nJitterTrend + 1;
    // Calm jitter alone is not enough to report spare capacity: no round-trip rise may be counted
    // and the round trip must be within a quarter of its least, up to 100 ms for 80.
    if (m_nRttCongestion <= 0 && m_rtt.GetCurrent() <= min_rtt + min_rtt / 4) {
      m_nJitterTrend = 0;
      return kQosStateUnderUse;
    }
    return kQosStateNone;
  }
  if (m_nJitterFast < j && m_nJitterSlow < m_nJitterFast) {
    m_nJitterTrend = m_nJitterTrend <= 0 ? m_nJitterTrend - 1 : 0;
    // Congestion takes five rising reports in a row counted from 0, a fast average above the least
    // round trip and at least two round-trip rises.
    return m_nJitterFast > min_rtt && m_nJitterTrend <= -5 && m_nRttCongestion >= 2 ? kQosStateCongestion
                                                                                     : kQosStateNone;
  }
  m_nJitterTrend = 0;
  return kQosStateNone;
}

uint16_t CQvMonitor::NotifyUDPFeedback(uint32_t j, float smoothed_loss) {
  uint16_t state = kQosStateNone;
  // On UDP a congested round trip counts only together with high jitter: at least 100 ms, or the
  // least round trip where that is longer.
  if (RttCongested() && j >= std::max<uint32_t>(m_rtt.GetMin(), 100)) {
    state = kQosStateCongestion;
    if (m_nJitterTrend > 0) m_nJitterTrend = 0;
    // Starts the count afresh, so the same rises are not reported twice; the next congestion needs
    // at least six new ones.
    m_nRttCongestion = 0;
  } else if (smoothed_loss <= m_fLossThreshold) {
    state = NotifyJitterFeedback(j);
    if (state == kQosStateUnderUse && m_nJitterTrend > 0) m_nJitterTrend = 0;
    // Rising jitter by itself is not taken as congestion on UDP. NotifyTCPFeedback passes the same
    // result on.
    if (state == kQosStateCongestion) state = kQosStateNone;
  }
  return state;
}

// Lower bars than on UDP: half the least round trip or 50 ms of jitter is enough, and a round trip
// above the threshold and twice its smoothed value needs no jitter at all.
uint16_t CQvMonitor::NotifyTCPFeedback(uint32_t j) {
  if (RttCongested() &&
      (j >= std::max<uint32_t>(m_rtt.GetMin() / 2, 50) ||
       m_rtt.GetCurrent() > std::max<uint64_t>(m_nRttThreshold, 2ull * m_rtt.GetSmoothed()))) {
    if (m_nJitterTrend > 0) m_nJitterTrend = 0;
    m_nRttCongestion = 0;
    return kQosStateCongestion;
  }
  return NotifyJitterFeedback(j & 0xFFFF);
}

// Measures a received packet and tells the caller what to do with it. kEngineOwn marks probe
// traffic that is used up here, and kReportDue asks for a report to the peer.
int CQvMonitor::OnReceive(QvByteBuffer& buffer, uint32_t tick) {
  CWseMutexGuardT<CWseMutex> guard(m_mutex);
  uint64_t rate = 0;
  // Counted before anything is parsed, so probe, control and unreadable packets are part of the
  // receive rate too.
  if (CountWindow(tick, buffer.Length(), kReceiveWindow, m_bReceiveStarted, m_nReceiveStart, m_nReceiveBytes, rate))
    m_nReceiveRate = Clamp32(rate);

  uint16_t type = 0;
  if (!buffer.PeekUInt16(&type, 0)) {
    QV_LOG_ERROR("res == CM_OK");
    return kUnreadable;
  }
  if (type == kQvPduQosControl) {
    CQosControlPdu envelope;
    // Decodes from a separate buffer, so the read position of the caller's stays put when the
    // control packet turns out to be no probe.
    QvByteBuffer copy(buffer.Data(), buffer.Length());
    if (!envelope.Decode(copy)) return kNothing;
    QvByteBuffer payload(envelope.m_payload.data(), envelope.m_payload.size(), true);
    CQoSNetworkProbe probe;
    if (CQoSPduBase::PeekType(payload) != QoS_NETWORK_PROBE || !probe.Decode(payload)) return kNothing;
    OnProbeControl(probe);
    return kEngineOwn;
  }
  // Checked only after the control branch, so probe control works before the hooks have been set.
  if (!m_pPeekFlag || !m_pPeekSeq || !m_pPeekTick) {
    QV_LOG_ERROR("%s", !m_pPeekFlag ? "m_pPeekFlag" : !m_pPeekSeq ? "m_pPeekSeq" : "m_pPeekTick");
    return kUnreadable;
  }
  uint8_t flag = 0;
  uint16_t sequence = 0;
  if (m_pPeekFlag(buffer, flag) != 0 || m_pPeekSeq(buffer, sequence) != 0) {
    QV_LOG_ERROR("0 == rv");
    return kHookFailed;
  }
  const uint32_t now = QvQosClock::NowMs();
  if (flag & kQosFlagProbeData) {
    OnProbeData(static_cast<uint32_t>(buffer.Length()), now);
    if (flag & kQosFlagProbePadding) return kEngineOwn;
    // Media that carried a probe loses the mark here, once it has been counted, so whoever reads
    // the packet next sees ordinary media. Padding has nothing to deliver and has already
    // returned.
    if (m_pUpdateFlag) m_pUpdateFlag(buffer, static_cast<uint8_t>(flag & ~kQosFlagProbeData));
  }
  if (!(flag & kQosFlagUnmeasured)) {
    uint32_t send_tick = 0;
    if (m_pPeekTick(buffer, send_tick) != 0) {
      QV_LOG_ERROR("0 == rv");
      return kHookFailed;
    }
    // The tick a report echoes, from which the sender's NotifyFeedback works out the round trip.
    m_nLatestTick = send_tick;
    m_jitter.Notify(send_tick, now);
    if (m_lossRate.Notify(sequence, now) == 0) m_bLossValid = true;
  }
  const bool first = m_bFirstPacket;
  m_bFirstPacket = false;
  // At most about four reports a second, and only when a packet arrives: after one at tick 10000,
  // a packet at 10249 yields nothing and one at 10250 a report.
  if (m_bReported && now - m_nReportTimer < kReportEvery) return first ? kReportDue : kNothing;
  m_bReported = true;
  m_nReportTimer = now;
  return kReportDue;
}

// Packs two figures into one: the jitter, capped at 65535, in the low 16 bits, and bit 16 set if
// the loss rate has been renewed since the last call. A jitter of 30 with new loss gives 0x1001E.
// Reading clears the mark, so call it once per report.
uint32_t CQvMonitor::GetJitter() {
  CWseMutexGuardT<CWseMutex> guard(m_mutex);
  const uint32_t jitter = std::min<uint32_t>(m_jitter.GetJitter(), 0xFFFF) | (m_bLossValid ? 0x10000 : 0);
  m_bLossValid = false;
  return jitter;
}

float CQvMonitor::GetLossRate() {
  CWseMutexGuardT<CWseMutex> guard(m_mutex);
  return m_lossRate.GetLossRate();
}

uint32_t CQvMonitor::GetLatestTick() {
  CWseMutexGuardT<CWseMutex> guard(m_mutex);
  return m_nLatestTick;
}

uint32_t CQvMonitor::GetReceiveRate() {
  CWseMutexGuardT<CWseMutex> guard(m_mutex);
  return m_nReceiveRate;
}

uint32_t CQvMonitor::GetRTT() {
  CWseMutexGuardT<CWseMutex> guard(m_mutex);
  // The smoothed value; the estimator is given the current one by NotifyFeedback.
  return m_rtt.GetSmoothed();
}

uint16_t CQvMonitor::GetAdjustmentState() {
  CWseMutexGuardT<CWseMutex> guard(m_mutex);
  return m_nAdjustmentState;
}

void CQvMonitor::UpdateStat(uint16_t state) {
  CWseMutexGuardT<CWseMutex> guard(m_mutex);
  // Holds until the next feedback, which clears it before judging.
  m_nAdjustmentState = state;
}

int CQvMonitor::RequireLost(uint16_t /*sequence*/) {
  // Lost packets are not recorded, so there is nothing to resend.
  return kQosFailure;
}

void CQvMonitor::SetID(const std::string& id) {
  CWseMutexGuardT<CWseMutex> guard(m_mutex);
  m_strId = id;
}

void CQvMonitor::SetConfID(uint32_t id) {
  CWseMutexGuardT<CWseMutex> guard(m_mutex);
  m_nConfId = id;
}

// Options of the monitor's own are set under the lock. Those that concern the estimator, and any
// not known here, are handled after it has been released.
int CQvMonitor::SetOption(uint32_t option, void* value) {
  if (!value) {
    QV_LOG_ERROR("optVal");
    return kQosBadArgument;
  }
  {
    CWseMutexGuardT<CWseMutex> guard(m_mutex);
    switch (option) {
      case kQosOptPeekTick:
        m_pPeekTick = *static_cast<QosPeekTick*>(value);
        return kQosOk;
      case kQosOptUpdateTick:
        m_pUpdateTick = *static_cast<QosUpdateTick*>(value);
        return kQosOk;
      case kQosOptPeekSeq:
        m_pPeekSeq = *static_cast<QosPeekSeq*>(value);
        return kQosOk;
      case kQosOptUpdateSeq:
        m_pUpdateSeq = *static_cast<QosUpdateSeq*>(value);
        return kQosOk;
      case kQosOptPeekFlag:
        m_pPeekFlag = *static_cast<QosPeekFlag*>(value);
        return kQosOk;
      case kQosOptUpdateFlag:
        m_pUpdateFlag = *static_cast<QosUpdateFlag*>(value);
        return kQosOk;
      case kQosOptId:
        m_strId = static_cast<const char*>(value);
        return kQosOk;
      case kQosOptConfId:
        m_nConfId = *static_cast<uint32_t*>(value);
        return kQosOk;
      case kQosOptLossThreshold:
        m_fLossThreshold = *static_cast<float*>(value);
        return kQosOk;
      case kQosOptRttThreshold:
        // A lower setting is raised to 300 ms, so short round trips can't pass for congestion.
        m_nRttThreshold = std::max(*static_cast<uint32_t*>(value), kLeastRttThreshold);
        return kQosOk;
      case kQosOptSessionKind:
        m_nSessionKind = *static_cast<uint32_t*>(value);
        return kQosOk;
      default:
        break;
    }
  }
  // The rest tells the estimator, which is called outside the lock.
  if (option == kQosOptTransport) {
    // Here the value is the transport itself, not the address of a pointer as with the hooks. It
    // must be passed as an IQoSTransport*, because a cast from void* can't correct for another
    // base class.
    auto* transport = static_cast<IQoSTransport*>(value);
    uint32_t kind = 0;
    std::string unused;
    // Bit 0 says UDP. If the transport leaves the kind unanswered it stays 0, and the monitor
    // judges by the TCP rules.
    transport->GetOption(kQosOptConnectionKind, &kind, unused);
    {
      CWseMutexGuardT<CWseMutex> guard(m_mutex);
      m_pTransport = transport;
      m_bTcp = !(kind & 1);
    }
    if (!m_pMonitorSink) return kQosOk;
    uint8_t udp = (kind & 1) ? 1 : 0;
    m_pMonitorSink->SetOption(kQosOptUdp, &udp);
    // The estimator always learns the kind, but is given the transport only when it is UDP.
    if (udp) m_pMonitorSink->SetOption(kQosOptTransport, transport);
    return kQosOk;
  }
  if (option == kQosOptPause) {
    // Set before the estimator is asked to choose a prober, so that a look at kQosOptPause during
    // the choice finds the new value.
    m_bPaused = *static_cast<uint8_t*>(value) != 0;
    uint8_t unused = 0;
    if (m_pMonitorSink) m_pMonitorSink->SetOption(kQosOptChooseProber, &unused);
    return kQosOk;
  }
  if (!m_pMonitorSink) return kQosBadArgument;
  return m_pMonitorSink->SetOption(option, value);
}

int CQvMonitor::GetOption(uint32_t option, void* value) {
  if (!value) {
    QV_LOG_ERROR("optVal");
    return kQosBadArgument;
  }
  // The figures the estimator reads are atomic: it may read them while a
  // report of this monitor waits for the estimator's lock.
  switch (option) {
    case kQosOptMonitorSink:
      if (!m_pMonitorSink) {
        QV_LOG_ERROR("m_pMonitorSink");
        return kQosFailure;
      }
      return QvQosStoreOption<IMonitorSink*>(value, m_pMonitorSink);
    case kQosOptMonitor:
      return QvQosStoreOption<IMonitor*>(value, this);
    case kQosOptProbe:
      // The template argument converts "this" to the base class before it goes through the void
      // pointer; the reader must use exactly that type.
      return QvQosStoreOption<INetworkProber*>(value, this);
    case kQosOptPause:
      return QvQosStoreOption<uint8_t>(value, m_bPaused ? 1 : 0);
    case kQosOptPacketRate:
      return QvQosStoreOption<uint32_t>(value, m_nPacketRate);
    case kQosOptSessionKind:
      return QvQosStoreOption<uint32_t>(value, m_nSessionKind);
    case kQosOptSendRate:
      return QvQosStoreOption<uint32_t>(value, m_nSendRate);
    default:
      break;
  }
  // The hooks are plain pointers that SetOption changes under this lock, so reading them needs it
  // as well.
  CWseMutexGuardT<CWseMutex> guard(m_mutex);
  switch (option) {
    case kQosOptPeekTick:
      return QvQosStoreOption(value, m_pPeekTick);
    case kQosOptUpdateTick:
      return QvQosStoreOption(value, m_pUpdateTick);
    case kQosOptPeekSeq:
      return QvQosStoreOption(value, m_pPeekSeq);
    case kQosOptUpdateSeq:
      return QvQosStoreOption(value, m_pUpdateSeq);
    case kQosOptPeekFlag:
      return QvQosStoreOption(value, m_pPeekFlag);
    case kQosOptUpdateFlag:
      return QvQosStoreOption(value, m_pUpdateFlag);
    default:
      return kQosFailure;
  }
}
