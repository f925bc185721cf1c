// One element of the QoS send path: it takes a media packet and passes it on,
// and reads and sets QoS options (QvQosTypes.h) by pointer.
#pragma once

#include <cstdint>

class QvByteBuffer;

class IDataForward {
 public:
  virtual int ForwardData(QvByteBuffer& buffer, uint32_t tick) = 0;
  virtual int SetOption(uint32_t option, void* value) = 0;
  virtual int GetOption(uint32_t option, void* value) = 0;
  virtual ~IDataForward() = default;
};

// A service's element of the send path, which can also be paused and keep
// snapshots of its group's bandwidth.
class IDataForwardEx : public IDataForward {
 public:
  virtual int Pause() = 0;
  virtual int UnPause() = 0;
  // "notify": tell the far end too.
  virtual int CreateSnapshot(bool notify) = 0;
  virtual int RecoverLatestSnapshot(bool notify) = 0;
};
