// What the join status of a meeting tells the ring window; every method is
// optional.
#pragma once

class QVMeetStatusModel;

class QVMeetStatusModelDelegate {
 public:
  virtual ~QVMeetStatusModelDelegate() = default;
  // Once per roster that entered.
  virtual void meetStatusModelDidUserEnterMeet(QVMeetStatusModel&) {}
  virtual void meetStatusModelUserNotJoin(QVMeetStatusModel&) {}
  virtual void meetStatusModelDidSessionEnd(QVMeetStatusModel&) {}
};
