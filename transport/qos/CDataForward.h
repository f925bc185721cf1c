// A service's step of the QoS send path: it stops data while the service is
// paused and passes the rest, with the packet's flag byte, through the
// group's bitrate control to the transport's monitor.
//
// Threading: as the bitrate control and the monitor it calls.
#pragma once

#include <cstdint>

#include "transport/qos/IDataForward.h"
#include "transport/qos/QvQosTypes.h"

class CQvBitrateControl;
class IFilter;
class IMonitorSink;

class CDataForward : public IDataForwardEx {
 public:
  // Takes a reference on "control" and registers "filter" with it; "filter"
  // and "next" (the monitor) must outlive the data forward.
  CDataForward(IFilter* filter, uint8_t priority, CQvBitrateControl* control, IDataForward* next);
  ~CDataForward() override;
  CDataForward(const CDataForward&) = delete;
  CDataForward& operator=(const CDataForward&) = delete;

  int ForwardData(QvByteBuffer& buffer, uint32_t tick) override;
  int SetOption(uint32_t option, void* value) override;
  int GetOption(uint32_t option, void* value) override;
  int Pause() override;
  int UnPause() override;
  int CreateSnapshot(bool notify) override;
  int RecoverLatestSnapshot(bool notify) override;

 private:
  int SetPaused(bool paused);
  // The group's estimator, or null.
  IMonitorSink* Evaluator();

  IFilter* m_pFilter;
  uint8_t m_nPriority;
  CQvBitrateControl* m_pFlowControl;
  QosPeekFlag m_PeekFlag = nullptr;
  IDataForward* m_pForward;
  bool m_bPause = false;
};
