#include "transport/net/TimerQueueBase.h"

#include "base/QvTracerClient.h"
#include "transport/net/WseResult.h"

namespace QVSE_ {

TimerQueueBase::TimerQueueBase(IObserver* observer, Clock clock) : observer_(observer), clock_(clock) {}

int TimerQueueBase::ScheduleTimer(ITimerHandler* handler, void* argument, const CCmTimeValue& interval,
                                  unsigned count) {
  if (!handler) {
    QV_LOG_ERROR("aEh");
    return kWseFailure;
  }
  if (!(interval > CCmTimeValue::s_tvZero || count == 1)) {
    QV_LOG_ERROR("aInterval > CCmTimeValue::s_tvZero || aCount == 1");
    return kWseFailure;
  }
  CCmTimeValue earliest;
  const bool was_empty = observer_ && GetEarliestTime_l(earliest) != 0;
  CNode node;
  node.handler = handler;
  node.argument = argument;
  node.expiry = clock_() + interval;
  node.interval = interval;
  node.count = count == 0 ? -1 : static_cast<int>(count);
  const int replaced = PushNode_l(node);
  if (was_empty) observer_->OnObserve("TimerQueue", nullptr);
  return replaced == 1 ? kWseFailure : kWseOk;
}

int TimerQueueBase::CancelTimer(ITimerHandler* handler) {
  QV_LOG_INFO("");
  if (!handler) {
    QV_LOG_ERROR("aEh");
    return kWseFailure;
  }
  return EraseNode_l(handler) == 0 ? kWseOk : kWseFailure;
}

int TimerQueueBase::CheckExpire(CCmTimeValue* remaining) {
  const CCmTimeValue now = clock_();
  int fired = 0;
  for (;;) {
    CCmTimeValue earliest;
    if (GetEarliestTime_l(earliest) != 0) {
      if (remaining) *remaining = CCmTimeValue::s_tvMax;
      return fired;
    }
    if (earliest > now) {
      if (remaining) *remaining = earliest - now;
      return fired;
    }
    CNode node;
    if (PopFirstNode_l(node) != 0) QV_LOG_ERROR("nRet == 0");
    const bool again = (node.count == -1 || --node.count > 0) && node.interval > CCmTimeValue::s_tvZero;
    if (again) {
      // Missed periods are skipped: the next expiry is the first one after
      // now, found in one step however late the check comes (a suspended
      // machine, a clock set forward), not one period at a time.
      const CCmTimeValue behind = now - node.expiry;
      const int64_t period = node.interval.GetSec() * 1'000'000 + node.interval.GetUsec();
      const int64_t missed = (behind.GetSec() * 1'000'000 + behind.GetUsec()) / period + 1;
      node.expiry += CCmTimeValue(0, period * missed);
      RePushNode_l(node);
    }
    if (!node.handler) {
      QV_LOG_ERROR("pEh");
      return kWseNullPointer;
    }
    // The node is already re-queued or gone: the handler may cancel or reschedule itself.
    node.handler->OnTimeout(now, node.argument);
    ++fired;
  }
}

CCmTimeValue TimerQueueBase::GetEarliestTime() {
  CCmTimeValue earliest;
  return GetEarliestTime_l(earliest) == 0 ? earliest : CCmTimeValue::s_tvMax;
}

}  // namespace QVSE_
