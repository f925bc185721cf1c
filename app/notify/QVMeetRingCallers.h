// The ringing binder as the signed-in user's binder list knows it, for the
// ring window. Main thread (the model layer's).
#pragma once

#include <string>

#include "QVMeetRingRules.h"

class QVMeetRingCallers {
 public:
  // Unknown without a signed-in user or when the list lacks the binder.
  static QVRingCaller fromBinderList(const std::string& binderId);
};
