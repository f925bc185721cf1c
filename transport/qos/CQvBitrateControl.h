// The bitrate control of one sharing group: a byte budget that drains at the
// current bitrate and whose fill becomes the priority level each packet is
// filtered at; it measures the input and output rates for its bandwidth
// estimator and, when the estimator announces a state and bandwidth, divides
// the bandwidth among the registered filters (audio first, video the rest).
// Rates are bytes per second, ticks the QoS clock's milliseconds.
//
// Reference-counted: one reference per CDataForward of the group and one held
// by the estimator.
//
// Threading: any thread; its lock is held while it calls its filters and the
// next element of the send path (the monitor), which never call it back.
#pragma once

#include <cstdint>
#include <vector>

#include "transport/net/CWseMutex.h"
#include "transport/qos/CThruputStat.h"
#include "transport/qos/IBandwidthEvaluatorSink.h"

class IDataForward;
class IFilter;
class QvByteBuffer;

class CQvBitrateControl : public IBandwidthEvaluatorSink {
 public:
  static constexpr uint8_t kMaxPriority = 63;

  explicit CQvBitrateControl(uint32_t bitrate);

  int OnAdjustment(uint16_t state, uint32_t bandwidth, uint32_t jitter, float loss, uint32_t rtt,
                   uint32_t recv_rate) override;
  void OpenEvaluator(IMonitorSink* evaluator, bool keep_own_rate, uint32_t bitrate) override;
  int SetOption(uint32_t option, void* value) override;
  int GetOption(uint32_t option, void* value) override;

  // Filters are kept in priority order, a new one after those of its priority.
  int RegisterFilter(IFilter* filter, uint8_t priority, IDataForward* forward);
  int UnregisterFilter(IFilter* filter);
  int Pause(IFilter* filter);
  int UnPause(IFilter* filter);

  // Filters the packet at the budget's level (unless "flag" lets it pass),
  // then passes it to "next"; 10018 when the filter dropped it.
  int ForwardData(uint8_t flag, QvByteBuffer& buffer, uint32_t tick, IDataForward* next, IFilter* filter);

  // The priority level for a budget fill, from "high" (empty) to "low".
  uint8_t GetPriority(uint32_t fill, uint8_t low, uint8_t high);
  // Tests.
  uint32_t GetLevel(size_t index);
  uint32_t GetBudget();

 protected:
  ~CQvBitrateControl() override = default;

 private:
  struct FilterEntry {
    uint8_t priority;
    IFilter* filter;
    uint32_t allocated;
    bool paused;
  };

  void Adjust(uint16_t state, uint32_t bandwidth, uint32_t jitter, float loss, uint32_t rtt);
  void ReallocBW(uint16_t state, uint32_t jitter, float loss, uint32_t rtt);
  FilterEntry* Find(IFilter* filter);
  int SetPaused(IFilter* filter, bool paused);
  int TellEvaluator(uint32_t option, void* value);

  CWseMutex m_mutex;
  uint32_t m_nBitrate;
  std::vector<uint32_t> m_levels;
  uint32_t m_nBudget = 0;
  uint32_t m_nBudgetTick;
  IMonitorSink* m_pEvaluator = nullptr;
  uint8_t m_nLevelCount = 64;
  uint8_t m_nCurrentLevel = 0;
  bool m_bSpread = false;
  bool m_bHold = false;
  uint32_t m_nHoldTick = 0;
  std::vector<FilterEntry> m_filters;
  CThruputStat m_input;
  CThruputStat m_output;
  uint16_t m_nState = 0;
  bool m_bUdp = true;
  uint32_t m_nSevereTick;
};
