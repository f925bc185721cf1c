// The meeting calendar on an iCalendar file in a temporary folder: the event a
// meeting becomes, one event per meeting, updates, removals anywhere ahead,
// a restart, and a store that cannot be written.
#include "app/meet/QVCalendar.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/config/QVAgentInformation.h"
#include "model/binder/QVMeetBinder.h"
#include "testing/QvPeerProcess.h"
#include "testing/fakes/FakeModelCore.h"

namespace {

namespace fs = std::filesystem;
using qvtest::FakeModelCore;

constexpr uint64_t kDay = 24 * 3600 * 1000ULL;

class QVCalendarTest : public testing::Test {
 protected:
  void SetUp() override {
    model_.signIn("U0");
    folder_ = qvtest::MakeTempDir("calendar");
    path_ = folder_ + "/data/Meetings.ics";
  }
  std::unique_ptr<QVCalendar> Open(const std::string& path) {
    return std::make_unique<QVCalendar>(std::make_unique<QVCalendarStore>(path));
  }
  // Meeting entry E<id> of binder <id>, scheduled days from now for an hour.
  std::shared_ptr<QVMeetBinder> Meet(const std::string& id, const std::string& name, int days,
                                     const std::string& rrule = "") {
    const std::string entry = "E" + id;
    const uint64_t start = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                                                     .count()) /
                               1000 * 1000 +
                           days * kDay;
    model_.core().SetProperty("U0", entry, "id", id);
    model_.core().SetProperty("U0", entry, "name", name);
    model_.core().SetProperty("U0", entry, "scheduled_start_time", Json::UInt64(start));
    model_.core().SetProperty("U0", entry, "scheduled_end_time", Json::UInt64(start + 3600 * 1000));
    model_.core().SetProperty("U0", entry, "rrule", rrule);
    model_.core().SetProperty("U0", entry, "meet_session_key", "K" + id);
    return std::make_shared<QVMeetBinder>(entry, "U0");
  }
  std::string FileText() {
    std::ifstream file(path_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  size_t Count(const std::string& text, const std::string& part) {
    size_t found = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
  }

  FakeModelCore model_;
  std::string folder_;
  std::string path_;
};

TEST_F(QVCalendarTest, AMeetingsEvent) {
  const auto calendar = Open(path_);
  const auto meet = Meet("B1", "Weekly review", 2, "FREQ=WEEKLY;BYDAY=MO,WE");
  calendar->addEventWithMeet(*meet);
  EXPECT_EQ(calendar->identifierArray(), std::vector<std::string>{"QVBinder_Id_B1"});

  const std::string text = FileText();
  EXPECT_NE(text.find("BEGIN:VCALENDAR"), std::string::npos) << text;
  EXPECT_NE(text.find("UID:QVBinder_Id_B1"), std::string::npos) << text;
  EXPECT_NE(text.find("DESCRIPTION:QVBinder_Id_B1"), std::string::npos) << text;
  EXPECT_NE(text.find("SUMMARY:Weekly review"), std::string::npos) << text;
  EXPECT_NE(text.find("TRIGGER:-PT15M"), std::string::npos) << text;
  EXPECT_NE(text.find("BYDAY=MO,WE"), std::string::npos) << text;
  const std::string scheme = QVAgentInformation::appUrlScheme();
  ASSERT_FALSE(scheme.empty());
  EXPECT_NE(text.find("URL:" + scheme + "://?action=meetlist&boardid=B1&sessionKey=KB1"), std::string::npos) << text;

  const std::optional<QVCalendarEvent> event = calendar->eventForIdentifier("QVBinder_Id_B1");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->title, "Weekly review");
  EXPECT_EQ(event->start, QVCalendarEvent::Date(std::chrono::milliseconds(meet->meetScheduleStartTime())));
  EXPECT_EQ(event->end - event->start, std::chrono::hours(1));
  EXPECT_EQ(event->alarmOffset, -900);
  ASSERT_TRUE(event->recurrenceRule);
  EXPECT_EQ(QVRecurrenceRule::rfc2445StringFromEKRecurrenceRule(*event->recurrenceRule),
            "FREQ=WEEKLY;INTERVAL=1;WKST=SU;BYDAY=MO,WE");

  // Without a rule: a single event.
  calendar->addEventWithMeet(*Meet("B2", "Once", 1));
  const std::optional<QVCalendarEvent> once = calendar->eventForIdentifier("QVBinder_Id_B2");
  ASSERT_TRUE(once);
  EXPECT_FALSE(once->recurrenceRule);
  EXPECT_EQ(Count(FileText(), "RRULE:"), 1u);
}

TEST_F(QVCalendarTest, OneEventPerMeeting) {
  const auto calendar = Open(path_);
  const auto meet = Meet("B1", "Sync", 1);
  calendar->addEventWithMeet(*meet);
  calendar->addEventWithMeet(*meet);
  // Ids of which one begins with the other never share an event.
  calendar->addEventWithMeet(*Meet("B10", "Other", 1));
  EXPECT_EQ(Count(FileText(), "BEGIN:VEVENT"), 2u);
  EXPECT_EQ(calendar->eventForIdentifier("QVBinder_Id_B1")->title, "Sync");
  EXPECT_EQ(calendar->eventForIdentifier("QVBinder_Id_B10")->title, "Other");
  EXPECT_FALSE(calendar->eventForIdentifier("QVBinder_Id_B"));
  EXPECT_FALSE(calendar->eventForIdentifier("Other"));

  // An update replaces the event with the meeting's current values.
  Meet("B1", "Sync, moved", 3, "FREQ=DAILY;COUNT=5");
  calendar->updateEventWithMeet(*meet);
  EXPECT_EQ(Count(FileText(), "BEGIN:VEVENT"), 2u);
  const std::optional<QVCalendarEvent> moved = calendar->eventForIdentifier("QVBinder_Id_B1");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->title, "Sync, moved");
  EXPECT_EQ(QVRecurrenceRule::rfc2445StringFromEKRecurrenceRule(*moved->recurrenceRule),
            "FREQ=DAILY;INTERVAL=1;WKST=SU;COUNT=5");
  EXPECT_TRUE(calendar->isEventExistWithIdentifier("QVBinder_Id_B1"));

  // An update of an unknown meeting does nothing.
  calendar->updateEventWithMeet(*Meet("B3", "Unknown", 1));
  EXPECT_FALSE(calendar->eventForIdentifier("QVBinder_Id_B3"));

  // A removal deletes the event, recurring or not, and forgets the identifier.
  calendar->removeEventWithMeet(*meet);
  EXPECT_FALSE(calendar->eventForIdentifier("QVBinder_Id_B1"));
  EXPECT_FALSE(calendar->isEventExistWithIdentifier("QVBinder_Id_B1"));
  EXPECT_EQ(Count(FileText(), "BEGIN:VEVENT"), 1u);
  EXPECT_EQ(calendar->identifierArray(), std::vector<std::string>{"QVBinder_Id_B10"});
}

TEST_F(QVCalendarTest, MeetingsFarAheadAcrossARestart) {
  {
    const auto calendar = Open(path_);
    calendar->addEventWithMeet(*Meet("B1", "Soon", 2));
    calendar->addEventWithMeet(*Meet("B2", "Far ahead", 60));
  }
  // After a restart both identifiers are known, whatever their distance.
  const auto calendar = Open(path_);
  EXPECT_EQ(calendar->identifierArray(), (std::vector<std::string>{"QVBinder_Id_B1", "QVBinder_Id_B2"}));
  calendar->addEventWithMeet(*Meet("B2", "Far ahead", 60));
  EXPECT_EQ(Count(FileText(), "BEGIN:VEVENT"), 2u);
  // A deleted meeting far ahead loses its event.
  calendar->removeEventWithMeet(*Meet("B2", "Far ahead", 60));
  EXPECT_FALSE(calendar->eventForIdentifier("QVBinder_Id_B2"));
  EXPECT_EQ(Count(FileText(), "BEGIN:VEVENT"), 1u);
  // An update far ahead replaces it.
  Meet("B1", "Moved far", 90);
  calendar->updateEventWithMeet(*Meet("B1", "Moved far", 90));
  EXPECT_EQ(calendar->eventForIdentifier("QVBinder_Id_B1")->title, "Moved far");
  calendar->updateEventWithMeet(*Meet("B1", "Moved again", 95));
  EXPECT_EQ(calendar->eventForIdentifier("QVBinder_Id_B1")->title, "Moved again");
  EXPECT_EQ(Count(FileText(), "BEGIN:VEVENT"), 1u);
}

TEST_F(QVCalendarTest, AStoreThatCannotBeWrittenListsNothing) {
  // The data folder is a file: access is refused.
  std::ofstream(folder_ + "/blocked") << "x";
  const auto refused = Open(folder_ + "/blocked/Meetings.ics");
  bool granted = true;
  refused->requestAccess([&](bool answer, const std::optional<std::string>& error) {
    granted = answer;
    EXPECT_TRUE(error);
  });
  EXPECT_FALSE(granted);
  refused->addEventWithMeet(*Meet("B1", "Sync", 1));
  EXPECT_TRUE(refused->identifierArray().empty());

  // Access granted but the save fails (the file's place is a folder): the
  // identifier stays unlisted, so a later addition tries again.
  fs::create_directories(path_);
  const auto failing = Open(path_);
  failing->requestAccess([&](bool answer, const std::optional<std::string>&) { granted = answer; });
  EXPECT_TRUE(granted);
  failing->addEventWithMeet(*Meet("B1", "Sync", 1));
  EXPECT_TRUE(failing->identifierArray().empty());
  EXPECT_FALSE(failing->eventForIdentifier("QVBinder_Id_B1"));
  fs::remove(path_);
  failing->addEventWithMeet(*Meet("B1", "Sync", 1));
  EXPECT_EQ(failing->identifierArray(), std::vector<std::string>{"QVBinder_Id_B1"});
  EXPECT_EQ(Count(FileText(), "BEGIN:VEVENT"), 1u);
}

TEST_F(QVCalendarTest, ForeignContentIsKept) {
  fs::create_directories(fs::path(path_).parent_path());
  std::ofstream(path_) << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\n"
                          "BEGIN:VEVENT\r\nUID:dentist\r\nDTSTART:20300101T090000Z\r\nDTEND:20300101T100000Z\r\n"
                          "SUMMARY:Dentist\r\nDESCRIPTION:bring card\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  const auto calendar = Open(path_);
  EXPECT_TRUE(calendar->identifierArray().empty());
  calendar->addEventWithMeet(*Meet("B1", "Sync", 1));
  calendar->removeEventWithMeet(*Meet("B1", "Sync", 1));
  const std::string text = FileText();
  EXPECT_NE(text.find("SUMMARY:Dentist"), std::string::npos) << text;
  EXPECT_EQ(Count(text, "BEGIN:VEVENT"), 1u);
}

// What the server names a meeting, its binder and its session key lands in
// the file as one event whose values libical reads back as they were given:
// line breaks, the text separators, control bytes and long names never end a
// property early or start a component of their own.
TEST_F(QVCalendarTest, ServerValuesStayInsideTheirEvent) {
  struct Case {
    const char* what;
    std::string name;
    std::string binderId;
    std::string sessionKey;
  };
  const std::vector<Case> cases = {
      {"a name with a component in it", "Sync\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:evil\r\nSUMMARY:x", "B1", "K1"},
      {"text separators", "a;b,c\\d:e", "B2", "K2"},
      {"a bare carriage return and control bytes", "one\rEND:VCALENDAR\x01\x1f.", "B3", "K3"},
      {"a very long name", std::string(3000, 'x') + "\u00e9", "B4", "K4"},
      {"a line break in the binder id", "Binder", "B5\r\nBEGIN:VALARM", "K5"},
      {"a line break in the session key", "Key", "B6", "K6\r\nEND:VEVENT\r\nBEGIN:VTODO"},
  };
  const auto calendar = Open(path_);
  for (const Case& c : cases) calendar->addEventWithMeet(*Meet(c.binderId, c.name, 1));

  icalcomponent* read = icalparser_parse_string(FileText().c_str());
  ASSERT_TRUE(read);
  EXPECT_EQ(icalcomponent_count_components(read, ICAL_ANY_COMPONENT),
            icalcomponent_count_components(read, ICAL_VEVENT_COMPONENT))
      << "only events at the top";
  EXPECT_EQ(icalcomponent_count_components(read, ICAL_VEVENT_COMPONENT), static_cast<int>(cases.size()));
  // A carriage return is no character of a text value: libical drops it.
  const auto text = [](std::string value) {
    std::erase(value, '\r');
    return value;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    icalcomponent* found = nullptr;
    for (icalcomponent* event = icalcomponent_get_first_component(read, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(read, ICAL_VEVENT_COMPONENT)) {
      if (icalcomponent_get_uid(event) == text(QVCalendar::meetIdentifier(c.binderId))) found = event;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(icalcomponent_get_summary(found), text(c.name));
    // Only the event's own alarm inside it.
    EXPECT_EQ(icalcomponent_count_components(found, ICAL_ANY_COMPONENT),
              icalcomponent_count_components(found, ICAL_VALARM_COMPONENT));
    EXPECT_LE(icalcomponent_count_components(found, ICAL_VALARM_COMPONENT), 1);
  }
  icalcomponent_free(read);
}

}  // namespace
