// The change listener of cache holders (the disk store).
#pragma once

class PBObject;

class IPBObjectDelegate {
 public:
  virtual ~IPBObjectDelegate() = default;
  // A holder reports that something of it is no longer what the disk holds.
  virtual void OnPBObjectChanged(PBObject* object) = 0;
};
