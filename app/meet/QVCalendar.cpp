/*
 * Keeps a store of calendar events in step with meetings. eventOfMeet turns a meeting into an
 * event; addEventWithMeet passes its parts to addEventWithTitle, which saves the event inside the
 * access callback and then lists its identifier in identifierArray_. That list, filled from the
 * store when the object is made, decides whether an addition or an update goes ahead, while
 * look-ups and removals ask the store itself. An update forgets the identifier, removes the event
 * and adds it again, in that order.
 */
#include "app/meet/QVCalendar.h"

#include <QUrl>

#include <algorithm>

#include "app/config/QVAgentInformation.h"
#include "base/QvTracerClient.h"
#include "model/binder/QVMeetBinder.h"

namespace {

QVCalendarEvent::Date DateOfMilliseconds(uint64_t milliseconds) {
  // Counts from the epoch of system_clock: 90000 is a minute and a half after it.
  return QVCalendarEvent::Date(std::chrono::milliseconds(milliseconds));
}

// The link into the application, when it makes a valid URL.
std::optional<std::string> MeetUrl(const std::string& scheme, const std::string& binderId,
                                   const std::string& sessionKey) {
  if (scheme.empty()) return std::nullopt;
  const std::string text = scheme + "://?action=meetlist&boardid=" + binderId + "&sessionKey=" + sessionKey;
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  // QUrl lower-cases the scheme it parses, so a scheme with capitals fails this comparison and
  // gives no link.
  if (!url.isValid() || url.scheme().toStdString() != scheme) return std::nullopt;
  return text;
}

QVCalendarEvent MakeEvent(const std::string& title, QVCalendarEvent::Date start, QVCalendarEvent::Date end,
                          const std::optional<std::string>& url, const std::string& rrule,
                          const std::string& identifier) {
  QVCalendarEvent event;
  // The two copies serve different look-ups: eventWithNotes finds an event by its notes, while the
  // store replaces and removes by UID.
  event.uid = event.notes = identifier;
  event.title = title;
  event.start = start;
  event.end = end;
  event.url = url;
  event.recurrenceRule = QVRecurrenceRule::initWithString(rrule);
  event.alarmOffset = QVCalendarEvent::kAlarmOffsetSeconds;
  return event;
}

bool IsMeetIdentifier(const std::string& notes) {
  // Searching backwards from position 0 tests only the start: "QVBinder_Id_B1" passes, "My
  // QVBinder_Id_B1" does not.
  return notes.rfind(QVCalendar::kIdentifierPrefix, 0) == 0;
}

}  // namespace

QVCalendar& QVCalendar::sharedInstance() {
  static QVCalendar calendar(std::make_unique<QVCalendarStore>(QVCalendarStore::defaultPath()));
  return calendar;
}

std::string QVCalendar::meetIdentifier(const std::string& binderId) {
  return std::string(kIdentifierPrefix) + "_" + binderId;
}

// A meeting without a session key can still get a link, one that ends in "sessionKey="; a missing
// rule is passed on as empty text.
QVCalendarEvent QVCalendar::eventOfMeet(QVMeetBinder& meet) {
  return MakeEvent(meet.name(), DateOfMilliseconds(meet.meetScheduleStartTime()),
                   DateOfMilliseconds(meet.meetScheduleEndTime()),
                   MeetUrl(QVAgentInformation::appUrlScheme(), meet.binderId(), meet.meetSessionKey().value_or("")),
                   meet.rrule().value_or(""), meetIdentifier(meet.binderId()));
}

// Both members exist before the body runs, so loadData finds the store in place and starts from an
// empty list.
QVCalendar::QVCalendar(std::unique_ptr<QVCalendarStore> store) : eventStore_(std::move(store)) { loadData(); }

void QVCalendar::addEventWithMeet(QVMeetBinder& meet) {
  QV_LOG_INFO("addEventWithMeet");
  const QVCalendarEvent event = eventOfMeet(meet);
  if (isEventExistWithIdentifier(event.notes)) return;
  // The rule is taken from the meeting again because the event holds it parsed, while
  // addEventWithTitle expects its text.
  addEventWithTitle(event.title, event.start, event.end, event.url, meet.rrule().value_or(""), event.notes);
}

void QVCalendar::updateEventWithMeet(QVMeetBinder& meet) {
  QV_LOG_INFO("updateEventWithMeet");
  const std::string identifier = meetIdentifier(meet.binderId());
  if (!isEventExistWithIdentifier(identifier)) return;
  // Has to come before the addition below: addEventWithMeet returns early for a listed identifier,
  // so the old event would go and no new one would be written.
  removeIdentifier(identifier);
  const std::optional<QVCalendarEvent> event = eventForIdentifier(identifier);
  if (!event) return;
  removeEvent(event);
  addEventWithMeet(meet);
}

void QVCalendar::removeEventWithMeet(QVMeetBinder& meet) {
  QV_LOG_INFO("removeEventWithMeet");
  const std::string identifier = meetIdentifier(meet.binderId());
  // Looks the event up in the store and not in the list, so an event is deleted even when its
  // identifier is not listed.
  removeEvent(eventForIdentifier(identifier));
  removeIdentifier(identifier);
}

void QVCalendar::addEventWithTitle(const std::string& title, QVCalendarEvent::Date start, QVCalendarEvent::Date end,
                                   const std::optional<std::string>& url, const std::string& rrule,
                                   const std::string& identifier) {
  QV_LOG_INFO("addEventWithTitle");
  // Capturing by reference works because requestAccess calls back before it returns; an answer
  // given later would find these arguments gone.
  requestAccess([&](bool granted, const std::optional<std::string>&) {
    if (!granted) return;
    const bool saved = eventStore_->saveEvent(MakeEvent(title, start, end, url, rrule, identifier));
    QV_LOG_INFO("saveEvent result:%ld", static_cast<long>(saved));
    // A direct call may bring an identifier that is already listed, since saveEvent then replaces
    // the event. The check keeps the list free of duplicates.
    if (saved && !isEventExistWithIdentifier(identifier)) identifierArray_.push_back(identifier);
  });
}

void QVCalendar::requestAccess(const AccessCompletion& completion) {
  const bool granted = eventStore_->canWrite();
  completion(granted, granted ? std::nullopt : std::optional<std::string>(eventStore_->path() + " cannot be written"));
}

bool QVCalendar::removeEvent(const std::optional<QVCalendarEvent>& event) {
  QV_LOG_INFO("removeEvent");
  if (!event) return false;
  const bool removed = eventStore_->removeEvent(event->uid);
  QV_LOG_INFO("removeEvent result:%ld", static_cast<long>(removed));
  return removed;
}

std::optional<QVCalendarEvent> QVCalendar::eventForIdentifier(const std::string& identifier) const {
  QV_LOG_INFO("eventForIdentifier");
  // An identifier without the prefix gets no search, so events that are not meetings cannot be
  // reached through their notes.
  if (!IsMeetIdentifier(identifier)) return std::nullopt;
  return eventStore_->eventWithNotes(identifier);
}

void QVCalendar::loadData() {
  QV_LOG_INFO("loadData");
  for (const QVCalendarEvent& event : eventStore_->events()) {
    // Skips events from elsewhere. The list is not cleared first, so calling this again only adds
    // identifiers that are not yet in it.
    if (IsMeetIdentifier(event.notes) && !isEventExistWithIdentifier(event.notes)) {
      identifierArray_.push_back(event.notes);
    }
  }
}

bool QVCalendar::isEventExistWithIdentifier(const std::string& identifier) const {
  QV_LOG_INFO("isEventExistWithIdentifier");
  return std::find(identifierArray_.begin(), identifierArray_.end(), identifier) != identifierArray_.end();
}

void QVCalendar::removeIdentifier(const std::string& identifier) {
  QV_LOG_INFO("removeIdentifier");
  // The kept identifiers stay in their order; one that is not listed changes nothing.
  identifierArray_.erase(std::remove(identifierArray_.begin(), identifierArray_.end(), identifier),
                         identifierArray_.end());
}
