/*
 * Holds an iCalendar tree in memory and mirrors it to one file. The constructor parses the file
 * into calendar_, and the look-ups convert its components through EventOf. Changes share one path:
 * detach takes the events of a UID out of the tree, write puts the whole tree on disk, and settle
 * frees the detached events or puts them back. The tree owns the components in it; detached ones
 * belong to the calling method until settle has run.
 */
#include "app/meet/QVCalendarStore.h"

#include <libical/ical.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/config/QVAppPaths.h"
#include "base/QvTracerClient.h"
#include "platform/PrivateFiles.h"

namespace {

namespace fs = std::filesystem;

icalcomponent* NewCalendar() {
  icalcomponent* calendar = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
  // iCalendar requires both VERSION and PRODID, so a new calendar has them before its first event.
  icalcomponent_add_property(calendar, icalproperty_new_version("2.0"));
  icalcomponent_add_property(calendar, icalproperty_new_prodid("-//Quorvel//Meetings//EN"));
  return calendar;
}

icalcomponent* ReadCalendar(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // This is the normal case before the first save, so it logs no warning.
  if (!file) return NewCalendar();
  std::stringstream text;
  text << file.rdbuf();
  icalcomponent* parsed = icalparser_parse_string(text.str().c_str());
  // The parser may return null or another kind of component, such as a lone VEVENT. The store adds
  // events directly to calendar_, so it has to be a VCALENDAR.
  if (parsed && icalcomponent_isa(parsed) == ICAL_VCALENDAR_COMPONENT) return parsed;
  QV_LOG_WARN("calendar %s does not read as a calendar; starting an empty one", path.c_str());
  if (parsed) icalcomponent_free(parsed);
  return NewCalendar();
}

icaltimetype Utc(QVCalendarEvent::Date date) {
  // A time in UTC needs no time zone component in the file. The 0 asks for a date with a time, not
  // a whole day.
  return icaltime_from_timet_with_zone(std::chrono::system_clock::to_time_t(date), 0,
                                       icaltimezone_get_utc_timezone());
}

QVCalendarEvent::Date DateOf(icaltimetype time) {
  // A time without a zone is read as UTC: 20300101T090000 becomes the same instant as
  // 20300101T090000Z.
  const icaltimezone* zone = time.zone ? time.zone : icaltimezone_get_utc_timezone();
  return std::chrono::system_clock::from_time_t(icaltime_as_timet_with_zone(time, zone));
}

// libical returns null for a property that is absent, and a std::string must not be built from
// null.
std::string Text(const char* text) { return text ? text : std::string(); }

// The result belongs to the caller until it is added to a calendar. libical copies the strings it
// is given, so the component does not depend on the event's lifetime.
icalcomponent* NewEvent(const QVCalendarEvent& event) {
  icalcomponent* made = icalcomponent_new_vevent();
  icalcomponent_add_property(made, icalproperty_new_uid(event.uid.c_str()));
  // iCalendar requires a DTSTAMP in an event. It is the moment this component is made, so a
  // replacement carries a newer one.
  icalcomponent_add_property(made, icalproperty_new_dtstamp(Utc(std::chrono::system_clock::now())));
  icalcomponent_add_property(made, icalproperty_new_summary(event.title.c_str()));
  icalcomponent_add_property(made, icalproperty_new_dtstart(Utc(event.start)));
  icalcomponent_add_property(made, icalproperty_new_dtend(Utc(event.end)));
  if (event.url) icalcomponent_add_property(made, icalproperty_new_url(event.url->c_str()));
  icalcomponent_add_property(made, icalproperty_new_description(event.notes.c_str()));
  if (event.recurrenceRule) {
    const std::string rule = QVRecurrenceRule::rfc2445StringFromEKRecurrenceRule(*event.recurrenceRule);
    icalcomponent_add_property(made, icalproperty_new_rrule(icalrecurrencetype_from_string(rule.c_str())));
  }
  if (event.alarmOffset) {
    icalcomponent* alarm = icalcomponent_new_valarm();
    icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    icaltriggertype trigger{};
    // A trigger is either a point in time or a duration, and the null time makes libical write the
    // duration: an offset of -900 becomes -PT15M.
    trigger.time = icaltime_null_time();
    trigger.duration = icaldurationtype_from_int(*event.alarmOffset);
    icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
    // A display alarm must have a description of its own; the event's is not used for it.
    icalcomponent_add_property(alarm, icalproperty_new_description(event.title.c_str()));
    icalcomponent_add_component(made, alarm);
  }
  return made;
}

QVCalendarEvent EventOf(icalcomponent* component) {
  QVCalendarEvent event;
  event.uid = Text(icalcomponent_get_uid(component));
  event.title = Text(icalcomponent_get_summary(component));
  event.notes = Text(icalcomponent_get_description(component));
  event.start = DateOf(icalcomponent_get_dtstart(component));
  event.end = DateOf(icalcomponent_get_dtend(component));
  if (icalproperty* url = icalcomponent_get_first_property(component, ICAL_URL_PROPERTY)) {
    event.url = Text(icalproperty_get_url(url));
  }
  if (icalproperty* rule = icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY)) {
    icalrecurrencetype read = icalproperty_get_rrule(rule);
    // The rule passes through its text form, the reverse of NewEvent. Text copies it at once,
    // since the buffer belongs to libical.
    event.recurrenceRule = QVRecurrenceRule::initWithString(Text(icalrecurrencetype_as_string(&read)));
  }
  // Only the first alarm is read; its -PT15M comes back as -900.
  if (icalcomponent* alarm = icalcomponent_get_first_component(component, ICAL_VALARM_COMPONENT)) {
    if (icalproperty* trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY)) {
      event.alarmOffset = icaldurationtype_as_int(icalproperty_get_trigger(trigger).duration);
    }
  }
  return event;
}

}  // namespace

std::string QVCalendarStore::defaultPath() { return QVAppPaths::applicationSupportPath() + "/Quorvel/Meetings.ics"; }

// path_ is declared before calendar_ and so is set first. The file must be read through path_,
// because the parameter has been moved from by then.
QVCalendarStore::QVCalendarStore(std::string path) : path_(std::move(path)), calendar_(ReadCalendar(path_)) {}

QVCalendarStore::~QVCalendarStore() { icalcomponent_free(calendar_); }

bool QVCalendarStore::canWrite() const {
  const fs::path file(path_);
  std::error_code error;
  // The check also makes the folder. The folder itself must be writable because the file is
  // replaced by a rename within it.
  if (!PrivateFiles::makeFolder(file.parent_path().string()) || ::access(file.parent_path().c_str(), W_OK) != 0) {
    return false;
  }
  // A missing file counts as writable. A folder in the file's place can pass too, so a true answer
  // does not promise that write succeeds.
  return !fs::exists(file, error) || ::access(file.c_str(), W_OK) == 0;
}

std::vector<QVCalendarEvent> QVCalendarStore::events() const {
  std::vector<QVCalendarEvent> events;
  // libical keeps the position of this walk in calendar_ itself, so nothing in the loop may start
  // another walk over it. EventOf only looks inside the event.
  for (icalcomponent* event = icalcomponent_get_first_component(calendar_, ICAL_VEVENT_COMPONENT); event;
       event = icalcomponent_get_next_component(calendar_, ICAL_VEVENT_COMPONENT)) {
    events.push_back(EventOf(event));
  }
  return events;
}

std::optional<QVCalendarEvent> QVCalendarStore::eventWithNotes(const std::string& notes) const {
  for (icalcomponent* event = icalcomponent_get_first_component(calendar_, ICAL_VEVENT_COMPONENT); event;
       event = icalcomponent_get_next_component(calendar_, ICAL_VEVENT_COMPONENT)) {
    // The whole text must match, so "QVBinder_Id_B1" does not find the event of "QVBinder_Id_B10".
    if (Text(icalcomponent_get_description(event)) == notes) return EventOf(event);
  }
  return std::nullopt;
}

int QVCalendarStore::detach(const std::string& uid, std::vector<icalcomponent*>* detached) {
  // Events are collected first and removed afterwards, because a removal during the walk would
  // shift the position kept in calendar_.
  std::vector<icalcomponent*> found;
  for (icalcomponent* event = icalcomponent_get_first_component(calendar_, ICAL_VEVENT_COMPONENT); event;
       event = icalcomponent_get_next_component(calendar_, ICAL_VEVENT_COMPONENT)) {
    if (Text(icalcomponent_get_uid(event)) == uid) found.push_back(event);
  }
  // Removing a component does not free it: the caller now owns it and must pass it to settle.
  for (icalcomponent* event : found) icalcomponent_remove_component(calendar_, event);
  detached->insert(detached->end(), found.begin(), found.end());
  return static_cast<int>(found.size());
}

bool QVCalendarStore::saveEvent(const QVCalendarEvent& event) {
  std::vector<icalcomponent*> replaced;
  detach(event.uid, &replaced);
  icalcomponent* made = NewEvent(event);
  icalcomponent_add_component(calendar_, made);
  const bool written = write();
  if (!written) {
    // Taken out of the tree before it is freed, or calendar_ would keep a pointer to freed memory.
    // settle then restores the events it was to replace.
    icalcomponent_remove_component(calendar_, made);
    icalcomponent_free(made);
  }
  settle(replaced, written);
  return written;
}

bool QVCalendarStore::removeEvent(const std::string& uid) {
  std::vector<icalcomponent*> removed;
  // An unknown UID ends here, and the file is not rewritten.
  if (detach(uid, &removed) == 0) return false;
  const bool written = write();
  settle(removed, written);
  return written;
}

void QVCalendarStore::settle(const std::vector<icalcomponent*>& detached, bool written) {
  // Ownership ends here either way, so callers must not use these pointers afterwards.
  for (icalcomponent* old : detached) {
    if (written) {
      icalcomponent_free(old);
    } else {
      icalcomponent_add_component(calendar_, old);
    }
  }
}

bool QVCalendarStore::write() const {
  if (!canWrite()) return false;
  // The _r form returns a buffer that the caller owns, hence the free below.
  char* text = icalcomponent_as_ical_string_r(calendar_);
  const bool written = PrivateFiles::writeFile(path_, text);
  free(text);
  if (!written) QV_LOG_WARN("calendar %s not written: %s", path_.c_str(), std::strerror(errno));
  return written;
}
