/*
 * Paces packets with a byte budget that grows by each packet passed and drains at the current
 * bitrate. How full the budget is gives the priority level at which a filter keeps or drops the
 * next packet. The measured input and output rates go to the evaluator, whose decisions come back
 * through OnAdjustment, reset the levels and the budget, and are shared out among the filters. The
 * public calls take one lock and keep it while calling the evaluator, the filters and the next
 * forwarder.
 */
#include "transport/qos/CQvBitrateControl.h"

#include <algorithm>

#include "base/QvTracerClient.h"
#include "transport/qos/IDataForward.h"
#include "transport/qos/IFilter.h"
#include "transport/qos/IMonitorSink.h"
#include "transport/qos/QvQosClock.h"
#include "transport/qos/QvQosTypes.h"
#include "transport/session/QvByteBuffer.h"

namespace {
using Guard = CWseMutexGuardT<CWseMutex>;

constexpr uint32_t kTopLevelCap = 64000;
constexpr uint32_t kBackwardsElapsed = 10;  // when the tick went backwards
constexpr float kInputKeep = 0.4f;          // weight of the previous input rate
constexpr uint32_t kSevereHold = 1000;
constexpr uint32_t kReallocHold = 5000;
constexpr uint32_t kAudioRequire = 1024;
constexpr uint8_t kAudioSession = 1;
constexpr uint8_t kVideoSession = 2;
}  // namespace

// The severe tick copies the budget tick, so it must be declared after it. Adjust fills the 64
// levels, which would otherwise stay 0 and give every filtered packet priority 0.
CQvBitrateControl::CQvBitrateControl(uint32_t bitrate)
    : m_nBitrate(bitrate), m_levels(64), m_nBudgetTick(QvQosClock::NowMs()), m_nSevereTick(m_nBudgetTick) {
  Adjust(kQosStateNone, bitrate, 0, 0.0f, 0);
}

// Changes the rate without touching the levels or the filters' shares; these follow at the next
// Adjust.
void CQvBitrateControl::OpenEvaluator(IMonitorSink* evaluator, bool keep_own_rate, uint32_t bitrate) {
  Guard guard(m_mutex);
  m_pEvaluator = evaluator;
  if (!keep_own_rate) m_nBitrate = bitrate;
}

// Called with the lock held. The evaluator may answer an option by calling OnAdjustment on the
// same thread, so the lock must allow re-entry.
int CQvBitrateControl::TellEvaluator(uint32_t option, void* value) {
  if (!m_pEvaluator) {
    QV_LOG_ERROR("m_pEvaluator");
    return kQosFailure;
  }
  return m_pEvaluator->SetOption(option, value);
}

CQvBitrateControl::FilterEntry* CQvBitrateControl::Find(IFilter* filter) {
  for (FilterEntry& entry : m_filters)
    if (entry.filter == filter) return &entry;
  return nullptr;
}

int CQvBitrateControl::RegisterFilter(IFilter* filter, uint8_t priority, IDataForward* /*forward*/) {
  if (!filter) {
    QV_LOG_ERROR("pFilter");
    return kQosBadArgument;
  }
  Guard guard(m_mutex);
  if (Find(filter)) return kQosFailure;
  // Inserting before the first larger priority keeps the list ascending, with equal priorities in
  // order of registration.
  const auto at = std::find_if(m_filters.begin(), m_filters.end(),
                               [priority](const FilterEntry& entry) { return entry.priority > priority; });
  m_filters.insert(at, {priority, filter, 0, false});
  ReallocBW(kQosStateRealloc, 0, 0.0f, 0);
  return kQosOk;
}

int CQvBitrateControl::UnregisterFilter(IFilter* filter) {
  if (!filter) {
    QV_LOG_ERROR("pFilter");
    return kQosBadArgument;
  }
  Guard guard(m_mutex);
  const auto it = std::find_if(m_filters.begin(), m_filters.end(),
                               [filter](const FilterEntry& entry) { return entry.filter == filter; });
  if (it == m_filters.end()) return kQosFailure;
  // Erased before the reallocation, so that the leaving filter is not called and its share is free
  // for the others.
  m_filters.erase(it);
  ReallocBW(kQosStateRealloc, 0, 0.0f, 0);
  return kQosOk;
}

int CQvBitrateControl::Pause(IFilter* filter) {
  return SetPaused(filter, true);
}

int CQvBitrateControl::UnPause(IFilter* filter) {
  return SetPaused(filter, false);
}

int CQvBitrateControl::SetPaused(IFilter* filter, bool paused) {
  if (!filter) {
    QV_LOG_ERROR("pFilter");
    return kQosBadArgument;
  }
  Guard guard(m_mutex);
  FilterEntry* entry = Find(filter);
  if (!entry) return kQosFailure;
  if (entry->paused != paused) {
    entry->paused = paused;
    ReallocBW(kQosStateRealloc, 0, 0.0f, 0);
  }
  return kQosOk;
}

uint8_t CQvBitrateControl::GetPriority(uint32_t fill, uint8_t low, uint8_t high) {
  // Just after a severe congestion over TCP everything goes at the lowest level.
  if (!m_bUdp && m_nState == kQosStateSevere && QvQosClock::NowMs() - m_nSevereTick < kSevereHold) return 0;
  if (m_levels.empty() || fill >= m_levels[0]) return 0;
  // An empty budget gives the high level, a fuller one less: with levels 0 to 63 and a top of
  // 64000, a fill of 32000 gives 63 - 31 = 32. The check above also rules out dividing by zero.
  return static_cast<uint8_t>(high - static_cast<uint64_t>(high - low) * fill / m_levels[0]);
}

int CQvBitrateControl::ForwardData(uint8_t flag, QvByteBuffer& buffer, uint32_t tick, IDataForward* next,
                                   IFilter* filter) {
  Guard guard(m_mutex);
  const uint32_t length = static_cast<uint32_t>(buffer.Length());
  if (m_input.OnTraffIn(length, tick, true, kInputKeep)) {
    uint32_t rate = m_input.GetRate();
    TellEvaluator(kQosOptInputRate, &rate);
  }
  // The signed difference stays right when the tick wraps around. A tick that is really older
  // counts as a small step forward, so the budget still drains.
  const uint32_t elapsed = static_cast<int32_t>(tick - m_nBudgetTick) < 0 ? kBackwardsElapsed : tick - m_nBudgetTick;
  uint32_t remaining = m_nBudget;
  if (m_nBudget != 0) {
    // Whole bytes per millisecond: at 102400 that is 102, so 10 ms drain 1020 bytes.
    const uint64_t drained = uint64_t{elapsed} * (m_nBitrate / 1000);
    remaining = drained >= m_nBudget ? 0 : static_cast<uint32_t>(m_nBudget - drained);
  }
  if (!(flag & kQosFlagUnfiltered)) {
    m_nCurrentLevel = GetPriority(remaining, 0, static_cast<uint8_t>(m_nLevelCount - 1));
    if (!filter) {
      QV_LOG_ERROR("pFilter");
      return kQosFailure;
    }
    int8_t drop = 0;
    filter->Filter(&buffer, m_nCurrentLevel, drop, tick);
    if (drop) {
      uint8_t limited = static_cast<uint8_t>(drop);
      TellEvaluator(kQosOptAppLimited, &limited);
      return kQosDropped;
    }
  }
  // Reached by packets that pass. A dropped one leaves budget and tick alone, so its elapsed time
  // still counts for the next packet.
  m_nBudgetTick += elapsed;
  m_nBudget = remaining + length;
  if (!next) {
    QV_LOG_ERROR("pForward");
    return kQosBadArgument;
  }
  const int result = next->ForwardData(buffer, tick);
  if (filter) {
    uint8_t limited = filter->GetDropFlag(0);
    if (limited) TellEvaluator(kQosOptAppLimited, &limited);
  }
  if (m_output.OnTraffIn(length, tick, false, 0.0f)) {
    uint32_t rate = m_output.GetRate();
    TellEvaluator(kQosOptOutputRate, &rate);
  }
  return result;
}

int CQvBitrateControl::OnAdjustment(uint16_t state, uint32_t bandwidth, uint32_t jitter, float loss, uint32_t rtt,
                                    uint32_t /*recv_rate*/) {
  Guard guard(m_mutex);
  Adjust(state, bandwidth, jitter, loss, rtt);
  return kQosOk;
}

void CQvBitrateControl::Adjust(uint16_t state, uint32_t bandwidth, uint32_t jitter, float loss, uint32_t rtt) {
  m_nState = state;
  if (m_levels.empty()) {
    QV_LOG_ERROR("m_Level.size() > 0");
    return;
  }
  if (state == kQosStateSevere && !m_bUdp) m_nSevereTick = QvQosClock::NowMs();
  // Twice the bandwidth, at most 64000, but not less than half the bandwidth: 10000 gives 20000,
  // 102400 gives 64000, 200000 gives 100000.
  const uint64_t top = std::max<uint64_t>(std::min<uint64_t>(2ull * bandwidth, kTopLevelCap), bandwidth / 2);
  if (m_pEvaluator) {
    uint8_t udp = 1;
    if (m_pEvaluator->GetOption(kQosOptUdp, &udp) == kQosOk) m_bUdp = udp != 0;
  }
  const size_t n = m_levels.size();
  // Falls in even steps from the top: 64 levels under 64000 are 64000, 63000 and so on down to
  // 1000.
  for (size_t i = 0; i < n; ++i) m_levels[i] = static_cast<uint32_t>(top - i * top / n);
  if (state == kQosStateUnderUse || state == kQosStateHold) {
    m_nBudget = std::min(m_nBudget, bandwidth);
  } else if (state == kQosStateCongestion || state == kQosStateRttRaised) {
    // Uses the bitrate from before this adjustment. Going from 102400 to 51200 with 64 levels,
    // 64000 x 64 / 102400 is 40, limited to 32, so at a current level of 50 the budget becomes
    // 32000. The limit of half the count also keeps the index inside the levels.
    size_t index = m_nBitrate == 0 ? 0 : static_cast<uint8_t>(top * n / m_nBitrate);
    index = std::min({index, n / 2, size_t{m_nCurrentLevel}});
    m_nBudget = m_levels[index];
  } else if (state == kQosStateSevere) {
    // A full budget puts filtered packets at priority 0 until it starts to drain.
    m_nBudget = m_levels[0];
  }
  m_nBitrate = bandwidth;
  ReallocBW(state, jitter, loss, rtt);
}

void CQvBitrateControl::ReallocBW(uint16_t state, uint32_t jitter, float loss, uint32_t rtt) {
  uint32_t remaining = m_nBitrate;
  const auto of_type = [this](uint8_t type) {
    return std::find_if(m_filters.begin(), m_filters.end(),
                        [type](const FilterEntry& entry) { return entry.filter->GetSessionType() == type; });
  };
  const auto audio = of_type(kAudioSession);
  // Audio is served first and the first video filter gets the rest: 102400 less 1024 leaves
  // 101376. If audio needs more than the bitrate, video gets 0, not a wrapped value.
  if (audio != m_filters.end()) {
    uint32_t require = kAudioRequire;
    audio->filter->QueryRequire(1, &require);
    audio->allocated = require;
    remaining -= std::min(remaining, require);
  }
  const auto video = of_type(kVideoSession);
  if (video != m_filters.end()) video->allocated = remaining;
  // During a hold the shares are still updated but the filters are not told; the hold ends by
  // itself after 5000 ms.
  if (m_bHold && QvQosClock::NowMs() - m_nHoldTick <= kReallocHold) return;
  for (const FilterEntry& entry : m_filters) {
    if (entry.paused) continue;
    entry.filter->OnAdjustment(static_cast<uint16_t>(state & ~kQosStateFromMonitor), entry.allocated, jitter, loss,
                               rtt, m_nBitrate);
  }
}

int CQvBitrateControl::SetOption(uint32_t option, void* value) {
  if (!value) {
    QV_LOG_ERROR("optVal");
    return kQosFailure;
  }
  Guard guard(m_mutex);
  switch (option) {
    case kQosOptBitrate: {
      const uint32_t bitrate = *static_cast<uint32_t*>(value);
      if (bitrate == 0) {
        QV_LOG_ERROR("*(DWORD *)optVal > 0");
        return kQosFailure;
      }
      Adjust(kQosStateNone, bitrate, 0, 0.0f, 0);
      return kQosOk;
    }
    case kQosOptAppLimited:
    case kQosOptId:
    case kQosOptConfId:
      return TellEvaluator(option, value);
    case kQosOptNetType:
    case kQosOptWiFiLevel:
      // The evaluator's answer is dropped, so these two succeed even without an evaluator, unlike
      // the options above.
      TellEvaluator(option, value);
      return kQosOk;
    case kQosOptLevelCount: {
      const uint8_t count = *static_cast<uint8_t*>(value);
      if (count == 0 || count > kMaxPriority) {
        QV_LOG_ERROR(
            "*(static_cast<BYTE *>(optVal)) > 0 && *(static_cast<BYTE *>(optVal)) <= "
            "CQvQoSControlMgr::QoS_MAX_PRI_VALUE");
        return kQosBadArgument;
      }
      m_nLevelCount = count;
      // The spacing depends on the number of levels, so Adjust has to refill them after the
      // resize.
      m_levels.resize(count);
      Adjust(kQosStateRealloc, m_nBitrate, 0, 0.0f, 0);
      return kQosOk;
    }
    case kQosOptSpread:
      m_bSpread = *static_cast<uint8_t*>(value) != 0;
      return kQosOk;
    case kQosOptHoldRealloc:
      m_bHold = *static_cast<uint8_t*>(value) != 0;
      m_nHoldTick = QvQosClock::NowMs();
      return kQosOk;
    default:
      return kQosFailure;
  }
}

int CQvBitrateControl::GetOption(uint32_t option, void* value) {
  if (!value) {
    QV_LOG_ERROR("optVal");
    return kQosFailure;
  }
  Guard guard(m_mutex);
  switch (option) {
    case kQosOptBitrate:
      return QvQosStoreOption<uint32_t>(value, m_nBitrate);
    case kQosOptLevelCount:
      return QvQosStoreOption<uint8_t>(value, m_nLevelCount);
    case kQosOptSpread:
      return QvQosStoreOption<uint8_t>(value, m_bSpread ? 1 : 0);
    case kQosOptInputRate:
      return QvQosStoreOption<uint32_t>(value, m_input.GetRate());
    case kQosOptOutputRate:
      return QvQosStoreOption<uint32_t>(value, m_output.GetRate());
    case kQosOptEvaluator:
      return QvQosStoreOption<IMonitorSink*>(value, m_pEvaluator);
    default:
      return kQosFailure;
  }
}

uint32_t CQvBitrateControl::GetLevel(size_t index) {
  Guard guard(m_mutex);
  return index < m_levels.size() ? m_levels[index] : 0;
}

uint32_t CQvBitrateControl::GetBudget() {
  Guard guard(m_mutex);
  // The value as of the last packet or adjustment, not drained up to now.
  return m_nBudget;
}
