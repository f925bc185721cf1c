#include "base/CQVObject.h"

CQVObject::~CQVObject() = default;

void CQVObject::Retain() {
  CriticalSectionScope scope(m_lock);
  ++m_refCount;
}

void CQVObject::Release() {
  bool last;
  {
    CriticalSectionScope scope(m_lock);
    last = --m_refCount == 0;
  }
  // Deleted after the lock is left: the lock is a member of the object.
  if (last) delete this;
}
