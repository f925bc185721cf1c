// The reference-counted base of objects that are shared between threads or
// handed across a library border. One definition serves every deliverable, so
// an object made in one library can be released by another: keep the virtual
// table (destructor, Retain, Release, in that order) unchanged.
#pragma once

#include <cstdint>

#include "base/CriticalSectionLock.h"

class CQVObject {
 protected:
  virtual ~CQVObject();

 public:
  // The count starts at 1: the creator holds the first reference.
  CQVObject() = default;
  CQVObject(const CQVObject&) = delete;
  CQVObject& operator=(const CQVObject&) = delete;

  virtual void Retain();
  // Drops one reference; the last one deletes the object.
  virtual void Release();

 protected:
  int32_t m_refCount = 1;
  CriticalSectionLock m_lock;  // guards the count; derived classes may use it too
};
