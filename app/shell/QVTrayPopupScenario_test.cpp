// test-label: e2e
// test-timeout: 300
// The tray popup of the whole application against the protocol test server,
// signed in as the fixture's Ida (userboards.textproto): the timeline lists
// her unread binders, the invitation and the meetings in order with their
// sentences, and the badge counts the unread; another member's feed on a read
// binder brings its row and raises the badge; Accept lets the invitation row
// follow the list; "Mark all as read" empties the badge and keeps the
// meeting invitation listed, still invited; searching "alpha"
// (the board-less "SEARCH_BOARD") fills both sections, a binder that matched
// by its content expands into its chats before its pages, its page's row
// shows the page's name (also when shown again), and a click on the page asks
// the shell to open that page of that binder; a scheduled meeting she hosts,
// arriving after the popup subscribed the meetings, is in the calendar file
// with its recurrence until a pushed deletion removes it.
#include <QApplication>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "app/desktop/QVHotKeys.h"
#include "app/desktop/QtMainLoop.h"
#include "app/meet/QVCalendar.h"
#include "app/popup/QVGlobalSearchResultItem.h"
#include "app/popup/QVSearchBinderCell.h"
#include "app/popup/QVSearchPageCell.h"
#include "app/popup/QVStatusItemPopupTopViewController.h"
#include "app/popup/QVTimeLineTopicCellView.h"
#include "app/popup/QVTimeLineTopicMeetCellView.h"
#include "app/popup/QVTimeline.h"
#include "app/shell/QVAppAssembly.h"
#include "app/uikit/QVSectionTableViewDelegate.h"
#include "model/binder/QVBinder.h"
#include "model/feed/QVFeed.h"
#include "model/file/QVPage.h"
#include "model/member/QVTeam.h"
#include "platform/services/MemorySettingsStore.h"
#include "testing/QtWaitFor.h"
#include "testing/ScopedEnvironment.h"
#include "testing/fakes/AppTestServer.h"
#include "testing/fakes/FakeAppParts.h"
#include "testing/server/QvTestServer.h"

namespace {

constexpr int kWaitMs = 20000;
constexpr char kLaunch[] = "B0000000000000000000101";
constexpr char kBudget[] = "B0000000000000000000102";
constexpr char kDesign[] = "B0000000000000000000103";
constexpr char kPartners[] = "B0000000000000000000104";
constexpr char kCrew[] = "B0000000000000000000107";
constexpr char kPlanning[] = "M0000000000000000000105";  // hers, pushed by the test
constexpr char kVendor[] = "M0000000000000000000106";

class PopupScenarioApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "QVTrayPopupScenario_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    MainLoop::Install(std::make_shared<QtMainLoop>());
  }
  void TearDown() override { MainLoop::Install(nullptr); }
};
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new PopupScenarioApplication);

// Every combination can be grabbed.
class AnyKeyGrabs final : public QVHotKeyRegistry {
 public:
  bool registerHotKey(const std::string&, const std::string&, std::function<void()>) override { return true; }
  void unregisterHotKey(const std::string&) override {}
};

class TrayPopupScenario : public ::testing::Test {
 protected:
  qvtest::ScopedEnvironment environment_;
  void SetUp() override {
    ASSERT_TRUE(server_.Start(std::string(QV_SOURCE_DIR) + "/testing/server/fixtures/userboards.textproto"));
    qvtest::PointAppAtServer(server_, environment_);
    QVAppAssembly::Options options;
    options.account = {"ida@example.test", "lamarr-1914", false};
    options.acceptBadCertificates = true;  // the server speaks plain HTTP
    options.webContent = &web_;
    app_ = std::make_unique<QVAppAssembly>(settings_, keyGrabs_, std::move(options));
    app_->manager().setUp();
    QVAppCore& core = *app_->manager().parts().core;
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return core.currentUserState() == QVAppManager::kUserStateOnline; },
                                  kWaitMs));
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return !app_->statusItem().isRefreshing(); }, kWaitMs));
    app_->statusItem().showPopover();
    header_ = app_->statusItem().header();
    ASSERT_NE(header_, nullptr);
  }
  void TearDown() override {
    app_.reset();
    environment_.Restore();
  }

  QVStatusItemPopupViewController& Timeline() { return *header_->mainPopupViewController(); }
  std::vector<std::string> Ids() {
    std::vector<std::string> ids;
    for (const auto& binder : Timeline().topicArray()) ids.push_back(binder->binderId());
    return ids;
  }
  // The row's sentence, without the line breaks of its wrapping.
  std::string Subtitle(const std::string& id) {
    QVTimeLineTopicCellView* row = BinderRow(id);
    return row ? row->subTopicTextField()->text().remove('\n').toStdString() : std::string();
  }
  std::string Unread() {
    std::string text;
    for (const auto& binder : Timeline().topicArray())
      text += " " + binder->binderId() + "=" + std::to_string(binder->unreadFeedCount());
    return text;
  }
  bool WaitForIds(const std::vector<std::string>& ids) {
    return qvtest::QtWaitFor([&] { return Ids() == ids; }, kWaitMs);
  }
  bool WaitForBadge(const std::string& text) {
    return qvtest::QtWaitFor([&] { return app_->statusItem().text() == text; }, kWaitMs);
  }
  QVTimeLineTopicCellView* BinderRow(const std::string& id) {
    const std::vector<std::string> ids = Ids();
    const auto found = std::find(ids.begin(), ids.end(), id);
    if (found == ids.end()) return nullptr;
    return dynamic_cast<QVTimeLineTopicCellView*>(Timeline().rowView(found - ids.begin()));
  }
  // The requests of that type that reached the server.
  Json::Value Arrived(const std::string& type) const {
    std::string body;
    server_.Control("GET", "/requests?type=" + type, {}, &body);
    Json::Value requests;
    Json::Reader().parse(body, requests);
    return requests["requests"];
  }
  // A change of Ida's entries or of a board, applied and pushed as the server's own.
  void Push(const std::string& object) const {
    Json::Value body;
    body["object"] = object;
    ASSERT_EQ(server_.Control("POST", "/push", body.toStyledString()), 200);
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  qvtest::QvTestServer server_;
  MemorySettingsStore settings_;
  qvfake::CallLog log_;
  qvfake::FakeWebContent web_{log_};
  AnyKeyGrabs keyGrabs_;
  std::unique_ptr<QVAppAssembly> app_;
  QVStatusItemPopupTopViewController* header_ = nullptr;
};

TEST_F(TrayPopupScenario, TheTimelineListsTheFixtureInOrderWithSentencesAndTheBadge) {
  // Invitations before memberships; then the later activity first, a meeting
  // not started by its creation.
  ASSERT_TRUE(WaitForIds({kPartners, kVendor, kCrew, kLaunch, kBudget})) << ::testing::PrintToString(Ids());
  // The unread feeds, and one for the binder invitation.
  EXPECT_TRUE(WaitForBadge("7")) << app_->statusItem().text() << Unread();
  EXPECT_EQ(Timeline().totalUnreadFeedCount(), 7);
  ASSERT_NE(BinderRow(kLaunch), nullptr);
  EXPECT_TRUE(
      qvtest::QtWaitFor([&] { return !BinderRow(kLaunch)->subTopicTextField()->text().isEmpty(); }, kWaitMs));
  EXPECT_EQ(BinderRow(kLaunch)->topicTextField()->text(), "Alpha launch");
  EXPECT_EQ(Subtitle(kLaunch), "Ken: The alpha build is green");
  EXPECT_EQ(Subtitle(kCrew), "Noor: Lunch at noon?");
  // A meeting row tells when its entry last changed, as a binder row without feeds does.
  const std::vector<std::string> ids = Ids();
  auto* vendor = dynamic_cast<QVTimeLineTopicMeetCellView*>(
      Timeline().rowView(std::find(ids.begin(), ids.end(), kVendor) - ids.begin()));
  ASSERT_NE(vendor, nullptr);
  EXPECT_EQ(vendor->updateTimeLabel()->text(), BinderRow(kPartners)->timestampTextField()->text());
  // Elided to the row's width.
  EXPECT_EQ(Subtitle(kBudget).rfind("Ken created a folder \"Quarter", 0), 0u) << Subtitle(kBudget);
  EXPECT_EQ(BinderRow(kLaunch)->unreadBadgeView()->text(), "3");
  EXPECT_TRUE(BinderRow(kPartners)->acceptButton()->isVisibleTo(BinderRow(kPartners)));
}

TEST_F(TrayPopupScenario, AnotherMembersFeedAcceptingAndMarkingAllRead) {
  ASSERT_TRUE(WaitForBadge("7"));
  // Ken comments on the binder Ida has read.
  Push(
      std::string("board { id: \"") + kDesign +
      "\" feeds { sequence: 900 type: FEED_BOARD_COMMENT timestamp: 1797000900000 created_time: 1797000900000"
      " actor { id: \"U0000000000000000000011\" name: \"Ken Example\" }"
      " board { comments { sequence: 901 text: \"Another look\" } } } }");
  ASSERT_TRUE(WaitForIds({kPartners, kVendor, kDesign, kCrew, kLaunch, kBudget}))
      << ::testing::PrintToString(Ids());
  EXPECT_TRUE(WaitForBadge("8"));

  // Accept: the server makes Ida a member, and the row leaves with the
  // list's update.
  ASSERT_NE(BinderRow(kPartners), nullptr);
  BinderRow(kPartners)->acceptButton()->click();
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return BinderRow(kPartners) == nullptr; }, kWaitMs))
      << ::testing::PrintToString(Ids());
  EXPECT_EQ(Arrived("BOARD_REQUEST_JOIN").size(), 1u);
  EXPECT_TRUE(WaitForBadge("7"));

  header_->makeAllRead();
  EXPECT_TRUE(WaitForBadge(""));
  // The read binders leave as their entries update; the meeting invitation,
  // whose entry is updated too, stays listed and still invited.
  EXPECT_TRUE(WaitForIds({kVendor})) << ::testing::PrintToString(Ids());
  ASSERT_EQ(Timeline().topicArray().size(), 1u);
  EXPECT_EQ(Timeline().topicArray()[0]->status(), QVTimeline::kStatusInvited);
}

TEST_F(TrayPopupScenario, SearchingAlphaFindsPeopleAndBindersAndOpensAPage) {
  header_->controlDidBecomeFirstResponder();
  // The search page comes in at the end of the field's animation.
  ASSERT_TRUE(qvtest::QtWaitFor(
      [&] { return header_->showMode() == QVStatusItemPopupTopViewController::kSearch; }, kWaitMs));
  header_->searchField()->setText("alpha");
  header_->startNewSearchQuery();
  QVGlobalSearchResultViewController& page = *header_->globalSearchViewController();
  ASSERT_TRUE(qvtest::QtWaitFor(
      [&] { return page.sectionArray().size() == 2 && !page.sectionArray()[1]->allSubItems.empty(); },
      kWaitMs));
  const Json::Value searches = Arrived("BOARD_REQUEST_SEARCH_BOARD");
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0]["text"].asString().find("board {"), std::string::npos)
      << searches[0]["text"].asString();
  std::vector<std::string> people, binders;
  for (const auto& item : page.sectionArray()[0]->allSubItems) people.push_back(item->title());
  for (const auto& item : page.sectionArray()[1]->allSubItems) binders.push_back(item->title());
  EXPECT_EQ(people, (std::vector<std::string>{"Lin Alphaville", ""}));
  const auto team =
      std::dynamic_pointer_cast<QVTeam>(page.sectionArray()[0]->allSubItems.at(1)->baseObject());
  ASSERT_NE(team, nullptr);
  EXPECT_EQ(team->name(), "Alpha team");
  // A named conversation of more than two members shows its name.
  EXPECT_EQ(binders,
            (std::vector<std::string>{"Alpha crew", "Alpha launch", "Budget review", "Alpha partners"}));

  // Budget review matched by its content: expanded, its chat comes before its page.
  const auto& entries = page.sectionArray()[1]->allSubItems;
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [](const auto& item) { return item->title() == "Budget review"; });
  ASSERT_NE(found, entries.end());
  // The entries grow by the content rows: keep the item, not its place.
  const std::shared_ptr<QVGlobalSearchResultItem> budget = *found;
  const int64_t row = found - entries.begin();
  QVGlobalSearchResultTableView& table = *page.resultTableView();
  // The cell of a row of the binders section.
  const auto rowWidget = [&](int64_t at) {
    QCoreApplication::processEvents();
    return table.indexWidget(table.model()->index(static_cast<int>(table.rows().flatRow({1, at})), 0));
  };
  // The conversation of five shows the pictures of the four members besides her, not a cover.
  auto* conversation = dynamic_cast<QVSearchBinderCell*>(rowWidget(0));
  ASSERT_NE(conversation, nullptr);
  EXPECT_FALSE(conversation->coverImageView()->isVisibleTo(conversation));
  EXPECT_TRUE(conversation->groupChatPicView()->isVisibleTo(conversation));
  EXPECT_TRUE(
      qvtest::QtWaitFor([&] { return conversation->groupChatPicView()->images().size() == 4; }, kWaitMs));
  auto* cell = dynamic_cast<QVSearchBinderCell*>(rowWidget(row));
  ASSERT_NE(cell, nullptr);
  page.binderExpandButtonClick(cell);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return budget->state() == QVGlobalSearchResultItem::kStateExpanded; },
                                kWaitMs));
  // The chat (a feed, titled by its comment), then the page.
  const auto& content = budget->subItems();
  ASSERT_EQ(content.size(), 2u);
  EXPECT_NE(std::dynamic_pointer_cast<QVFeed>(content[0]->baseObject()), nullptr);
  EXPECT_EQ(content[0]->title(), "Alpha costs are in");
  EXPECT_NE(std::dynamic_pointer_cast<QVPage>(content[1]->baseObject()), nullptr);
  const auto pageName = [&] {
    auto* pageCell = dynamic_cast<QVSearchPageCell*>(rowWidget(row + 2));
    return pageCell ? pageCell->textField()->text().toStdString() : std::string("(no page row)");
  };
  EXPECT_EQ(pageName(), "Alpha budget");
  // Collapsed and shown again, the page's row is made anew and reads the
  // page from the core once more.
  page.binderExpandButtonClick(rowWidget(row));
  ASSERT_EQ(budget->state(), QVGlobalSearchResultItem::kStateCollapsed);
  page.binderExpandButtonClick(rowWidget(row));
  ASSERT_EQ(budget->state(), QVGlobalSearchResultItem::kStateExpanded);
  EXPECT_EQ(pageName(), "Alpha budget");

  table.sectionDelegate()->tableViewDidSelectedAtPath(table, {1, row + 2});
  // The shell is asked to open that page of that binder.
  EXPECT_TRUE(
      qvtest::QtWaitFor([&] { return !log_.empty() && log_.back().rfind("web.openPage", 0) == 0; }, kWaitMs))
      << ::testing::PrintToString(log_);
  EXPECT_EQ(log_.back(), std::string("web.openPage ") + kBudget + " 33");
}

TEST_F(TrayPopupScenario, AScheduledMeetingSheHostsIsInTheCalendarUntilItIsDeleted) {
  ASSERT_TRUE(WaitForBadge("7"));
  // Scheduled after the popup subscribed the meetings: her entry of the
  // fixture's weekly meeting arrives.
  Push(std::string("user { id: \"U0000000000000000000010\" boards { sequence: 20 status: BOARD_MEMBER board "
                   "{ id: \"") +
       kPlanning +
       "\" name: \"Alpha planning\" islive: true sessions { sequence: 1 session { session_key: \"105105105\""
       " session_status: SESSION_SCHEDULED topic: \"Alpha planning\" dtstart: 4070908800000"
       " rrule: \"FREQ=WEEKLY;COUNT=5;BYDAY=MO\" scheduled_start_time: 4070908800000"
       " scheduled_end_time: 4070912400000 } }"
       " users { sequence: 1 user { id: \"U0000000000000000000010\" } type: BOARD_OWNER } } } }");
  const std::string path = QVCalendar::sharedInstance().eventStore().path();
  const std::string uid = std::string("UID:QVBinder_Id_") + kPlanning;
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return ReadFile(path).find(uid) != std::string::npos; }, kWaitMs))
      << path;
  const std::string calendar = ReadFile(path);
  EXPECT_NE(calendar.find("RRULE:FREQ=WEEKLY;COUNT=5;BYDAY=MO"), std::string::npos) << calendar;
  EXPECT_EQ(calendar.find(std::string("QVBinder_Id_") + kVendor), std::string::npos) << calendar;
  Push("user { id: \"U0000000000000000000010\" boards { sequence: 20 is_deleted: true } }");
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return ReadFile(path).find(uid) == std::string::npos; }, kWaitMs))
      << ReadFile(path);
}

}  // namespace
