// test-label: e2e
// test-timeout: 300
// An open binder over the whole core against the protocol test server: the
// handles of one binder on one subscription, a handle that joins a loaded
// binder, and the subscription ended with the last handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <fstream>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/binder/QVTag.h"
#include "model/feed/QVFlow.h"
#include "model/file/QVFile.h"
#include "model/file/QVPage.h"
#include "model/login/QVRegisterLoginModel.h"
#include "model/login/QVTokenAccess.h"
#include "model/member/QVBinderMember.h"
#include "model/member/QVTeam.h"
#include "model/member/QVTeamMember.h"
#include "testing/fakes/ModelScenarioServer.h"

namespace {

using namespace std::chrono_literals;

// The scenario that opens this binder signs in without naming a fixture, while the ones that use
// the workshop binder name the board fixture.
constexpr char kTravel[] = "B0000000000000000000002";
// Of the board fixture: Ada and Charles are members.
constexpr char kWorkshop[] = "BW000000000000000000001";

// Each call as "<what> <tag>", with the handle it came with checked.
struct OpenBinderRecorder : QVBinderModelDelegate {
  OpenBinderRecorder(std::vector<std::string>* calls, std::string tag) : calls(calls), tag(std::move(tag)) {}
  // Compares the delegate of the handle passed in with this recorder. A call that arrives with a
  // different handle gets a suffix, so "load first" becomes "load first (another handle)" and no
  // longer equals the text a test expects or counts.
  void Add(const char* what, QVBinderModel& handle) {
    calls->push_back(std::string(what) + " " + tag + (handle.delegate().get() == this ? "" : " (another handle)"));
  }
  void binderModelDidLoad(QVBinderModel& h) override { Add("load", h); }
  void binderModelLoadFailed(QVBinderModel& h, const QVError&) override { Add("failed", h); }
  void binderModelUpdateToDate(QVBinderModel& h) override { Add("uptodate", h); }
  void binderModelDidUpdate(QVBinderModel& h) override { Add("update", h); }
  void binderModelCoverDidChanged(QVBinderModel& h) override { Add("cover", h); }
  void binderModelDidCreateTags(QVBinderModel& h, const Tags&) override { Add("tags created", h); }
  // The joined text is a temporary that lives until the end of the full expression, so the pointer
  // from c_str() stays valid while Add copies it.
  void binderModelDidCreateMembers(QVBinderModel& h, const Members& m) override { Add(("created " + Ids(m)).c_str(), h); }
  void binderModelDidDeleteMembers(QVBinderModel& h, const Members& m) override { Add(("deleted " + Ids(m)).c_str(), h); }
  void binderModelUserIsTyping(QVBinderModel& h, const std::shared_ptr<QVBinderMember>& m, uint64_t) override {
    Add(("typing " + m->uuid()).c_str(), h);
  }
  // This callback brings no handle, so it can't go through Add and nothing is compared. The tag
  // alone tells the recorders apart, and a null member leaves the id empty, as in "enter @5000 a".
  void binderModelDidOtherOpenBinder(const std::shared_ptr<QVBinderMember>& m, uint64_t time) override {
    calls->push_back("enter " + (m ? m->uuid() : std::string()) + "@" + std::to_string(time) + " " + tag);
  }
  // Joins the ids with commas and no spaces, so two members read "M1,M2". The members scenario
  // cuts an id out of a recorded call by looking for the next space, and relies on this.
  static std::string Ids(const Members& members) {
    std::string ids;
    for (const auto& member : members) ids += (ids.empty() ? "" : ",") + member->uuid();
    return ids;
  }
  // Not owned. The recorders of a test write into the fixture's one list, which is what makes the
  // order of calls between different handles comparable.
  std::vector<std::string>* calls;
  std::string tag;
};

// Signs in against a scenario server and collects delegate calls and completions in one list.
// Members are destroyed in reverse order of declaration, so the recorders go before the list they
// point into, and the server with its loop goes last. Keep that order when adding members.
class BinderModelScenario : public testing::Test {
 protected:
  // The login gets no completion. Sign-in counts as done once the wrapper reports user state 2,
  // which needs the loop to run. The fixture name goes to the server at its start, so it has to be
  // chosen before anything is opened.
  void SignIn(const std::string& fixture = "") {
    ASSERT_TRUE(scenario_.Start(fixture));
    login_ = std::make_shared<QVRegisterLoginModel>();
    login_->loginWithEmail("ada@example.test", "lovelace-1815", nullptr);
    ASSERT_TRUE(scenario_.loop.RunUntil([&] { return scenario_.wrapper->currentUserState() == 2; }));
  }
  // Runs the scenario's loop until the condition holds. The condition is evaluated repeatedly, so
  // it should only look at state, and callers assert the result so that a condition never met ends
  // the test.
  bool Wait(const std::function<bool()>& done) { return scenario_.loop.RunUntil(done); }
  // Keeps its own reference to each recorder until the fixture ends, so a delegate outlives the
  // handle it was given to, and a call made while a handle is being released still finds it.
  std::shared_ptr<OpenBinderRecorder> Recorder(const std::string& tag) {
    return recorders_.emplace_back(std::make_shared<OpenBinderRecorder>(&calls_, tag));
  }
  // Used as the failure message of waits, where the condition alone would not show which calls did
  // arrive.
  std::string Heard() const {
    std::string text;
    for (const std::string& call : calls_) text += call + "; ";
    return text;
  }
  // Matches whole entries only: "update a" does not count "uptodate a", nor an entry marked as
  // coming from another handle.
  size_t Count(const std::string& call) const { return std::count(calls_.begin(), calls_.end(), call); }
  // Makes a completion that writes "rename ok" or "rename error 404" into the same list as the
  // delegate calls. The tag is captured by value because the completion runs after the caller's
  // argument is gone.
  QVEntryBase::Completion Record(const std::string& tag) {
    return [this, tag](const QVErrorOpt& error) {
      calls_.push_back(tag + (error ? " error " + std::to_string(error->code) : " ok"));
    };
  }

  qvtest::ModelScenarioServer scenario_;
  std::shared_ptr<QVRegisterLoginModel> login_;
  std::vector<std::string> calls_;
  std::vector<std::shared_ptr<OpenBinderRecorder>> recorders_;
};

TEST_F(BinderModelScenario, HandlesOfABinderShareItsSubscription) {
  SignIn();
  auto first = QVBinderModel::initWithBinderID(kTravel, Recorder("first"));
  auto second = QVBinderModel::initWithBinderID(kTravel, Recorder("second"));
  // Handles of the same binder id share one implementation object, so the request id read from the
  // first speaks for both.
  ASSERT_EQ(first->binderModelImp(), second->binderModelImp());
  const std::string subscription = first->binderModelImp()->subscribeBoardRequestId();
  ASSERT_FALSE(subscription.empty());
  // The second handle is told last, so its call marks the end of the round for both.
  ASSERT_TRUE(Wait([&] { return Count("uptodate second") == 1; }));
  // Leaves time for surplus calls to arrive. The exact comparison that follows would otherwise
  // pass before a repeated load had a chance to show.
  scenario_.loop.RunFor(200ms);
  // One subscription told both, the load before the news that it is current.
  EXPECT_EQ(first->binderModelImp()->subscribeBoardRequestId(), subscription);
  EXPECT_EQ(calls_, (std::vector<std::string>{"load first", "load second", "uptodate first", "uptodate second"}));
  EXPECT_TRUE(first->isUptoDate());

  // A handle made now hears both from itself before it is returned.
  calls_.clear();
  auto third = QVBinderModel::initWithBinderID(kTravel, Recorder("third"));
  // The loop has not run since the handle was requested, so both calls must have been made inside
  // initWithBinderID. The first two handles hear nothing again.
  EXPECT_EQ(calls_, (std::vector<std::string>{"load third", "uptodate third"}));
  EXPECT_EQ(third->binderModelImp()->subscribeBoardRequestId(), subscription);

  // A rename pushed by the server reaches every handle. The binder's own
  // fields are taken only under a newer local revision.
  calls_.clear();
  ASSERT_EQ(scenario_.Control("POST", "/push",
                              std::string(R"({"object": "board { id: ')") + kTravel +
                                  R"(' name: 'Journeys' local_revision: 1000 }"})"),
            200);
  // Waits for at least one call rather than exactly one, leaving it to the exact list to show a
  // repeated update. The handles are told in the order they were made, so the third is the one to
  // wait for.
  ASSERT_TRUE(Wait([&] { return Count("update third") >= 1; }));
  scenario_.loop.RunFor(200ms);
  EXPECT_EQ(calls_, (std::vector<std::string>{"update first", "update second", "update third"}));
  EXPECT_EQ((*third)->name(), "Journeys");

  // Two handles released: the third keeps the subscription; the last one ends it.
  const std::weak_ptr<QVBinderModelImp> imp = third->binderModelImp();
  first.reset();
  second.reset();
  EXPECT_EQ(third->binderModelImp()->subscribeBoardRequestId(), subscription);
  EXPECT_TRUE(third->isBinderSubscribed(kTravel));
  third.reset();
  EXPECT_TRUE(imp.expired());
  // The wrapper must drop its handler under the request id as well. That id was copied at the
  // start, since the implementation that held it is gone by now.
  EXPECT_FALSE(scenario_.wrapper->hasUpdatesHandler(subscription));
  // With the handles gone, an implementation made directly is used to ask about the subscription.
  // The question is repeated while the loop runs, because the subscription may end some time after
  // the last handle is released.
  const auto probe = QVBinderModelImp::create("", kTravel);
  ASSERT_TRUE(Wait([&] { return !probe->isBinderSubscribed(kTravel); }));
}

TEST_F(BinderModelScenario, CommandsOfAnOpenBinderCompleteOnce) {
  SignIn("board.textproto");
  auto handle = QVBinderModel::initWithBinderID(kWorkshop, Recorder("a"));
  ASSERT_TRUE(Wait([&] { return handle->isUptoDate(); }));
  // Drops the load calls, so the counts below cover only what the commands cause. The list is not
  // cleared again in this test, which the final check over all six completions depends on.
  calls_.clear();
  (*handle)->renameBinderWithName("Workshop two", Record("rename"));
  (*handle)->updateDescription("Tools and benches", Record("description"));
  // The binder's own changes reach its delegates as updates.
  ASSERT_TRUE(Wait([&] { return Count("rename ok") == 1 && Count("description ok") == 1 && Count("update a") >= 2; }))
      << Heard();

  const std::string cover = std::string(std::getenv("QV_TEST_HOME")) + "/cover.png";
  // Only the eight-byte PNG signature is written. The stream is a temporary, so it is flushed and
  // closed at the end of this statement, before the upload is asked to read the file.
  std::ofstream(cover) << "\x89PNG\r\n\x1a\n";
  (*handle)->uploadCover(cover, Record("cover upload"));
  // Both signals are awaited because they are separate: the completion of the command, and the
  // delegate call saying that the cover changed.
  ASSERT_TRUE(Wait([&] { return Count("cover upload ok") == 1 && Count("cover a") >= 1; })) << Heard();

  (*handle)->setTags({{"colour", "green"}}, true, Record("tags"));
  ASSERT_TRUE(Wait([&] { return Count("tags ok") == 1; }));
  const std::optional<QVEntityList<QVTag>> tags = (*handle)->tags();
  ASSERT_TRUE(tags);
  // The completion may come before the tag is visible. The list taken earlier and a freshly read
  // one are both looked at, so the wait ends as soon as either shows the tag.
  ASSERT_TRUE(Wait([&] {
    return std::any_of(tags->begin(), tags->end(), [](const auto& tag) { return tag->key() == "colour"; }) ||
           std::any_of((*handle)->tags()->begin(), (*handle)->tags()->end(),
                       [](const auto& tag) { return tag->key() == "colour" && tag->value() == "green"; });
  }));
  // Set again: the same tag, updated, not a second one.
  (*handle)->setTags({{"colour", "blue"}}, true, Record("tags again"));
  ASSERT_TRUE(Wait([&] { return Count("tags again ok") == 1; }));
  // Gives a wrongly created second tag time to arrive before the tags are counted.
  scenario_.loop.RunFor(300ms);
  const auto listed = *(*handle)->tags();
  // Counts by key alone. Had the second call created a tag instead of updating the green one, the
  // count would be 2.
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const auto& tag) { return tag->key() == "colour"; }), 1);

  (*handle)->deleteOrLeaveBinderWithCompletion(Record("delete"));
  ASSERT_TRUE(Wait([&] { return Count("delete ok") == 1; }));
  scenario_.loop.RunFor(300ms);
  // Each completion was already seen once. Counting again after the deletion and a further pause
  // catches one that runs a second time, for instance when pending work is ended with the binder.
  for (const char* once : {"rename ok", "description ok", "cover upload ok", "tags ok", "tags again ok", "delete ok"}) {
    EXPECT_EQ(Count(once), 1u) << once;
  }
}

TEST_F(BinderModelScenario, ARefusedSubscriptionReachesEveryoneAndStartsAnew) {
  SignIn("board.textproto");
  // The rule has to be in place before a handle is made, because making one subscribes. It applies
  // once, so the first subscription is refused and the one at the end of the test gets through.
  ASSERT_EQ(scenario_.Control("POST", "/rules", R"({"type":"BOARD_REQUEST_SUBSCRIBE","code":404,"times":1})"), 200);
  auto first = QVBinderModel::initWithBinderID(kWorkshop, Recorder("first"));
  auto second = QVBinderModel::initWithBinderID(kWorkshop, Recorder("second"));
  // The refusal has not been delivered yet, as the loop has not run since the handles were made,
  // so a completion set here still hears of it.
  first->setLoadCompletion(Record("loaded"));
  // Joins the subscription already under way. The server refuses only one request, so an error 404
  // here shows that this call shared the first answer.
  first->subscribeBoardWithId(kWorkshop, [this](const QVErrorOpt& error, int) {
    calls_.push_back(std::string("subscribed") + (error ? " error " + std::to_string(error->code) : " ok"));
  });
  ASSERT_TRUE(Wait([&] {
    return Count("failed first") >= 1 && Count("failed second") >= 1 && Count("loaded error 404") >= 1 &&
           Count("subscribed error 404") >= 1;
  }));
  // The wait accepts one or more of each call. This pause lets repeats arrive, and the exact
  // counts below then rule them out.
  scenario_.loop.RunFor(200ms);
  EXPECT_EQ(Count("failed first"), 1u);
  EXPECT_EQ(Count("loaded error 404"), 1u);
  EXPECT_EQ(Count("subscribed error 404"), 1u);
  // A refused subscription leaves no request id behind.
  EXPECT_TRUE(first->binderModelImp()->subscribeBoardRequestId().empty());
  // A later subscribe starts anew, and loads.
  first->subscribeBoardWithId(kWorkshop, nullptr);
  // The subscribe was made through the first handle, yet the second is told as well, because the
  // state belongs to the implementation they share.
  ASSERT_TRUE(Wait([&] { return Count("uptodate second") == 1; }));
  EXPECT_TRUE(first->isUptoDate());
}

TEST_F(BinderModelScenario, ContentSearchWhileLoadingThenPaged) {
  SignIn("board.textproto");
  auto handle = QVBinderModel::initWithBinderID(kWorkshop, nullptr);
  std::vector<std::string> pages;
  const auto record = [&](const QVErrorOpt& error, const std::shared_ptr<QVBinder>&,
                          const std::optional<QVBinderModelImp::SearchResults>& found) {
    std::string page = error ? "error " + std::to_string(error->code) : std::string();
    if (found) page += std::to_string(found->todos.size()) + " todos " + std::to_string(found->pages.size()) + " pages";
    pages.push_back(page);
  };
  // Asked before the binder has loaded: sent once it has.
  ASSERT_FALSE(handle->isUptoDate());
  (*handle)->searchWithKeyword("Lathe", record);
  ASSERT_TRUE(Wait([&] { return pages.size() == 1; }));
  EXPECT_EQ(pages[0], "1 todos 1 pages");
  (*handle)->searchWithKeyword("lathe", 0, 1, record);
  (*handle)->searchWithKeyword("lathe", 1, 1, record);
  (*handle)->searchWithKeyword("lathe", 2, 1, record);
  ASSERT_TRUE(Wait([&] { return pages.size() == 4; }));
  // A page runs over to-dos and pages as one sequence, to-dos first. With one hit of each and a
  // size of 1, offset 0 gives the to-do, offset 1 the page, and offset 2 is past the end, which is
  // an empty result and no error. The lower-case keyword finds the same two hits as "Lathe" did.
  EXPECT_EQ(pages, (std::vector<std::string>{"1 todos 1 pages", "1 todos 0 pages", "0 todos 1 pages",
                                             "0 todos 0 pages"}));
}

TEST_F(BinderModelScenario, MembersAddedAndRemovedByTheServerReachEveryDelegate) {
  SignIn("board.textproto");
  auto first = QVBinderModel::initWithBinderID(kWorkshop, Recorder("a"));
  auto second = QVBinderModel::initWithBinderID(kWorkshop, Recorder("b"));
  ASSERT_TRUE(Wait([&] { return first->isUptoDate(); }));
  const std::optional<QVEntityList<QVBinderMember>> members = (*first)->members();
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 2u);
  const std::shared_ptr<QVBinderMember> self = (*first)->selfMember();
  ASSERT_TRUE(self);
  EXPECT_TRUE(self->isMyself());
  const std::shared_ptr<QVBinderMember> earliest = (*second)->earliestAccessedMember();
  ASSERT_TRUE(earliest);
  EXPECT_FALSE(earliest->isMyself());
  // Taken from the binder itself, so the test does not depend on how member ids are formed. Of the
  // two members this is the one who is not signed in.
  const std::string charles = earliest->uuid();

  calls_.clear();
  // The opening of a JSON body whose string value is still unfinished. Each push appends its own
  // users entry, then closes the board message, the string and the object.
  const std::string board = std::string(R"({"object": "board { id: ')") + kWorkshop + "' ";
  ASSERT_EQ(scenario_.Control("POST", "/push",
                              board + R"(users { user { id: 'U0000000000000000000003' name: 'Grace Example' } )"
                                      R"(status: BOARD_MEMBER type: BOARD_READ sequence: 9 } }"})"),
            200);
  // Waiting for at least two and then asserting exactly two separates a missing call from a
  // surplus one, and the text of what was heard is shown in both cases.
  ASSERT_TRUE(Wait([&] { return calls_.size() >= 2; })) << Heard();
  ASSERT_EQ(calls_.size(), 2u) << Heard();
  // The id begins at index 8, after "created ", and ends at the next space. For "created M9 a" the
  // space is found at 10, so the length is 10 - 8 = 2 and the result is "M9".
  const std::string added = calls_[0].substr(std::string("created ").size(), calls_[0].find(' ', 8) - 8);
  EXPECT_EQ(calls_, (std::vector<std::string>{"created " + added + " a", "created " + added + " b"}));
  EXPECT_EQ((*first)->members()->size(), 3u);
  calls_.clear();
  // The removal names the member by sequence 9 alone, without the user's data. The delegates must
  // still be given the id under which the member was added.
  ASSERT_EQ(scenario_.Control("POST", "/push", board + R"(users { sequence: 9 is_deleted: true } }"})"), 200);
  ASSERT_TRUE(Wait([&] { return calls_.size() >= 2; }));
  EXPECT_EQ(calls_, (std::vector<std::string>{"deleted " + added + " a", "deleted " + added + " b"}));
  EXPECT_EQ((*second)->members()->size(), 2u);

  // Charles types, then opens the binder.
  calls_.clear();
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  // Sequence 2 is Charles's entry in the board, as the id in the expected call confirms. Only the
  // changed field is pushed.
  ASSERT_EQ(scenario_.Control("POST", "/push",
                              board + "users { sequence: 2 type_indication_timestamp: " + std::to_string(now) + R"( } }"})"),
            200);
  // Delegates are told in the order their handles were made, so once "b" has heard it, "a" has too
  // and can be checked without a further wait.
  ASSERT_TRUE(Wait([&] { return Count("typing " + charles + " b") == 1; })) << Heard();
  EXPECT_EQ(Count("typing " + charles + " a"), 1u);
  calls_.clear();
  ASSERT_EQ(scenario_.Control("POST", "/push", board + R"(users { sequence: 2 accessed_time: 5000 } }"})"), 200);
  // The pushed accessed_time must reach the delegate unchanged, hence the 5000 in the text.
  ASSERT_TRUE(Wait([&] { return Count("enter " + charles + "@5000 b") == 1; })) << Heard();
  EXPECT_EQ(Count("enter " + charles + "@5000 a"), 1u);
}

TEST_F(BinderModelScenario, AFileOfAnAccessTokenLinkCopiedIntoAnOwnBinder) {
  SignIn("sharing.textproto");
  constexpr char kViewed[] = "BSHARING000000000000003";
  constexpr char kTarget[] = "BSHARING000000000000002";
  std::vector<std::string> heard;
  // The QVTokenAccess object is a temporary, gone at the end of this statement, while the answer
  // comes later through the loop. The callback therefore can't depend on that object staying
  // alive.
  QVTokenAccess(scenario_.wrapper).fetchFileInBinderWithAccessToken(
      "vt-sharing-viewed", 67,
      [&](const QVErrorOpt& error, const std::shared_ptr<QVEntryBase>& file, const std::optional<std::string>& binder) {
        // A file entity would add " a file" to the text, and a missing binder id shows as "-", so
        // the comparison also settles which of the two results was given.
        heard.push_back((error ? "error " + std::to_string(error->code) : std::string("ok")) + (file ? " a file" : "") +
                        " " + binder.value_or("-"));
      });
  ASSERT_TRUE(Wait([&] { return !heard.empty(); }));
  // Ada's binders do not include the viewed one.
  EXPECT_EQ(heard, std::vector<std::string>{std::string("ok ") + kViewed});
  const std::string prefix = scenario_.wrapper->accessBinderPrefix();
  ASSERT_FALSE(prefix.empty());

  // The target stays open to look at the copy in it.
  auto target = QVBinderModel::initWithBinderID(kTarget, nullptr);
  ASSERT_TRUE(Wait([&] { return target->isUptoDate(); }));
  std::shared_ptr<QVFile> copied;
  heard.clear();
  // The source is the viewed binder with its access token, and 67 is the same file number as in
  // the fetch above.
  QVTokenAccess(scenario_.wrapper).copyFileFromAnonymousBinder(
      kViewed, uint64_t{67}, kTarget, "vt-sharing-viewed",
      [&](const QVErrorOpt& error, const std::shared_ptr<QVFile>& file) {
        heard.push_back(error ? "error " + std::to_string(error->code) : std::string("ok"));
        copied = file;
      });
  ASSERT_TRUE(Wait([&] { return !heard.empty(); }));
  EXPECT_EQ(heard, std::vector<std::string>{"ok"});
  ASSERT_TRUE(copied);
  // The returned entity must belong to the target binder, not to the one it was copied from.
  EXPECT_EQ(copied->objectId(), kTarget);
  // The name is waited for, since the properties of the copy may reach the open target after the
  // completion has run.
  EXPECT_TRUE(Wait([&] { return copied->propertyStringValueWithName("name") == "notes & plans.docx"; }));
  // The access binder is gone from the core.
  const std::string accessId = prefix + "_" + kViewed;
  // The id of an access binder is the wrapper's prefix, an underscore and the id of the viewed
  // binder. It can still be computed after the binder itself has gone.
  EXPECT_EQ(scenario_.wrapper->accessBinderIdOf(kViewed), accessId);
  // A binder that is gone has no name to read. The wait allows for its removal after the copy has
  // completed.
  EXPECT_TRUE(Wait([&] { return scenario_.wrapper->stringValueWithPropertyName("name", accessId, "").empty(); }));
}

TEST_F(BinderModelScenario, AnOrganisationsCapabilitiesAndABinderByToken) {
  SignIn("sharing.textproto");
  ASSERT_EQ(scenario_.Control("POST", "/groups",
                              R"({"group": "id: 'G_ORG' type: GROUP_TYPE_ORG name: 'Org' )"
                              R"(group_caps { has_board_owner_delegate: true }"})"),
            200);
  auto handle = QVBinderModel::initWithBinderID("BSHARING000000000000002", nullptr);
  std::vector<std::string> heard;
  (*handle)->fetchOrgCapWithOrgID("G_ORG", [&](const QVErrorOpt& error, const std::optional<Json::Value>& cap) {
    // Three outcomes stay distinct: an error, the capability set, and a success where it is absent
    // or false.
    heard.push_back(error ? "error " + std::to_string(error->code)
                          : cap && (*cap)["has_board_owner_delegate"].asBool() ? "delegates" : "no delegates");
  });
  (*handle)->fetchOrgCapWithOrgID("G_NONE", [&](const QVErrorOpt& error, const std::optional<Json::Value>&) {
    heard.push_back(error ? "error " + std::to_string(error->code) : "ok");
  });
  ASSERT_TRUE(Wait([&] { return heard.size() == 2; }));
  // The comparison also fixes the order: answers come in the order of the requests, and an unknown
  // group is an error instead of an empty set of capabilities.
  EXPECT_EQ(heard, (std::vector<std::string>{"delegates", "error 404"}));

  heard.clear();
  scenario_.wrapper->fetchBinderFromToken("vt-unknown", [&](const QVErrorOpt& error, const auto& board, const auto&,
                                                            const auto&) {
    heard.push_back((error ? "error " + std::to_string(error->code) : std::string("ok")) + " " + board.value_or("-"));
  });
  ASSERT_TRUE(Wait([&] { return heard.size() == 1; }));
  EXPECT_EQ(heard, std::vector<std::string>{"error 404 -"});

  // A team's invitation by its token: the team and the invited member.
  ASSERT_EQ(scenario_.Control("POST", "/groups",
                              R"({"group": "id: 'G_TEAM' type: GROUP_TYPE_TEAM name: 'Crew' members { user { id: )"
                              R"('U0000000000000000000009' } status: GROUP_INVITED sequence: 3 }", "invite_token": "inv-1"})"),
            200);
  heard.clear();
  QVTokenAccess(scenario_.wrapper).fetchOrgFromtoken("inv-1", [&](const QVErrorOpt& error, const std::shared_ptr<QVTeam>& team,
                                                    const std::shared_ptr<QVTeamMember>& member) {
    heard.push_back((error ? "error " + std::to_string(error->code) : std::string("ok")) + (team ? " team" : "") +
                    (member ? " member" : ""));
    if (team) {
      // The object id only has to contain the group id, so the check holds even if the model puts
      // other text around it.
      EXPECT_NE(team->objectId().find("G_TEAM"), std::string::npos);
    }
  });
  QVTokenAccess(scenario_.wrapper).fetchOrgFromtoken("inv-unknown", [&](const QVErrorOpt& error, const auto&, const auto&) {
    heard.push_back(error ? "error " + std::to_string(error->code) : std::string("ok"));
  });
  ASSERT_TRUE(Wait([&] { return heard.size() == 2; }));
  // The known token gives both entities in one call, and the unknown one gives only the error.
  EXPECT_EQ(heard, (std::vector<std::string>{"ok team member", "error 404"}));
}

}  // namespace
