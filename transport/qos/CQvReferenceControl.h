// A reference count for the QoS engine's shared objects: the object deletes
// itself when its last reference is released (or when it is released without
// ever having been referenced).
//
// Threading: the count may be changed from any thread.
#pragma once

#include "base/CriticalSectionLock.h"

class CQvReferenceControl {
 public:
  CQvReferenceControl() = default;
  CQvReferenceControl(const CQvReferenceControl&) = delete;
  CQvReferenceControl& operator=(const CQvReferenceControl&) = delete;

  void AddReference();
  // The object may be gone when this returns.
  virtual void ReleaseReference();

 protected:
  virtual ~CQvReferenceControl() = default;

 private:
  CriticalSectionLock m_lock;
  unsigned m_nCount = 0;
};
