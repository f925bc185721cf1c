// Mirrors the meetings the user has scheduled into the meeting calendar: one
// event per meeting, found by its identifier ("QVBinder_Id_<binder id>", the
// event's notes and UID), with the meeting's name, times, recurrence, a
// reminder 15 minutes before the start and a link back into the application.
// A list in memory remembers the identifiers known to have an event; an
// identifier joins it only once its event is stored. Every look-up covers the
// whole calendar. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/meet/QVCalendarEvent.h"
#include "app/meet/QVCalendarStore.h"

class QVMeetBinder;

class QVCalendar {
 public:
  using AccessCompletion = std::function<void(bool granted, const std::optional<std::string>& error)>;

  // The calendar of the default store, made on first use.
  static QVCalendar& sharedInstance();
  // "QVBinder_Id_<binder id>".
  static std::string meetIdentifier(const std::string& binderId);
  // The event a meeting is mirrored as: its name, scheduled times, link
  // ("<scheme>://?action=meetlist&boardid=<id>&sessionKey=<key>", none
  // without a scheme or a valid URL), identifier, recurrence and reminder.
  static QVCalendarEvent eventOfMeet(QVMeetBinder& meet);

  // Lists the identifiers of the events already stored (loadData).
  explicit QVCalendar(std::unique_ptr<QVCalendarStore> store);

  // Writes the meeting's event unless its identifier is known.
  void addEventWithMeet(QVMeetBinder& meet);
  // Replaces the event of a known meeting with one of its current values.
  void updateEventWithMeet(QVMeetBinder& meet);
  // Deletes the meeting's event and forgets its identifier.
  void removeEventWithMeet(QVMeetBinder& meet);
  // Asks for access, then stores one event; its identifier is listed once the
  // event is stored.
  void addEventWithTitle(const std::string& title, QVCalendarEvent::Date start, QVCalendarEvent::Date end,
                         const std::optional<std::string>& url, const std::string& rrule,
                         const std::string& identifier);
  // Granted unless the store cannot be written; answered before it returns.
  void requestAccess(const AccessCompletion& completion);
  // Deletes the event with all its occurrences; nothing for none.
  bool removeEvent(const std::optional<QVCalendarEvent>& event);
  // The event whose notes are the identifier, anywhere in the calendar.
  std::optional<QVCalendarEvent> eventForIdentifier(const std::string& identifier) const;
  // Lists the identifier of every meeting event of the calendar, once each.
  void loadData();
  bool isEventExistWithIdentifier(const std::string& identifier) const;
  // Removes every entry equal to it.
  void removeIdentifier(const std::string& identifier);

  const std::vector<std::string>& identifierArray() const { return identifierArray_; }
  QVCalendarStore& eventStore() { return *eventStore_; }

  static constexpr char kIdentifierPrefix[] = "QVBinder_Id";

 private:
  std::unique_ptr<QVCalendarStore> eventStore_;
  std::vector<std::string> identifierArray_;
};
