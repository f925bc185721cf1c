// The shared binder list against a FakeCoreApi: handles sharing one
// implementation per user, the two lists and their answers, the fan-out to
// every handle's delegate, the one-shot operations with their refusals, and
// the categories.
#include "model/binder/QVBinderListModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderListModelImp.h"
#include "model/binder/QVCategory.h"
#include "model/binder/QVMeetBinder.h"
#include "model/binder/QVOrgPublicBinder.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::JsonOf;

// The core's refusal used across the tests. Its detail_code and description are what a completion
// gets as the error's code and text, so it shows up in the recorded lines as "404 gone".
constexpr char kRefused[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":404,"description":"gone"}})";

// Joins the uuids in list order, such as "B1,B2", so one string comparison checks content, order
// and duplicates together. An empty list gives "".
std::string Ids(const QVEntityList<QVBinder>& binders) {
  std::string ids;
  // The parentheses matter: without them the uuid would belong to the second branch alone, and the
  // first one would be lost.
  for (const auto& binder : binders) ids += (ids.empty() ? "" : ",") + binder->uuid();
  return ids;
}

// The same for other entities; the tests use it for categories.
template <typename Entity>
std::string IdsOf(const QVEntityList<Entity>& entities) {
  std::string ids;
  for (const auto& entity : entities) ids += (ids.empty() ? "" : ",") + entity->uuid();
  return ids;
}

// Each call as "<name> <handle's tag> <ids>".
struct ListRecorder : QVBinderListModelDelegate {
  // The vector is borrowed, not owned. It is the fixture's calls_, which outlives the recorders
  // that the test bodies hold.
  explicit ListRecorder(std::vector<std::string>* calls) : calls(calls) {}
  void Add(const char* what, QVBinderListModel& model, const std::string& ids) {
    // The handle told is the one this delegate belongs to.
    const bool own = model.delegate().get() == this;
    // A call made with the right handle reads "created first B4". One made with somebody else's
    // handle reads "created first (another handle) B4", so the plain comparisons in the tests fail
    // on it.
    calls->push_back(std::string(what) + " " + tag + (own ? "" : " (another handle)") + " " + ids);
  }
  // The overrides differ only in their label and pass on to Add, which leaves one ordered log for
  // a test to compare.
  void binderListModelDidCreateBinders(QVBinderListModel& m, const QVEntityList<QVBinder>& b) override { Add("created", m, Ids(b)); }
  void binderListModelDidUpdateBinders(QVBinderListModel& m, const QVEntityList<QVBinder>& b) override { Add("updated", m, Ids(b)); }
  void binderListModelDidDeleteBinders(QVBinderListModel& m, const QVEntityList<QVBinder>& b) override { Add("deleted", m, Ids(b)); }
  // The list without meetings has callbacks of its own. Separate labels show which of the two
  // lists a change reached.
  void binderListModelDidCreateBindersWithoutMeet(QVBinderListModel& m, const QVEntityList<QVBinder>& b) override {
    Add("created-without-meet", m, Ids(b));
  }
  void binderListModelDidUpdateBindersWithoutMeet(QVBinderListModel& m, const QVEntityList<QVBinder>& b) override {
    Add("updated-without-meet", m, Ids(b));
  }
  void binderListModelDidDeleteBindersWithoutMeet(QVBinderListModel& m, const QVEntityList<QVBinder>& b) override {
    Add("deleted-without-meet", m, Ids(b));
  }
  void binderListModelDidCreateCategories(QVBinderListModel& m, const QVEntityList<QVCategory>& c) override {
    Add("created-categories", m, IdsOf(c));
  }
  void binderListModelDidUpdateCategories(QVBinderListModel& m, const QVEntityList<QVCategory>& c) override {
    Add("updated-categories", m, IdsOf(c));
  }
  void binderListModelDidDeleteCategories(QVBinderListModel& m, const QVEntityList<QVCategory>& c) override {
    Add("deleted-categories", m, IdsOf(c));
  }
  std::vector<std::string>* calls;
  std::string tag;
};

// A recorder whose lines carry tag.
std::shared_ptr<ListRecorder> Recorder(std::vector<std::string>* calls, const char* tag) {
  auto recorder = std::make_shared<ListRecorder>(calls);
  recorder->tag = tag;
  return recorder;
}

// Takes the entries already joined by commas. Boards("") is a success with an empty array, which
// is not the same as a refusal.
std::string Boards(const std::string& entries) { return R"({"code":"RESPONSE_SUCCESS","data":{"boards":[)" + entries + "]}}"; }

class QVBinderListModelTest : public testing::Test {
 protected:
  // The user has to be set before a test makes a handle, since handles find their shared
  // implementation by user.
  void SetUp() override { model_.wrapper->setCurrentUserId("U0"); }
  // The registry is static and outlives the fixture. Emptying it keeps one test's implementation
  // for U0 from being handed to the next test.
  void TearDown() override { QVBinderListModelImp::releaseSharedInstance(); }
  FakeCoreApi& core() { return model_.core(); }
  // Gives the id of the index-th request of a type, in the order sent; Play uses it to deliver
  // later answers to that request. at() throws when there is no such request, so the test fails
  // here and not further on.
  std::string OpenRequest(const std::string& type, size_t index = 0) {
    return core().RequestsOf(type).at(index)["request_id"].asString();
  }

  FakeModelCore model_;
  std::vector<std::string> calls_;
};

TEST_F(QVBinderListModelTest, HandlesOfOneUserShareTheList) {
  // Five entries on purpose: an ordinary binder with values, a meeting, one with an empty id, a
  // repeated B1 and a public binder. The list should keep three of them.
  core().Script("RETRIEVE_TIMELINE_V1",
                {10000,
                 Boards(R"({"id":"B1","real_board_id":"R1","status":10,"last_feed_timestamp":77,"feed_unread_count":3},)"
                        R"({"id":"B2","is_meet":true},{"id":""},{"id":"B1"},{"id":"B3","is_org_public_board":true})"),
                 {},
                 {}});
  const auto firstDelegate = Recorder(&calls_, "first");
  const auto first = QVBinderListModel::initWithDelegate(firstDelegate);
  EXPECT_EQ(first->delegate(), firstDelegate);
  const auto secondDelegate = Recorder(&calls_, "second");
  auto second = QVBinderListModel::initWithDelegate(secondDelegate);
  // Compares pointers: the implementation is one object, while the handles around it differ, as
  // their hashStr shows.
  EXPECT_EQ(first->binderListModelImp(), second->binderListModelImp());
  EXPECT_NE(first->hashStr(), second->hashStr());
  const QVEntityList<QVBinder> binders = (*first)->binders();
  // The empty id is skipped and the second B1 adds nothing, so the order of first appearance
  // remains.
  EXPECT_EQ(Ids(binders), "B1,B2,B3");
  EXPECT_EQ(Ids((*second)->binders()), "B1,B2,B3");
  // One subscription serves both.
  ASSERT_EQ(core().RequestsOf("RETRIEVE_TIMELINE_V1").size(), 1u);
  const Json::Value sent = core().RequestsOf("RETRIEVE_TIMELINE_V1")[0];
  EXPECT_EQ(sent["object_id"].asString(), "U0");
  // Compares the whole object, so an extra option would fail the test as well.
  EXPECT_EQ(sent["options"], JsonOf(R"({"is_subscribe":true,"show_org_public_board":false})"));
  EXPECT_EQ(sent["data"]["properties"],
            JsonOf(R"(["last_feed_timestamp","is_meet","status","feed_unread_count","is_org_public_board"])"));
  // The class came from the flags, the row's values from the answer: no reads.
  EXPECT_TRUE(std::dynamic_pointer_cast<QVMeetBinder>(binders[1]));
  // Forgets the reads made so far, so the check after the getters covers only what the getters
  // themselves cause.
  core().reads.clear();
  EXPECT_EQ(binders[0]->status(), 10);
  EXPECT_EQ(binders[0]->lastFeedTimestamp(), 77u);
  EXPECT_EQ(binders[0]->unreadFeedCount(), 3u);
  // The board id comes from "real_board_id" in the row, not from "id", which is the uuid.
  EXPECT_EQ(binders[0]->binderId(), "R1");
  EXPECT_TRUE(core().reads.empty());
  EXPECT_TRUE(std::dynamic_pointer_cast<QVOrgPublicBinder>(binders[2]));

  // Later answers reach both delegates, each with its own handle, in order.
  const std::string id = OpenRequest("RETRIEVE_TIMELINE_V1");
  // Six changes, three with an effect. B4 is new, B1 is updated and B2 removed. Adding B1 again
  // does nothing because it is listed, and updating or deleting B9 does nothing because it is not.
  core().Play(id, Boards(R"({"id":"B4","operation":"ADD"},{"id":"B1","operation":"UPDATE"},{"id":"B2","operation":"DELETE"},)"
                         R"({"id":"B1","operation":"ADD"},{"id":"B9","operation":"UPDATE"},{"id":"B9","operation":"DELETE"})"));
  // The first handle hears all its changes before the second hears one, and within a handle the
  // order is created, updated, deleted.
  EXPECT_EQ(calls_, (std::vector<std::string>{"created first B4", "updated first B1", "deleted first B2",
                                              "created second B4", "updated second B1", "deleted second B2"}));
  // B2 has gone and B4 stands at the end; an update doesn't move B1.
  EXPECT_EQ(Ids((*first)->binders()), "B1,B3,B4");
  // An update clears the row's values: the next read goes to the core.
  core().SetProperty("U0", "B1", "status", 20);
  // The same object as before the update, so a binder held by a caller sees the new value without
  // fetching the list again.
  EXPECT_EQ(binders[0]->status(), 20);
  // Nothing changed: nobody is told.
  calls_.clear();
  // B4 was added by the earlier answer, so it is no news; the next answer has no entries at all.
  core().Play(id, Boards(R"({"id":"B4","operation":"ADD"})"));
  core().Play(id, Boards(""));
  EXPECT_TRUE(calls_.empty());
  // A released handle's delegate hears no more.
  second.reset();
  // The implementation lives on through the first handle, so the subscription still works with one
  // handle less.
  core().Play(id, Boards(R"({"id":"B5","operation":"ADD"})"));
  EXPECT_EQ(calls_, std::vector<std::string>{"created first B5"});
  // A delegate removed hears nothing either.
  first->setDelegate(nullptr);
  EXPECT_FALSE(first->delegate());
  core().Play(id, Boards(R"({"id":"B6","operation":"ADD"})"));
  // Still the one line about B5. B6 was told to nobody.
  EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(QVBinderListModelTest, AHandleWithoutAUserHasAListOfItsOwn) {
  model_.wrapper->setCurrentUserId("");
  // Both handles are alive at the same time, so their implementations can't share an address by
  // chance and the comparison below means something.
  const auto first = QVBinderListModel::initWithDelegate(nullptr);
  const auto second = QVBinderListModel::initWithDelegate(nullptr);
  EXPECT_NE(first->binderListModelImp(), second->binderListModelImp());
}

TEST_F(QVBinderListModelTest, ANewImplementationAfterTheRegistryIsEmptiedOrTheLastHandleGoes) {
  auto first = QVBinderListModel::initWithDelegate(nullptr);
  (*first)->binders();
  // Saved while there is one subscription, to recognise it when it ends.
  const std::string id = OpenRequest("RETRIEVE_TIMELINE_V1");
  // Emptying the registry doesn't destroy the implementation: the first handle still holds it,
  // along with its subscription.
  QVBinderListModelImp::releaseSharedInstance();
  auto second = QVBinderListModel::initWithDelegate(nullptr);
  EXPECT_NE(first->binderListModelImp(), second->binderListModelImp());
  (*second)->binders();
  // Two lists for one user now, each with its own subscription, because the second implementation
  // knows nothing of the first.
  EXPECT_EQ(core().RequestsOf("RETRIEVE_TIMELINE_V1").size(), 2u);
  // The last handle of an implementation ends its subscription.
  first.reset();
  // A subscription is ended by a RETRIEVE_LIST that reuses the subscription's own request id with
  // is_subscribe false, not by a request with a new id. The second handle is still alive, hence
  // exactly one.
  const auto ends = core().RequestsOf("RETRIEVE_LIST");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0]["request_id"].asString(), id);
  EXPECT_FALSE(ends[0]["options"]["is_subscribe"].asBool());
}

TEST_F(QVBinderListModelTest, ASignOutEmptiesTheRegistry) {
  const auto first = QVBinderListModel::initWithDelegate(nullptr);
  // Delivers the change of state as an answer to the wrapper's own user-state request, the way the
  // core would report it.
  core().Play(model_.wrapper->userStateRequestId(), R"({"code":"RESPONSE_SUCCESS","data":{"state":"USER_STATE_NONE"}})");
  // The same user again, so a different user can't be the reason for the new implementation.
  model_.wrapper->setCurrentUserId("U0");
  EXPECT_NE(QVBinderListModel::initWithDelegate(nullptr)->binderListModelImp(), first->binderListModelImp());
}

// A failed first answer leaves no list behind: the next call asks again.
TEST_F(QVBinderListModelTest, AFailedListIsAskedForAgain) {
  const auto handle = QVBinderListModel::initWithDelegate(nullptr);
  // The refusal serves both reads below: a script holds for its type until another replaces it,
  // which the count of four further down bears out.
  core().Script("RETRIEVE_TIMELINE_V1", {10002, kRefused, {}, {}});
  EXPECT_TRUE((*handle)->binders().empty());
  EXPECT_TRUE((*handle)->bindersExceptMeet().empty());
  // From here on the same calls succeed. They would still be empty if the refused answer had been
  // kept as an empty list.
  core().Script("RETRIEVE_TIMELINE_V1", {10000, Boards(R"({"id":"B1"})"), {}, {}});
  EXPECT_EQ(Ids((*handle)->binders()), "B1");
  EXPECT_EQ(Ids((*handle)->bindersExceptMeet()), "B1");
  // Two lists, each asked for twice: once refused, once answered. An empty list kept after the
  // refusal would have left the count at two.
  EXPECT_EQ(core().RequestsOf("RETRIEVE_TIMELINE_V1").size(), 4u);
  // A later failure drops either list too.
  for (size_t index : {2u, 3u}) core().Play(OpenRequest("RETRIEVE_TIMELINE_V1", index), kRefused);
  // The refusals just played went to requests 2 and 3, the two live subscriptions. B2 in place of
  // B1 proves that both lists were read afresh.
  core().Script("RETRIEVE_TIMELINE_V1", {10000, Boards(R"({"id":"B2"})"), {}, {}});
  EXPECT_EQ(Ids((*handle)->binders()), "B2");
  EXPECT_EQ(Ids((*handle)->bindersExceptMeet()), "B2");
}

// The first read in pieces (the request, the answer's parse, the binders):
// a change that comes between them applies after the first answer's binders,
// and binders() does at once what is left. A refused answer ends the pieces
// at its parse; the next read asks again.
TEST_F(QVBinderListModelTest, TheFirstReadInPieces) {
  // With one piece done, just the request has been made; with two, the answer has been parsed as
  // well but the binders are still to be built. Each stop is tried with and without a change
  // arriving there.
  for (const int pieces : {1, 2}) {
    for (const bool pushed : {true, false}) {
      SCOPED_TRACE(std::to_string(pieces) + (pushed ? " pieces, a push" : " pieces"));
      // Each round needs an implementation that has read nothing yet, while the fake core and its
      // log of requests go on through all four rounds.
      QVBinderListModelImp::releaseSharedInstance();
      calls_.clear();
      core().Script("RETRIEVE_TIMELINE_V1", {10000, Boards(R"({"id":"B1","status":10},{"id":"B2"})"), {}, {}});
      const auto delegate = Recorder(&calls_, "h");
      const auto handle = QVBinderListModel::initWithDelegate(delegate);
      // True means that there is work left, which holds after either of the first two pieces.
      for (int piece = 0; piece < pieces; ++piece) EXPECT_TRUE((*handle)->readBindersPiece());
      // The log grows over the rounds, so the round's own request is the last one, at sent - 1,
      // and not at 0.
      const size_t sent = core().RequestsOf("RETRIEVE_TIMELINE_V1").size();
      if (pushed) {
        // Arrives while the first answer's binders don't exist yet. Applied at once, the update of
        // B1 would find nothing to update, and B3 would come before B1 and B2.
        core().Play(OpenRequest("RETRIEVE_TIMELINE_V1", sent - 1),
                    Boards(R"({"id":"B3","operation":"ADD"},{"id":"B1","operation":"UPDATE"})"));
      }
      // B3 last shows that the first answer was applied before the push. Without a push only the
      // first answer's binders are there.
      EXPECT_EQ(Ids((*handle)->binders()), pushed ? "B1,B2,B3" : "B1,B2");
      const std::vector<std::string> told = {"created h B3", "updated h B1"};
      // The delegate hears of the push alone. The binders of the first answer are the result of
      // the read and are not announced as created.
      EXPECT_EQ(calls_, pushed ? told : std::vector<std::string>());
      // Nothing is left to do once binders() has finished the read.
      EXPECT_FALSE((*handle)->readBindersPiece());
      // Finishing the pieces and asking for a further piece both use the answer already received,
      // so the count hasn't moved.
      EXPECT_EQ(core().RequestsOf("RETRIEVE_TIMELINE_V1").size(), sent) << "asked again";
    }
  }
  // The last round's handle went out of scope with the loop, so this one starts without a list.
  const auto refused = QVBinderListModel::initWithDelegate(nullptr);
  const size_t before = core().RequestsOf("RETRIEVE_TIMELINE_V1").size();
  core().Script("RETRIEVE_TIMELINE_V1", {10002, kRefused, {}, {}});
  // The request alone doesn't reveal the refusal; the piece that parses the answer does, and so
  // the next call returns false.
  EXPECT_TRUE((*refused)->readBindersPiece());
  EXPECT_FALSE((*refused)->readBindersPiece());
  core().Script("RETRIEVE_TIMELINE_V1", {10000, Boards(R"({"id":"B1"})"), {}, {}});
  EXPECT_EQ(Ids((*refused)->binders()), "B1");
  // One request for the refused read and one for the read after it.
  EXPECT_EQ(core().RequestsOf("RETRIEVE_TIMELINE_V1").size(), before + 2);
}

TEST_F(QVBinderListModelTest, TheListWithoutMeetings) {
  // The row has values in it although this list doesn't ask for them, to see whether they are
  // used.
  core().Script("RETRIEVE_TIMELINE_V1", {10000, Boards(R"({"id":"B1","real_board_id":"R1","status":10})"), {}, {}});
  const auto delegate = Recorder(&calls_, "h");
  const auto handle = QVBinderListModel::initWithDelegate(delegate);
  const auto binders = (*handle)->bindersExceptMeet();
  EXPECT_EQ(Ids(binders), "B1");
  const Json::Value sent = core().RequestsOf("RETRIEVE_TIMELINE_V1").at(0);
  EXPECT_EQ(sent["filters"], JsonOf(R"(["except_meet"])"));
  // No show_org_public_board here: that option belongs to the full list.
  EXPECT_EQ(sent["options"], JsonOf(R"({"is_subscribe":true})"));
  // No properties are requested, so the binders of this list read their values from the core.
  EXPECT_FALSE(sent.isMember("data"));
  core().SetProperty("U0", "B1", "board_id", "R9");
  EXPECT_EQ(binders[0]->binderId(), "R9");  // nothing taken from the answer
  // The added entry for M1 below carries no flag, so the core is where the list can learn that it
  // is a meeting.
  core().SetProperty("U0", "M1", "is_meet", true);
  (*handle)->binders();
  // A meeting added is left out of this list, not of the full one.
  core().Play(OpenRequest("RETRIEVE_TIMELINE_V1", 0), Boards(R"({"id":"M1","operation":"ADD"},{"id":"B2","operation":"ADD"})"));
  // Index 0 is the list without meetings, which was read first, and index 1 the full one. M1 is
  // pushed to both.
  core().Play(OpenRequest("RETRIEVE_TIMELINE_V1", 1), Boards(R"({"id":"M1","operation":"ADD"})"));
  // The list drops M1 itself although its subscription delivered it, so it doesn't rely on the
  // core's filter for later changes. B2 from the same answer still gets through.
  EXPECT_EQ(calls_, (std::vector<std::string>{"created-without-meet h B2", "created h M1"}));
  EXPECT_EQ(Ids((*handle)->bindersExceptMeet()), "B1,B2");
}

// Showing public binders or not: the earlier subscription ends, and its
// answers no longer reach the list.
TEST_F(QVBinderListModelTest, ChangingWhetherPublicBindersShowSubscribesAnew) {
  const auto delegate = Recorder(&calls_, "h");
  const auto handle = QVBinderListModel::initWithDelegate(delegate);
  (*handle)->binders();
  // The id is needed later to recognise the end of this subscription and to play an answer to it
  // after that.
  const std::string before = OpenRequest("RETRIEVE_TIMELINE_V1");
  (*handle)->setShowPublicBinders(false);
  // False is what the list already had, so setting it again neither ends nor starts anything.
  EXPECT_TRUE(core().RequestsOf("RETRIEVE_LIST").empty());
  (*handle)->setShowPublicBinders(true);
  EXPECT_TRUE((*handle)->showPublicBinders());
  const auto ends = core().RequestsOf("RETRIEVE_LIST");
  // Ended as soon as the value changes, before the list is read again.
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0]["request_id"].asString(), before);
  // The handler goes together with the subscription; that is what keeps the late answer below from
  // arriving.
  EXPECT_FALSE(model_.wrapper->hasUpdatesHandler(before));
  (*handle)->binders();
  // Request 1 is the new subscription. The changed option travels with it, since it is fixed when
  // a subscription is made.
  EXPECT_TRUE(core().RequestsOf("RETRIEVE_TIMELINE_V1").at(1)["options"]["show_org_public_board"].asBool());
  core().Play(before, Boards(R"({"id":"OLD","operation":"ADD"})"));
  EXPECT_TRUE(calls_.empty());
  // The new list was answered without binders, and OLD didn't slip in by way of the former
  // subscription.
  EXPECT_EQ(Ids((*handle)->binders()), "");
}

TEST_F(QVBinderListModelTest, LookUps) {
  core().Script("RETRIEVE_TIMELINE_V1", {10000, Boards(R"({"id":"B1"})"), {}, {}});
  const auto handle = QVBinderListModel::initWithDelegate(nullptr);
  const auto listed = (*handle)->binders();
  // Two boards in the answer, to show that the first is taken.
  core().Script("GET_BOARD", {10000, Boards(R"({"id":"B1"},{"id":"B2"})"), {}, {}});
  // Pointer equality: a look-up that hits a listed binder returns the listed object itself, not a
  // second one with the same uuid.
  EXPECT_EQ((*handle)->binderWithSequence(7), listed[0]);
  EXPECT_EQ(core().RequestsOf("GET_BOARD").at(0)["data"], JsonOf(R"({"sequence":7})"));
  core().Script("GET_BOARD", {10000, Boards(R"({"id":"B2"})"), {}, {}});
  // Asked for by R2 and answered with B2: the id in the request is the board's, the id in the
  // answer becomes the uuid.
  const auto other = (*handle)->binderWithBinderId("R2");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->uuid(), "B2");
  EXPECT_EQ(Ids((*handle)->binders()), "B1");  // it joined no list
  EXPECT_EQ(core().RequestsOf("GET_BOARD").at(1)["data"], JsonOf(R"({"id":"R2"})"));
  core().Script("GET_BOARD", {10002, kRefused, {}, {}});
  // A refusal comes out as null, the same as no match.
  EXPECT_FALSE((*handle)->binderWithBinderId("R3"));
  core().Script("GET_SIMILAR_BOARD", {10000, Boards(R"({"id":"B1"},{"id":""},{"id":"B3"})"), {}, {}});
  EXPECT_EQ(Ids((*handle)->similarBindersWithEmails(std::vector<std::string>{"a@x"}, std::nullopt,
                                                    std::vector<std::string>{"G1"})),
            "B1,B3");
  // The absent user ids leave no key behind. The emails go under "email" here, in the singular.
  EXPECT_EQ(core().RequestsOf("GET_SIMILAR_BOARD").at(0)["data"], JsonOf(R"({"email":["a@x"],"team_ids":["G1"]})"));
  // One list is absent and one is empty; both count as nothing given. The result is no value at
  // all, not an empty list, and no request is sent.
  EXPECT_FALSE((*handle)->conversationsWithEmails(std::nullopt, std::vector<std::string>{}, std::nullopt, {}));
  EXPECT_TRUE(core().RequestsOf("GET_CONVERSATION").empty());
  core().Script("GET_CONVERSATION", {10000, Boards(R"({"id":"B4"})"), {}, {}});
  // Dereferencing the optional is allowed because a user id is given, which rules out the
  // std::nullopt case.
  EXPECT_EQ(Ids(*(*handle)->conversationsWithEmails(std::nullopt, std::vector<std::string>{"U2"}, std::nullopt,
                                                    {{"O1", {"X1", "X2"}}})),
            "B4");
  // The lists that weren't given are missing from the data, and the map's one entry has become an
  // object with its id and list.
  EXPECT_EQ(core().RequestsOf("GET_CONVERSATION").at(0)["data"],
            JsonOf(R"({"user_ids":["U2"],"cross_org_unique_ids":[{"org_id":"O1","unique_ids":["X1","X2"]}]})"));
}

TEST_F(QVBinderListModelTest, OperationsAnswerOnce) {
  const auto handle = QVBinderListModel::initWithDelegate(nullptr);
  auto binder = std::make_shared<QVBinder>("B1", "U0");
  // The board id R1 differs from the uuid B1, so the checks below can tell which of them a request
  // used.
  binder->setBinderId("R1");
  // Keyed by the board id. This is what makes the deletion further down silent.
  model_.wrapper->setSendNotificationOff(true, "R1");
  std::vector<std::string> heard;
  const auto done = [&](const QVErrorOpt& error) {
    heard.push_back(error ? std::to_string(error->code) + " " + error->description.value_or("") : "ok");
  };
  // For the operations that end with a binder; its uuid is recorded, or the error's code and text.
  const auto made = [&](const QVErrorOpt& error, const std::shared_ptr<QVBinder>& b) {
    heard.push_back(error ? std::to_string(error->code) + " " + error->description.value_or("") : "binder " + b->uuid());
  };
  // Refused without a request.
  (*handle)->duplicateBinder(binder, std::string(""), made);
  (*handle)->deleteOrLeaveBinder(nullptr, done);
  (*handle)->updateBinder(binder, std::nullopt, done);
  (*handle)->acceptBinderWithId("", done);
  (*handle)->declineBinderWithId("", done);
  (*handle)->startConversationWithEmails(std::nullopt, std::nullopt, std::nullopt, {}, false, made);
  (*handle)->searchBinderWithKeyword("", [&](const QVErrorOpt& error, auto) { heard.push_back(std::to_string(error->code)); });
  (*handle)->checkMembersInSameOrgWithEmails(std::nullopt, std::nullopt, std::nullopt,
                                             [&](bool allowed, auto, auto, auto, const QVErrorOpt& error) {
                                               // The first number is the bool: "0 400" means not
                                               // allowed, with error 400.
                                               heard.push_back(std::to_string(allowed) + " " + std::to_string(error->code));
                                             });
  // The refusals come before anything is sent, so the core has seen no request of any type.
  EXPECT_TRUE(core().requests().empty());
  // Eight lines for eight calls, in call order, with nothing played in between: refusals answer
  // within the call. The "400 " with a space at its end is the conversation's, whose error has no
  // description.
  EXPECT_EQ(heard, (std::vector<std::string>{"400 new name can't be empty!", "400 binder can't be empty!",
                                             "400 file path and binder can't be empty!", "400 binder id is empty!",
                                             "400 binder id is empty!", "400 ", "400", "0 400"}));
  heard.clear();
  // A success without the new binder's id is answered, as a failure.
  core().Script("CREATE_BOARD", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"id":"B7"}})", {}, {}});
  (*handle)->createBinderWithName(std::string("Plans"), true, made);
  // A success whose data has no id: there is no binder to hand over, so the caller gets error 500.
  core().Script("CREATE_BOARD", {10000, R"({"code":"RESPONSE_SUCCESS","data":{}})", {}, {}});
  (*handle)->createBinderWithName(std::string("Plans"), false, made);
  // The first answer is only pending and must not reach the completion. The success that follows
  // waits for PlayLater, and it has no id either.
  core().Script("DUPLICATE_BOARD", {10001, R"({"code":"RESPONSE_PENDING"})", {}, {R"({"code":"RESPONSE_SUCCESS"})"}});
  (*handle)->duplicateBinder(binder, std::string("Copy"), made);
  // Refused at once, so its line comes ahead of the duplicate's although it was started later.
  core().Script("CREATE_CONVERSATION", {10002, kRefused, {}, {}});
  (*handle)->startConversationWithEmails(std::vector<std::string>{"a@x"}, std::nullopt, std::nullopt, {}, true, made);
  core().PlayLater();
  // In order of arrival: the first creation, the one without an id, the refused conversation, and
  // last the duplicate, delivered by PlayLater. One line per call, the pending answer having added
  // none.
  EXPECT_EQ(heard, (std::vector<std::string>{"binder B7", "500 A network error occurred.", "404 gone",
                                             "500 A network error occurred."}));
  const auto creates = core().RequestsOf("CREATE_BOARD");
  EXPECT_EQ(creates[0]["data"], JsonOf(R"({"name":"Plans","is_restricted":true})"));
  // For a binder that isn't internal the flag is missing, not false.
  EXPECT_EQ(creates[1]["data"], JsonOf(R"({"name":"Plans"})"));
  EXPECT_FALSE(creates[0].isMember("object_id"));
  // R1 and not B1: the board's id identifies the binder to copy.
  EXPECT_EQ(core().RequestsOf("DUPLICATE_BOARD")[0]["data"], JsonOf(R"({"name":"Copy","id":"R1"})"));
  EXPECT_EQ(core().RequestsOf("CREATE_CONVERSATION")[0]["options"]["invite_directly"], true);
  heard.clear();
  (*handle)->deleteOrLeaveBinder(binder, done);
  (*handle)->acceptBinderWithId("R2", done);
  (*handle)->declineBinderWithId("R2", done);
  const Json::Value remove = core().RequestsOf("DELETE_BOARD").at(0);
  // The board's id stands in the data, and the check two lines on makes sure that it isn't at the
  // top level of the request too.
  EXPECT_EQ(remove["data"], JsonOf(R"({"object_id":"R1"})"));
  EXPECT_TRUE(remove["options"]["silent"].asBool());
  EXPECT_FALSE(remove.isMember("object_id"));
  EXPECT_EQ(core().RequestsOf("ACCEPT_BOARD").at(0)["data"], JsonOf(R"({"id":"R2"})"));
  // Notifications were switched off for R1 only, so R2's request is silent without regard to that
  // setting.
  EXPECT_TRUE(core().RequestsOf("DECLINE_BOARD").at(0)["options"]["silent"].asBool());
  // The refused members of a check name who they are.
  core().Script("CONVERSATION_CHECK_USER_ISRESTRICT",
                {10002, R"({"code":"RESPONSE_FAILED","error":{"detail_code":403},"data":{"user_ids":["U9"]}})", {}, {}});
  (*handle)->checkMembersInSameOrgWithEmails(std::nullopt, std::vector<std::string>{"U9", "U2"}, std::nullopt,
                                             [&](bool allowed, auto emails, auto userIds, auto, const QVErrorOpt& error) {
                                               // The user ids can be dereferenced because the
                                               // refusal came with data. The emails are absent from
                                               // it, so " emails" is not appended and the line
                                               // reads "0 403 U9".
                                               heard.push_back(std::to_string(allowed) + " " + std::to_string(error->code) +
                                                               " " + (*userIds)[0] + (emails ? " emails" : ""));
                                             });
  core().Script("SEARCH_BOARD", {10000, Boards(R"({"id":"B1"})"), {}, {}});
  (*handle)->searchBinderWithKeyword("plan", [&](const QVErrorOpt& error, const QVEntityList<QVBinder>& found) {
    heard.push_back((error ? "error" : "found ") + Ids(found));
  });
  // The call gives neither a start nor a size; 0 and 100 are the defaults of the declaration.
  EXPECT_EQ(core().RequestsOf("SEARCH_BOARD").at(0)["data"], JsonOf(R"({"keyword":"plan","from_index":0,"size":100})"));
  // An invitation through the list is the binder's own.
  (*handle)->inviteToBinder(binder, std::vector<std::string>{"a@x"}, std::nullopt, {}, 100, std::nullopt, true, false,
                            done);
  (*handle)->inviteToBinder(nullptr, std::nullopt, std::nullopt, {}, 100, std::nullopt, true, false, done);
  // The board id is the request's object id here, unlike in the deletion.
  EXPECT_EQ(core().RequestsOf("BOARD_INVITE").at(0)["object_id"].asString(), "R1");
  // Two invitations were made, but the one without a binder was refused before it reached the
  // core.
  EXPECT_EQ(core().RequestsOf("BOARD_INVITE").size(), 1u);
  EXPECT_EQ(heard, (std::vector<std::string>{"ok", "ok", "ok", "0 403 U9", "found B1", "ok",
                                             "400 binder can't be empty!"}));
}

TEST_F(QVBinderListModelTest, Categories) {
  core().Script("RETRIEVE_LIST",
                {10000, R"({"code":"RESPONSE_SUCCESS","data":{"categories":[{"id":"C1"},{"id":"C2"}]}})", {}, {}});
  const auto delegate = Recorder(&calls_, "h");
  const auto handle = QVBinderListModel::initWithDelegate(delegate);
  const auto first = (*handle)->categories();
  EXPECT_EQ(IdsOf(first), "C1,C2");
  // Saved now, because the later reads send requests of the same type and the subscription must
  // still be found among them.
  const std::string subscription = OpenRequest("RETRIEVE_LIST");
  EXPECT_TRUE(core().RequestsOf("RETRIEVE_LIST")[0]["options"]["is_subscribe"].asBool());
  EXPECT_EQ(core().RequestsOf("RETRIEVE_LIST")[0]["data"], JsonOf(R"({"property":"categories"})"));
  // A later call reads the list anew, keeping no handler for that read.
  core().Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"categories":[{"id":"C2"}]}})", {}, {}});
  // The new answer replaces the list: C1 has gone because the second answer doesn't have it,
  // though no deletion was reported.
  EXPECT_EQ(IdsOf((*handle)->categories()), "C2");
  const Json::Value plain = core().RequestsOf("RETRIEVE_LIST")[1];
  // No options means no subscription. The one from the first call stays in place and goes on
  // delivering changes.
  EXPECT_FALSE(plain.isMember("options"));
  EXPECT_FALSE(model_.wrapper->hasUpdatesHandler(plain["request_id"].asString()));
  // The subscription changes the new containers.
  core().Play(subscription, R"({"code":"RESPONSE_SUCCESS","data":{"categories":[{"id":"C3","operation":"ADD"},{"id":"C2","operation":"UPDATE"},{"id":"C9","operation":"UPDATE"}]}})");
  // C9 was in neither answer and is still reported as updated, whereas the binder list drops an
  // update of an id it doesn't hold. C2 and C9 come in one call, in the answer's order.
  EXPECT_EQ(calls_, (std::vector<std::string>{"created-categories h C3", "updated-categories h C2,C9"}));
  // A failed answer ends the subscription: the next call subscribes again.
  core().Play(subscription, kRefused);
  (*handle)->categories();
  // back() is the request just sent. The option is there again, while the plain read before it had
  // none.
  EXPECT_TRUE(core().RequestsOf("RETRIEVE_LIST").back()["options"]["is_subscribe"].asBool());
  // The binders of a category: a plain read.
  core().Script("RETRIEVE_LIST", {10000, Boards(R"({"id":"B1"})"), {}, {}});
  const auto category = std::make_shared<QVCategory>("C1", "U0");
  EXPECT_EQ(Ids((*handle)->bindersWithinCategory(category)), "B1");
  const Json::Value within = core().RequestsOf("RETRIEVE_LIST").back();
  // The category is named by item_id and the data asks for its boards; the categories themselves
  // were read by property alone.
  EXPECT_EQ(within["item_id"].asString(), "C1");
  EXPECT_EQ(within["data"], JsonOf(R"({"property":"boards"})"));
  // JsonCpp gives null for a missing member of a const value and reads it as false, so this holds
  // whether the option is absent or false.
  EXPECT_FALSE(within["options"]["is_subscribe"].asBool());
}

TEST_F(QVBinderListModelTest, CategoryOperations) {
  const auto handle = QVBinderListModel::initWithDelegate(nullptr);
  const auto category = std::make_shared<QVCategory>("C1", "U0");
  const auto before = std::make_shared<QVCategory>("C2", "U0");
  const auto binder = std::make_shared<QVBinder>("B1", "U0");
  std::vector<std::string> heard;
  const auto done = [&](const QVErrorOpt& error) { heard.push_back(error ? std::to_string(error->code) : "ok"); };
  // This completion takes the category first and the error second, the reverse of the binder ones.
  const auto created = [&](const std::shared_ptr<QVCategory>& made, const QVErrorOpt& error) {
    heard.push_back(error ? std::to_string(error->code) : "category " + made->uuid());
  };
  (*handle)->deleteCategory(nullptr, done);
  (*handle)->assignBinder(binder, nullptr, done);
  (*handle)->moveCategory(nullptr, before, done);
  (*handle)->updateCategory(nullptr, std::string("x"), done);
  // The four calls above each lack the category they work on and are refused before a request is
  // built.
  EXPECT_TRUE(core().requests().empty());
  core().Script("CREATE_CATEGORY", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"category_id":"C5"}})", {}, {}});
  (*handle)->createCategoryWithName(std::string("Work"), created);
  // A success without the category's id is answered, as a failure.
  core().Script("CREATE_CATEGORY", {10000, R"({"code":"RESPONSE_SUCCESS","data":{}})", {}, {}});
  (*handle)->createCategoryWithName(std::nullopt, created);
  (*handle)->deleteCategory(category, done);
  (*handle)->assignBinder(binder, category, done);
  (*handle)->moveCategory(category, before, done);
  (*handle)->moveCategory(category, nullptr, done);
  (*handle)->updateCategory(category, std::string("Home"), done);
  // Four refusals, then C5, then 500 for the success without an id, then five plain commands.
  // moveCategory appears twice because leaving out the second category is permitted, unlike
  // leaving out the first.
  EXPECT_EQ(heard, (std::vector<std::string>{"400", "400", "400", "400", "category C5", "500", "ok", "ok", "ok", "ok",
                                             "ok"}));
  EXPECT_EQ(core().RequestsOf("CREATE_CATEGORY")[0]["data"], JsonOf(R"({"category_name":"Work"})"));
  // Without a name there is nothing to put into the data, so the request has no "data" member at
  // all.
  EXPECT_FALSE(core().RequestsOf("CREATE_CATEGORY")[1].isMember("data"));
  EXPECT_EQ(core().RequestsOf("DELETE_CATEGORY")[0]["data"], JsonOf(R"({"category_id":"C1"})"));
  const Json::Value assign = core().RequestsOf("ASSIGN_BOARD_TO_CATEGORY")[0];
  // The binder's uuid is sent here, in item_id, and the category goes into the data.
  EXPECT_EQ(assign["item_id"].asString(), "B1");
  EXPECT_EQ(assign["data"], JsonOf(R"({"category_id":"C1"})"));
  EXPECT_EQ(core().RequestsOf("USER_REORDER_CATEGORY")[0]["data"], JsonOf(R"({"src_category":"C1","before_category":"C2"})"));
  // With no category to go before, the key is left out rather than sent empty.
  EXPECT_EQ(core().RequestsOf("USER_REORDER_CATEGORY")[1]["data"], JsonOf(R"({"src_category":"C1"})"));
  // The update is addressed to the user, U0, and not to the category.
  EXPECT_EQ(core().RequestsOf("UPDATE_CATEGORY")[0]["object_id"].asString(), "U0");
}

}  // namespace
