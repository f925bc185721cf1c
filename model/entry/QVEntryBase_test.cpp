// The entry base against a FakeCoreApi: identity, property reads, the
// command, subscription and resource roads with their one final answer, what
// an entity ends when it goes, the item queries, and the list synchronisers.
#include "model/entry/QVEntryBase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/entry/QVSubscribeData.h"
#include "model/feed/QVAuditLog.h"
#include "model/feed/QVFeed.h"
#include "model/feed/QVFlow.h"
#include "model/feed/QVTodo.h"
#include "model/records/QVString.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::JsonOf;

// The field v lets a subscriber's record show which success it heard; the error code 404 in
// kFailed tells a refusal by the core from the 500 of a network error.
constexpr char kSuccess[] = R"({"code":"RESPONSE_SUCCESS","data":{"v":1}})";
constexpr char kFailed[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":404,"description":"object not found"}})";
constexpr char kPending[] = R"({"code":"RESPONSE_PENDING"})";

std::string Heard(const QVErrorOpt& error) { return error ? "error " + std::to_string(error->code) : "ok"; }

// With no id given the request keeps an empty one, and the send under test has to make its own.
QVISDKRequest Request(const std::string& type, const std::string& request_id = {}) {
  QVISDKRequest request;
  request.setRequestType(type);
  request.setRequestId(request_id);
  return request;
}

struct Item : QVEntryBase {
  Item(std::string item_id, std::string object_id) : QVEntryBase(std::move(item_id), std::move(object_id)) {}
};
using ItemPtr = std::shared_ptr<Item>;

// The pairs "ab", "c" and "a", "bc" join to the same text, so a comparison or hash over the plain
// joined ids would take them for one entity. Exact equality asks for the same instance, which two
// entities with equal ids are not.
TEST(QVEntryBase, EqualityIsByBothIds) {
  const auto ab_c = std::make_shared<Item>("ab", "c");
  const auto a_bc = std::make_shared<Item>("a", "bc");
  const auto ab_c_again = std::make_shared<Item>("ab", "c");
  EXPECT_FALSE(ab_c->isEqualToEntry(*a_bc));
  EXPECT_NE(ab_c->hash(), a_bc->hash());
  EXPECT_TRUE(ab_c->isEqualToEntry(*ab_c_again));
  EXPECT_EQ(ab_c->hash(), ab_c_again->hash());
  EXPECT_TRUE(ab_c->isEqual(ab_c_again.get()));
  EXPECT_FALSE(ab_c->isEqual(nullptr));
  EXPECT_FALSE(ab_c->isExactlyEqualToEntry(*ab_c_again));
  EXPECT_TRUE(ab_c->isExactlyEqualToEntry(*ab_c));
  EXPECT_FALSE(std::make_shared<Item>("", "x")->isEqualToEntry(*std::make_shared<Item>("x", "")));
  // The hash stays as first computed.
  const uint64_t hash = ab_c->hash();
  ab_c->setUuid("zz");
  EXPECT_EQ(ab_c->hash(), hash);
  EXPECT_NE(ab_c->hash(), 0u);
}

// An entity whose unsigned and int reads use another item id.
struct Renamed : QVEntryBase {
  Renamed() : QVEntryBase("stored", "O") {}
  // The stored uuid_ stays "stored", so a read's result shows whether it went through this
  // override or the field.
  const std::string& uuid() const override { return other; }
  std::string other = "other";
};

// Properties are set under two item ids. The string, bool and array reads find theirs under
// "stored", while the unsigned, int and sequence reads find theirs under "other".
TEST(QVEntryBase, PropertyReadsThroughTheWrapper) {
  FakeModelCore model;
  FakeCoreApi& core = model.core();
  core.SetProperty("O", "stored", "s", "text");
  core.SetProperty("O", "stored", "b", true);
  core.SetProperty("O", "stored", "l", JsonOf(R"(["x","","y"])"));
  core.SetProperty("O", "other", "n", 5);
  core.SetProperty("O", "other", "sequence", 9);
  // An empty item id puts the property on the object itself, which is what the read with the extra
  // argument "B" below asks for.
  core.SetProperty("B", "", "s", "binder");
  const auto entity = std::make_shared<Renamed>();
  EXPECT_EQ(entity->propertyStringValueWithName("s"), "text");
  EXPECT_TRUE(entity->propertyBoolValueWithName("b"));
  // The empty string between x and y is left out of the result.
  EXPECT_EQ(entity->propertyStringArrayValueWithName("l"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(entity->propertyUInt64ValueWithName("n"), 5u);
  EXPECT_EQ(entity->propertyIntValueWithName("n"), 5);
  EXPECT_EQ(entity->sequence(), 9u);
  EXPECT_EQ(entity->propertyStringValueWithName("s", "B"), "binder");
  // An empty name gives -1, whereas a name the core does not know gives 0 in the next check.
  EXPECT_EQ(entity->propertyIntValueWithName("", "B"), -1);
  EXPECT_EQ(entity->propertyIntValueWithName("missing"), 0);
  // This second model takes over as the shared one while the first is still in scope, so the same
  // entity now reads without a core: -1 for an int, no value for an array.
  FakeModelCore coreless(std::nullopt);
  EXPECT_EQ(entity->propertyIntValueWithName("n"), -1);
  EXPECT_FALSE(entity->propertyStringArrayValueWithName("l"));
}

// One command of an entity: what its completion heard, its open ids, and
// whether it still holds the entity.
struct CommandRoad {
  std::vector<std::string> calls;
  // A copy taken right after the send, since the entity's own list changes with later answers.
  std::vector<std::string> open_ids;
  bool entity_alive = false;
  bool response_returned = false;
  QVErrorOpt caught;
};

// Sends one command, lets go of the entity, then plays the later answers. That order shows whether
// the open command alone keeps the entity alive.
CommandRoad SendEntityCommand(FakeModelCore& model, const FakeCoreApi::Reply& reply,
                              const std::vector<std::string>& later) {
  model.core().Script("CMD", reply);
  CommandRoad road;
  auto entity = std::make_shared<Item>("I", "O");
  const std::weak_ptr<Item> weak = entity;
  // The completion writes to the local road by reference, so no answer for C1 may be played once
  // this function has returned.
  road.response_returned = entity->sendCommandRequest(Request("CMD", "C1"), [&road](const QVErrorOpt& error) {
    road.calls.push_back(Heard(error));
  }) != nullptr;
  road.open_ids = entity->needCancleCommandRequestIds();
  road.caught = entity->catchedError();
  // The ids and the error have to be read before this, as the test has no other strong reference
  // to the entity.
  entity.reset();
  for (const std::string& answer : later) model.core().Play("C1", answer);
  // Checked after the last answer: true means that the command is still open and holds its entity.
  road.entity_alive = !weak.expired();
  return road;
}

TEST(QVEntryBase, CommandsEndWithTheirFirstFinalAnswer) {
  // In "success inside, pending at once" the answer is posted during the send, so the completion
  // runs before the send returns 10001. The sent.ended check then keeps C1 off the list, and
  // open_ids is empty although the code says pending. In plain "pending" the same code leaves C1
  // listed and the entity alive.
  struct Case {
    const char* name;
    FakeCoreApi::Reply reply;
    // A command treats an unknown code, broken JSON or an absent answer as its end with error 500.
    // A subscription ignores the same answers, as its own table shows.
    std::vector<std::string> later;
    std::vector<std::string> calls;
    std::vector<std::string> open_ids;  // right after the send
    bool alive;                         // held by the command after the test let go
  } const cases[] = {
      {"success at once", {10000, kSuccess, {}, {}}, {}, {"ok"}, {}, false},
      {"failure at once", {10002, kFailed, {}, {}}, {}, {"error 404"}, {}, false},
      {"success at once and again later", {10000, kSuccess, {}, {}}, {kSuccess}, {"ok"}, {}, false},
      {"success inside and at once", {10000, kSuccess, {kSuccess}, {}}, {}, {"ok"}, {}, false},
      {"success inside, pending at once", {10001, kPending, {kSuccess}, {}}, {}, {"ok"}, {}, false},
      {"failure at once without an answer", {10002, "", {}, {}}, {}, {"error 500"}, {}, false},
      {"pending", {10001, kPending, {}, {}}, {}, {}, {"C1"}, true},
      {"pending, success", {10001, kPending, {}, {}}, {kSuccess}, {"ok"}, {"C1"}, false},
      {"pending, failure", {10001, kPending, {}, {}}, {kFailed}, {"error 404"}, {"C1"}, false},
      {"pending, progress keeps it open", {10001, kPending, {}, {}}, {kPending}, {}, {"C1"}, true},
      {"pending, progress, success", {10001, kPending, {}, {}}, {kPending, kSuccess}, {"ok"}, {"C1"}, false},
      {"pending, code 0 ends it", {10001, kPending, {}, {}}, {R"({"code":"X"})"}, {"error 500"}, {"C1"}, false},
      {"pending, no JSON ends it", {10001, kPending, {}, {}}, {"{"}, {"error 500"}, {"C1"}, false},
      {"pending, an absent answer ends it", {10001, kPending, {}, {}}, {""}, {"error 500"}, {"C1"}, false},
      {"pending, two final answers", {10001, kPending, {}, {}}, {kSuccess, kFailed}, {"ok"}, {"C1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModelCore model;
    const CommandRoad road = SendEntityCommand(model, c.reply, c.later);
    EXPECT_EQ(road.calls, c.calls);
    EXPECT_EQ(road.open_ids, c.open_ids);
    EXPECT_EQ(road.entity_alive, c.alive);
    // The send returns a response exactly when the scripted reply has a text, whatever its code
    // says.
    EXPECT_EQ(road.response_returned, !c.reply.now.empty());
    // The wrapper's handler and the hold on the entity go together: when one ends, so must the
    // other.
    EXPECT_EQ(model.wrapper->hasUpdatesHandler("C1"), c.alive);
    EXPECT_EQ(model.core().requests().at(0).requestId, "C1");
  }
}

// Covers what the table of final answers leaves out: the response passed to the completion, the
// stored error, generated request ids and a missing core.
TEST(QVEntryBase, CommandDetails) {
  FakeModelCore model;
  model.core().Script("FAIL", {10002, kFailed, {}, {}});
  auto entity = std::make_shared<Item>("I", "O");
  // The completion with data gets the answer that ended the command.
  std::string heard;
  entity->sendCommandRequestWithData(Request("FAIL"), [&](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
    heard = Heard(error) + " " + (response ? response->errorDescription().value_or("-") : "none");
  });
  EXPECT_EQ(heard, "error 404 object not found");
  ASSERT_TRUE(entity->catchedError());
  // The error stays on the entity after the completion, so it can be read later without a
  // completion of one's own.
  EXPECT_EQ(entity->catchedError()->code, 404u);
  // A request without an id gets a new one; no completion is needed.
  EXPECT_TRUE(entity->sendCommandRequest(Request("PLAIN"), nullptr));
  // A GUID in text form has 36 characters: 32 hexadecimal digits and four hyphens.
  EXPECT_EQ(model.core().requests().back().requestId.size(), 36u);
  // The id passed beside the text and the one inside it must agree, because answers are matched to
  // handlers by it.
  EXPECT_EQ(JsonOf(model.core().requests().back().text)["request_id"].asString(),
            model.core().requests().back().requestId);

  // Without a core: error 500 at once, nothing kept, the entity let go.
  FakeModelCore coreless(std::nullopt);
  auto lonely = std::make_shared<Item>("I", "O");
  const std::weak_ptr<Item> weak = lonely;
  std::vector<std::string> calls;
  // No core means no immediate response, so the send returns null, but the completion has still
  // run once before it returns.
  EXPECT_FALSE(lonely->sendCommandRequest(Request("CMD", "C2"), [&](const QVErrorOpt& e) { calls.push_back(Heard(e)); }));
  EXPECT_EQ(calls, std::vector<std::string>{"error 500"});
  EXPECT_TRUE(lonely->needCancleCommandRequestIds().empty());
  EXPECT_FALSE(coreless.wrapper->hasUpdatesHandler("C2"));
  lonely.reset();
  // A failed send must not leave a completion behind, as that would hold the entity for good.
  EXPECT_TRUE(weak.expired());
}

// One subscription of an entity: each call of its handler as "ok <v>",
// "ok none" or "error <code> with|without response".
struct Subscriber {
  std::vector<std::string> calls;
  // The handler captures this object, so the subscriber has to outlive every answer played to it.
  QVEntryBase::UpdatesHandler Handler() {
    return [this](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
      const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
      calls.push_back(error ? Heard(error) + (response ? " with response" : " without response")
                            : "ok " + (data ? std::to_string(data->unit64ValueWithKey("v")) : std::string("none")));
    };
  }
};

// Differs from a command in two ways: a success does not end it, and a pending or unreadable
// answer is passed over in silence.
TEST(QVEntryBase, SubscriptionsHearEverySuccessUntilAFailure) {
  // In "failed inside and at once" the posted failure arrives first and is told with its response.
  // The returned failure then meets the ended flag and is dropped, so the handler hears one error,
  // not two. With only the returned failure, the handler gets no response.
  struct Case {
    const char* name;
    FakeCoreApi::Reply reply;
    std::vector<std::string> later;
    std::vector<std::string> calls;
    bool kept;  // the handler stays, and the id is kept for the end after an answer at once
  } const cases[] = {
      {"answered, then updates", {10000, kSuccess, {}, {}}, {kSuccess, R"({"code":"RESPONSE_SUCCESS","data":{"v":2}})"},
       {"ok 1", "ok 1", "ok 2"}, true},
      {"answered, then a failure", {10000, kSuccess, {}, {}}, {kFailed, kSuccess}, {"ok 1", "error 404 with response"},
       false},
      {"failed at once", {10002, kFailed, {}, {}}, {kSuccess}, {"error 404 without response"}, false},
      {"failed inside and at once", {10002, kFailed, {kFailed}, {}}, {}, {"error 404 with response"}, false},
      {"pending answers and no JSON are not heard", {10000, kSuccess, {}, {}}, {kPending, "{", ""}, {"ok 1"}, true},
      {"pending at once, then updates", {10001, kPending, {}, {}}, {kSuccess, kSuccess}, {"ok 1", "ok 1"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModelCore model;
    // Needed for the request count below: without a current user the end of a failed subscription
    // is not sent to the core.
    model.wrapper->setCurrentUserId("U1");
    model.core().Script("RETRIEVE_LIST", c.reply);
    auto entity = std::make_shared<Item>("I", "O");
    Subscriber subscriber;
    entity->sendRetrieveUpdateRequest(Request("RETRIEVE_LIST", "S1"), subscriber.Handler());
    for (const std::string& answer : c.later) model.core().Play("S1", answer);
    EXPECT_EQ(subscriber.calls, c.calls);
    // Code 10001 keeps the handler but does not put the id on the list, so both conditions are
    // needed here.
    const bool id_kept = c.kept && c.reply.result == 10000;
    EXPECT_EQ(entity->needCancleRetrieveRequestIds(), id_kept ? std::vector<std::string>{"S1"} : std::vector<std::string>{});
    EXPECT_EQ(model.wrapper->hasUpdatesHandler("S1"), c.kept);
    // A failure is also stored on the entity, while a subscription that goes on leaves no error
    // there.
    EXPECT_EQ(entity->catchedError().has_value(), !c.kept);
    // A failed subscription is ended in the core.
    EXPECT_EQ(model.core().RequestsOf("RETRIEVE_LIST").size(), c.kept ? 1u : 2u);
  }
}

// The send returns null and the handler is told before that, so a caller without a core does not
// wait for an answer that cannot come.
TEST(QVEntryBase, ASubscriptionWithoutACoreFailsAtOnce) {
  FakeModelCore coreless(std::nullopt);
  auto entity = std::make_shared<Item>("I", "O");
  Subscriber subscriber;
  EXPECT_FALSE(entity->sendRetrieveUpdateRequest(Request("RETRIEVE_LIST", "S1"), subscriber.Handler()));
  EXPECT_EQ(subscriber.calls, std::vector<std::string>{"error 500 without response"});
  EXPECT_FALSE(coreless.wrapper->hasUpdatesHandler("S1"));
}

// Two subscriptions and one open fetch are left to the entity's end. The core has to hear of the
// subscriptions only with a user signed in; the handlers must go either way.
TEST(QVEntryBase, AnEntityEndsItsSubscriptionsWhenItGoes) {
  for (const bool signed_in : {true, false}) {
    SCOPED_TRACE(signed_in ? "signed in" : "nobody signed in");
    FakeModelCore model;
    if (signed_in) model.wrapper->setCurrentUserId("U1");
    // Keeps the fetch open, so that its id is on the list and its answer can be played after the
    // entity has gone.
    model.core().Script("RETRIEVE_PROPERTY", {10001, kPending, {}, {}});
    auto entity = std::make_shared<Item>("I", "O");
    Subscriber subscriber;
    entity->sendRetrieveUpdateRequest(Request("RETRIEVE_LIST", "S1"), subscriber.Handler());
    entity->sendRetrieveUpdateRequest(Request("RETRIEVE_LIST", "S2"), subscriber.Handler());
    entity->fetchResourcePathWithName("cover", nullptr, [](const QVErrorOpt&, const std::optional<std::string>&) {
      ADD_FAILURE() << "a fetch of an entity that went away completed";
    });
    // Copied out now, because the list goes with the entity on the next line.
    const std::string fetch_id = entity->needCancleCommandRequestIds().at(0);
    entity.reset();
    // The weak reference in the fetch lets the entity go, and its handler goes too, so this answer
    // must reach nobody.
    model.core().Play(fetch_id, R"({"code":"RESPONSE_SUCCESS","data":{"properties":{"cover":"/c"}}})");
    std::vector<std::string> ended;
    for (const Json::Value& request : model.core().RequestsOf("RETRIEVE_LIST")) {
      // The start and the end are both RETRIEVE_LIST requests. A start that lacks the option holds
      // a JSON null there, which does not equal false, so it is not counted.
      if (request["options"]["is_subscribe"] == false) {
        ended.push_back(request["request_id"].asString() + " " + request["object_id"].asString() + " " +
                        request["item_id"].asString());
      }
    }
    // The ends follow the order of the starts and repeat each start's request id along with the
    // entity's object and item.
    EXPECT_EQ(ended, (signed_in ? std::vector<std::string>{"S1 O I", "S2 O I"} : std::vector<std::string>{}));
    // The handlers go in both cases.
    EXPECT_FALSE(model.wrapper->hasUpdatesHandler("S1"));
    EXPECT_FALSE(model.wrapper->hasUpdatesHandler("S2"));
    EXPECT_FALSE(model.wrapper->hasUpdatesHandler(fetch_id));
    model.core().Play("S1", kSuccess);
    // Both entries are the immediate answers of the two sends; the success just played to S1 adds
    // nothing.
    EXPECT_EQ(subscriber.calls, (std::vector<std::string>{"ok 0", "ok 0"}));
  }
}

// The entity's list and the wrapper's handler are cleared locally, and the count of one shows that
// just the start was sent to the core.
TEST(QVEntryBase, EndingASubscriptionWithNobodySignedInStillForgetsIt) {
  FakeModelCore model;
  auto entity = std::make_shared<Item>("I", "O");
  Subscriber subscriber;
  entity->sendRetrieveUpdateRequest(Request("RETRIEVE_LIST", "S1"), subscriber.Handler());
  entity->cancleRetrieveUpdateWithRequestId("S1");
  EXPECT_TRUE(entity->needCancleRetrieveRequestIds().empty());
  EXPECT_FALSE(model.wrapper->hasUpdatesHandler("S1"));
  EXPECT_EQ(model.core().RequestsOf("RETRIEVE_LIST").size(), 1u);
  model.core().Play("S1", kSuccess);
  EXPECT_EQ(subscriber.calls.size(), 1u);
}

// What a fetch reported: progress as "bytes/total", then "path <p>",
// "no path" or "error <code> <description>".
struct Fetch {
  std::vector<std::string> heard;
  // Progress and completion write to the same list, so their order is checked along with their
  // values. Both capture this object, which must outlive the fetch.
  void Run(const std::shared_ptr<Item>& entity, const std::string& name, bool with_progress) {
    QVEntryBase::ProgressHandler progress;
    if (with_progress) {
      progress = [this](uint64_t bytes, uint64_t total) {
        heard.push_back(std::to_string(bytes) + "/" + std::to_string(total));
      };
    }
    entity->fetchResourcePathWithName(name, progress, [this](const QVErrorOpt& error, const std::optional<std::string>& path) {
      heard.push_back(error ? Heard(error) + " " + error->description.value_or("-")
                            : path ? "path " + *path : std::string("no path"));
    });
  }
};

// Runs one fetch per case and checks what was heard, the open ids and the request that was sent,
// then the empty name and the overload with another object.
TEST(QVEntryBase, ResourceFetches) {
  const std::string path = R"({"code":"RESPONSE_SUCCESS","data":{"properties":{"cover":"/c/cover.png"}}})";
  const std::string progress = R"({"code":"RESPONSE_PENDING","data":{"bytes":4,"total_bytes":8}})";
  // The detail_code is 0 and the description "x", yet the fetch must report error 500 with the
  // network text, because tp_error_type marks the transport's failure.
  const std::string failed_transfer =
      R"({"code":"RESPONSE_FAILED","tp_error_type":3,"error":{"detail_code":0,"description":"x"}})";
  // In "downloaded with progress" both pending answers carry bytes 4 of 8 and are reported as
  // "4/8", then the path ends the fetch. With no progress handler the same kind of answer leaves
  // no trace and does not end it either.
  struct Case {
    const char* name;
    FakeCoreApi::Reply reply;
    std::vector<std::string> later;
    bool with_progress;
    std::vector<std::string> heard;
  } const cases[] = {
      {"from the cache", {10000, path, {}, {}}, {}, false, {"path /c/cover.png"}},
      // The core posts a cached answer and returns it too: one completion.
      {"from the cache, answered twice", {10000, path, {path}, {}}, {}, false, {"path /c/cover.png"}},
      {"downloaded with progress", {10001, kPending, {}, {}}, {progress, progress, path}, true,
       {"4/8", "4/8", "path /c/cover.png"}},
      {"progress without a handler", {10001, kPending, {}, {}}, {progress, path}, false, {"path /c/cover.png"}},
      {"no such property", {10000, R"({"code":"RESPONSE_SUCCESS","data":{}})", {}, {}}, {}, false, {"no path"}},
      {"refused", {10002, kFailed, {}, {}}, {}, false, {"error 404 object not found"}},
      {"a failed transfer", {10001, kPending, {}, {}}, {failed_transfer}, false,
       {"error 500 A network error occurred."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModelCore model;
    model.core().Script("RETRIEVE_PROPERTY", c.reply);
    auto entity = std::make_shared<Item>("I", "O");
    Fetch fetch;
    fetch.Run(entity, "cover", c.with_progress);
    // Copied before the answers are played, since the final one takes the id off the entity's
    // list.
    const std::vector<std::string> open = entity->needCancleCommandRequestIds();
    // Result 10001 leaves one open id; an answer given at once leaves none, so open.at(0) is
    // reached only in the pending cases.
    EXPECT_EQ(open.size(), c.reply.result == 10001 ? 1u : 0u);
    for (const std::string& answer : c.later) model.core().Play(open.at(0), answer);
    EXPECT_EQ(fetch.heard, c.heard);
    EXPECT_TRUE(entity->needCancleCommandRequestIds().empty());
    const Json::Value sent = model.core().RequestsOf("RETRIEVE_PROPERTY").at(0);
    EXPECT_EQ(sent["object_id"].asString() + " " + sent["item_id"].asString(), "O I");
    EXPECT_EQ(sent["data"]["properties"], JsonOf(R"(["cover"])"));
    // The core is asked to report progress just when the caller passed a handler for it.
    EXPECT_EQ(sent["options"]["report_progress"].asBool(), c.with_progress);
  }
  FakeModelCore model;
  auto entity = std::make_shared<Item>("I", "O");
  Fetch fetch;
  // An empty name ends the call at once: no request goes out, and neither progress nor completion
  // is heard.
  fetch.Run(entity, "", true);
  EXPECT_TRUE(model.core().requests().empty());
  EXPECT_TRUE(fetch.heard.empty());
  // Null handlers are allowed, and the object id given here replaces the entity's own "O" in the
  // request.
  entity->fetchResourcePathWithName("cover", "B9", nullptr, nullptr);
  EXPECT_EQ(model.core().RequestsOf("RETRIEVE_PROPERTY").at(0)["object_id"].asString(), "B9");
}

// The kinds are given as plain numbers, so a changed constant fails here. CQVTodo exists in the
// core's answer but has no entry in the table and so gives 0.
TEST(QVEntryBase, ObjectTypes) {
  const std::pair<const char*, int> types[] = {
      {"CQVFile", 2}, {"CQVPage", 1},   {"CQVBoardSignature", 3}, {"CQVFeed", 4},
      {"CQVFlow", 5}, {"CQVFolder", 6}, {"CQVSignaturePage", 1},  {"CQVTodo", 0},
  };
  // A new model for each type keeps the request at index 0 the one of this round.
  for (const auto& [type, expected] : types) {
    FakeModelCore model;
    model.core().Script("IS_OBJECT_EXISTED", {10000,
                                              std::string(R"({"code":"RESPONSE_SUCCESS","data":{"is_existed":true,"item_type":")") +
                                                  type + "\"}}",
                                              {}, {}});
    EXPECT_EQ(std::make_shared<Item>("I", "O")->getObjectType(), expected) << type;
    const Json::Value sent = model.core().RequestsOf("IS_OBJECT_EXISTED").at(0);
    EXPECT_EQ(sent["object_id"].asString() + sent["item_id"].asString(), "OI");
  }
  // The type is a known one here, so the 0 can come only from is_existed being false.
  FakeModelCore model;
  model.core().Script("IS_OBJECT_EXISTED",
                      {10000, R"({"code":"RESPONSE_SUCCESS","data":{"is_existed":false,"item_type":"CQVFile"}})", {}, {}});
  EXPECT_EQ(std::make_shared<Item>("I", "O")->getObjectType(), 0);
}

// Covers the flow asked from the core and kept, the flow chosen by an item's to-do type, and then
// a few plain values of feeds and log records.
TEST(QVEntryBase, FlowsOfItems) {
  FakeModelCore model;
  model.core().Script("GET_FLOW_FROM_ITEMOBJECT", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"flow_id":"F1"}})", {}, {}});
  auto entity = std::make_shared<Item>("I", "B1");
  const std::shared_ptr<QVFlow> flow = entity->getFlow();
  ASSERT_TRUE(flow);
  EXPECT_EQ(flow->uuid() + " " + flow->objectId(), "F1 B1");
  EXPECT_EQ(entity->getFlow(), flow);  // kept
  // Still one request after two calls: the second was served from the kept flow.
  EXPECT_EQ(model.core().RequestsOf("GET_FLOW_FROM_ITEMOBJECT").size(), 1u);
  EXPECT_EQ(model.core().RequestsOf("GET_FLOW_FROM_ITEMOBJECT")[0]["data"]["item_id"].asString(), "I");
  // The check uses a new item, because the first entity already keeps F1 and would not ask again.
  model.core().Script("GET_FLOW_FROM_ITEMOBJECT", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"flow_id":""}})", {}, {}});
  EXPECT_FALSE(std::make_shared<Item>("J", "B1")->getFlow());

  model.core().SetProperty("B1", "T1", "todo_type", "flow_todo");
  model.core().SetProperty("B2", "T2", "todo_type", "");
  // The empty object id falls back to the entity's B1, where T1 has the type flow_todo. The next
  // item is looked up in B2 instead, and its empty type makes it a plain to-do.
  const std::shared_ptr<QVFlow> of_flow = entity->getFlowWithItemID("T1", "");
  EXPECT_FALSE(of_flow->todo());
  EXPECT_EQ(of_flow->todoType(), QVFlow::kTodoTypeFlowTodo);
  const std::shared_ptr<QVFlow> of_todo = entity->getFlowWithItemID("T2", "B2");
  ASSERT_TRUE(of_todo->todo());
  EXPECT_EQ(of_todo->todoType(), QVFlow::kTodoTypePlainTodo);
  EXPECT_EQ(of_todo->uuid() + " " + of_todo->objectId(), "T2 B2");
  const std::pair<const char*, int> kinds[] = {{"pure_flow_todo", 3}, {"invalid_todo", 4}, {"old_todo", 0}};
  for (const auto& [kind, type] : kinds) {
    // The same property is overwritten in each round and read through a new flow. A type the code
    // does not know, such as old_todo, gives 0.
    model.core().SetProperty("B1", "F", "todo_type", kind);
    EXPECT_EQ(std::make_shared<QVFlow>("F", "B1")->todoType(), type) << kind;
  }
  // The value needs more than 32 bits, so a read that narrows it on the way would fail.
  model.core().SetProperty("B1", "A", "timestamp", 1700000000123);
  EXPECT_EQ(std::make_shared<QVFeed>("A", "B1")->timestamp(), 1700000000123u);
  QVAuditLog log;
  log.setActionType(-2);
  log.setBinderID("B1");
  log.setFeedSequence(7);
  log.setExtraInfo(JsonOf(R"({"k":1})"));
  EXPECT_EQ(log.actionType(), -2);
  // The three values are joined as "B1", "7" and "1", which makes "B171".
  EXPECT_EQ(log.binderID() + std::to_string(log.feedSequence()) + log.extraInfo()["k"].asString(), "B171");
}

// The values sit at the edges of the digit groups: 999999999999 still fills the last group alone,
// and one more carries a 1 into the fourth. The largest uint64_t splits into 1844, 6744 and
// 073709551615.
TEST(QVEntryBase, FeedItemIdsOfSequences) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "00000000-0000-0000-0000-000000000000"},
      {12345, "00000000-0000-0000-0000-000000012345"},
      {999999999999, "00000000-0000-0000-0000-999999999999"},
      {1000000000000, "00000000-0000-0000-0001-000000000000"},
      {123456789012345678, "00000000-0000-0012-3456-789012345678"},
      {18446744073709551615ULL, "00000000-0000-1844-6744-073709551615"},
  };
  for (const auto& [sequence, id] : cases) EXPECT_EQ(QVEntryBase::getFeedItemIdWithSequence(sequence), id);
}

// ---- List synchronisers ----

struct Handle {
  std::string name;
};

// Records each call as "<operation> <sender> <ids>".
struct Listener {
  void Added(Handle& handle, const QVEntityList<Item>& items) { Record("added", handle.name, items); }
  void Updated(Handle& handle, const QVEntityList<Item>& items) { Record("updated", handle.name, items); }
  void Deleted(Handle& handle, const QVEntityList<Item>& items) { Record("deleted", handle.name, items); }
  // The ids are joined without a separator, so one call with a and b reads "ab", while two calls
  // would be two entries.
  void Record(const std::string& operation, const std::string& sender, const QVEntityList<Item>& items) {
    std::string ids;
    for (const ItemPtr& item : items) ids += item->uuid();
    calls.push_back(operation + " " + sender + " " + ids);
    // Runs after the call is recorded, so a test can change handles or the map in the middle of
    // the telling.
    if (onCall) onCall();
  }
  std::vector<std::string> calls;
  std::function<void()> onCall;
};

// A list model: its own listener is told with the list as sender.
struct ItemList : QVEntryBase {
  ItemList() : QVEntryBase("", "O") {}
  // Both containers are passed to the synchronisers, which are expected to change them together;
  // the tests check the two after each answer.
  QVEntityList<Item> items;
  QVEntityMap<Item> byId;
};

struct ListListener {
  void Added(ItemList&, const QVEntityList<Item>& items) { calls.push_back("added " + Ids(items)); }
  void Updated(ItemList&, const QVEntityList<Item>& items) { calls.push_back("updated " + Ids(items)); }
  void Deleted(ItemList&, const QVEntityList<Item>& items) { calls.push_back("deleted " + Ids(items)); }
  static std::string Ids(const QVEntityList<Item>& items) {
    std::string ids;
    for (const ItemPtr& item : items) ids += item->uuid();
    return ids;
  }
  std::vector<std::string> calls;
};

// Pairs each operation with a member function; a null entry in such a set means that the operation
// is not told.
const QVListSelectors<ListListener, ItemList, Item> kListSelectors{&ListListener::Added, &ListListener::Updated,
                                                                   &ListListener::Deleted};

// The id "none" stands for an item that cannot be made. The counter goes up just for items really
// made, and its int must outlive the returned function.
QVCreateObject<Item> Maker(int* made = nullptr) {
  return [made](const std::string& id) -> ItemPtr {
    if (id == "none") return nullptr;
    if (made) ++*made;
    return std::make_shared<Item>(id, "O");
  };
}

// Puts the array under the key "items", the name the tests pass to the synchronisers.
QVISDKResponseData Answer(const std::string& items) { return QVISDKResponseData(JsonOf(R"({"items":)" + items + "}")); }

std::string IdsOf(const QVEntityList<Item>& list) { return ListListener::Ids(list); }

// Repeated ADDs of a list it once, and an UPDATE of the unknown b lists it but is told as an
// update. The DELETE of the unknown c, missing or empty ids, the item that cannot be made and the
// operation MOVE change nothing.
TEST(QVEntryBase, FirstSynchroniserForm) {
  const auto list = std::make_shared<ItemList>();
  ListListener listener;
  list->handleRetrieveUpdateWithData(
      Answer(R"([{"id":"a","operation":"ADD"},{"id":"a","operation":"ADD"},{"id":"b","operation":"UPDATE"},
                 {"id":"c","operation":"DELETE"},{"operation":"ADD"},{"id":"","operation":"ADD"},
                 {"id":"none","operation":"ADD"},{"id":"d","operation":"MOVE"}])"),
      "items", list->items, list->byId, kListSelectors, &listener, Maker(), std::nullopt);
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"added a", "updated b"}));
  EXPECT_EQ(IdsOf(list->items), "ab");
  EXPECT_EQ(list->byId.size(), 2u);
  EXPECT_TRUE(list->byId.at("a")->enableCatch());
  EXPECT_TRUE(list->byId.at("b")->enableCatch());

  // An UPDATE empties the entity's memo; a DELETE removes it.
  list->byId.at("a")->localCache()["name"] = "old";
  // The DELETE of x finds no entity and causes no call, so this answer adds two calls to the
  // earlier two.
  list->handleRetrieveUpdateWithData(Answer(R"([{"id":"a","operation":"UPDATE"},{"id":"b","operation":"DELETE"},
                                                {"id":"x","operation":"DELETE"}])"),
                                     "items", list->items, list->byId, kListSelectors, &listener, Maker(), std::nullopt);
  EXPECT_TRUE(list->byId.at("a")->localCache().empty());
  EXPECT_EQ(IdsOf(list->items), "a");
  EXPECT_EQ(listener.calls.back(), "deleted b");
  EXPECT_EQ(listener.calls.size(), 4u);

  // With an error nothing happens.
  list->handleRetrieveUpdateWithData(Answer(R"([{"id":"z","operation":"ADD"}])"), "items", list->items, list->byId,
                                     kListSelectors, &listener, Maker(), QVError::errorWithCode(3000));
  // The answer holds an ADD of z, but the error passed with it stops the whole answer, and no
  // listener is called.
  EXPECT_EQ(IdsOf(list->items), "a");
  EXPECT_EQ(listener.calls.size(), 4u);
}

// This form runs a callback per item besides telling the listener. Unlike in the first form, an
// UPDATE of an unknown id lists nothing: u yields just its event, without an entity.
TEST(QVEntryBase, SecondSynchroniserForm) {
  const auto list = std::make_shared<ItemList>();
  ListListener listener;
  std::vector<std::string> callbacks;
  QVListCallbacks<Item> with;
  with.add = [&](ItemPtr& item) { callbacks.push_back("add " + item->uuid()); };
  with.update = [&](ItemPtr& item) {
    callbacks.push_back("update " + item->uuid());
    // The event that follows therefore carries a', while the next UPDATE finds the original a
    // again, as the list and the map keep it.
    item = std::make_shared<Item>(item->uuid() + "'", "O");  // replaced for the rest of this item only
  };
  with.remove = [&](ItemPtr& item) { callbacks.push_back("remove " + item->uuid()); };
  // The entity may be null, as for an event on an item that is not in the map.
  with.event = [&](const QVISDKResponseData& event, const ItemPtr& item) {
    callbacks.push_back("event " + event.stringValueWithKey("name").value_or("-") + " " + (item ? item->uuid() : "none"));
  };
  // Listed, but not under its id in the map: an ADD of it is not listed again.
  list->items.push_back(std::make_shared<Item>("c", "O"));
  list->handleRetrieveUpdateWithData(
      Answer(R"([{"id":"u","operation":"UPDATE","event":{"name":"e1"}},{"id":"a","operation":"ADD"},
                 {"id":"c","operation":"ADD"},{"id":"a","operation":"UPDATE","event":{"name":"e2"}},
                 {"id":"a","operation":"UPDATE","event":"no object"},{"id":"a","operation":"DELETE"}])"),
      "items", list->items, list->byId, kListSelectors, &listener, Maker(), with, std::nullopt);
  // The ADD of c reaches the callback although c is listed already. The event that is a string and
  // not an object causes no event call, only the update.
  EXPECT_EQ(callbacks, (std::vector<std::string>{"event e1 none", "add a", "add c", "update a", "event e2 a'",
                                                 "update a", "remove a"}));
  // Each operation is told once with all its items, so the two UPDATEs of a become "updated aa".
  // The ADD of c is not told.
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"added a", "updated aa", "deleted a"}));
  EXPECT_EQ(IdsOf(list->items), "c");
  // Even c is absent from the map: its ADD neither listed it again nor entered it here.
  EXPECT_TRUE(list->byId.empty());
}

// Two handles "h1" and "h2" with their listeners in a map.
struct TwoHandles {
  // The members below are initialised before this body runs, although they are declared after it,
  // so the handles and listeners already exist here.
  TwoHandles() {
    listeners.setListener(first, first_listener);
    listeners.setListener(second, second_listener);
  }
  std::shared_ptr<Handle> first = std::make_shared<Handle>(Handle{"h1"});
  std::shared_ptr<Handle> second = std::make_shared<Handle>(Handle{"h2"});
  std::shared_ptr<Listener> first_listener = std::make_shared<Listener>();
  std::shared_ptr<Listener> second_listener = std::make_shared<Listener>();
  QVDelegateMap<Handle, Listener> listeners;
};

// Only the added entry is set, so the UPDATE and the DELETE in the same answer change the list
// without a call. Each listener gets the handle it was registered under as sender.
TEST(QVEntryBase, AMapOfListenersHearsEachWithItsOwnKey) {
  const auto list = std::make_shared<ItemList>();
  const QVListSelectors<Listener, Handle, Item> added_only{&Listener::Added, nullptr, nullptr};
  TwoHandles two;
  list->handleRetrieveUpdateWithData(Answer(R"([{"id":"a","operation":"ADD"},{"id":"b","operation":"ADD"},
                                                {"id":"a","operation":"UPDATE"},{"id":"b","operation":"DELETE"}])"),
                                     "items", list->items, list->byId, added_only, two.listeners, Maker(),
                                     std::nullopt);
  // The ADDs are told as one group, which still includes b although the same answer deletes it.
  EXPECT_EQ(two.first_listener->calls, std::vector<std::string>{"added h1 ab"});
  EXPECT_EQ(two.second_listener->calls, std::vector<std::string>{"added h2 ab"});
}

// Changes the set of listeners from inside a call. The telling has to notice both a handle that
// has died and one that was taken out of the map.
TEST(QVEntryBase, AHandleReleasedWhileListenersAreToldIsSkipped) {
  const QVListSelectors<Listener, Handle, Item> selectors{&Listener::Added, &Listener::Updated, &Listener::Deleted};
  struct Case {
    const char* name;
    bool release;  // the first listener lets the second handle go, else takes it out of the map
  } const cases[] = {{"released", true}, {"removed", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = std::make_shared<ItemList>();
    TwoHandles two;
    // Relies on the first listener being told before the second. It runs again for the update,
    // where resetting the empty pointer or removing the absent handle changes nothing.
    two.first_listener->onCall = [&] {
      if (c.release) {
        // Drops the test's own strong reference to the second handle, while its listener stays
        // alive in second_listener.
        two.second.reset();
      } else {
        two.listeners.remove(two.second);
      }
    };
    list->handleRetrieveUpdateWithData(Answer(R"([{"id":"a","operation":"ADD"},{"id":"b","operation":"UPDATE"}])"),
                                       "items", list->items, list->byId, selectors, two.listeners, Maker(),
                                       std::nullopt);
    // The first listener hears both operations to the end, so losing the other handle does not
    // break off the telling.
    EXPECT_EQ(two.first_listener->calls, (std::vector<std::string>{"added h1 a", "updated h1 b"}));
    EXPECT_TRUE(two.second_listener->calls.empty());
  }
}

// A full answer adds items without looking at the operation: b is listed even though its entry
// says DELETE. Both containers are optional.
TEST(QVEntryBase, TheFirstFullAnswer) {
  QVEntityList<Item> items{std::make_shared<Item>("a", "O")};
  QVEntityMap<Item> by_id{{"a", items[0]}};
  int made = 0;
  QVEntryBase::handleRetrieveResponseWithData<Item>(
      Answer(R"([{"id":"a"},{"id":"b","operation":"DELETE"},{"id":""},{"id":"none"},{"id":"b"}])"), "items", &items,
      &by_id, Maker(&made));
  // Known ids are made again but keep their entity.
  EXPECT_EQ(made, 3);
  EXPECT_EQ(IdsOf(items), "ab");
  EXPECT_EQ(by_id.size(), 2u);
  EXPECT_FALSE(by_id.at("a")->enableCatch());
  // Without a list just the map gains c, and without a map in the next call just the list gains d.
  // That gives "abd" in the list and a, b, c in the map.
  QVEntryBase::handleRetrieveResponseWithData<Item>(Answer(R"([{"id":"c"}])"), "items", nullptr, &by_id, Maker());
  QVEntryBase::handleRetrieveResponseWithData<Item>(Answer(R"([{"id":"d"}])"), "items", &items, nullptr, Maker());
  EXPECT_EQ(IdsOf(items), "abd");
  EXPECT_EQ(by_id.size(), 3u);

  QVSubscribeData subscription;
  subscription.root = items[0];
  subscription.requestID = "S";
  // The element type is the base here, and the maker's Item pointer converts to it, so a
  // subscription's containers can hold any kind of entity.
  QVEntryBase::handleRetrieveResponseWithData<QVEntryBase>(
      Answer(R"([{"id":"x"}])"), "items", &subscription.dataArray, &subscription.dataMap,
      [](const std::string& id) { return std::make_shared<Item>(id, "O"); });
  EXPECT_EQ(subscription.dataArray.size(), 1u);
}

}  // namespace
