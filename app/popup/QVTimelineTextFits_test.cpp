// test-label: gui
// test-scales: 1 2
// Every text of the timeline's rows fits the room the popup's layout gives
// it: a binder's name (cut with its "…" where it is too long), its sentence
// on its two lines, the time of its last activity, the unread badge with a
// large count, and an invitation's buttons, in a popup of the tray's width.
// The test also runs at double scale (its _2x test), where the fonts'
// metrics differ from the normal scale's.
#include "QVStatusItemPopupViewController.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <map>

#include "QVTimeLineTopicCellView.h"
#include "QtTestApplication.h"
#include "WidgetTextFits.h"
#include "binder/QVBinder.h"
#include "fakes/FakeModelCore.h"
#include "uikit/QVBadgeImageView.h"
#include "uikit/QVTailTruncatedLabel.h"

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
  page.resize(360, 600);
  page.show();
  page.loadView();
  QApplication::processEvents();
  // The page orders the rows itself.
  std::map<std::string, QVTimeLineTopicCellView*> shown;
  for (int64_t index = 0; index < static_cast<int64_t>(std::size(rows)); ++index) {
    auto* row = dynamic_cast<QVTimeLineTopicCellView*>(page.rowView(index));
    ASSERT_NE(row, nullptr) << index;
    shown[row->binderId()] = row;
  }
  for (const auto& listed : rows) {
    QVTimeLineTopicCellView* row = shown[listed.binder->binderId()];
    ASSERT_NE(row, nullptr) << listed.what;
    EXPECT_FALSE(row->timestampTextField()->text().isEmpty()) << listed.what;
    EXPECT_FALSE(row->subTopicTextField()->text().isEmpty()) << listed.what;
    EXPECT_EQ(cutTexts(*row), std::vector<std::string>()) << listed.what;
  }
}

}  // namespace
