/*
 * Hands a binder's meeting to the shared QVCalendar once toMeetBinder() has turned the binder into
 * a meeting binder. A binder for which that gives null is passed over silently, and the binder
 * pointer itself must not be null.
 */
#include "app/popup/QVTimelineCalendarMirror.h"

#include "app/meet/QVCalendar.h"
#include "model/binder/QVBinder.h"
#include "model/binder/QVMeetBinder.h"

void QVTimelineCalendarMirror::addEventWithMeet(const std::shared_ptr<QVBinder>& meet) {
  if (const std::shared_ptr<QVMeetBinder> session = meet->toMeetBinder())
    QVCalendar::sharedInstance().addEventWithMeet(*session);
}

void QVTimelineCalendarMirror::updateEventWithMeet(const std::shared_ptr<QVBinder>& meet) {
  if (const std::shared_ptr<QVMeetBinder> session = meet->toMeetBinder())
    QVCalendar::sharedInstance().updateEventWithMeet(*session);
}

void QVTimelineCalendarMirror::removeEventWithMeet(const std::shared_ptr<QVBinder>& meet) {
  if (const std::shared_ptr<QVMeetBinder> session = meet->toMeetBinder())
    QVCalendar::sharedInstance().removeEventWithMeet(*session);
}
