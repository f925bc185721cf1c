// The bandwidth probe of the network monitor: the sending side negotiates a
// cycle with the far end, pads its media up to a target and reports the rate
// the far end measured to the estimator; the receiving side counts the probe
// data and answers with its result.
#include <algorithm>

#include "base/QvTracerClient.h"
#include "transport/media/CQosControlPdu.h"
#include "transport/media/CQvVideoDataRtpPdu.h"
#include "transport/qos/CQvMonitor.h"
#include "transport/qos/IMonitorSink.h"
#include "transport/qos/IQoSFeedbackSink.h"
#include "transport/qos/IQoSTransport.h"
#include "transport/qos/QoSPdu.h"
#include "transport/qos/QvQosClock.h"
#include "transport/session/QvByteBuffer.h"

namespace {
using Guard = CWseMutexGuardT<CWseMutex>;

constexpr uint32_t kTimerPeriod = 8;
constexpr uint32_t kPaddingGap = 17;    // the timer pads after this long without a send
constexpr uint32_t kRetryAfter = 1000;
constexpr int kMostRetries = 4;
constexpr int kPaddingSize = 1000;
constexpr uint32_t kAmount = 10000;
constexpr uint32_t kMostAmount = 25000;
constexpr uint32_t kSmallAmount = 5000;
constexpr int kSmallPadding = 200;
constexpr uint32_t kNoTime = 10000000;  // the rate when no time has passed
constexpr size_t kMessageSize = 64;
constexpr int kSendMode = 1;
constexpr int kReceiveMode = 2;

// bytes per second over the span from "first" to "last" in ms.
uint32_t Rate(uint64_t bytes, uint32_t first, uint32_t last) {
  if (last == first) return kNoTime;
  return static_cast<uint32_t>(static_cast<double>(bytes) / ((last - first) / 1000.0));
}
}  // namespace

void CQvMonitor::ProbeCounters::Count(uint32_t length, uint32_t tick) {
  if (!has_first) {
    has_first = true;
    first = tick;
  }
  ++packets;
  bytes += length;
  last = tick;
}

void CQvMonitor::Run(Later& later) {
  for (auto& call : later) call();
}

uint32_t CQvMonitor::EstimatorValue(uint32_t option) {
  uint32_t value = 0;
  if (m_pMonitorSink && m_pMonitorSink->GetOption(option, &value) != kQosOk) value = 0;
  return value;
}

int CQvMonitor::StartNetworkProbe(int mode, int target, int, int) {
  if (target < 0) return kQosBadArgument;
  const uint32_t bandwidth = EstimatorValue(kQosOptBitrate);
  Guard guard(m_mutex);
  m_probe = {};
  m_padding = {};
  m_nProbeResult = 0;
  m_probeTimer.Cancel();
  m_nProbeRetry = 0;
  m_nPaddingSize = kPaddingSize;
  m_bCountOthers = mode != 0;
  m_nProbeTarget = static_cast<uint32_t>(target);
  ++m_nProbeSeq;
  m_nProbeAmount = kAmount;
  if (mode == 0 && target != 0) {
    if (m_pMonitorSink) {
      m_nProbeTarget += bandwidth;
      m_bCountOthers = true;
    }
    m_nProbeAmount = std::min(static_cast<uint32_t>(m_nProbeTarget / 1000.0 * 120), kMostAmount);
    m_nPaddingSize = m_nProbeAmount < kSmallAmount ? kSmallPadding : static_cast<int>(m_nProbeAmount / 25);
  }
  const int sent = SendProbeRequest(bandwidth);
  if (sent != kQosOk) return sent;
  m_probeTimer.Schedule(this, QVSE_::CCmTimeValue(0, kTimerPeriod * 1000));
  return kQosOk;
}

int CQvMonitor::SendProbeRequest(uint32_t bandwidth) {
  m_nProbeControlTime = QvQosClock::NowMs();
  m_nProbeState = 1;
  ++m_nProbeRetry;
  return SendQoSData(CQoSNetworkProbe(CQoSNetworkProbe::kRequest, m_nProbeSeq, static_cast<int32_t>(bandwidth),
                                      static_cast<int32_t>(m_nProbeTarget)));
}

int CQvMonitor::SendFinishNotice() {
  m_nProbeControlTime = QvQosClock::NowMs();
  m_nProbeState = 3;
  ++m_nProbeRetry;
  m_nProbeSendRate = m_probe.packets > 1 ? Rate(m_probe.bytes, m_probe.first, m_probe.last) : 0;
  return SendQoSData(CQoSNetworkProbe(CQoSNetworkProbe::kFinish, m_nProbeSeq, static_cast<int32_t>(m_probe.packets),
                                      static_cast<int32_t>(m_nProbeSendRate)));
}

int CQvMonitor::SendQoSData(const CQoSNetworkProbe& probe) {
  if (!m_pTransport) return kQosFailure;
  QvByteBuffer body(kMessageSize), message(kMessageSize);
  CQoSNetworkProbe copy = probe;
  if (!copy.Encode(body) || !CQosControlPdu(body).Encode(message)) return kQosFailure;
  return m_pTransport->SendData(message) > 0 ? kQosOk : kQosFailure;
}

void CQvMonitor::Answer(const CQoSNetworkProbe& probe) {
  if (!m_pFeedbackSink) return;
  QvByteBuffer body(kMessageSize);
  CQoSNetworkProbe copy = probe;
  if (copy.Encode(body)) m_pFeedbackSink->OnFeedback(body, 0);
}

void CQvMonitor::EndProbeCycle() {
  m_probe = {};
  m_padding = {};
  m_nProbeAmount = 0;
  m_nProbeRetry = 0;
  m_nProbeState = 0;
  m_probeTimer.Cancel();
  m_nPaddingSize = kPaddingSize;
}

void CQvMonitor::Report(int a, int b, float loss, bool tell_prober, Later& later) {
  if (tell_prober && m_pProberSink) {
    INetworkProberSink* prober = m_pProberSink;
    m_pProberSink = nullptr;
    later.push_back([prober, a, b, loss] { prober->OnRecvProbeResult(a, b, loss); });
  }
  if (IMonitorSink* estimator = m_pMonitorSink)
    later.push_back([estimator, a, b, loss] { estimator->OnRecvProbeResult(a, b, loss); });
}

int CQvMonitor::MarkProbeData(QvByteBuffer& buffer, uint32_t length, uint32_t tick) {
  if (m_nProbeMode & kSendMode) m_sendMode.Count(length, tick);
  if (m_nProbeState != 2) return kQosOk;
  if (!m_pUpdateFlag) {
    QV_LOG_ERROR("m_pUpdateFlag");
    return kQosFailure;
  }
  uint8_t flag = 0;
  m_pPeekFlag(buffer, flag);
  m_pUpdateFlag(buffer, static_cast<uint8_t>(flag | kQosFlagProbeData));
  m_probe.Count(length, tick);
  return kQosOk;
}

void CQvMonitor::AfterProbeData(uint32_t tick, uint32_t others) {
  if (m_nProbeState != 2 || m_probe.bytes < 0.8 * m_nProbeAmount) return;
  const uint32_t rate = m_probe.last == m_probe.first ? 0 : Rate(m_probe.bytes, m_probe.first, m_probe.last);
  if (rate > m_nProbeTarget || m_probe.bytes >= m_nProbeAmount) {
    SendFinishNotice();
  } else if (rate > 0) {
    SendPadding(tick, others);
  }
}

bool CQvMonitor::NeedPadding(uint32_t tick, uint32_t others) const {
  if (m_probe.packets == 0 || m_nProbeTarget == 0) return true;
  if (static_cast<int32_t>(tick - m_probe.last) < 0 || !m_probe.has_first || tick == m_probe.first) return false;
  const double seconds = (tick - m_probe.first) / 1000.0;
  if (m_bCountOthers) return m_probe.bytes / seconds + others < m_nProbeTarget;
  return m_padding.bytes / seconds < m_nProbeTarget;
}

void CQvMonitor::SendPadding(uint32_t tick, uint32_t others) {
  const uint32_t kind = m_nSessionKind;
  if (kind != kQosVideoSession) {
    QV_LOG_WARN("return, not video session,type=%d", static_cast<int>(kind));
    return;
  }
  if (!m_pTransport || !m_pUpdateFlag) return;
  const std::string payload(m_nPaddingSize > 0 ? static_cast<size_t>(m_nPaddingSize) : kPaddingSize, '\0');
  QvByteBuffer padding(payload.size() + 16);
  CQvVideoDataRtpPdu::StreamTo(padding, 1, payload.data(), payload.size());
  m_pUpdateFlag(padding, kQosFlagProbeData | kQosFlagProbePadding);
  const uint32_t length = static_cast<uint32_t>(padding.Length());
  while (NeedPadding(tick, others) && (m_nProbeTarget != 0 || m_probe.bytes < m_nProbeAmount) &&
         m_probe.bytes < 2ull * m_nProbeAmount) {
    QvByteBuffer copy(padding.Data(), padding.Length());
    m_pTransport->SendData(copy);
    m_probe.Count(length, tick);
    m_padding.Count(length, tick);
  }
  if (m_probe.bytes >= 0.8 * m_nProbeAmount) SendFinishNotice();
}

void CQvMonitor::OnTimer(CQvTimer*) {
  const uint32_t others = m_bCountOthers ? EstimatorValue(kQosOptOthersSendRate) : 0;
  const uint32_t bandwidth = EstimatorValue(kQosOptBitrate);
  Later later;
  {
    Guard guard(m_mutex);
    const uint32_t now = QvQosClock::NowMs();
    if (m_nProbeState == 2 && now - m_probe.last > kPaddingGap) {
      SendPadding(now, others);
    } else if (m_nProbeState != 0 && now - m_nProbeControlTime >= kRetryAfter) {
      if (m_nProbeRetry > kMostRetries) {
        EndProbeCycle();
        if (m_pProberSink) {
          INetworkProberSink* prober = m_pProberSink;
          m_pProberSink = nullptr;
          later.push_back([prober] { prober->OnRecvProbeResult(-1, 0, -1.0f); });
        }
        Report(-1, -1, -1.0f, false, later);
      } else if (m_nProbeState == 1) {
        SendProbeRequest(bandwidth);
      } else if (m_nProbeState == 3) {
        SendFinishNotice();
      }
    }
  }
  Run(later);
}

int CQvMonitor::OnReceiveProbeControlPacket(const CQoSNetworkProbe& probe) {
  const uint32_t current = EstimatorValue(kQosOptBitrate);
  const uint32_t others = EstimatorValue(kQosOptOthersSendRate);
  Later later;
  int result = kQosOk;
  {
    Guard guard(m_mutex);
    const int state = m_nProbeState;
    if (probe.GetSequence() != m_nProbeSeq) {
      result = kQosFailure;
    } else if (probe.GetProbePacketType() == CQoSNetworkProbe::kAcknowledgement && (state == 1 || state == 3)) {
      if (probe.GetResponse() == 0) {
        EndProbeCycle();
        Report(-1, -1, -1.0f, false, later);
      } else if (state == 3) {
        result = kQosFailure;
      } else {
        m_nProbeState = 2;
        m_nProbeRetry = 0;
        if (!m_bMediaPassed && m_nProbeTarget == 0) SendPadding(QvQosClock::NowMs(), others);
      }
    } else if (probe.GetProbePacketType() == CQoSNetworkProbe::kResult && state == 3) {
      if (!m_pMonitorSink) {
        EndProbeCycle();
        result = kQosFailure;
      } else {
        m_nProbeRetry = 0;
        const uint32_t receive_rate = static_cast<uint32_t>(std::max(probe.GetReceiveRate(), 0));
        const bool spanned = m_probe.packets >= 2 && m_probe.last != m_probe.first;
        const uint32_t send_rate = spanned ? Rate(m_probe.bytes, m_probe.first, m_probe.last) : kNoTime;
        const int fallback = current == 0 ? -1 : static_cast<int>(current);
        if (m_nProbeTarget == 0) {
          Report(static_cast<int>(receive_rate), -1, -1.0f, true, later);
        } else if (!spanned) {
          Report(-1, fallback, -1.0f, true, later);
        } else {
          const float sent = static_cast<float>(m_probe.packets);
          const float loss = (sent - static_cast<float>(probe.GetReceivedPacketNum())) / sent;
          if (loss > std::max(1 / sent, 0.1f)) {
            Report(-1, fallback, loss, true, later);
          } else {
            int64_t value;
            if (receive_rate > 0.95 * send_rate) {
              value = int64_t{std::min(send_rate, receive_rate)} + others;
            } else {
              value = send_rate >= m_nProbeTarget && receive_rate >= m_nProbeTarget ? m_nProbeTarget : fallback;
            }
            value = std::max<int64_t>(value, current);
            const int status = send_rate > 1.2 * m_nProbeTarget ? -2 : -1;
            m_nProbeResult = static_cast<int>(std::min<int64_t>(value, INT32_MAX));
            Report(status, m_nProbeResult, loss, true, later);
          }
        }
        EndProbeCycle();
      }
    } else {
      result = kQosFailure;
    }
  }
  Run(later);
  return result;
}

int CQvMonitor::OnProbeControl(const CQoSNetworkProbe& probe) {
  const uint32_t now = QvQosClock::NowMs();
  switch (probe.GetProbePacketType()) {
    case CQoSNetworkProbe::kRequest:
      m_received = {};
      m_nRecvProbeSeq = probe.GetSequence();
      m_nRecvProbeState = 4;
      m_nRequestValues[0] = probe.GetReceivedPacketNum();
      m_nRequestValues[1] = probe.GetReceiveRate();
      m_nRequestTime = now;
      Answer(CQoSNetworkProbe(CQoSNetworkProbe::kAcknowledgement, m_nRecvProbeSeq, uint8_t{1}));
      return kQosOk;
    case CQoSNetworkProbe::kFinish:
      if (m_nRecvProbeState == 0) {
        // A cycle this end never saw.
        Answer(CQoSNetworkProbe(CQoSNetworkProbe::kAcknowledgement, probe.GetSequence(), uint8_t{0}));
        return kQosFailure;
      }
      if (probe.GetSequence() != m_nRecvProbeSeq) return kQosFailure;
      if (m_nRecvProbeState == 5) {
        m_nRecvProbeState = 6;
        m_nFinishValues[0] = probe.GetReceivedPacketNum();
        m_nFinishValues[1] = probe.GetReceiveRate();
        m_nRecvProbeRate = Rate(m_received.bytes, m_received.first, m_received.last);
      }
      Answer(CQoSNetworkProbe(CQoSNetworkProbe::kResult, m_nRecvProbeSeq, static_cast<int32_t>(m_received.packets),
                              static_cast<int32_t>(m_nRecvProbeRate)));
      return kQosOk;
    default:
      return kQosFailure;
  }
}

int CQvMonitor::OnProbeData(uint32_t length, uint32_t tick) {
  if (m_nRecvProbeState != 4 && m_nRecvProbeState != 5) return kQosFailure;
  if (length == 0 || (m_received.has_first && static_cast<int32_t>(tick - m_received.last) < 0))
    return kQosBadArgument;
  m_nRecvProbeState = 5;
  m_received.Count(length, tick);
  return kQosOk;
}

CQvMonitor::ProbePlan CQvMonitor::GetProbePlan() {
  Guard guard(m_mutex);
  return {m_nProbeTarget, m_nProbeAmount, m_nPaddingSize};
}

int CQvMonitor::SetNetworkProberSink(INetworkProberSink* sink) {
  if (!sink) return kQosFailure;
  Guard guard(m_mutex);
  m_pProberSink = sink;
  return kQosOk;
}

int CQvMonitor::EnterProbeMode(int mode) {
  if (mode < 1 || mode > 3) return kQosBadArgument;
  Guard guard(m_mutex);
  const uint32_t now = QvQosClock::NowMs();
  if ((mode & kSendMode) && !(m_nProbeMode & kSendMode)) {
    m_sendMode = {};
    m_nSendModeStart = now;
  }
  if ((mode & kReceiveMode) && !(m_nProbeMode & kReceiveMode)) {
    m_received = {};
    m_nRecvModeStart = now;
  }
  m_nProbeMode |= mode;
  return kQosOk;
}

int CQvMonitor::LeaveProbeMode(int mode) {
  if (mode != kSendMode && mode != kReceiveMode) return kQosBadArgument;
  Guard guard(m_mutex);
  (mode == kSendMode ? m_nSendModeEnd : m_nRecvModeEnd) = QvQosClock::NowMs();
  m_nProbeMode &= ~mode;
  return kQosOk;
}

int CQvMonitor::GetCurrentDataSendRate(uint32_t& rate, uint32_t& count) {
  Guard guard(m_mutex);
  if (!(m_nProbeMode & kSendMode)) return kQosFailure;
  rate = m_sendMode.packets ? Rate(m_sendMode.bytes, m_nSendModeStart, QvQosClock::NowMs()) : 0;
  count = m_sendMode.packets;
  return kQosOk;
}

int CQvMonitor::GetCurrentDataReceiveRate(uint32_t& rate, uint32_t& count) {
  Guard guard(m_mutex);
  if (!(m_nProbeMode & kReceiveMode)) return kQosFailure;
  rate = m_received.packets ? Rate(m_received.bytes, m_received.first, m_received.last) : 0;
  count = m_received.packets;
  return kQosOk;
}
