/*
 * Timers sit in a list sorted by expiry, so reading or popping the earliest one only touches the
 * front. PushNode_l removes the handler's old node before it inserts the new one, while
 * RePushNode_l inserts without looking for an older node of the same handler.
 */
#include "transport/net/TimerQueueOrderedList.h"

#include <algorithm>

#include "base/QvTracerClient.h"

namespace QVSE_ {

int TimerQueueOrderedList::PushNode_l(const CNode& node) {
  // EraseNode_l returns 0 when it removed a node, which becomes 1 here: an earlier schedule was
  // replaced.
  const int replaced = EraseNode_l(node.handler) == 0 ? 1 : 0;
  RePushNode_l(node);
  return replaced;
}

int TimerQueueOrderedList::EraseNode_l(ITimerHandler* handler) {
  auto at = std::find_if(nodes_.begin(), nodes_.end(), [&](const CNode& n) { return n.handler == handler; });
  if (at == nodes_.end()) return 1;
  nodes_.erase(at);
  return 0;
}

int TimerQueueOrderedList::RePushNode_l(const CNode& node) {
  // With expiries 10, 20, 20 a new 20 goes in right after the 10; when no node is as late, the
  // position is end() and the node is appended.
  auto at = std::find_if(nodes_.begin(), nodes_.end(), [&](const CNode& n) { return n.expiry >= node.expiry; });
  nodes_.insert(at, node);
  return 0;
}

int TimerQueueOrderedList::PopFirstNode_l(CNode& node) {
  if (nodes_.empty()) {
    QV_LOG_ERROR("!m_Nodes.empty()");
    return -1;
  }
  node = nodes_.front();
  nodes_.pop_front();
  return 0;
}

int TimerQueueOrderedList::GetEarliestTime_l(CCmTimeValue& expiry) const {
  if (nodes_.empty()) return -1;
  expiry = nodes_.front().expiry;
  return 0;
}

}  // namespace QVSE_
