// test-label: gui
// test-scales: 1 2
// Every text of the timeline's rows fits the room the popup's layout gives
// it: a binder's name (cut with its "…" where it is too long), its sentence
// on its two lines, the time of its last activity, the unread badge with a
// large count, and an invitation's buttons, in a popup of the tray's width;
// and a meeting's date, time and length whole beside each of its buttons.
// The test also runs at double scale (its _2x test), where the fonts'
// metrics differ from the normal scale's.
#include "app/popup/QVStatusItemPopupViewController.h"

#include <QApplication>
#include <QDateTime>

#include <gtest/gtest.h>

#include <map>

#include "app/popup/QVTimeLineTopicCellView.h"
#include "app/popup/QVTimeLineTopicMeetCellView.h"
#include "app/uikit/QVBadgeImageView.h"
#include "app/uikit/QVTailTruncatedLabel.h"
#include "model/binder/QVBinder.h"
#include "testing/QtTestApplication.h"
#include "testing/WidgetTextFits.h"
#include "testing/fakes/FakeModelCore.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVTimelineTextFits_test"));

class ListedBinders final : public QVTimelineSource {
 public:
  explicit ListedBinders(Binders binders) : binders_(std::move(binders)) {}
  void renew(Hooks) override {}
  void release() override {}
  Binders binders() override { return binders_; }
  void acceptBinderWithId(const std::string&, QVEntryBase::Completion) override {}
  void declineBinderWithId(const std::string&, QVEntryBase::Completion) override {}
  void addComment(const std::string&, const std::string&) override {}

 private:
  Binders binders_;
};

class NoCalendar final : public QVTimelineCalendar {
 public:
  void addEventWithMeet(const std::shared_ptr<QVBinder>&) override {}
  void updateEventWithMeet(const std::shared_ptr<QVBinder>&) override {}
  void removeEventWithMeet(const std::shared_ptr<QVBinder>&) override {}
};

// What a label paints: a tail-truncating label paints its cut text.
QString Shown(const QLabel& label) {
  if (const auto* truncated = dynamic_cast<const QVTailTruncatedLabel*>(&label)) return truncated->displayedText();
  return label.text();
}

class TimelineTextFits : public ::testing::Test {
 protected:
  TimelineTextFits() { core_.signIn("U1"); }

  // A binder with a commented last feed; status 10 is an invitation.
  std::shared_ptr<QVBinder> Binder(const std::string& id, const std::string& name, uint64_t unread, int status,
                                   const std::string& comment) {
    auto& core = core_.core();
    const std::string item = "UB" + id;
    core.SetProperty("U1", item, "board_id", id);
    core.SetProperty("U1", item, "name", name);
    core.SetProperty("U1", item, "feed_unread_count", Json::UInt64(unread));
    core.SetProperty("U1", item, "status", Json::UInt64(status));
    core.SetProperty("U1", item, "last_feed_timestamp", Json::UInt64(1'700'000'000'000));
    core.SetProperty("U1", item, "inner_board_id", "I" + id);
    core.SetProperty("I" + id, "", "last_feed", "F" + id);
    core.SetProperty("I" + id, "F" + id, "type", 102);
    core.SetProperty("I" + id, "F" + id, "timestamp", Json::UInt64(1'700'000'000'000));
    core.SetProperty("I" + id, "F" + id, "board_comment", "C" + id);
    core.SetProperty("I" + id, "C" + id, "text", comment);
    return std::make_shared<QVBinder>(item, "U1");
  }

  // A meeting from a late evening in December far ahead, of that length.
  std::shared_ptr<QVBinder> Meeting(const std::string& id, int status, bool started, bool owner,
                                    std::chrono::minutes length) {
    auto& core = core_.core();
    const std::string item = "UB" + id;
    const auto start = static_cast<uint64_t>(QDateTime(QDate(2099, 12, 28), QTime(22, 30)).toMSecsSinceEpoch());
    core.SetProperty("U1", item, "board_id", id);
    core.SetProperty("U1", item, "name", "Budget review with the regional partners");
    core.SetProperty("U1", item, "is_meet", true);
    core.SetProperty("U1", item, "status", Json::UInt64(status));
    core.SetProperty("U1", item, "is_owner", owner);
    core.SetProperty("U1", item, "is_meet_started", started);
    core.SetProperty("U1", item, "created_time", Json::UInt64(1'700'000'000'000));
    core.SetProperty("U1", item, "scheduled_start_time", Json::UInt64(start));
    core.SetProperty("U1", item, "scheduled_end_time",
                     Json::UInt64(start + static_cast<uint64_t>(length.count()) * 60'000));
    return std::make_shared<QVBinder>(item, "U1");
  }

  // The page shown at the tray's width, and its rows' widgets of that kind
  // by binder id (the page orders the rows itself).
  template <class Row>
  static std::map<std::string, Row*> ShownRows(QVStatusItemPopupViewController& page) {
    page.resize(360, 600);
    page.show();
    page.loadView();
    QApplication::processEvents();
    std::map<std::string, Row*> shown;
    for (size_t index = 0; index < page.topicArray().size(); ++index) {
      shown[page.topicArray()[index]->binderId()] =
          dynamic_cast<Row*>(page.rowView(static_cast<int64_t>(index)));
    }
    return shown;
  }

  // The rows' texts that do not fit, the badges' included.
  std::vector<std::string> cutTexts(const QWidget& row) {
    std::vector<std::string> cut = qvtest::CutTexts(row, Shown);
    // The badge has no meta-object of its own: findChildren would take any widget for one.
    for (const QWidget* child : row.findChildren<QWidget*>()) {
      const auto* badge = dynamic_cast<const QVBadgeImageView*>(child);
      if (!badge || !badge->isVisibleTo(&row)) continue;
      std::string report = qvtest::TextCut(*badge, badge->text(), badge->sizeHint());
      if (!report.empty()) cut.push_back(std::move(report));
    }
    return cut;
  }

  qvtest::FakeModelCore core_;
  NoCalendar calendar_;
};

TEST_F(TimelineTextFits, RowsOfThePopupsWidth) {
  const std::string longName = "Quarterly figures of the northern region's sales teams and their partners";
  const std::string longComment =
      "The quarterly figures are in the shared folder, please look at the second sheet before Thursday's "
      "review and add what is missing from your team";
  const struct {
    const char* what;
    std::shared_ptr<QVBinder> binder;
  } rows[] = {
      {"short", Binder("B1", "Ada", 1, 0, "ok")},
      {"a sentence the label breaks itself", Binder("B7", "Ada", 1, 0, "Please look at the new onboarding screens")},
      {"long name and sentence", Binder("B2", longName, 3, 0, longComment)},
      {"a large count", Binder("B3", longName, 987, 0, longComment)},
      {"a count shown as 99+", Binder("B4", "Team", 12345, 0, longComment)},
      {"an invitation", Binder("B5", longName, 0, QVTimeLineTopicCellView::kStatusInvited, longComment)},
      // Shorter than two lines' width: the label would break it itself.
      {"an invitation with two lines", Binder("B6", "Design review", 0, QVTimeLineTopicCellView::kStatusInvited,
                                              "Please join the design review of the new onboarding screens")},
  };
  std::vector<std::shared_ptr<QVBinder>> binders;
  for (const auto& row : rows) binders.push_back(row.binder);
  QVStatusItemPopupViewController page(std::make_unique<ListedBinders>(binders), &calendar_);
  const auto shown = ShownRows<QVTimeLineTopicCellView>(page);
  for (const auto& listed : rows) {
    QVTimeLineTopicCellView* row = shown.at(listed.binder->binderId());
    ASSERT_NE(row, nullptr) << listed.what;
    EXPECT_FALSE(row->timestampTextField()->text().isEmpty()) << listed.what;
    EXPECT_FALSE(row->subTopicTextField()->text().isEmpty()) << listed.what;
    EXPECT_EQ(cutTexts(*row), std::vector<std::string>()) << listed.what;
  }
}

// The date, time and length are read whole, whichever buttons stand in the
// row: the meeting's name may be cut, its time not.
TEST_F(TimelineTextFits, MeetingRowsShowTheirWholeTime) {
  using std::chrono::minutes;
  const struct {
    const char* what;
    std::shared_ptr<QVBinder> meeting;
  } rows[] = {
      {"an invitation (Accept and Decline)",
       Meeting("M1", QVTimeLineTopicCellView::kStatusInvited, false, false, minutes(150))},
      {"the user's own (Start)", Meeting("M2", 0, false, true, minutes(30))},
      {"a started one (Join)", Meeting("M3", 0, true, false, minutes(45))},
      {"another's (no button)", Meeting("M4", 0, false, false, minutes(1439))},
  };
  std::vector<std::shared_ptr<QVBinder>> binders;
  for (const auto& row : rows) binders.push_back(row.meeting);
  QVStatusItemPopupViewController page(std::make_unique<ListedBinders>(binders), &calendar_);
  const auto shown = ShownRows<QVTimeLineTopicMeetCellView>(page);
  for (const auto& listed : rows) {
    QVTimeLineTopicMeetCellView* row = shown.at(listed.meeting->binderId());
    ASSERT_NE(row, nullptr) << listed.what;
    auto* duration = dynamic_cast<QVTailTruncatedLabel*>(row->durationLabel());
    ASSERT_NE(duration, nullptr);
    EXPECT_FALSE(duration->text().isEmpty()) << listed.what;
    EXPECT_EQ(duration->displayedText().toStdString(), duration->text().toStdString()) << listed.what;
    EXPECT_EQ(cutTexts(*row), std::vector<std::string>()) << listed.what;
  }
}

}  // namespace
