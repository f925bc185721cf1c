// test-label: e2e
// test-timeout: 300
// The shared binder list over the whole core against the protocol test server:
// two handles on one subscription with pushes reaching both, a binder's life
// through the list's operations and the binder's own, the categories, and an
// account of a thousand boards whose list without meetings leaves them out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVBinderListModelImp.h"
#include "model/binder/QVCategory.h"
#include "model/login/QVRegisterLoginModel.h"
#include "model/records/QVString.h"
#include "testing/fakes/ModelScenarioServer.h"

namespace {

using namespace std::chrono_literals;

// Drives list handles through sign-in, commands and server pushes, with the scenario's loop pumped
// by hand. Each test signs in through the fixture first, opens a handle and, except in the last
// test, gives it a recorder that writes what the list reports into the shared calls_. What a
// command answers to its own completion goes into a separate heard vector, so the answer and the
// list's report are checked apart. Both vectors are cleared before a further action, since a
// leftover entry would satisfy the next wait.
constexpr char kAda[] = "U0000000000000000000001";

// Each call as "<what> <tag> <ids>", with the handle it came with checked.
struct ListRecorder : QVBinderListModelDelegate {
  ListRecorder(std::vector<std::string>* calls, std::string tag) : calls(calls), tag(std::move(tag)) {}
  template <typename Entity>
  void Add(const char* what, QVBinderListModel& model, const QVEntityList<Entity>& entities) {
    std::string ids;
    // Joins the ids of one report with commas: two binders a and b updated together give "updated
    // first a,b".
    for (const auto& entity : entities) ids += (ids.empty() ? "" : ",") + entity->uuid();
    // The mark for a wrong handle stands between tag and ids, so a report from another handle also
    // fails to match a prefix that includes a uuid.
    calls->push_back(std::string(what) + " " + tag + (model.delegate().get() == this ? "" : " (another handle)") + " " +
                     ids);
  }
  void binderListModelDidCreateBinders(QVBinderListModel& m, const QVEntityList<QVBinder>& b) override { Add("created", m, b); }
  void binderListModelDidUpdateBinders(QVBinderListModel& m, const QVEntityList<QVBinder>& b) override { Add("updated", m, b); }
  void binderListModelDidDeleteBinders(QVBinderListModel& m, const QVEntityList<QVBinder>& b) override { Add("deleted", m, b); }
  void binderListModelDidCreateCategories(QVBinderListModel& m, const QVEntityList<QVCategory>& c) override {
    Add("created-category", m, c);
  }
  void binderListModelDidUpdateCategories(QVBinderListModel& m, const QVEntityList<QVCategory>& c) override {
    Add("updated-category", m, c);
  }
  void binderListModelDidDeleteCategories(QVBinderListModel& m, const QVEntityList<QVCategory>& c) override {
    Add("deleted-category", m, c);
  }
  // Whether a call starting with prefix was made.
  bool Heard(const std::string& prefix) const {
    // A prefix ending in a uuid matches only when that entity is the first of its report.
    // Recorders may share one vector, so the prefix has to include the tag to tell one delegate's
    // calls from another's.
    for (const std::string& call : *calls) {
      if (call.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  // Not owned. Two recorders given the same vector write into it in the order their calls arrive,
  // and it must outlive them both.
  std::vector<std::string>* calls;
  std::string tag;
};

class BinderListScenario : public testing::Test {
 protected:
  // Signs in with a password, or with a token when password is empty.
  void SignIn(const std::string& fixture, const std::string& email, const std::string& password,
              const std::string& token = {}) {
    // ASSERT_TRUE needs a function returning void, so the sign-in helper reports failure through
    // the test framework instead of a result.
    ASSERT_TRUE(scenario_.Start(fixture));
    login_ = std::make_shared<QVRegisterLoginModel>();
    if (token.empty()) {
      login_->loginWithEmail(email, password, nullptr);
    } else {
      login_->loginWithToken(token, nullptr);
    }
    // The login calls get no completion, so the wrapper's user state is what shows that signing in
    // has finished.
    ASSERT_TRUE(scenario_.loop.RunUntil([&] { return scenario_.wrapper->currentUserState() == 2; }));
  }
  bool Wait(const std::function<bool()>& done) { return scenario_.loop.RunUntil(done); }
  // Waits until the command's completion was called, then a little longer for
  // a second call that must not come.
  void Settle(const std::vector<std::string>& heard) {
    // The vector is taken by reference because the completion appends to it while the loop runs; a
    // copy would stay empty.
    ASSERT_TRUE(Wait([&] { return !heard.empty(); }));
    scenario_.loop.RunFor(200ms);
  }
  // Gives the first binder with that name, or null when there is none, so callers assert on the
  // result.
  std::shared_ptr<QVBinder> Named(QVBinderListModel& handle, const std::string& name) {
    for (const auto& binder : handle->binders()) {
      if (binder->name() == name) return binder;
    }
    return nullptr;
  }

  // Declared first and therefore destroyed last, after the fixture has let go of its login model.
  qvtest::ModelScenarioServer scenario_;
  std::shared_ptr<QVRegisterLoginModel> login_;
  std::vector<std::string> calls_;
};

TEST_F(BinderListScenario, TwoHandlesShareOneListAndHearEveryPush) {
  SignIn("", "ada@example.test", "lovelace-1815");
  const auto firstDelegate = std::make_shared<ListRecorder>(&calls_, "first");
  const auto secondDelegate = std::make_shared<ListRecorder>(&calls_, "second");
  auto first = QVBinderListModel::initWithDelegate(firstDelegate);
  auto second = QVBinderListModel::initWithDelegate(secondDelegate);
  // The rest of the test rests on this: both handles must stand on the same implementation for one
  // push to reach both delegates.
  ASSERT_EQ(first->binderListModelImp(), second->binderListModelImp());
  const auto binders = (*first)->binders();
  ASSERT_EQ(binders.size(), 2u);
  EXPECT_EQ((*second)->binders(), binders);  // from memory: the same entities
  const std::shared_ptr<QVBinder> travel = Named(*first, "Travel plans");
  ASSERT_TRUE(travel);
  EXPECT_EQ(travel->binderId(), "B0000000000000000000002");

  // One push covers both cases: the board ending in 02 is already listed and gets a new name, so
  // it is reported as updated, while the one ending in 77 is new and is reported as created. The
  // list grows from 2 to 3.
  ASSERT_EQ(scenario_.PushUser(std::string("id: '") + kAda +
                               "' boards { board { id: 'B0000000000000000000002' name: 'Journeys' } status: BOARD_MEMBER "
                               "type: BOARD_READ_WRITE sequence: 2 revision: 9 } "
                               "boards { board { id: 'B0000000000000000000077' name: 'Pushed' } status: BOARD_MEMBER "
                               "type: BOARD_READ_WRITE sequence: 77 revision: 9 }"),
               200);
  // All four reports are awaited together, so the test assumes no order between handles or between
  // updates and creations.
  ASSERT_TRUE(Wait([&] {
    return firstDelegate->Heard("updated first") && firstDelegate->Heard("created first") &&
           secondDelegate->Heard("updated second") && secondDelegate->Heard("created second");
  }));
  // The wait above stops as soon as its condition holds; running on lets late calls arrive before
  // every record is checked.
  scenario_.loop.RunFor(300ms);
  // This pointer was fetched before the push, so the new name shows that the entity is changed in
  // place and not replaced.
  EXPECT_EQ(travel->name(), "Journeys");
  for (const std::string& call : calls_) EXPECT_EQ(call.find("another handle"), std::string::npos) << call;
  EXPECT_TRUE(firstDelegate->Heard("updated first " + travel->uuid()));
  EXPECT_TRUE(firstDelegate->Heard("created first"));
  EXPECT_EQ((*first)->binders().size(), 3u);

  // The second handle released: only the first hears.
  second.reset();
  // Dropping the earlier records lets the final comparison cover the next push alone.
  calls_.clear();
  ASSERT_EQ(scenario_.PushUser(std::string("id: '") + kAda +
                               "' boards { board { id: 'B0000000000000000000002' name: 'Voyages' } status: BOARD_MEMBER "
                               "type: BOARD_READ_WRITE sequence: 2 revision: 10 }"),
               200);
  ASSERT_TRUE(Wait([&] { return firstDelegate->Heard("updated first"); }));
  scenario_.loop.RunFor(300ms);
  // Comparing the whole vector also rules out duplicates and anything from the second delegate.
  // That delegate is still held by the test, so its silence comes from the released handle and not
  // from its own end.
  EXPECT_EQ(calls_, std::vector<std::string>{"updated first " + travel->uuid()});
}

TEST_F(BinderListScenario, ABindersLifeComesBackThroughTheList) {
  SignIn("", "ada@example.test", "lovelace-1815");
  const auto delegate = std::make_shared<ListRecorder>(&calls_, "h");
  auto handle = QVBinderListModel::initWithDelegate(delegate);
  (*handle)->binders();
  std::vector<std::string> heard;
  // Records the error code as text, so a failed comparison shows which error came instead of "ok".
  const auto done = [&](const QVErrorOpt& error) { heard.push_back(error ? std::to_string(error->code) : "ok"); };

  std::shared_ptr<QVBinder> made;
  (*handle)->createBinderWithName(std::string("Blueprints"), false,
                                  [&](const QVErrorOpt& error, const std::shared_ptr<QVBinder>& binder) {
                                    heard.push_back(error ? std::to_string(error->code) : "made");
                                    made = binder;
                                  });
  Settle(heard);
  ASSERT_EQ(heard, std::vector<std::string>{"made"});
  ASSERT_TRUE(made);
  // The completion and the list's report are separate events, so the report gets its own wait.
  ASSERT_TRUE(Wait([&] { return delegate->Heard("created h " + made->uuid()); }));
  // The binder made is the list's own entity once the list has it.
  EXPECT_EQ((*handle)->binders().back()->uuid(), made->uuid());

  // Runs one command on the binder. The action must pass done as its completion, or Settle has
  // nothing to wait for; exactly one "ok" and an update of this binder are then expected.
  const auto step = [&](const std::string& what, const std::function<void()>& act) {
    SCOPED_TRACE(what);
    heard.clear();
    calls_.clear();
    act();
    Settle(heard);
    EXPECT_EQ(heard, std::vector<std::string>{"ok"});
    EXPECT_TRUE(Wait([&] { return delegate->Heard("updated h " + made->uuid()); }));
  };
  // A binder is renamed while it is open: its board loaded by a subscription.
  std::string state;
  // The board is subscribed to with a request built by hand and sent through the wrapper, so no
  // binder handle takes part. The same fresh id goes into the request and beside its serialized
  // text.
  QVISDKRequest open;
  open.setRequestType("SUBSCRIBE_BOARD");
  open.setRequestId(QVString::GUID());
  open.setObjectId(made->binderId());
  std::string response;
  scenario_.wrapper->sendRequest(*open.serializeAsString(), open.requestId(), &response,
                                 [&](const std::optional<std::string>& text) {
                                   const auto answer = QVISDKResponse::parsed(text);
                                   const auto data = answer ? answer->data() : nullptr;
                                   // An answer without a state keeps the last one seen, so a later
                                   // answer carrying other data doesn't wipe out the state awaited
                                   // below.
                                   if (data) state = data->stringValueWithKey("state").value_or(state);
                                 });
  ASSERT_TRUE(Wait([&] { return state == "BOARD_STATE_UPTODATE"; }));
  step("rename", [&] { made->renameBinderWithName(std::string("Drawings"), done); });
  // The recorded update names the binder but not what changed, so the new name is awaited by
  // itself.
  EXPECT_TRUE(Wait([&] { return made->name() == "Drawings"; }));
  step("favourite", [&] { made->updateFavorite(true, done); });
  EXPECT_TRUE(made->isFavorite());
  // Passing true turns notifications off, as the check after it shows.
  step("mute", [&] { made->toggleReceiveNotification(true, done); });
  EXPECT_TRUE(made->isReceiveNotificationOff());

  heard.clear();
  calls_.clear();
  std::shared_ptr<QVBinder> copy;
  (*handle)->duplicateBinder(made, std::string("Drawings copy"),
                             [&](const QVErrorOpt& error, const std::shared_ptr<QVBinder>& binder) {
                               heard.push_back(error ? std::to_string(error->code) : "copied");
                               copy = binder;
                             });
  Settle(heard);
  ASSERT_EQ(heard, std::vector<std::string>{"copied"});
  ASSERT_TRUE(copy);
  ASSERT_TRUE(Wait([&] { return delegate->Heard("created h " + copy->uuid()); }));
  EXPECT_EQ(copy->name(), "Drawings copy");

  heard.clear();
  calls_.clear();
  (*handle)->deleteOrLeaveBinder(made, done);
  Settle(heard);
  EXPECT_EQ(heard, std::vector<std::string>{"ok"});
  ASSERT_TRUE(Wait([&] { return delegate->Heard("deleted h " + made->uuid()); }));
  // The test's own pointer keeps the deleted binder readable, so its uuid can still be compared
  // with those left in the list.
  for (const auto& binder : (*handle)->binders()) EXPECT_NE(binder->uuid(), made->uuid());
}

TEST_F(BinderListScenario, Categories) {
  SignIn("", "ada@example.test", "lovelace-1815");
  const auto delegate = std::make_shared<ListRecorder>(&calls_, "h");
  auto handle = QVBinderListModel::initWithDelegate(delegate);
  const auto binders = (*handle)->binders();
  // Counting from the present size keeps the check independent of categories the account already
  // has.
  const size_t before = (*handle)->categories().size();
  std::vector<std::string> heard;
  const auto done = [&](const QVErrorOpt& error) { heard.push_back(error ? std::to_string(error->code) : "ok"); };
  std::vector<std::shared_ptr<QVCategory>> made;
  // Each category is finished before the next is begun, which fixes the order: made[0] is "Work"
  // and made[1] is "Home".
  for (const char* name : {"Work", "Home"}) {
    heard.clear();
    (*handle)->createCategoryWithName(std::string(name), [&](const std::shared_ptr<QVCategory>& category,
                                                             const QVErrorOpt& error) {
      heard.push_back(error ? std::to_string(error->code) : "made");
      made.push_back(category);
    });
    Settle(heard);
    ASSERT_EQ(heard, std::vector<std::string>{"made"});
    ASSERT_TRUE(made.back());
    ASSERT_TRUE(Wait([&] { return delegate->Heard("created-category h " + made.back()->uuid()); }));
  }
  EXPECT_EQ((*handle)->categories().size(), before + 2);

  const std::shared_ptr<QVCategory> work = made[0];
  const std::shared_ptr<QVCategory> home = made[1];
  // The expected report is a parameter because assigning a binder is reported on the binder, while
  // the other steps are reported on a category.
  const auto step = [&](const std::string& what, const std::string& reported, const std::function<void()>& act) {
    SCOPED_TRACE(what);
    heard.clear();
    calls_.clear();
    act();
    Settle(heard);
    EXPECT_EQ(heard, std::vector<std::string>{"ok"});
    EXPECT_TRUE(Wait([&] { return delegate->Heard(reported); }));
  };
  step("rename", "updated-category h " + work->uuid(), [&] { (*handle)->updateCategory(work, std::string("Office"), done); });
  EXPECT_TRUE(Wait([&] { return work->name() == "Office"; }));
  step("assign", "updated h " + binders[0]->uuid(), [&] { (*handle)->assignBinder(binders[0], work, done); });
  EXPECT_TRUE(Wait([&] {
    const std::shared_ptr<QVCategory> category = binders[0]->category();
    return category && category->uuid() == work->uuid();
  }));
  // The assignment is checked from the list's side too: the category must hold exactly this one
  // binder, as the same entity.
  EXPECT_TRUE(Wait([&] {
    const auto within = (*handle)->bindersWithinCategory(work);
    return within.size() == 1 && within[0] == binders[0];
  }));
  // No uuid in the prefix: an update of either category is accepted as the report of the move.
  step("reorder", "updated-category h", [&] { (*handle)->moveCategory(home, work, done); });
  step("delete", "deleted-category h " + home->uuid(), [&] { (*handle)->deleteCategory(home, done); });
}

TEST_F(BinderListScenario, AThousandBoardsWithoutTheirMeetings) {
  // Every fiftieth board of the generated account is a meeting.
  const std::string home = std::getenv("QV_TEST_HOME");
  std::filesystem::create_directories(home);
  const std::string fixture = home + "/many-boards.textproto";
  const std::string command = std::string("/usr/bin/python3 ") + QV_SOURCE_DIR + "/testing/server/users.py --build " +
                              QV_BINARY_DIR + " --boards 1000 --out " + fixture;
  // The generator runs to its end before this returns, so the fixture file is complete when the
  // server starts with it.
  ASSERT_EQ(std::system(command.c_str()), 0);
  SignIn(fixture, "", "", "fixture-token-many-boards");
  auto handle = QVBinderListModel::initWithDelegate(nullptr);
  const auto withoutMeetings = (*handle)->bindersExceptMeet();
  // Of 1000 boards every fiftieth is a meeting: 1000 / 50 = 20, and 1000 - 20 = 980 remain.
  EXPECT_EQ(withoutMeetings.size(), 980u);
  size_t meetings = 0;
  for (const auto& binder : withoutMeetings) meetings += binder->isMeet();
  EXPECT_EQ(meetings, 0u);
  for (const auto& binder : withoutMeetings) {
    // The number follows a one-letter prefix, and leading zeros don't matter to stoi. Board 50
    // would give 50 % 50 = 0 and fail, while board 51 gives 1 and passes.
    const std::string& id = binder->binderId();
    ASSERT_EQ(id.size(), 23u);
    EXPECT_NE(std::stoi(id.substr(1)) % 50, 0) << id;
  }
}

}  // namespace
