// The calendar that meetings are mirrored into: one iCalendar file (through
// libical) under the application's data folder. The file is read once when the
// store is made; every change rewrites it whole through a temporary file and a
// rename, and is kept only when that write succeeds. Components the store does
// not write itself are kept as they are. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/meet/QVCalendarEvent.h"

struct icalcomponent_impl;

class QVCalendarStore {
 public:
  // $XDG_DATA_HOME/Quorvel/Meetings.ics.
  static std::string defaultPath();

  // A missing or unreadable file gives an empty calendar.
  explicit QVCalendarStore(std::string path);
  ~QVCalendarStore();
  QVCalendarStore(const QVCalendarStore&) = delete;
  QVCalendarStore& operator=(const QVCalendarStore&) = delete;

  const std::string& path() const { return path_; }
  // Whether the file's folder can be made and the file written.
  bool canWrite() const;
  // Every event, in the file's order.
  std::vector<QVCalendarEvent> events() const;
  // The first event whose notes are exactly these.
  std::optional<QVCalendarEvent> eventWithNotes(const std::string& notes) const;
  // Replaces the events of the event's UID (all occurrences) or adds it;
  // false, with nothing changed, when the file cannot be written.
  bool saveEvent(const QVCalendarEvent& event);
  // Removes every event of the UID; false, with nothing changed, when the
  // file cannot be written or no such event exists.
  bool removeEvent(const std::string& uid);

 private:
  // Writes the calendar as it is now through a temporary file and a rename.
  bool write() const;
  // Removes the events of a UID from the calendar in memory; how many.
  int detach(const std::string& uid, std::vector<icalcomponent_impl*>* detached);
  // Frees the detached events once the change is written; else puts them back.
  void settle(const std::vector<icalcomponent_impl*>& detached, bool written);

  std::string path_;
  icalcomponent_impl* calendar_;
};
