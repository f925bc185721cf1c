/*
 * Measures how much later packets arrive than their send spacing predicts, as a running average
 * against a base packet. Each packet first settles which base applies, then updates the average,
 * and is then recorded in a short history of calm moments. That history in turn supplies later
 * bases, so the order of these steps matters.
 */
#include "transport/qos/CJitter.h"

#include <algorithm>

#include "transport/qos/QvQosTypes.h"

namespace {
constexpr uint32_t kBaseLifetime = 120000;  // a base older than this is replaced
constexpr uint32_t kBaseSettle = 5000;      // a calm base moves after this
constexpr uint32_t kCalm = 49;
constexpr uint32_t kSlot = 6000;
constexpr size_t kSlots = 6;
constexpr size_t kBaseCandidates = 10;

}  // namespace

void CJitter::Rebase(uint32_t send_tick, uint32_t recv_tick, uint32_t now) {
  m_bHasBase = true;
  m_nBaseSend = send_tick;
  m_nBaseRecv = recv_tick;
  m_nBaseTimer = now;
}

void CJitter::Notify(uint32_t send_tick, uint32_t recv_tick, bool rebase) {
  const uint32_t now = recv_tick;
  // A packet older than the base on either tick makes the base useless, so the measurement starts
  // again from 0.
  if (!m_bHasBase || QvQosBefore(send_tick, m_nBaseSend) || QvQosBefore(recv_tick, m_nBaseRecv)) {
    Rebase(send_tick, recv_tick, now);
    m_nJitter = 0;
  } else if (rebase || now - m_nBaseTimer > kBaseLifetime) {
    // The average is kept here. This packet has a delay of 0 against its own base, so a jitter of
    // 40 becomes 20.
    Rebase(send_tick, recv_tick, now);
  } else if (m_nJitter <= kCalm && now - m_nBaseTimer >= kBaseSettle) {
    // The base moves to the calmest of the recorded moments (the oldest on ties).
    if (m_history.empty()) {
      Rebase(send_tick, recv_tick, now);
    } else {
      const auto end = m_history.begin() + static_cast<std::ptrdiff_t>(std::min(m_history.size(), kBaseCandidates));
      const auto calmest =
          std::min_element(m_history.begin(), end, [](const Entry& a, const Entry& b) { return a.jitter < b.jitter; });
      // The timer takes the present time, not the calm moment's, so the next calm move waits a
      // full settle period.
      Rebase(calmest->send_tick, calmest->recv_tick, now);
    }
  }
  // From base 1000/5000, a packet 1020/5050 is 50 - 20 = 30 late; a jitter of 10 then becomes 20.
  // The unsigned differences stay right when the ticks wrap.
  const int64_t delay =
      static_cast<int64_t>(recv_tick - m_nBaseRecv) - static_cast<int64_t>(send_tick - m_nBaseSend);
  m_nJitter = static_cast<uint32_t>((m_nJitter + static_cast<uint64_t>(std::max<int64_t>(delay, 0))) / 2);
  Record(send_tick, recv_tick);
}

void CJitter::Record(uint32_t send_tick, uint32_t recv_tick) {
  const uint32_t now = recv_tick;
  if (!m_history.empty() && now - m_nHistoryTimer <= kSlot) {
    // Within a slot only the lowest jitter is kept, and on a tie the later packet wins.
    if (m_nJitter <= m_history.back().jitter) m_history.back() = {m_nJitter, send_tick, recv_tick};
    return;
  }
  if (m_history.size() >= kSlots) m_history.pop_front();
  m_history.push_back({m_nJitter, send_tick, recv_tick});
  m_nHistoryTimer = now;
}
