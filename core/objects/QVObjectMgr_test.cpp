/*
 * Pins down the manager's bookkeeping: which instance is installed as the core's service, which
 * object a request is routed to, how pending requests and subscribers are keyed, and what keeps an
 * object loaded. Managers are built on one shared cache path, given small container objects, and
 * read back through their public look-ups. Requests go in as JSON text through Call, which returns
 * the result code and the response together. QVCoreServices and the Singleton are process-wide, so
 * the tests about them also check that the slots are empty again once the manager has gone. The
 * last test covers the function registry, which needs no manager.
 */
#include "core/objects/QVObjectMgr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVTempBoard.h"
#include "core/board/IQVBoardLookup.h"
#include "core/group/IQVGroupLookup.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/Singleton.h"
#include "core/objects/CQVEmptyContainerObject.h"
#include "core/objects/CommonFunc.h"
#include "core/user/IQVUserLookup.h"

namespace {

// Makes a new value on each call, so two requests written with the same text are still different
// pointers. The pending-request and subscriber tests rely on that to tell which of them was kept.
JsonValuePtr Json(const std::string& text) {
  auto value = std::make_shared<Json::Value>();
  QVJsonUtility::ParseJson(text, *value);
  return value;
}

std::string CachePath() {
  const char* home = std::getenv("QV_TEST_HOME");
  return std::string(home ? home : "/tmp") + "/cache";
}

struct Answer {
  long result;
  JsonValuePtr response;
};

// Gives back the response as it stands when HandleSdkRequest returns, which suits requests that
// are answered at once.
Answer Call(QVObjectMgr& manager, const std::string& request_text) {
  JsonValuePtr request = Json(request_text);
  JsonValuePtr response = std::make_shared<Json::Value>();
  const long result = manager.HandleSdkRequest(request, response);
  return {result, response};
}

TEST(QVObjectMgr, InstallsItselfAndLeavesASuccessorInstalled) {
  auto first = std::make_unique<QVObjectMgr>(CachePath(), nullptr);
  EXPECT_EQ(QVCoreServices::Poster(), first.get());
  auto second = std::make_unique<QVObjectMgr>(CachePath(), nullptr);
  // The older manager goes while the newer one holds the slots. A destructor that cleared them
  // without checking who is installed would leave Poster null here.
  first.reset();
  EXPECT_EQ(QVCoreServices::Poster(), second.get());
  EXPECT_EQ(QVCoreServices::Sender(), second.get());
  second.reset();
  EXPECT_EQ(QVCoreServices::Poster(), nullptr);
}

// A registered object that tells when it goes.
class ObjectSeenGoing : public CQVEmptyContainerObject {
 public:
  // The id handed to the base matches the "W1" under which the test registers the object.
  explicit ObjectSeenGoing(std::function<void()> on_gone)
      : CQVEmptyContainerObject("W1"), on_gone_(std::move(on_gone)) {}
  // Runs in the destructor's body, while on_gone_ still exists, so the callback sees the world at
  // the moment the last reference is dropped.
  ~ObjectSeenGoing() override { on_gone_(); }

 private:
  std::function<void()> on_gone_;
};

// Each interface the core's manager is looked up by finds it while it is the
// core's manager, and nothing before it is made, while it is destroyed (the
// objects it lets go then find none) and after it went.
TEST(QVObjectMgr, EachLookupFindsTheCoresManagerOnlyWhileItIsThere) {
  // The object each look-up finds, by its full address; null for none.
  const auto found = [] {
    // Current returns pointers to different base classes of one manager, whose addresses may
    // differ. dynamic_cast to void* yields the address of the complete object, so the four can be
    // compared, and null stays null.
    return std::vector<void*>{dynamic_cast<void*>(IQVObjectHost::Current()),
                              dynamic_cast<void*>(IQVUserLookup::Current()),
                              dynamic_cast<void*>(IQVGroupLookup::Current()),
                              dynamic_cast<void*>(IQVBoardLookup::Current())};
  };
  // The 4 must equal the number of look-ups in found, since vectors of different length are
  // unequal.
  const auto all = [](void* manager) { return std::vector<void*>(4, manager); };
  // Starts from no manager, whatever an earlier test in the same process left in the singleton.
  quorvel::Singleton<QVObjectMgr>::Release();
  EXPECT_EQ(found(), all(nullptr));
  // Constructing a manager directly does not make it the core's manager: the look-ups follow the
  // singleton, unlike QVCoreServices, which the constructor itself fills.
  QVObjectMgr not_the_cores(CachePath(), nullptr);
  EXPECT_EQ(found(), all(nullptr));

  QVObjectMgr* manager = quorvel::Singleton<QVObjectMgr>::Create(CachePath(), nullptr);
  EXPECT_EQ(found(), all(manager));
  std::vector<void*> while_destroyed;
  // The test keeps no reference of its own, so the object dies inside Release. The vector starts
  // empty and an empty vector differs from four nulls, so the later comparison also proves that
  // the callback ran.
  manager->AddObject("W1", std::make_shared<ObjectSeenGoing>([&] { while_destroyed = found(); }));
  quorvel::Singleton<QVObjectMgr>::Release();
  EXPECT_EQ(while_destroyed, all(nullptr));
  EXPECT_EQ(found(), all(nullptr));
}

TEST(QVObjectMgr, RoutesByObjectIdAndAnswersTheRestNotFound) {
  QVObjectMgr manager(CachePath(), nullptr);
  auto placeholder = std::make_shared<CQVEmptyContainerObject>("B1");
  manager.AddObject("B1", placeholder);
  // An empty id must not become a key, or every request without an object_id would reach this
  // object instead of being answered "object not found".
  manager.AddObject("", placeholder);
  EXPECT_EQ(manager.GetObjectById("B1"), placeholder);
  EXPECT_EQ(manager.GetObjectById(""), nullptr);
  EXPECT_EQ(manager.GetBoardById("B1"), nullptr);  // a placeholder is no board

  struct Case {
    const char* request;
    int detail_code;
    const char* description;
  } cases[] = {
      {R"({"request_id":"r1","type":"SOMETHING","object_id":"B1"})", 400, "unsupported request type"},
      {R"({"request_id":"r2","type":"SOMETHING","object_id":"B2"})", 404, "object not found"},
      {R"({"request_id":"r3","type":"SOMETHING"})", 404, "object not found"},
      // Routed to the signed-in user, of whom there is none.
      {R"({"request_id":"r4","type":"CREATE_TEAM","object_id":"B1"})", 404, "object not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const Answer answer = Call(manager, c.request);
    EXPECT_EQ(answer.result, QV_RESULT_FAILED);
    EXPECT_EQ((*answer.response)["code"].asString(), "RESPONSE_FAILED");
    EXPECT_EQ((*answer.response)["error"]["detail_code"].asInt(), c.detail_code);
    EXPECT_EQ((*answer.response)["error"]["description"].asString(), c.description);
  }
  // Without a request there is no request id to answer to, so the call fails and leaves the
  // response as the null value it was.
  JsonValuePtr null_request;
  JsonValuePtr response = std::make_shared<Json::Value>();
  EXPECT_EQ(manager.HandleSdkRequest(null_request, response), QV_RESULT_FAILED);
  EXPECT_TRUE(response->isNull());

  // The return value is the number of entries removed: 1 the first time, 0 once the id is gone.
  EXPECT_EQ(manager.RemoveObject("B1"), 1u);
  EXPECT_EQ(manager.RemoveObject("B1"), 0u);
}

TEST(QVObjectMgr, PendingSdkRequestsKeepTheFirstOfAnId) {
  QVObjectMgr manager(CachePath(), nullptr);
  JsonValuePtr first = Json(R"({"request_id":"r1"})");
  EXPECT_TRUE(manager.AddSdkRequest(first));
  // The duplicate is refused rather than replacing the entry, so the first caller is still the one
  // found. A request without an id is refused as well, since nothing could look it up.
  EXPECT_FALSE(manager.AddSdkRequest(Json(R"({"request_id":"r1","type":"x"})")));
  EXPECT_FALSE(manager.AddSdkRequest(Json(R"({"type":"x"})")));
  EXPECT_EQ(manager.FindSdkRequestById("r1"), first);
  EXPECT_EQ(manager.FindSdkRequestById(""), nullptr);
  EXPECT_FALSE(manager.RemoveSdkRequest(""));
  EXPECT_TRUE(manager.RemoveSdkRequest("r1"));
  EXPECT_FALSE(manager.RemoveSdkRequest("r1"));
}

TEST(QVObjectMgr, RemovingTheLastSubscriberRemovesTheObjectsEntry) {
  QVObjectMgr::SubscriberMap map;
  JsonValuePtr request = Json(R"({"request_id":"s1"})");
  QVObjectMgr::AddSubscriber(map, "B1", request, Json("{}"));
  JsonValuePtr replacement = Json("{}");
  // The same request id subscribes again: the entry's second half is replaced, and the map keeps
  // one subscriber, not two.
  QVObjectMgr::AddSubscriber(map, "B1", request, replacement);
  QVJsonRequestMap found;
  QVObjectMgr::GetSubscribers(map, found, "B1");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found["s1"].second, replacement);

  QVObjectMgr::RemoveSubscriber(map, "B1", request);
  EXPECT_TRUE(map.empty());
  // An id without subscribers leaves the output map as it was, so the entry "x" survives. Callers
  // cannot count on the map being cleared.
  QVJsonRequestMap untouched{{"x", {}}};
  QVObjectMgr::GetSubscribers(map, untouched, "B1");
  EXPECT_EQ(untouched.size(), 1u);
}

TEST(QVObjectMgr, UnloadDropsAnObjectThatNothingNeeds) {
  QVObjectMgr manager(CachePath(), nullptr);
  manager.AddObject("P1", std::make_shared<CQVEmptyContainerObject>("P1"));
  manager.UnloadObject("P1");
  EXPECT_EQ(manager.GetObjectById("P1"), nullptr);
}

// Each row loads an object, queues a number of server requests on it and unloads it. P1 with 0
// queued goes, P2 with 2 queued stays because their answers still have to reach it, and T1 shows
// that being a board is not by itself a reason to stay.
TEST(QVObjectMgr, QueuedServerRequestsKeepAnObjectLoaded) {
  QVObjectMgr manager(CachePath(), nullptr);
  struct Case {
    const char* id;
    bool temporary_board;
    int queued;
    bool stays;
  } cases[] = {
      {"P1", false, 0, false},
      {"P2", false, 2, true},
      {"T1", true, 0, false},  // a board nobody subscribed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    QVContainerObjectPtr object;
    if (c.temporary_board) {
      object = std::make_shared<CQVTempBoard>("U1");
    } else {
      object = std::make_shared<CQVEmptyContainerObject>(c.id);
    }
    for (int i = 0; i < c.queued; ++i) {
      object->AddRequestToQueue(RequestQueueItem{std::make_shared<ClientRequest>(), nullptr, {}, {}});
    }
    manager.AddObject(c.id, object);
    manager.UnloadObject(c.id);
    EXPECT_EQ(manager.GetObjectById(c.id) != nullptr, c.stays);
  }
}

// A look-up by kind checks the object's type as well as its id: T1 is found as a board but not as
// a group, and P1, a plain container, is neither.
TEST(QVObjectMgr, TypedLookUpsFindOnlyTheirKind) {
  QVObjectMgr manager(CachePath(), nullptr);
  auto board = std::make_shared<CQVTempBoard>("U1");
  manager.AddObject("T1", board);
  manager.AddObject("P1", std::make_shared<CQVEmptyContainerObject>("P1"));
  EXPECT_EQ(manager.GetBoardById("T1"), board);
  EXPECT_EQ(manager.GetGroupById("T1"), nullptr);
  EXPECT_EQ(manager.GetBoardById("P1"), nullptr);
  EXPECT_EQ(manager.GetGroupById("P1"), nullptr);
  EXPECT_EQ(manager.GetGroupById(""), nullptr);
}

TEST(QVObjectMgr, BoardObjectsAreMadeOnTheirCacheHolderWithoutBeingRegistered) {
  QVObjectMgr manager(CachePath(), nullptr);
  CacheObject cached;
  cached.mutable_board()->set_id("B5");
  cached.mutable_board()->set_name("plan");
  std::shared_ptr<CQVBoard> board = manager.CreateBoardObject("B5", cached);
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(board->GetContent().name(), "plan");
  EXPECT_EQ(manager.GetObjectById("B5"), nullptr);
  // A second board of the id shares the holder the first one made.
  CacheObject other;
  other.mutable_board()->set_id("B5");
  other.mutable_board()->set_name("changed");
  // The id already has a holder, so the record passed in here is not taken over: the name stays
  // "plan" and does not become "changed".
  EXPECT_EQ(manager.CreateBoardObject("B5", other)->GetContent().name(), "plan");
}

TEST(CommonFunc, StoresNothingWithoutANameOrAnObject) {
  CommonFunc registry;
  // Just an address to register under; its value plays no part.
  const int object = 0;
  // Null functions are accepted; what the registry insists on is a name and an object.
  EXPECT_TRUE(registry.RegisterFunction("SUBSCRIBE_BOARD", nullptr, nullptr, &object));
  EXPECT_FALSE(registry.RegisterFunction("", nullptr, nullptr, &object));
  EXPECT_FALSE(registry.RegisterFunction("SUBSCRIBE_BOARD", nullptr, nullptr, nullptr));
}

}  // namespace
