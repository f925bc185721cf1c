// What the application manager uses of an incoming-meeting ring window,
// which notify/ builds; tests give fakes. Main thread.
#pragma once

// One incoming-meeting ring window.
class QVMeetRingWindow {
 public:
  virtual ~QVMeetRingWindow() = default;
  virtual void showMeetRingWindow() = 0;
  virtual void closeMeetRingWindow() = 0;
  virtual void orderFront() = 0;
};
