#include "transport/qos/QvLogThrottle.h"

bool QvLogThrottle::Allow(uint32_t now) {
  int64_t last = m_nLast.load();
  if (last >= 0 && now - static_cast<uint32_t>(last) < m_nPeriod) return false;
  // Of the threads that find the period over, one wins it.
  return m_nLast.compare_exchange_strong(last, now);
}
