// test-label: gui
// The global search page on the offscreen platform over a scripted search
// source, with entities read from a FakeCoreApi: sections, titles and
// counts, the binders' order and expand states, the content height, a
// binder's content expanding and collapsing in place, the actions of
// clicks, and that only the latest search's binder answer is shown.
#include "app/popup/QVGlobalSearchResultViewController.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "app/popup/QVGlobalSearchResultItem.h"
#include "app/popup/QVSearchBinderCell.h"
#include "model/binder/QVBinder.h"
#include "model/feed/QVFeed.h"
#include "model/file/QVPage.h"
#include "model/member/QVContact.h"
#include "model/member/QVTeam.h"
#include "testing/QtTestApplication.h"
#include "testing/fakes/FakeModelCore.h"

namespace {

// Registered during static initialisation, before the tests run, because widgets need a
// QApplication. GoogleTest owns the environment and deletes it.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(
    new qvtest::QtTestApplication<QApplication>("QVGlobalSearchResultViewController_test"));

using qvtest::FakeModelCore;
using Item = QVGlobalSearchResultItem;

// Answers contacts and teams from its lists at once and keeps the binder
// and content searches until the test answers them.
class ScriptedSearchSource final : public QVGlobalSearchSource {
 public:
  // Kept apart from the source because the page takes sole ownership of that. The test holds the
  // same Shared, so it can set lists and give answers while the page uses the source.
  struct Shared {
    QVEntityList<QVContact> contacts;
    QVEntityList<QVTeam> teams;
    // The text of each binder search with its unanswered callback, in the order asked; a test
    // picks a search by its index, so it can answer a later one first.
    std::vector<std::pair<std::string, BindersAnswer>> binderSearches;
    std::vector<ContentAnswer> contentSearches;
    // Counts release() calls, which tells cleanup() apart from merely forgetting a search.
    int releases = 0;
  };
  explicit ScriptedSearchSource(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  void prepare() override {}
  void release() override { ++shared_->releases; }
  QVEntityList<QVContact> searchContacts(const std::string&) override { return shared_->contacts; }
  QVEntityList<QVTeam> searchTeams(const std::string&) override { return shared_->teams; }
  // The callback is only stored, so the page stays in its searching state until the test calls it.
  void searchBinders(const std::string& text, BindersAnswer answer) override {
    shared_->binderSearches.emplace_back(text, std::move(answer));
  }
  void searchContent(const std::shared_ptr<QVBinder>&, const std::string&, ContentAnswer answer) override {
    shared_->contentSearches.push_back(std::move(answer));
  }

 private:
  std::shared_ptr<Shared> shared_;
};

// One object plays both delegates, so calls shows how actions and search events follow each other,
// such as a page being opened before the search stops.
class RecordingSearchDelegates final : public QVGlobalSearchResultViewControllerActionDelegate,
                                       public QVGlobalSearchResultViewControllerUIDelegate {
 public:
  void globalSearchResultViewControllerStartMeetWithEmail(QVGlobalSearchResultViewController&,
                                                          const std::string& email) override {
    calls.push_back("meet " + email);
  }
  void globalSearchResultViewControllerStartChatWithEmail(QVGlobalSearchResultViewController&,
                                                          const std::string& email) override {
    calls.push_back("chat " + email);
  }
  void globalSearchResultViewControllerOpenToDo(QVGlobalSearchResultViewController&, const std::string& id,
                                                int64_t sequence) override {
    calls.push_back("todo " + id + " " + std::to_string(sequence));
  }
  void globalSearchResultViewControllerOpenPage(QVGlobalSearchResultViewController&, const std::string& id,
                                                int64_t sequence) override {
    calls.push_back("page " + id + " " + std::to_string(sequence));
  }
  void globalSearchResultViewControllerOpenFeed(QVGlobalSearchResultViewController&, const std::string& id,
                                                int64_t sequence) override {
    calls.push_back("feed " + id + " " + std::to_string(sequence));
  }
  void globalSearchResultViewControllerOpenTeamWithTeamId(QVGlobalSearchResultViewController&,
                                                          const std::string& id) override {
    calls.push_back("team " + id);
  }
  void globalSearchResultViewControllerRefreshHeight(QVGlobalSearchResultViewController&, double height) override {
    // Kept out of calls because one step may report the height more than once; the tests look at
    // the last value.
    heights.push_back(height);
  }
  void globalSearchResultViewControllerDidStartedSearch(QVGlobalSearchResultViewController&) override {
    calls.push_back("started");
  }
  void globalSearchResultViewControllerDidFinishedSearch(QVGlobalSearchResultViewController&) override {
    calls.push_back("finished");
  }
  void globalSearchResultViewControllerDidStopSearch(QVGlobalSearchResultViewController&) override {
    calls.push_back("stop");
  }

  std::vector<std::string> calls;
  std::vector<double> heights;
};

// Signs in a user, then shows a page built on the scripted source. The page is the last member, so
// it is destroyed first, while the delegates and the model core it uses still exist.
class GlobalSearchPageTest : public ::testing::Test {
 protected:
  GlobalSearchPageTest() {
    core_.signIn("U1");
    page_ = std::make_unique<QVGlobalSearchResultViewController>(
        &delegates_, &delegates_, std::make_unique<ScriptedSearchSource>(source_));
    // A child counts as visible in Qt only when its parents are shown too, so the visibility
    // checks need the page on screen.
    page_->resize(360, 600);
    page_->show();
  }

  qvtest::FakeCoreApi& core() { return core_.core(); }
  // Writes the binder as an item of the user "U1": Binder("B1", ...) becomes item "UBB1" whose
  // board_id is "B1", the id the actions report. Leaving out the update time sets it to 0.
  std::shared_ptr<QVBinder> Binder(const std::string& id, const std::string& name, uint64_t lastFeed,
                                   uint64_t updated = 0) {
    core().SetProperty("U1", "UB" + id, "board_id", id);
    core().SetProperty("U1", "UB" + id, "name", name);
    core().SetProperty("U1", "UB" + id, "last_feed_timestamp", Json::UInt64(lastFeed));
    core().SetProperty("U1", "UB" + id, "updated_time", Json::UInt64(updated));
    return std::make_shared<QVBinder>("UB" + id, "U1");
  }
  std::shared_ptr<QVContact> Contact(const std::string& id, const std::string& first, const std::string& email) {
    core().SetProperty("U1", id, "first_name", first);
    core().SetProperty("U1", id, "email", email);
    return std::make_shared<QVContact>(id, "U1");
  }
  // Like the contact, the team is an item of the signed-in user.
  std::shared_ptr<QVTeam> Team(const std::string& id, const std::string& name) {
    core().SetProperty("U1", id, "id", id);
    core().SetProperty("U1", id, "name", name);
    return std::make_shared<QVTeam>(id, "U1");
  }
  // Pages are put in binder "B2" whatever binder a test opens, so the expected actions name B2
  // together with the sequence given here.
  std::shared_ptr<QVPage> Page(const std::string& id, unsigned type, uint64_t sequence) {
    core().SetProperty("B2", id, "page_type", type);
    core().SetProperty("B2", id, "binder_id", "B2");
    core().SetProperty("B2", id, "PAGE_SEQUENCE", Json::UInt64(sequence));
    core().SetProperty("B2", id, "name", "page " + id);
    return std::make_shared<QVPage>(id, "B2");
  }
  // The titles of the section's entries.
  std::vector<std::string> Titles(size_t section) const {
    std::vector<std::string> titles;
    for (const auto& item : page_->sectionArray().at(section)->allSubItems) titles.push_back(item->title());
    return titles;
  }
  // Answers the search with that index without an error. at() throws if the page has not made that
  // many searches, so a missing search fails the test.
  void AnswerBinders(size_t search, const QVEntityList<QVBinder>& binders) {
    source_->binderSearches.at(search).second(std::nullopt, binders);
  }
  // The rows carry their cells without row views; a cell knows its row once
  // the table has laid it out, as before any click.
  QVSearchBinderCell* BinderCell(int64_t section, int64_t row) {
    // Lets the pending layout run first, so that the table can find the row for the cell returned.
    QCoreApplication::processEvents();
    // flatRow() turns section and row into the table's single row number, where headers take a
    // place too. The result is null if the row holds another kind of cell. Tests fetch the cell
    // again after a change, since a reload builds a new one.
    return dynamic_cast<QVSearchBinderCell*>(
        page_->resultTableView()->indexWidget(page_->resultTableView()->model()->index(
            static_cast<int>(page_->resultTableView()->rows().flatRow({section, row})), 0)));
  }
  double Spacing() const { return QVGlobalSearchResultTableView::intercellSpacing().height(); }

  FakeModelCore core_;
  std::shared_ptr<ScriptedSearchSource::Shared> source_ = std::make_shared<ScriptedSearchSource::Shared>();
  RecordingSearchDelegates delegates_;
  std::unique_ptr<QVGlobalSearchResultViewController> page_;
};

// An empty text takes the early way out of the search: the source is not asked for binders and no
// start is reported.
TEST_F(GlobalSearchPageTest, AnEmptyTextAsksNothingAndReportsTheEmptyHeight) {
  page_->searchContentForKey("");
  EXPECT_TRUE(source_->binderSearches.empty());
  EXPECT_TRUE(delegates_.calls.empty());
  // The label's text is set before the check for an empty text, so it is the searching message
  // that remains.
  EXPECT_EQ(page_->messageTextField()->text(), "Searching...");
  EXPECT_FALSE(page_->resultTableView()->isVisible());
  ASSERT_FALSE(delegates_.heights.empty());
  EXPECT_EQ(delegates_.heights.back(), 100);
}

// Follows one full search, from people found at once to binders answered later, and checks order,
// states and height.
TEST_F(GlobalSearchPageTest, PeopleThenBindersInTheirOrderWithStatesTitlesAndHeight) {
  source_->contacts = {Contact("C1", "Ann", "ann@x.example")};
  source_->teams = {Team("T1", "Alpha team")};
  page_->searchContentForKey("ALPHA");
  // Only the start has been reported here, although people were already found; the finish waits
  // for the binder answer.
  EXPECT_EQ(delegates_.calls, std::vector<std::string>{"started"});
  ASSERT_EQ(source_->binderSearches.size(), 1u);
  EXPECT_EQ(source_->binderSearches[0].first, "ALPHA");
  // Later activity first; equal times by name, ignoring case; no last feed:
  // the update time.
  AnswerBinders(0, {Binder("B1", "Beta", 100), Binder("B2", "Project Alpha", 300), Binder("B3", "alpha notes", 100),
                    Binder("B4", "Gamma", 0, 200)});
  EXPECT_EQ(delegates_.calls, (std::vector<std::string>{"started", "finished"}));
  ASSERT_EQ(page_->sectionArray().size(), 2u);
  EXPECT_EQ(QVGlobalSearchResultViewController::sectionTitle(*page_->sectionArray()[0]), "Contacts (2)");
  // The contact comes before the team, whose entry has an empty title().
  EXPECT_EQ(Titles(0), (std::vector<std::string>{"Ann", ""}));
  EXPECT_EQ(page_->sectionArray()[1]->type, QVGlobalSearchResultSectionItem::kTypeBinders);
  EXPECT_EQ(Titles(1), (std::vector<std::string>{"Project Alpha", "Gamma", "alpha notes", "Beta"}));
  std::vector<int64_t> states;
  for (const auto& item : page_->sectionArray()[1]->allSubItems) states.push_back(item->state());
  // The text "ALPHA" occurs in the first and third titles when case is ignored, so those two are
  // title matches and the others start collapsed.
  EXPECT_EQ(states, (std::vector<int64_t>{Item::kStateTitleMatch, Item::kStateCollapsed, Item::kStateTitleMatch,
                                          Item::kStateCollapsed}));
  // Two headers and six rows of 50 pt.
  EXPECT_EQ(page_->contentHeight(), 2 * 28 + 6 * 50 + 8 * Spacing());
  EXPECT_EQ(delegates_.heights.back(), page_->contentHeight());
  EXPECT_TRUE(page_->resultTableView()->isVisible());
  EXPECT_FALSE(page_->messageTextField()->isVisible());
}

// First neither people nor binders, then a team with no binders: an empty binder answer shows the
// message only when the table has no rows at all.
TEST_F(GlobalSearchPageTest, NothingFoundShowsTheMessageAndPeopleAloneKeepTheTable) {
  page_->searchContentForKey("zz");
  AnswerBinders(0, {});
  EXPECT_EQ(page_->messageTextField()->text(), "No search result");
  EXPECT_TRUE(page_->messageTextField()->isVisible());
  EXPECT_EQ(delegates_.heights.back(), 100);
  EXPECT_EQ(delegates_.calls, (std::vector<std::string>{"started", "finished"}));

  source_->teams = {Team("T1", "zz team")};
  page_->searchContentForKey("zz");
  // The source keeps earlier searches, so the second one has index 1.
  AnswerBinders(1, {});
  EXPECT_FALSE(page_->messageTextField()->isVisible());
  EXPECT_EQ(QVGlobalSearchResultViewController::sectionTitle(*page_->sectionArray()[0]), "Contacts (1)");
  // One header and one team: 28 + 50 + 2 * 2 = 82.
  EXPECT_EQ(page_->contentHeight(), 28 + 50 + 2 * Spacing());
}

// Two searches are under way at once and are answered in reverse order.
TEST_F(GlobalSearchPageTest, OnlyTheLatestSearchsBinderAnswerIsShown) {
  page_->searchContentForKey("al");
  page_->searchContentForKey("alp");
  AnswerBinders(1, {Binder("B1", "alpine", 10)});
  // The earlier text's answer comes last: dropped, and it stops no spinner.
  AnswerBinders(0, {Binder("B2", "also", 20), Binder("B3", "altitude", 30)});
  EXPECT_EQ(Titles(0), std::vector<std::string>{"alpine"});
  EXPECT_EQ(delegates_.calls, (std::vector<std::string>{"started", "started", "finished"}));
  // An answer after the page was cleaned up is dropped too.
  page_->searchContentForKey("alpine");
  page_->cleanup();
  // This search was current when cleanup() ran; forgetting it raised the number, so its answer no
  // longer matches.
  AnswerBinders(2, {Binder("B4", "alpine two", 40)});
  EXPECT_TRUE(page_->sectionArray().empty());
  EXPECT_EQ(source_->releases, 1);
}

// Takes one binder through searching, expanded, collapsed and expanded again, with a single
// content search.
TEST_F(GlobalSearchPageTest, ABindersContentExpandsChatsFirstAndCollapsesWithoutSearchingAgain) {
  page_->searchContentForKey("plan");
  AnswerBinders(0, {Binder("B1", "Budget", 10), Binder("B2", "Trips", 5)});
  // Row 1 is "Trips", as its activity time of 5 sorts after 10. The text "plan" is in neither
  // title, so both binders start collapsed.
  QVSearchBinderCell* cell = BinderCell(0, 1);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->moreImage(), "search_collapse");
  page_->binderExpandButtonClick(cell);
  const std::shared_ptr<Item> binder = page_->sectionArray()[0]->allSubItems[1];
  EXPECT_EQ(binder->state(), Item::kStateSearching);
  // Starting the search reloaded the row, so the cell is fetched again before its spinner is
  // checked.
  cell = BinderCell(0, 1);
  ASSERT_NE(cell, nullptr);
  EXPECT_FALSE(cell->moreButton()->isVisibleTo(cell));
  EXPECT_TRUE(cell->progressIndicator()->isVisibleTo(cell));
  ASSERT_EQ(source_->contentSearches.size(), 1u);

  QVBinderModelImp::SearchResults results;
  // Pages are filled in before the chat here, but the rows below show the chat first: the order
  // comes from the page, not from how the results were built.
  results.pages = {Page("P1", QVPage::kPageTypePdf, 4), Page("P2", QVPage::kPageTypeUrl, 5)};
  core().SetProperty("B2", "F1", "board_id", "B2");
  core().SetProperty("B2", "F1", "feed_sequence", 9);
  results.feeds = {std::make_shared<QVFeed>("F1", "B2")};
  source_->contentSearches[0](std::nullopt, results);
  EXPECT_EQ(binder->state(), Item::kStateExpanded);
  // A reference to the section's own list, so it follows the rows as they are added.
  const auto& entries = page_->sectionArray()[0]->allSubItems;
  // Two binders, one chat and two pages; the table's row count below is one more because of the
  // header.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_TRUE(std::dynamic_pointer_cast<QVFeed>(entries[2]->baseObject()));
  EXPECT_TRUE(std::dynamic_pointer_cast<QVPage>(entries[3]->baseObject()));
  EXPECT_TRUE(entries[3]->isSubItem());
  EXPECT_EQ(page_->heightOfEntry(*entries[3]), 35);
  EXPECT_EQ(page_->resultTableView()->rows().rowCount(), 6);
  EXPECT_EQ(BinderCell(0, 1)->moreImage(), "search_expand");

  // A click on a page opens it, on a chat its feed, on a binder its feed 0;
  // each then stops the search.
  delegates_.calls.clear();
  // The page inherits the table delegate privately, so its methods are reached through the table,
  // which holds it as its section delegate.
  QVSectionTableViewDelegate& tableDelegate = *page_->resultTableView()->sectionDelegate();
  // Row 3 is the first page with sequence 4, row 2 the chat with sequence 9, and row 0 the binder
  // B1.
  tableDelegate.tableViewDidSelectedAtPath(*page_->resultTableView(), {0, 3});
  tableDelegate.tableViewDidSelectedAtPath(*page_->resultTableView(), {0, 2});
  tableDelegate.tableViewDidSelectedAtPath(*page_->resultTableView(), {0, 0});
  EXPECT_EQ(delegates_.calls,
            (std::vector<std::string>{"page B2 4", "stop", "feed B2 9", "stop", "feed B1 0", "stop"}));

  // Closing takes the three content rows out again: five entries become two, and six table rows
  // become three.
  page_->binderExpandButtonClick(BinderCell(0, 1));
  EXPECT_EQ(binder->state(), Item::kStateCollapsed);
  EXPECT_EQ(page_->sectionArray()[0]->allSubItems.size(), 2u);
  EXPECT_EQ(page_->resultTableView()->rows().rowCount(), 3);
  page_->binderExpandButtonClick(BinderCell(0, 1));
  EXPECT_EQ(binder->state(), Item::kStateExpanded);
  // Still one content search after the second opening, as the item kept its content.
  EXPECT_EQ(source_->contentSearches.size(), 1u);
}

// The binder's content is asked for under one text and answered after another text's binders have
// replaced the row.
TEST_F(GlobalSearchPageTest, ContentArrivingForARowThatLeftOnlyFillsItsItem) {
  page_->searchContentForKey("plan");
  AnswerBinders(0, {Binder("B1", "Budget", 10)});
  // Held by the test so that the item can be examined after the new search has dropped it from the
  // sections.
  const std::shared_ptr<Item> binder = page_->sectionArray()[0]->allSubItems[0];
  page_->binderExpandButtonClick(BinderCell(0, 0));
  page_->searchContentForKey("plans");
  AnswerBinders(1, {Binder("B2", "Trips", 5)});
  QVBinderModelImp::SearchResults results;
  results.pages = {Page("P1", QVPage::kPageTypePdf, 4)};
  source_->contentSearches[0](std::nullopt, results);
  // The page found is stored in the old item, which goes back to collapsed because it has no row
  // to open under.
  EXPECT_EQ(binder->subItems().size(), 1u);
  EXPECT_EQ(binder->state(), Item::kStateCollapsed);
  EXPECT_EQ(Titles(0), std::vector<std::string>{"Trips"});
  // The header and "Trips" only; the late content added no row.
  EXPECT_EQ(page_->resultTableView()->rows().rowCount(), 2);
}

TEST_F(GlobalSearchPageTest, AContentSearchThatFailsLeavesAnEmptyExpandedBinderThatSearchesAgain) {
  page_->searchContentForKey("plan");
  AnswerBinders(0, {Binder("B1", "Budget", 10)});
  page_->binderExpandButtonClick(BinderCell(0, 0));
  source_->contentSearches[0](QVError::errorWithCode(400, "no"), std::nullopt);
  const std::shared_ptr<Item> binder = page_->sectionArray()[0]->allSubItems[0];
  // No results came, so no rows were inserted, but insertContentRows() still sets the expanded
  // state.
  EXPECT_EQ(binder->state(), Item::kStateExpanded);
  // The state does not matter here: an item without content goes straight to a new content search.
  page_->binderExpandButtonClick(BinderCell(0, 0));
  EXPECT_EQ(source_->contentSearches.size(), 2u);
}

// A collapsed section keeps its header in the height and loses its entries.
TEST_F(GlobalSearchPageTest, ASectionCollapsesToItsHeader) {
  source_->contacts = {Contact("C1", "Ann", "ann@x.example")};
  page_->searchContentForKey("ann");
  AnswerBinders(0, {Binder("B1", "Ann's binder", 10)});
  page_->sectionExpandButtonClick(0);
  EXPECT_FALSE(page_->resultTableView()->isExpandForSection(0));
  // Two headers and the one binder still showing make three rows: 28 + 28 + 50 + 3 * 2 = 112.
  EXPECT_EQ(page_->contentHeight(), 28 + 28 + 50 + 3 * Spacing());
  EXPECT_EQ(delegates_.heights.back(), page_->contentHeight());
}

}  // namespace
