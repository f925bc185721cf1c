#include "app/meet/QVMeetRingRules.h"

#include <QEasingCurve>
#include <cmath>

QVMeetRingRules::Content QVMeetRingRules::contentFor(const QVRingCaller& caller,
                                                     const QVNotificationUserInfoModel& record) {
  switch (caller.kind) {
    case QVRingCaller::kCall:
      // The default picture shows only until the owner's own arrives.
      return {caller.picture4xPath.empty() ? kDefaultAvatarImage : std::string(), caller.name, true};
    case QVRingCaller::kMeetBinder:
      return {kRingCallImage, caller.name, false};
    case QVRingCaller::kUnknownBinder:
      break;
  }
  return {kRingCallImage, record.meetName, false};
}

QVMeetRingRules::Ring QVMeetRingRules::ringAt(double seconds, int index) {
  // Each ring began 2.2 s (ring 1: 1.7 s) before the animation did, so
  // neither starts from nothing.
  const double begun = seconds + 2.2 - 0.5 * index;
  const double phase = begun - std::floor(begun);
  const double t = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(phase);
  return {1.0 + 0.8 * t, 1.0 - t, 6.0 - 5.0 * t};
}
