// test-label: gui
// The timeline's rows, bottom bar and page on the offscreen platform over a
// scripted binder list, with entities read from a FakeCoreApi: invitation
// buttons and subtitle room, the badge, meeting buttons and the duration
// text (cleared for a meeting without a schedule, no length for an end
// before the start), the page's rows, height and unread reports through the
// list's changes, clicks and the highlight they leave, invitation answers,
// comments, clearing a row up,
// calendar mirroring, the hover strip and its picture.
#include "app/popup/QVStatusItemPopupViewController.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include "app/popup/QVTimeLineTopicCellView.h"
#include "app/popup/QVTimeLineTopicMeetCellView.h"
#include "app/popup/QVTimelineAttachView.h"
#include "app/uikit/QVBadgeImageView.h"
#include "app/uikit/QVMultilineTruncate.h"
#include "app/uikit/QVPopupImages.h"
#include "app/uikit/QVTableView.h"
#include "model/binder/QVBinder.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/WidgetLooks.h"
#include "testing/fakes/FakeModelCore.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVTimelinePage_test"));

using qvtest::FakeModelCore;
using Buttons = QVTimeLineTopicMeetCellView::Buttons;

class ScriptedTimelineSource final : public QVTimelineSource {
 public:
  struct Shared {
    Binders binders;
    Hooks hooks;
    std::vector<std::string> calls;
  };
  explicit ScriptedTimelineSource(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void renew(Hooks hooks) override {
    shared_->hooks = std::move(hooks);
    shared_->calls.push_back("renew");
  }
  void release() override { shared_->calls.push_back("release"); }
  Binders binders() override { return shared_->binders; }
  void acceptBinderWithId(const std::string& id, QVEntryBase::Completion) override {
    shared_->calls.push_back("accept " + id);
  }
  void declineBinderWithId(const std::string& id, QVEntryBase::Completion) override {
    shared_->calls.push_back("decline " + id);
  }
  void addComment(const std::string& text, const std::string& id) override {
    shared_->calls.push_back("comment " + id + " " + text);
  }

 private:
  std::shared_ptr<Shared> shared_;
};

class RecordingCalendar final : public QVTimelineCalendar {
 public:
  void addEventWithMeet(const std::shared_ptr<QVBinder>& meet) override { calls.push_back("add " + meet->binderId()); }
  void updateEventWithMeet(const std::shared_ptr<QVBinder>& meet) override {
    calls.push_back("update " + meet->binderId());
  }
  void removeEventWithMeet(const std::shared_ptr<QVBinder>& meet) override {
    calls.push_back("remove " + meet->binderId());
  }
  std::vector<std::string> calls;
};

class RecordingTimelineDelegate final : public QVStatusItemPopupViewControllerDelegate {
 public:
  void statusItemPopupViewControllerResizeContent(QVStatusItemPopupViewController&, QSizeF size) override {
    sizes.push_back(size);
  }
  void statusItemPopupViewControllerUnreadCount(QVStatusItemPopupViewController&, int64_t total) override {
    totals.push_back(total);
  }
  bool statusItemPopupViewControllerOpenBinderId(QVStatusItemPopupViewController&, const std::string& id) override {
    calls.push_back("open " + id);
    return true;
  }
  void statusItemPopupViewControllerUploadFile(QVStatusItemPopupViewController&) override { calls.push_back("upload"); }
  std::vector<QSizeF> sizes;
  std::vector<int64_t> totals;
  std::vector<std::string> calls;
};

class TimelinePageTest : public ::testing::Test {
 protected:
  TimelinePageTest() { core_.signIn("U1"); }

  struct Spec {
    std::string id;
    uint64_t unread = 0;
    int status = 0;
    uint64_t lastFeed = 0;
    bool meet = false;
  };
  std::shared_ptr<QVBinder> Binder(const Spec& spec) {
    auto& core = core_.core();
    const std::string item = "UB" + spec.id;
    core.SetProperty("U1", item, "board_id", spec.id);
    core.SetProperty("U1", item, "name", "Binder " + spec.id);
    core.SetProperty("U1", item, "feed_unread_count", Json::UInt64(spec.unread));
    core.SetProperty("U1", item, "status", Json::UInt64(spec.status));
    core.SetProperty("U1", item, "last_feed_timestamp", Json::UInt64(spec.lastFeed));
    core.SetProperty("U1", item, "is_meet", spec.meet);
    return std::make_shared<QVBinder>(item, "U1");
  }
  // Scheduled times in milliseconds; zero for none.
  std::shared_ptr<QVBinder> Meeting(const std::string& id, uint64_t start, uint64_t end, bool owner = true,
                                    bool started = false) {
    auto& core = core_.core();
    const std::string item = "UB" + id;
    core.SetProperty("U1", item, "scheduled_start_time", Json::UInt64(start));
    core.SetProperty("U1", item, "scheduled_end_time", Json::UInt64(end));
    core.SetProperty("U1", item, "is_owner", owner);
    core.SetProperty("U1", item, "is_meet_started", started);
    return Binder({id, 0, 0, 0, true});
  }
  std::unique_ptr<QVStatusItemPopupViewController> Page() {
    auto page = std::make_unique<QVStatusItemPopupViewController>(std::make_unique<ScriptedTimelineSource>(source_),
                                                                  &calendar_);
    page->setDelegate(&delegate_);
    page->resize(360, 500);
    return page;
  }
  std::vector<std::string> Ids(const QVStatusItemPopupViewController& page) const {
    std::vector<std::string> ids;
    for (const auto& binder : page.topicArray()) ids.push_back(binder->binderId());
    return ids;
  }

  FakeModelCore core_;
  std::shared_ptr<ScriptedTimelineSource::Shared> source_ = std::make_shared<ScriptedTimelineSource::Shared>();
  RecordingCalendar calendar_;
  RecordingTimelineDelegate delegate_;
};

TEST_F(TimelinePageTest, BinderRowInvitationButtonsRoomAndBadge) {
  QVTimeLineTopicCellView row;
  row.setBinder(Binder({"B1", 0, 10}));
  row.updateContents();
  EXPECT_TRUE(row.acceptButton()->isVisibleTo(&row));
  EXPECT_TRUE(row.rejectButton()->isVisibleTo(&row));
  EXPECT_EQ(row.subTitleConstraint(), 80);
  EXPECT_FALSE(row.unreadBadgeView()->isVisibleTo(&row));
  EXPECT_EQ(row.topicTextField()->text(), "Binder B1");
  // Neither a feed nor an update time: no date at all.
  EXPECT_EQ(row.timestampTextField()->text(), "");
  // The same row after the invitation was accepted.
  row.setBinder(Binder({"B1", 12, 0}));
  row.updateContents();
  EXPECT_FALSE(row.acceptButton()->isVisibleTo(&row));
  EXPECT_EQ(row.subTitleConstraint(), 35);
  EXPECT_TRUE(row.unreadBadgeView()->isVisibleTo(&row));
  EXPECT_EQ(row.unreadBadgeView()->text(), "12");
}

TEST_F(TimelinePageTest, ARowOfThePopupsWidthWrapsItsSubtitleAtThatWidth) {
  auto& core = core_.core();
  const std::shared_ptr<QVBinder> binder = Binder({"B1", 1, 0, 1'700'000'000'000});
  core.SetProperty("U1", "UBB1", "inner_board_id", "IB1");
  core.SetProperty("IB1", "", "last_feed", "F1");
  core.SetProperty("IB1", "F1", "type", 102);
  core.SetProperty("IB1", "F1", "board_comment", "C1");
  core.SetProperty("IB1", "C1", "text",
                   "The quarterly figures are in the shared folder, please look at the second sheet before "
                   "Thursday's review and add what is missing from your team");
  source_->binders = {binder};
  auto page = Page();
  page->show();
  page->loadView();
  QApplication::processEvents();
  auto* row = dynamic_cast<QVTimeLineTopicCellView*>(page->rowView(0));
  ASSERT_NE(row, nullptr);
  const QLabel& subtitle = *row->subTopicTextField();
  // The label has the room its row gives it in a popup of this width.
  ASSERT_GT(subtitle.width(), page->width() / 2);
  const QString shown = subtitle.text();
  const qsizetype lineBreak = shown.indexOf('\n');
  ASSERT_GT(lineBreak, 0) << shown.toStdString();
  // The first line is as long as fits that width: one character more would not.
  const auto measure = QVMultilineTruncate::captionMeasure(subtitle.font());
  const QString caption = row->subTopicTextField()->caption();
  EXPECT_LT(measure(shown.left(lineBreak)), subtitle.width());
  EXPECT_GE(measure(caption.left(lineBreak + 1)), subtitle.width()) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("...")) << shown.toStdString();
  // Narrower, the row wraps again from the whole caption.
  const int before = static_cast<int>(lineBreak);
  page->resize(260, page->height());
  QApplication::processEvents();
  EXPECT_LT(row->subTopicTextField()->text().indexOf('\n'), before);
}

TEST_F(TimelinePageTest, MeetingButtonsByStateTimeAndOwner) {
  const uint64_t now = 1'700'000'000;
  struct Row {
    bool started;
    uint64_t end;
    int status;
    bool owner;
    Buttons buttons;
  };
  const std::vector<Row> rows = {{true, 0, 10, true, Buttons::kJoin},
                                 {false, (now + 60) * 1000, 10, true, Buttons::kAcceptDecline},
                                 {false, now * 1000, 10, true, Buttons::kStart},
                                 {false, now * 1000, 10, false, Buttons::kNone},
                                 {false, (now + 60) * 1000, 0, true, Buttons::kStart},
                                 {false, (now + 60) * 1000, 0, false, Buttons::kNone}};
  for (const Row& row : rows)
    EXPECT_EQ(QVTimeLineTopicMeetCellView::buttonsFor(row.started, row.end, now, row.status, row.owner), row.buttons)
        << row.started << " " << row.end << " " << row.status << " " << row.owner;
}

TEST_F(TimelinePageTest, DurationTextAndLength) {
  EXPECT_EQ(QVTimeLineTopicMeetCellView::durationText(true, 0, 0), "Now");
  EXPECT_EQ(QVTimeLineTopicMeetCellView::durationText(false, 0, 5000), "");
  const std::string thirty = QVTimeLineTopicMeetCellView::durationText(false, 1'700'000'000'000, 1'700'001'800'000);
  EXPECT_NE(thirty.find("  •  "), std::string::npos) << thirty;
  // An end before the start has no length (not a wrapped one).
  EXPECT_EQ(QVTimeLineTopicMeetCellView::lengthText(2000, 1000), "");
  const std::string backwards = QVTimeLineTopicMeetCellView::durationText(false, 1'700'000'000'000, 1'600'000'000'000);
  EXPECT_EQ(backwards.find("•"), std::string::npos) << backwards;
  EXPECT_FALSE(backwards.empty());
}

TEST_F(TimelinePageTest, AReusedMeetingRowWithoutAScheduleShowsNoOldDate) {
  QVTimeLineTopicMeetCellView row;
  row.setBinder(Meeting("M1", 1'700'000'000'000, 1'700'001'800'000));
  row.updateContents();
  EXPECT_FALSE(row.durationLabel()->text().isEmpty());
  EXPECT_TRUE(row.startButton()->isVisibleTo(&row));
  row.setBinder(Meeting("M2", 0, 0, false));
  row.updateContents();
  EXPECT_EQ(row.durationLabel()->text(), "");
  EXPECT_FALSE(row.startButton()->isVisibleTo(&row));
}

// The host line names the owner by first name; a row whose owner has none
// (or that has no owner) shows no bare "Host:" label, also when it is reused.
TEST_F(TimelinePageTest, AMeetingRowShowsNoHostLabelWithoutAHostName) {
  struct Case {
    const char* id;
    const char* owner;  // empty: none
    const char* firstName;
    const char* shown;  // empty: no label
  } const cases[] = {
      {"M1", "O1", "Ann", "Host: Ann"},
      {"M2", "O2", "", ""},
      {"M3", "", "", ""},
      {"M4", "O4", "Bo", "Host: Bo"},
  };
  QVTimeLineTopicMeetCellView row;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto& core = core_.core();
    const std::string inner = std::string("IB") + c.id;
    core.SetProperty("U1", std::string("UB") + c.id, "inner_board_id", inner);
    core.SetProperty(inner, "", "owner", c.owner);
    core.SetProperty(inner, c.owner, "first_name", c.firstName);
    row.setBinder(Meeting(c.id, 1'700'000'000'000, 1'700'001'800'000));
    row.updateContents();
    EXPECT_EQ(row.hostLabel()->isVisibleTo(&row), *c.shown != '\0');
    if (*c.shown) {
      EXPECT_EQ(row.hostLabel()->text().toStdString(), c.shown);
    }
  }
}

TEST_F(TimelinePageTest, EmptyTimelineShowsTheIndicatorAndAsksForTwoRows) {
  auto page = Page();
  page->loadView();
  EXPECT_TRUE(page->timelineReadIndicator()->isVisibleTo(page.get()));
  EXPECT_TRUE(page->openTimelineButton()->isVisibleTo(page.get()));
  ASSERT_FALSE(delegate_.sizes.empty());
  EXPECT_EQ(delegate_.sizes.back().height(), 40 + 46 + 2 * 64);
  EXPECT_EQ(delegate_.totals, std::vector<int64_t>{0});
}

// "No New Update" on the empty page must be drawn in a colour that shows on
// the page's background, in the light and the dark palette.
TEST_F(TimelinePageTest, EmptyTimelineIndicatorReadsInLightAndDark) {
  for (const auto& [name, look] :
       {std::pair{"light", QApplication::palette()}, std::pair{"dark", qvtest::DarkPalette()}}) {
    qvtest::ScopedPalette palette(look);
    auto page = Page();
    page->loadView();
    page->show();
    ASSERT_TRUE(qvtest::QtWaitForExposed(page.get()));
    const QLabel& indicator = *page->timelineReadIndicator();
    EXPECT_GT(qvtest::InkedPixels(*page, indicator.geometry()), 50) << name;
  }
}

TEST_F(TimelinePageTest, RowsFollowTheListAndTheBadgeFollowsTheRows) {
  source_->binders = {Binder({"A", 2, 0, 100}), Binder({"I", 0, 10, 50}), Binder({"R", 0, 0, 300})};
  auto page = Page();
  page->loadView();
  EXPECT_EQ(Ids(*page), (std::vector<std::string>{"I", "A"}));
  EXPECT_EQ(delegate_.totals.back(), 3);
  EXPECT_EQ(page->topicTableView()->model()->rowCount(), 2);
  EXPECT_NE(dynamic_cast<QVTimeLineTopicCellView*>(page->rowView(1)), nullptr);
  EXPECT_EQ(delegate_.sizes.back().height(), 40 + 46 + 2 * 64);

  // Another member's feed on the read binder brings it in at the top.
  source_->hooks.didUpdateBinders({Binder({"R", 1, 0, 300})});
  EXPECT_EQ(Ids(*page), (std::vector<std::string>{"I", "R", "A"}));
  EXPECT_EQ(delegate_.totals.back(), 4);
  EXPECT_EQ(page->topicTableView()->model()->rowCount(), 3);
  // The invitation accepted: no unread feeds, so its row leaves.
  source_->hooks.didUpdateBinders({Binder({"I", 0, 0, 50})});
  EXPECT_EQ(Ids(*page), (std::vector<std::string>{"R", "A"}));
  EXPECT_EQ(delegate_.totals.back(), 3);
  source_->hooks.didDeleteBinders({Binder({"A"})});
  EXPECT_EQ(Ids(*page), std::vector<std::string>{"R"});
  EXPECT_EQ(page->topicTableView()->model()->rowCount(), 1);
  EXPECT_EQ(static_cast<QVTimeLineTopicCellView*>(page->rowView(0))->binderId(), "R");
}

TEST_F(TimelinePageTest, OnlyRowsInViewHaveWidgetsWhichScrollingReusesAndCellsStillNameEveryBinder) {
  constexpr int kRows = 300;
  for (int n = 0; n < kRows; ++n) {
    // Every tenth an invitation: those come first.
    source_->binders.push_back(Binder({std::to_string(n), 1, n % 10 == 0 ? 10 : 0,
                                       static_cast<uint64_t>(1'000'000 - n)}));
  }
  auto page = Page();
  page->show();
  page->loadView();
  QApplication::processEvents();
  QVTableView& table = *page->topicTableView();
  ASSERT_EQ(table.model()->rowCount(), kRows);
  const size_t made = page->madeRowViews();
  EXPECT_LE(made, 10u);
  struct Case {
    int row;
    bool shown;
  };
  auto binderIdAt = [&](int row) {
    auto* view = dynamic_cast<QVTimeLineTopicCellView*>(page->rowView(row));
    return view ? view->binderId() : std::string("(none)");
  };
  auto listedAt = [&](int row) { return page->topicArray()[static_cast<size_t>(row)]->binderId(); };
  ASSERT_EQ(listedAt(29), "290");
  ASSERT_EQ(listedAt(30), "1");
  for (const Case& c : std::vector<Case>{{0, true}, {3, true}, {150, false}, {kRows - 1, false}})
    EXPECT_EQ(page->rowView(c.row) != nullptr, c.shown) << c.row;
  EXPECT_EQ(binderIdAt(0), "0");
  // Scrolled to the middle, to the end and back: the rows there get widgets,
  // made before, filled with their binders and placed on their cells.
  for (const int row : {150, kRows - 1, 29}) {
    table.scrollTo(table.model()->index(row, 0), QAbstractItemView::PositionAtBottom);
    QApplication::processEvents();
    EXPECT_EQ(binderIdAt(row), listedAt(row));
    ASSERT_NE(page->rowView(row), nullptr);
    const QRect cell = table.visualRect(table.model()->index(row, 0));
    EXPECT_EQ(page->rowView(row)->y(), cell.y());
    EXPECT_EQ(page->rowView(row)->height(), cell.height());
    EXPECT_EQ(page->rowView(0), nullptr);
    EXPECT_EQ(page->madeRowViews(), made);
  }
  // A reused invitation row answers for the binder it shows now.
  auto* invitation = static_cast<QVTimeLineTopicCellView*>(page->rowView(29));
  ASSERT_NE(invitation, nullptr);
  invitation->acceptButton()->click();
  EXPECT_EQ(source_->calls.back(), "accept 290");
  // Screen readers read every row's cell, in view or not.
  const QModelIndex far = table.model()->index(200, 0);
  EXPECT_EQ(far.data(Qt::AccessibleTextRole).toString(), QString::fromStdString("Binder " + listedAt(200)));
  EXPECT_EQ(far.data(Qt::AccessibleDescriptionRole).toString(), QVBadgeImageView::badgeText("1"));
}

TEST_F(TimelinePageTest, ClicksOpenBindersOnlyAndButtonsAnswerInvitations) {
  source_->binders = {Binder({"A", 2, 0, 100}), Binder({"I", 0, 10, 50})};
  auto page = Page();
  page->loadView();
  page->didClickRow(0);  // the invitation
  page->didClickRow(1);
  EXPECT_EQ(delegate_.calls, std::vector<std::string>{"open A"});
  auto* invitation = static_cast<QVTimeLineTopicCellView*>(page->rowView(0));
  invitation->acceptButton()->click();
  invitation->rejectButton()->click();
  EXPECT_EQ(source_->calls, (std::vector<std::string>{"renew", "accept I", "decline I"}));
  page->statusbarView()->uploadFileButton()->click();
  EXPECT_EQ(delegate_.calls.back(), "upload");
}

// A pressed row is highlighted; once its binder leaves the timeline (opened
// and read, or an invitation accepted), no row that moves into its place
// takes the highlight, nor does a row that only moves. Opening a binder is
// the row's action: its highlight goes with it.
TEST_F(TimelinePageTest, TheHighlightLeavesWithItsRow) {
  source_->binders = {Binder({"I", 0, 10, 50}), Binder({"A", 2, 0, 100}), Binder({"B", 1, 0, 80})};
  auto page = Page();
  page->show();
  page->loadView();
  QApplication::processEvents();
  QVTableView& table = *page->topicTableView();
  const auto highlighted = [&table] {
    std::vector<int> rows;
    for (const QModelIndex& index : table.selectionModel()->selectedIndexes()) rows.push_back(index.row());
    return rows;
  };
  const auto press = [&table](int row) {
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.visualRect(table.model()->index(row, 0)).center());
  };
  ASSERT_EQ(Ids(*page), (std::vector<std::string>{"I", "A", "B"}));

  press(1);
  EXPECT_EQ(delegate_.calls, std::vector<std::string>{"open A"});
  EXPECT_EQ(highlighted(), std::vector<int>{}) << "the opened binder's row kept the highlight";
  // Read: its row leaves and B moves up into its place.
  source_->hooks.didUpdateBinders({Binder({"A", 0, 0, 100})});
  ASSERT_EQ(Ids(*page), (std::vector<std::string>{"I", "B"}));
  EXPECT_EQ(highlighted(), std::vector<int>{}) << "the highlight went to the row that moved up";

  // An invitation's row opens nothing: the press leaves it highlighted.
  press(0);
  EXPECT_EQ(highlighted(), std::vector<int>{0});
  // Accepted with a feed unread: the binder stays, moved below B.
  source_->hooks.didUpdateBinders({Binder({"I", 1, 0, 60})});
  ASSERT_EQ(Ids(*page), (std::vector<std::string>{"B", "I"}));
  EXPECT_EQ(highlighted(), std::vector<int>{}) << "the highlight stayed on the row that moved up";
}

// What the user sees of the highlight, as drawn: the row under the pointer or
// the one the keys chose is tinted, no other; an answered invitation leaves
// no row tinted, neither its own nor the neighbour that takes its place, and
// the popup closed and opened again shows none.
TEST_F(TimelinePageTest, OnlyTheRowUnderThePointerOrChosenByTheKeysIsHighlighted) {
  source_->binders = {Binder({"I", 0, 10, 50}), Binder({"J", 0, 10, 40}), Binder({"A", 2, 0, 100}),
                      Binder({"B", 1, 0, 80})};
  auto page = Page();
  // The pointer outside the page as it shows.
  QCursor::setPos(0, 0);
  page->move(40, 40);
  page->show();
  QApplication::setActiveWindow(page.get());
  page->loadView();
  QApplication::processEvents();
  ASSERT_EQ(Ids(*page), (std::vector<std::string>{"I", "J", "A", "B"}));
  QVTableView& table = *page->topicTableView();
  // The rows drawn tinted: a pixel of each row's left margin, where the
  // table's own drawing shows under the row's widget.
  const auto tinted = [&] {
    QApplication::processEvents();
    const QImage drawn = table.viewport()->grab().toImage();
    const QColor ground = drawn.pixelColor(drawn.width() - 1, drawn.height() - 1);
    std::vector<int> rows;
    for (int row = 0; row < table.model()->rowCount(); ++row) {
      const QPoint margin(3 * drawn.devicePixelRatio(), table.visualRect(table.model()->index(row, 0)).center().y() *
                                                            drawn.devicePixelRatio());
      if (drawn.pixelColor(margin) != ground) rows.push_back(row);
    }
    return rows;
  };
  const auto rowView = [&page](int row) { return page->rowView(row); };
  ASSERT_EQ(tinted(), std::vector<int>{});

  QTest::mouseMove(rowView(2), QPoint(3, 3));
  EXPECT_EQ(tinted(), std::vector<int>{2});
  QTest::mouseMove(rowView(3), QPoint(3, 3));
  EXPECT_EQ(tinted(), std::vector<int>{3});

  // Accept on J: the press goes to the button over its row.
  auto* invitation = static_cast<QVTimeLineTopicCellView*>(rowView(1));
  QTest::mouseMove(invitation, QPoint(3, 3));
  EXPECT_EQ(tinted(), std::vector<int>{1});
  QTest::mouseClick(invitation->acceptButton(), Qt::LeftButton);
  EXPECT_EQ(source_->calls.back(), "accept J");
  EXPECT_EQ(tinted(), std::vector<int>{}) << "the answered row kept its highlight";
  // The server's answer: J joined, nothing unread, its row leaves.
  source_->hooks.didUpdateBinders({Binder({"J", 0, 0, 40})});
  ASSERT_EQ(Ids(*page), (std::vector<std::string>{"I", "A", "B"}));
  EXPECT_EQ(tinted(), std::vector<int>{}) << "a row the user did not choose took the highlight";

  // Decline on I, chosen by the keys.
  table.setFocus();
  QTest::keyClick(&table, Qt::Key_Down);
  EXPECT_EQ(tinted().size(), 1u) << "the keys chose no row";
  static_cast<QVTimeLineTopicCellView*>(rowView(0))->rejectButton()->click();
  EXPECT_EQ(tinted(), std::vector<int>{});
  source_->hooks.didDeleteBinders({Binder({"I", 0, 10, 50})});
  ASSERT_EQ(Ids(*page), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(tinted(), std::vector<int>{}) << "a row the user did not choose took the highlight";

  // Closed with a row highlighted, then opened again.
  table.setFocus();
  QTest::keyClick(&table, Qt::Key_Down);
  ASSERT_EQ(tinted().size(), 1u);
  page->hide();
  page->show();
  EXPECT_EQ(tinted(), std::vector<int>{}) << "the highlight outlived the closed popup";
}

// Texts on the highlight and on the rows' filled buttons reach 4.5:1, as
// drawn at 1x and at 2x; the filled button stands out of the highlight.
TEST_F(TimelinePageTest, TheHighlightedRowsTextsAndButtonsAreReadable) {
  source_->binders = {Binder({"I", 0, 10, 50}), Binder({"A", 2, 0, 100})};
  auto page = Page();
  page->show();
  page->loadView();
  QApplication::processEvents();
  auto* row = static_cast<QVTimeLineTopicCellView*>(page->rowView(0));
  // Chosen by the keys (the pointer's highlight follows the same rule).
  QApplication::setActiveWindow(page.get());
  page->topicTableView()->setFocus();
  page->topicTableView()->selectRow(0);
  QApplication::processEvents();
  for (const qreal scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    const QImage drawn = qvtest::Drawn(*page, scale);
    const auto part = [&](const QWidget& widget) { return qvtest::PartOf(*page, widget); };
    EXPECT_GE(qvtest::TextContrast(drawn, part(*row->topicTextField())), 4.5) << "the name on the highlight";
    EXPECT_GE(qvtest::TextContrast(drawn, part(*row->rejectButton()), 2), 4.5) << "Decline's title";
    EXPECT_GE(qvtest::TextContrast(drawn, part(*row->acceptButton()), 2), 4.5) << "Accept's title";
    // The button's fill against the highlight around it: 3:1 for a control.
    const QRect accept = part(*row->acceptButton());
    const QColor fill = drawn.pixelColor(((accept.topLeft() + QPoint(3, 3)) * scale));
    const QColor around = drawn.pixelColor(((accept.topLeft() + QPoint(-3, accept.height() / 2)) * scale));
    EXPECT_GE(qvtest::ContrastRatio(fill, around), 3.0) << "Accept vanishes into the highlight";
  }
}

TEST_F(TimelinePageTest, ACommentNeedsBothTextAndBinder) {
  auto page = Page();
  page->addComment("", "B1");
  page->addComment("hello", "");
  page->addComment("hello", "B1");
  EXPECT_EQ(source_->calls, std::vector<std::string>{"comment B1 hello"});
}

TEST_F(TimelinePageTest, ClearingUpARowHidesItsPicturesAndCover) {
  QVTimeLineTopicCellView row;
  row.setBinder(Binder({"B1", 1}));
  row.updateContents();
  row.groupChatPicView()->show();
  row.groupChatPicView()->addImage(QImage(8, 8, QImage::Format_ARGB32), QString(), true);
  ASSERT_TRUE(row.coverImageView()->isVisibleTo(&row));
  QVStatusItemPopupViewController::clearUpCell(&row);
  EXPECT_FALSE(row.groupChatPicView()->isVisibleTo(&row));
  EXPECT_TRUE(row.groupChatPicView()->images().empty());
  EXPECT_FALSE(row.coverImageView()->isVisibleTo(&row));
  // A meeting row has neither: nothing happens.
  QVTimeLineTopicMeetCellView meeting;
  QVStatusItemPopupViewController::clearUpCell(&meeting);
}

TEST_F(TimelinePageTest, OwnedScheduledMeetingsGoToTheCalendar) {
  auto page = Page();
  page->loadView();
  source_->hooks.didCreatedMeets({Meeting("M1", 1'700'000'000'000, 1'700'001'800'000),
                                  Meeting("M2", 1'700'000'000'000, 1'700'001'800'000, false),
                                  Meeting("M3", 0, 0), Meeting("M4", 1, 2, true, true)});
  source_->hooks.didUpdatedMeets({Meeting("M1", 1'700'000'000'000, 1'700'003'600'000)});
  source_->hooks.didDeletedMeets({Meeting("M2", 0, 0, false)});
  EXPECT_EQ(calendar_.calls, (std::vector<std::string>{"add M1", "update M1", "remove M2"}));
}

TEST_F(TimelinePageTest, HoveringTheBarShowsTheButtonsTitleInTheStrip) {
  auto page = Page();
  page->show();
  page->loadView();
  QVTimelineStatusBarView& bar = *page->statusbarView();
  const QPoint upload = bar.uploadFileButton()->geometry().center();
  const QPoint capture = bar.clipScreenButton()->geometry().center();
  bar.mouseMovedTo(upload);
  EXPECT_EQ(page->attachBarBottomConstraint(), 0);
  EXPECT_EQ(page->tooltipTextField()->text(), "Upload File");
  bar.mouseMovedTo(capture);
  EXPECT_EQ(bar.imageOf(*bar.uploadFileButton()), "upload");
  EXPECT_EQ(bar.imageOf(*bar.clipScreenButton()), "screencut_mouseover");
  EXPECT_EQ(page->tooltipTextField()->text(), "Capture Screen");
  bar.mouseMovedTo({1, 1});
  EXPECT_EQ(page->attachBarBottomConstraint(), -30);
  EXPECT_EQ(bar.imageOf(*bar.clipScreenButton()), "screencut");
  EXPECT_EQ(QVTimelineStatusBarView::titleOf(3).left(6), "Start ");
}

// The strip draws its image over its whole area, lighter at the top, and
// the grey line along its bottom edge only between 10 pt from either end,
// fading towards them; a strip of 20 pt has no line.
TEST_F(TimelinePageTest, TheStripDrawsItsImageUnderAFadingBottomLine) {
  QVTimelineAttachView strip;
  EXPECT_TRUE(strip.backgroundImage().isNull()) << "loaded before the first drawing";
  strip.resize(200, 30);
  const QImage drawn = strip.grab().toImage();
  EXPECT_EQ(QVPopupImages::nameOf(strip.backgroundImage()), "bottom_bar__attach_bg");
  // The image is one column repeated; the strip stretches it sideways only.
  const QImage image = QVPopupImages::imageNamed("bottom_bar__attach_bg");
  ASSERT_EQ(image.height(), 30);
  for (const int y : {0, 15, 28}) EXPECT_NEAR(qGray(drawn.pixel(100, y)), qGray(image.pixel(0, y)), 1) << y;
  EXPECT_GT(qGray(drawn.pixel(100, 0)), qGray(drawn.pixel(100, 28)));
  const int grey = qRound(0.8 * 255);
  EXPECT_NEAR(qGray(drawn.pixel(100, 29)), grey, 1);
  EXPECT_NEAR(qGray(drawn.pixel(75, 29)), grey, 1);
  EXPECT_GT(qGray(drawn.pixel(12, 29)), grey + 10) << "the line fades towards its ends";
  EXPECT_NEAR(qGray(drawn.pixel(5, 29)), qGray(image.pixel(0, 29)), 1) << "a line within 10 pt of the end";
  strip.resize(20, 30);
  EXPECT_NEAR(qGray(strip.grab().toImage().pixel(10, 29)), qGray(image.pixel(0, 29)), 1) << "a line on a narrow strip";
}

// Members no part of the popup reads: each keeps what it is given (or, for
// the row's small pictures, stays as the row leaves it: empty).
TEST_F(TimelinePageTest, MembersNoPartOfThePopupReads) {
  QVTimelineStatusBarView bar;
  QVTimeLineTopicCellView row;
  const QRect area(4, 5, 300, 40);
  const struct {
    const char* member;
    std::function<bool()> holds;
  } rows[] = {
      {"QVTimelineStatusBarView::workArea",
       [&] {
         const bool emptyFirst = bar.workArea().isNull();
         bar.setWorkArea(area);
         return emptyFirst && bar.workArea() == area;
       }},
      {"QVStatusItemPopupViewController::areaArray",
       [&] {
         auto page = Page();
         const bool emptyFirst = page->areaArray().empty();
         page->setAreaArray({area, area});
         return emptyFirst && page->areaArray() == std::vector<QRect>{area, area};
       }},
      {"QVTimeLineTopicCellView::smallAvatarIamgeArray",
       [&] {
         row.setBinder(Binder({"B1", 0, 0}));
         row.updateContents();
         return row.smallAvatarIamgeArray().empty();
       }},
  };
  for (const auto& r : rows) EXPECT_TRUE(r.holds()) << r.member;
}

TEST_F(TimelinePageTest, ScreenReadersNameTheBarsImageButtonsByTheirTitles) {
  auto page = Page();
  const QVTimelineStatusBarView& bar = *page->statusbarView();
  const std::pair<QPushButton*, QString> named[] = {{bar.uploadFileButton(), "Upload File"},
                                                    {bar.clipScreenButton(), "Capture Screen"},
                                                    {bar.recordButton(), "Record Screen Clip"},
                                                    {bar.meetButton(), QVTimelineStatusBarView::titleOf(3)}};
  for (const auto& [button, title] : named) EXPECT_EQ(button->accessibleName(), title);
}

}  // namespace
