// A timer queue over a list ordered by expiry, earliest first; among equal
// expiries the timer scheduled last fires first.
//
// Threading: see TimerQueueBase.
#pragma once

#include <list>

#include "transport/net/TimerQueueBase.h"

namespace QVSE_ {

class TimerQueueOrderedList : public TimerQueueBase {
 public:
  using TimerQueueBase::TimerQueueBase;

  // The list is kept sorted at every change: 0.
  int EnsureSorted() { return 0; }

 protected:
  int PushNode_l(const CNode& node) override;
  int EraseNode_l(ITimerHandler* handler) override;
  int RePushNode_l(const CNode& node) override;
  int PopFirstNode_l(CNode& node) override;
  int GetEarliestTime_l(CCmTimeValue& expiry) const override;

 private:
  std::list<CNode> nodes_;
};

}  // namespace QVSE_
