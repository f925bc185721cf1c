/*
 * Counts under the lock but deletes after releasing it, because the lock is a member.
 */
#include "transport/qos/CQvReferenceControl.h"

void CQvReferenceControl::AddReference() {
  CriticalSectionScope scope(m_lock);
  ++m_nCount;
}

void CQvReferenceControl::ReleaseReference() {
  bool last;
  {
    CriticalSectionScope scope(m_lock);
    last = m_nCount <= 1;
    if (m_nCount > 0) --m_nCount;
  }
  if (last) delete this;
}
