// Shows the tray popup under an X server over scripted binder lists (values
// read from a FakeCoreApi) and saves a picture of each state into the folder
// given as the only argument (run by "capture"): the timeline with unread
// binders, invitations to a binder and to a meeting, and meetings, the empty
// timeline, the hover strip over the bottom bar, the bar halfway into the
// search, and the search page with a binder expanded and the search field's
// spinner.
#include <QApplication>
#include <QDateTime>

#include "app/desktop/QtMainLoop.h"
#include "app/popup/QVGlobalSearchResultItem.h"
#include "app/popup/QVSearchBinderCell.h"
#include "app/popup/QVSearchFieldSpinner.h"
#include "app/popup/QVStatusItemPopupTopViewController.h"
#include "model/binder/QVBinder.h"
#include "model/feed/QVFeed.h"
#include "model/file/QVPage.h"
#include "model/member/QVContact.h"
#include "model/member/QVTeam.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/gui/PictureSteps.h"

namespace {

// Keeps a pointer to the caller's list and returns a copy of its present content on each call, so
// emptying that list changes what the next reload shows. The list has to outlive this source.
class PictureTimelineSource final : public QVTimelineSource {
 public:
  explicit PictureTimelineSource(Binders* binders) : binders_(binders) {}
  // The hooks are dropped, so no change of the list is announced; whoever changes it must call
  // reload on the popup.
  void renew(Hooks) override {}
  void release() override {}
  Binders binders() override { return *binders_; }
  // The completion is not called, so accepting or declining in the popup would stay without an
  // answer. The steps do neither.
  void acceptBinderWithId(const std::string&, QVEntryBase::Completion) override {}
  void declineBinderWithId(const std::string&, QVEntryBase::Completion) override {}
  void addComment(const std::string&, const std::string&) override {}

 private:
  Binders* binders_;
};

// Contacts and teams at once; binders and a binder's content when asked.
class PictureSearchSource final : public QVGlobalSearchSource {
 public:
  // Public so that the program can fill in the results before it hands the source over.
  QVEntityList<QVContact> contacts;
  QVEntityList<QVTeam> teams;
  QVEntityList<QVBinder> found;
  QVBinderModelImp::SearchResults content;

  void prepare() override {}
  void release() override {}
  QVEntityList<QVContact> searchContacts(const std::string&) override { return contacts; }
  QVEntityList<QVTeam> searchTeams(const std::string&) override { return teams; }
  // Answers inside the call and ignores the text, so the results are ready as soon as the query
  // has started. The names stored below contain "Alpha" to fit the word typed later.
  void searchBinders(const std::string&, BindersAnswer answer) override { answer(std::nullopt, found); }
  // Gives the same content whichever binder is asked about, so only a binder that really holds
  // those feeds and pages makes sense to expand.
  void searchContent(const std::shared_ptr<QVBinder>&, const std::string&, ContentAnswer answer) override {
    answer(std::nullopt, content);
  }
};

// Takes both delegate roles with empty bodies, so the popup has somewhere to send its calls and
// nothing outside it reacts. One object is passed for both.
class NoDelegates final : public QVStatusItemPopupViewControllerDelegate,
                          public QVGlobalSearchResultViewControllerActionDelegate {
 public:
  void statusItemPopupViewControllerResizeContent(QVStatusItemPopupViewController&, QSizeF) override {}
  void statusItemPopupViewControllerUnreadCount(QVStatusItemPopupViewController&, int64_t) override {}
  void globalSearchResultViewControllerStartMeetWithEmail(QVGlobalSearchResultViewController&,
                                                          const std::string&) override {}
  void globalSearchResultViewControllerStartChatWithEmail(QVGlobalSearchResultViewController&,
                                                          const std::string&) override {}
  void globalSearchResultViewControllerOpenToDo(QVGlobalSearchResultViewController&, const std::string&,
                                                int64_t) override {}
  void globalSearchResultViewControllerOpenPage(QVGlobalSearchResultViewController&, const std::string&,
                                                int64_t) override {}
  void globalSearchResultViewControllerOpenFeed(QVGlobalSearchResultViewController&, const std::string&,
                                                int64_t) override {}
  void globalSearchResultViewControllerOpenTeamWithTeamId(QVGlobalSearchResultViewController&,
                                                          const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  qvpictures::SetUpLook();
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
  qvtest::FakeModelCore model;
  // The id signed in here is the owner under which the binders, the contact and the team are
  // stored and looked up below.
  model.signIn("U1");
  MainLoop::Install(std::make_shared<QtMainLoop>());
  qvtest::FakeCoreApi& core = model.core();
  // Read once, so the times of all rows are counted from the same moment.
  const uint64_t now = static_cast<uint64_t>(QDateTime::currentMSecsSinceEpoch());
  // Writes a row's values into the core and returns an entity that finds them by id. The item id
  // is "UB" plus the board id: "M1" is stored as "UBM1" with board_id "M1". The direct writes
  // below rely on that spelling.
  auto binder = [&core](const std::string& id, const std::string& name, uint64_t unread, int status, uint64_t last,
                        bool meet = false) {
    const std::string item = "UB" + id;
    core.SetProperty("U1", item, "board_id", id);
    core.SetProperty("U1", item, "name", name);
    core.SetProperty("U1", item, "feed_unread_count", Json::UInt64(unread));
    core.SetProperty("U1", item, "status", Json::UInt64(status));
    core.SetProperty("U1", item, "last_feed_timestamp", Json::UInt64(last));
    core.SetProperty("U1", item, "updated_time", Json::UInt64(last));
    core.SetProperty("U1", item, "created_time", Json::UInt64(last));
    core.SetProperty("U1", item, "is_meet", meet);
    return std::make_shared<QVBinder>(item, "U1");
  };
  // One hour from now (3,600,000 ms) until 90 minutes from now, a meeting of half an hour. These
  // values are written before the helper runs for the same item; it sets other properties and
  // leaves these alone.
  core.SetProperty("U1", "UBM1", "scheduled_start_time", Json::UInt64(now + 3600000));
  core.SetProperty("U1", "UBM1", "scheduled_end_time", Json::UInt64(now + 5400000));
  core.SetProperty("U1", "UBM1", "is_owner", true);
  core.SetProperty("U1", "UBM2", "is_meet_started", true);
  // An invitation to a meeting tomorrow: Accept and Decline beside its time.
  core.SetProperty("U1", "UBM3", "scheduled_start_time", Json::UInt64(now + 86400000));
  // The end is three hours (10,800,000 ms) after the start.
  core.SetProperty("U1", "UBM3", "scheduled_end_time", Json::UInt64(now + 86400000 + 10800000));
  // The third number is the status: B3 and M3, the two invitations, have 10 and the others 0. The
  // ages are one minute for B1, a day for B2, two hours for B3, and ten, five and fifteen minutes
  // for the meetings, so the list itself is not sorted by time.
  QVEntityList<QVBinder> timeline = {binder("B1", "Project Alpha", 3, 0, now - 60000),
                                     binder("B2", "Quarterly planning", 1, 0, now - 86400000),
                                     binder("B3", "Design review", 0, 10, now - 7200000),
                                     binder("M1", "Weekly sync", 0, 0, now - 600000, true),
                                     binder("M2", "", 0, 0, now - 300000, true),
                                     binder("M3", "Budget review", 0, 10, now - 900000, true),
                                     binder("B4", "Read binder", 0, 0, now)};
  core.SetProperty("U1", "C1", "first_name", "Alpha");
  core.SetProperty("U1", "C1", "last_name", "Reyes");
  core.SetProperty("U1", "C1", "email", "alpha.reyes@example.com");
  core.SetProperty("U1", "C1", "department", "Support");
  core.SetProperty("U1", "T1", "name", "Alpha team");
  core.SetProperty("U1", "T1", "members_count", Json::UInt64(5));
  // The page and the feed are stored under the board B2, the same owner their entities are given
  // further down. A different owner there would look up values that were never set.
  core.SetProperty("B2", "P1", "name", "Alpha plan.pdf");
  core.SetProperty("B2", "P1", "page_type", 60);
  // The feed holds only the id of its comment; the text sits on that second object.
  core.SetProperty("B2", "F1", "board_comment", "K1");
  core.SetProperty("B2", "K1", "text", "The alpha release moves to May");
  // Rows with a last comment: one long enough to wrap, and an invitation's.
  const auto lastComment = [&core, now](const std::string& id, const std::string& text) {
    // Builds the chain that leads from a row to its comment. For B1 the item "UBB1" names the
    // board "B1", the board's own entry names the feed "LB1", that feed names the comment "LKB1",
    // and the comment has the text. A missing link leaves the row without it.
    core.SetProperty("U1", "UB" + id, "inner_board_id", id);
    core.SetProperty(id, "", "last_feed", "L" + id);
    core.SetProperty(id, "L" + id, "type", 102);
    core.SetProperty(id, "L" + id, "timestamp", Json::UInt64(now - 60000));
    core.SetProperty(id, "L" + id, "board_comment", "LK" + id);
    core.SetProperty(id, "LK" + id, "text", text);
  };
  lastComment("B1", "The quarterly figures are in the shared folder, please look at the second sheet before "
                    "Thursday's review");
  lastComment("B3", "Please join the design review of the new onboarding screens");
  auto search = std::make_unique<PictureSearchSource>();
  // The reference is taken before the pointer is moved into the popup. Moving the pointer does not
  // move the object, so the name stays good for as long as the popup keeps the source.
  PictureSearchSource& found = *search;
  found.contacts = {std::make_shared<QVContact>("C1", "U1")};
  found.teams = {std::make_shared<QVTeam>("T1", "U1")};
  // These are the same entities as in the timeline. B2 is the second of them, and the feed and
  // page below belong to it, which is why the second binder is the one expanded later.
  found.found = {timeline[0], timeline[1]};
  found.content.feeds = {std::make_shared<QVFeed>("F1", "B2")};
  found.content.pages = {std::make_shared<QVPage>("P1", "B2")};

  NoDelegates delegates;
  // A copy that the timeline source points to, so it can be cleared without touching the original
  // list. It is declared before the window, which therefore goes first and takes the popup with it
  // while the list and the delegates still exist.
  QVEntityList<QVBinder> shown = timeline;
  QWidget window;
  window.setWindowFlag(Qt::FramelessWindowHint);
  auto* header = new QVStatusItemPopupTopViewController(&delegates, &delegates,
                                                        std::make_unique<PictureTimelineSource>(&shown),
                                                        std::move(search), nullptr, &window);
  // The popup is a plain child without a layout around it, so it is given the window's size by
  // hand.
  header->resize(360, 560);
  window.resize(360, 560);
  window.move(100, 60);
  window.show();
  header->mainPopupViewController()->loadView();

  qvpictures::RunSteps(
      {[&] { qvpictures::SaveScreen(folder + "/popup-timeline.png"); },
       [&] {
         // The hover is made by telling the bar where the pointer is, at the middle of one button,
         // so the real pointer does not need to move.
         QVTimelineStatusBarView& bar = *header->mainPopupViewController()->statusbarView();
         bar.mouseMovedTo(bar.clipScreenButton()->geometry().center());
       },
       [&] { qvpictures::SaveScreen(folder + "/popup-hover-strip.png"); },
       [&] {
         // Moves the hover to the bar's corner, away from the button, so the strip does not stay
         // in the next picture.
         header->mainPopupViewController()->statusbarView()->mouseMovedTo({1, 1});
         shown.clear();
         header->mainPopupViewController()->reload();
       },
       [&] { qvpictures::SaveScreen(folder + "/popup-timeline-empty.png"); },
       [&] {
         // Halfway through the field's widening over the logo and the
         // options, which fade.
         header->controlDidBecomeFirstResponder();
         // Taking the focus is what starts the animation, so it is fetched only after that. It is
         // paused before the time is set; otherwise it would run on during the delay and the
         // picture would not show the middle.
         QParallelAnimationGroup* entering = header->searchAnimation();
         entering->pause();
         entering->setCurrentTime(QVStatusItemPopupTopViewController::kSearchAnimationMs / 2);
       },
       [&] { qvpictures::SaveScreen(folder + "/popup-search-entering.png"); },
       [&] {
         // Its end brings the search page in.
         QParallelAnimationGroup* entering = header->searchAnimation();
         // Setting the time to the full duration stops the animation, even a paused one, and sends
         // its finished signal, so the search page is there for the lines below.
         entering->setCurrentTime(entering->totalDuration());
         header->searchField()->setText("alpha");
         // Starts the query directly, without depending on the timing of typed input.
         header->startNewSearchQuery();
         QVGlobalSearchResultViewController& page = *header->globalSearchViewController();
         // Runs the events queued by the query and the new page before the table is asked for a
         // row and its widget.
         QCoreApplication::processEvents();
         auto* table = page.resultTableView();
         const auto index = table->model()->index(static_cast<int>(table->rows().flatRow({1, 1})), 0);
         // If the row has no widget, or one of another type, the cast gives null and the binder
         // stays closed; the picture is still taken.
         if (auto* cell = dynamic_cast<QVSearchBinderCell*>(table->indexWidget(index))) page.binderExpandButtonClick(cell);
         // Nothing stops the spinner afterwards, so it is still turning when the next step saves
         // the screen.
         QVSearchFieldSpinner::showProgressIndicator(*header->searchField());
       },
       [&] { qvpictures::SaveScreen(folder + "/popup-search-expanded.png"); },
       [&] { application.quit(); }},
      700);
  return application.exec();
}
