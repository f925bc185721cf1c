// What the ring window asks of the model layer: the ringing binder as the
// signed-in user's binder list knows it, and the meeting's join status.
// Main thread (the model layer's).
#pragma once

#include <memory>
#include <string>

#include "app/meet/QVMeetRingRules.h"

class QVMeetStatusModelDelegate;

class QVMeetRingCallers {
 public:
  // Unknown without a signed-in user or when the list lacks the binder.
  static QVRingCaller fromBinderList(const std::string& binderId);
  // Subscribes to the join status of the meeting of sessionKey, reported to
  // window for as long as the result is kept (the window keeps it and
  // outlives it).
  static std::shared_ptr<void> watchJoinStatus(QVMeetStatusModelDelegate& window, const std::string& sessionKey,
                                               const std::string& binderId);
};
