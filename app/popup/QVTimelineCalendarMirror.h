// The timeline's calendar mirroring onto the shared meeting calendar: each
// meeting binder's meeting goes to QVCalendar. Main thread.
#pragma once

#include "app/popup/QVTimelineSource.h"

class QVTimelineCalendarMirror final : public QVTimelineCalendar {
 public:
  void addEventWithMeet(const std::shared_ptr<QVBinder>& meet) override;
  void updateEventWithMeet(const std::shared_ptr<QVBinder>& meet) override;
  void removeEventWithMeet(const std::shared_ptr<QVBinder>& meet) override;
};
