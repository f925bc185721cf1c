/*
 * Tests how a container keeps its items, its offline changes and its waiting requests, both the
 * in-memory queue that feeds the connection and the stored requests that are replayed later. The
 * first tests use a stub whose overrides do next to nothing. The two fixtures pair a FakeContainer
 * with a FakeObjectMgr, which records what was sent, uploaded or dispatched and returns the result
 * a test has set. A queued request goes to the fake connection, and its answer comes back through
 * the container's callback, which lets the next one go. Results such as send_result must therefore
 * be set before the call that sends.
 */
#include "core/object/QVContainerObject.h"

#include <gtest/gtest.h>

#include "boarddef.pb.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/PBObject.h"
#include "testing/fakes/FakeContainer.h"
#include "testing/fakes/FakeItemObject.h"
#include "testing/fakes/FakeObjectMgr.h"

namespace {

// The smallest concrete container: the pure plumbing is stubbed with zero or empty results, so
// what the tests observe comes from the base class.
class Container : public QVContainerObject {
 public:
  long HandleSdkRequest(JsonRequestParameters, JsonValuePtr&, JsonValuePtr&) override { return 0; }
  long HandleRetrieveObjectListRequest(JsonRequestParameters, JsonValuePtr&, JsonValuePtr&) override {
    return 0;
  }
  CQVVariant GetProperty(const std::string&, const std::string&, const std::string&, const std::string&,
                         long&) override {
    return CQVVariant();
  }
  // Notes how many offline changes are left at the moment of the refresh, so a test can tell
  // whether they were dropped before it or after it.
  void UpdateCurrentObject() override {
    ++updates;
    offline_changes_seen = m_OfflineChanges.size();
  }
  void OnClientResponse(ClientResponsePtr&, ClientRequestPtr&, CQVResponseTagPtr&) override {}
  uint64_t GetRevision() override { return 0; }
  void Reset() override {}
  const std::string& GetObjectId() override { return id; }

  std::string id = "container";
  int updates = 0;
  size_t offline_changes_seen = 0;
};

// Overrides a single kind, so the other kind queries still show the base class defaults.
class BoardLike : public Container {
 public:
  bool IsBoard() override { return true; }
};

TEST(QVContainerObject, KindsDefaultToNone) {
  Container plain;
  BoardLike board;
  QVContainerObject* objects[] = {&plain, &board};
  EXPECT_FALSE(objects[0]->IsBoard());
  EXPECT_TRUE(objects[1]->IsBoard());
  for (QVContainerObject* object : objects) {
    EXPECT_FALSE(object->IsUser());
    EXPECT_FALSE(object->IsGroup());
    EXPECT_EQ(object->GetPBObject(), nullptr);
  }
}

TEST(QVContainerObject, SetLocalOnlyDropsOfflineChangesOncePerChange) {
  Container container;
  container.AddOfflineChange(std::make_shared<CacheObject>(), "r1");
  EXPECT_TRUE(container.SetLocalOnly(true));
  // The count covers both calls above: adding a change and switching to local only refresh the
  // view once between them.
  EXPECT_EQ(container.updates, 1);
  // Zero means the change was already gone when the refresh ran. Dropping it afterwards would
  // leave 1 here, and the view would still show the change.
  EXPECT_EQ(container.offline_changes_seen, 0u);
  EXPECT_TRUE(container.IsLocalOnly());
  // Setting the value it already has returns false and causes no second refresh.
  EXPECT_FALSE(container.SetLocalOnly(true));
  EXPECT_EQ(container.updates, 1);
  EXPECT_TRUE(container.SetLocalOnly(false));
}

TEST(QVContainerObject, SaveItemObjectChoosesTheIdFromSequenceThenClientUuid) {
  // An id given by the caller wins over both keys. Without one, a nonzero sequence is padded with
  // zeros into the last group of a UUID-shaped text, so 123 ends in 000000000123. Sequence 0
  // counts as no sequence, and the client uuid is used as it stands.
  struct Case {
    std::string given;
    uint64_t sequence;
    std::string client_uuid;
    std::string expected;
  } cases[] = {
      {"mine", 123, "uuid", "mine"},
      {"", 123, "uuid", "00000000-0000-0000-0000-000000000123"},
      {"", 0, "uuid", "uuid"},
  };
  for (const Case& c : cases) {
    Container container;
    auto item = std::make_shared<qvtest::FakeItemObject>("", c.sequence, c.client_uuid);
    container.SaveItemObject(item, c.given);
    EXPECT_EQ(item->GetId(), c.expected);
    // Finding the item under the expected id shows that the table is keyed by the same id the item
    // was given.
    EXPECT_EQ(container.GetItemObject(c.expected), item);
  }
}

TEST(QVContainerObject, ItemWithoutKeysGetsARandomIdAndCanBeRemoved) {
  Container container;
  auto item = std::make_shared<qvtest::FakeItemObject>();
  container.AddItemObject(item);
  // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters in all.
  EXPECT_EQ(item->GetId().size(), 36u);
  EXPECT_EQ(container.GetItemObject(item->GetId()), item);
  container.RemoveItemObject(item);
  EXPECT_EQ(container.GetItemObject(item->GetId()), nullptr);
  EXPECT_EQ(container.GetItemObject(""), nullptr);
}

// ---- Request queue ----

JsonValuePtr Json(const std::string& text) {
  // ASSERT macros need a function that returns void, so a parse failure is only recorded here and
  // the value is returned anyway.
  auto value = std::make_shared<Json::Value>();
  EXPECT_TRUE(QVJsonUtility::ParseJson(text, *value)) << text;
  return value;
}

// Both arguments are pasted in unescaped: the id must hold no quotes and the data must itself be
// valid JSON. The type stays UPDATE_BOARD whatever type the queue item's tag carries.
JsonValuePtr Request(const std::string& id, const std::string& data = "{}") {
  return Json(R"({"request_id":")" + id + R"(","type":"UPDATE_BOARD","object_id":"B1","data":)" + data + "}");
}

class QueueTest : public testing::Test {
 protected:
  // Queues a board rename through the plain builder, answered to the board.
  ClientRequestPtr Queue(const std::string& id, const std::string& type = "UPDATE_BOARD") {
    Board board;
    // The board name repeats the request id, which is how SentNames tells the sent requests apart.
    board.set_name(id);
    JsonValuePtr request = Request(id);
    JsonValuePtr response = std::make_shared<Json::Value>();
    auto tag = std::make_shared<CQVResponseTag>();
    // The given type goes into the tag alone, so a test that passes an upload type checks routing
    // by the tag and not by the JSON.
    tag->request_type = type;
    tag->request_id = id;
    RequestQueueItem item = qvkit::MakeQueueItem(*board_, tag);
    return board_->QueueBoardRequest(BOARD_REQUEST_UPDATE, board, request, response, item);
  }
  // The names carried by the requests the connection took, in order.
  std::vector<std::string> SentNames() const {
    std::vector<std::string> names;
    for (const auto& sent : fake_.sent()) names.push_back(sent.request->object().board().name());
    return names;
  }
  // Answers the index-th sent request as the server would, and lets the
  // board take it out of the queue the way its callback does.
  void Answer(std::size_t index, const std::string& code = "RESPONSE_SUCCESS") {
    // The answer repeats the sequence of the request it belongs to. Answered requests keep their
    // place in sent(), so index 1 is the second request ever sent, even after the first was
    // answered.
    fake_.Respond(index, "code: " + code + " sequence: \"" + fake_.sent()[index].request->sequence() + "\"");
  }

  // Declared before the board, so the fake manager is constructed first and destroyed last.
  qvtest::FakeObjectMgr fake_;
  std::shared_ptr<qvtest::FakeContainer> board_ = std::make_shared<qvtest::FakeContainer>();
};

TEST_F(QueueTest, RequestsGoOneAtATimeInTheOrderQueued) {
  ClientRequestPtr first = Queue("a");
  Queue("b");
  Queue("c");
  EXPECT_EQ(SentNames(), std::vector<std::string>{"a"});
  EXPECT_EQ(first->type(), BOARD_REQUEST_UPDATE);
  // Queue sets no sequence on the board request, so the 36 characters come from the builder.
  EXPECT_EQ(first->sequence().size(), 36u);
  // The built request carries the original JSON text along as its note.
  EXPECT_EQ(first->note(), QVJsonUtility::WriteJson(*Request("a")));
  // Nothing else goes while the head waits for its answer.
  EXPECT_EQ(board_->SendNextRequestFromQueue(), QV_RESULT_PENDING);
  EXPECT_EQ(fake_.sent().size(), 1u);
  Answer(0);
  // No send is asked for here: the callback for "a" takes it out of the queue and starts "b".
  EXPECT_EQ(SentNames(), (std::vector<std::string>{"a", "b"}));
  Answer(1);
  Answer(2);
  EXPECT_EQ(SentNames(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(board_->GetRequestQueue().empty());
  EXPECT_EQ(board_->OfflineRequestCount(), 0u);
}

TEST_F(QueueTest, ARequestWithoutConnectionStaysAtTheHeadUntilTheConnectionReturns) {
  fake_.send_result = QV_RESULT_DISCONNECTED;
  Queue("a");
  Queue("b");
  EXPECT_TRUE(fake_.sent().empty());
  // A head that could not be sent is not marked as in flight. If it were, the send below would
  // wait for an answer that never comes.
  EXPECT_FALSE(board_->GetRequestQueue().InFlight());
  EXPECT_EQ(board_->GetRequestQueue().size(), 2u);

  fake_.send_result = QV_RESULT_PENDING;
  EXPECT_EQ(board_->SendNextRequestFromQueue(), QV_RESULT_PENDING);
  EXPECT_EQ(SentNames(), std::vector<std::string>{"a"});
  Answer(0);
  EXPECT_EQ(SentNames(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(QueueTest, ALostConnectionSendsTheHeadAgainOnceItReturns) {
  Queue("a");
  Queue("b");
  fake_.Disconnect();
  // The request in flight is answered with a disconnect error, yet it stays in the queue ahead of
  // "b".
  EXPECT_EQ(board_->codes, std::vector<int>{RESPONSE_ERROR_DISCONNECTED});
  EXPECT_EQ(board_->GetRequestQueue().size(), 2u);
  fake_.send_result = QV_RESULT_PENDING;
  board_->SendNextRequestFromQueue();
  // The second entry is the same head sent again, and "b" still waits behind it, so the order of
  // changes survives the lost connection.
  EXPECT_EQ(SentNames(), (std::vector<std::string>{"a", "a"}));
}

TEST_F(QueueTest, SubscribingAndLocalOnlyHoldTheQueueBack) {
  board_->SetSubscribing(true);
  Queue("a");
  EXPECT_TRUE(fake_.sent().empty());
  board_->SetSubscribing(false);
  // While subscribing, "a" was queued but not sent. This call sends it.
  board_->SendNextRequestFromQueue();
  EXPECT_EQ(fake_.sent().size(), 1u);

  auto local = std::make_shared<qvtest::FakeContainer>();
  local->SetLocalOnly(true);
  Board board;
  JsonValuePtr request = Request("l1");
  JsonValuePtr response = std::make_shared<Json::Value>();
  RequestQueueItem item = qvkit::MakeQueueItem(*local);
  // A local-only container still builds and returns the request, but neither queues it nor counts
  // it as an offline request.
  EXPECT_NE(local->QueueBoardRequest(BOARD_REQUEST_UPDATE, board, request, response, item), nullptr);
  EXPECT_TRUE(local->GetRequestQueue().empty());
  EXPECT_EQ(local->OfflineRequestCount(), 0u);
  EXPECT_EQ(local->SendNextRequestFromQueue(), QV_RESULT_PENDING);
  // Still the one request from the first board: the local container added nothing.
  EXPECT_EQ(fake_.sent().size(), 1u);
}

TEST_F(QueueTest, ARefusedRequestIsAnsweredWithAFailureMadeHere) {
  // With this off, the fake's callback records the answer but leaves the request queued, which
  // exposes the state between the refusal and the removal.
  board_->answer_queued_changes = false;
  fake_.send_result = QV_RESULT_FAILED;
  Queue("a");
  EXPECT_EQ(board_->codes, std::vector<int>{RESPONSE_ERROR_FAILED});
  // The server never saw it: no decision of the server ends a stored change.
  EXPECT_EQ(board_->made_here, std::vector<bool>{true});
  // Until the callback takes it out, the head stays in flight.
  EXPECT_TRUE(board_->GetRequestQueue().InFlight());
  EXPECT_EQ(board_->GetRequestQueue().size(), 1u);
}

TEST_F(QueueTest, ARefusedRequestWhoseDelegateIsGoneIsDroppedAndTheNextGoes) {
  Queue("a");
  Queue("b");
  ASSERT_EQ(fake_.sent().size(), 1u);
  // "c" answers to an object that no longer exists.
  {
    // Lives only until the end of this block, so the item's delegate is gone by the time "c"
    // reaches the head.
    auto gone = std::make_shared<qvtest::FakeContainer>();
    JsonValuePtr request = Request("c");
    JsonValuePtr response = std::make_shared<Json::Value>();
    Board board;
    board.set_name("c");
    RequestQueueItem item = qvkit::MakeQueueItem(*gone);
    board_->AddRequestToQueue(item);  // without request: refused
    item.request = std::make_shared<ClientRequest>();
    item.request->set_sequence("seq-c");
    item.request->mutable_object()->mutable_board()->set_name("c");
    board_->AddRequestToQueue(item);
  }
  // These are "a", "b" and "c". The item added without a request is not among them.
  EXPECT_EQ(board_->GetRequestQueue().size(), 3u);
  Answer(0);  // "a" is answered; "b" goes
  fake_.send_result = QV_RESULT_FAILED;
  Answer(1);  // "b" is answered; its callback sends "c", refused, nobody to tell
  // Two answers for three requests: the refusal of "c" is not passed to the board that merely held
  // it in its queue.
  EXPECT_EQ(board_->codes, (std::vector<int>{RESPONSE_SUCCESS, RESPONSE_SUCCESS}));
  EXPECT_TRUE(board_->GetRequestQueue().empty());
  // Dropping the head must also end its flight, or the queue would stay blocked with nothing left
  // to answer.
  EXPECT_FALSE(board_->GetRequestQueue().InFlight());
}

TEST_F(QueueTest, UploadKindsGoToTheResourceManager) {
  Queue("a", "UPLOAD_FILE");
  ASSERT_EQ(fake_.uploads().size(), 1u);
  EXPECT_EQ(fake_.uploads()[0].route, QVUploadRoute::kPage);
  EXPECT_TRUE(fake_.sent().empty());

  // A second container is used because the upload "a" on the first one has not been answered.
  auto other = std::make_shared<qvtest::FakeContainer>();
  fake_.upload_result = QV_RESULT_FAILED;
  Board board;
  JsonValuePtr request = Request("u2");
  JsonValuePtr response = std::make_shared<Json::Value>();
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = "UPLOAD_ORIGINAL_FILE";
  RequestQueueItem item = qvkit::MakeQueueItem(*other, tag);
  other->QueueBoardRequest(BOARD_REQUEST_UPDATE, board, request, response, item);
  // A refused upload is reported to the container in a list of its own, as a pair that begins with
  // the manager's result.
  EXPECT_EQ(other->upload_errors, (std::vector<std::pair<int, uint32_t>>{{QV_RESULT_FAILED, 10u}}));
}

TEST(QVContainerObjectParams, SuppressFeedIsAddedOnceWhenTheRequestAsksForIt) {
  // The rows cover who decides. The key supress_feed, spelled with one p, asks for the param
  // directly, and generate_feed set to false asks for it indirectly. If both are present,
  // supress_feed wins, so two false values give 0. A param the caller already named is not added
  // twice, and the builder without params ignores the data.
  struct Case {
    const char* data;
    bool with_params;
    bool named_already;
    int expected;  // params named BOARD_REQUEST_SUPPRESS_FEED
  } cases[] = {
      {R"({"supress_feed":true})", true, false, 1},
      {R"({"supress_feed":"yes"})", true, true, 1},
      {R"({"generate_feed":false})", true, false, 1},
      {R"({"generate_feed":true})", true, false, 0},
      {R"({})", true, false, 0},
      {R"({"supress_feed":false,"generate_feed":false})", true, false, 0},
      {R"({"supress_feed":true})", false, false, 0},
  };
  qvtest::FakeObjectMgr fake;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    auto board = std::make_shared<qvtest::FakeContainer>();
    JsonValuePtr request = Request("p", c.data);
    JsonValuePtr response = std::make_shared<Json::Value>();
    RequestQueueItem item = qvkit::MakeQueueItem(*board);
    // An unrelated param goes first, to check that the caller's own params keep their place and
    // value.
    QVClientParams params = {{BOARD_REQUEST_READ_UPLOAD_SEQUENCE, "7"}};
    if (c.named_already) params.push_back({BOARD_REQUEST_SUPPRESS_FEED, ""});
    ClientRequestPtr built =
        c.with_params ? board->QueueBoardRequestWithParams(BOARD_REQUEST_UPDATE, Board(), params, request,
                                                           response, item)
                      : board->QueueBoardRequest(BOARD_REQUEST_UPDATE, Board(), request, response, item);
    int suppress = 0;
    // Each comparison adds 0 or 1, so a duplicate would show up as 2.
    for (const ClientParam& param : built->params()) suppress += param.name() == BOARD_REQUEST_SUPPRESS_FEED;
    EXPECT_EQ(suppress, c.expected);
    // The plain builder got no params from the caller, so there may be no entry 0 to read.
    if (c.with_params) {
      EXPECT_EQ(built->params(0).name(), BOARD_REQUEST_READ_UPLOAD_SEQUENCE);
      EXPECT_EQ(built->params(0).string_value(), "7");
    }
  }
}

TEST(QVContainerObjectItems, LocalItemsNeedAnIdAndAnItem) {
  Container container;
  // An empty id and then a null item: both calls must simply return.
  container.SetLocalItemObject("", std::make_shared<qvtest::FakeItemObject>());
  container.SetLocalItemObject("x", nullptr);
  container.SetLocalItemObject("x", std::make_shared<qvtest::FakeItemObject>());
  // Local items are not in the item table, through which requests reach items.
  EXPECT_EQ(container.GetItemObject("x"), nullptr);
}

// ---- Offline requests ----

class OfflineTest : public testing::Test {
 protected:
  // Stores a request as the queue builders do.
  bool Store(const std::string& id) {
    JsonValuePtr request = Request(id);
    JsonValuePtr response = std::make_shared<Json::Value>();
    ClientRequest built;
    built.set_sequence("seq-" + id);
    // The result is false when the request id is already stored.
    return board_->AddOfflineRequest(request, response, built, nullptr);
  }
  std::vector<std::string> StoredIds() const {
    std::vector<std::string> ids;
    // Reads the holder directly, not the board's own table, so a difference between the two can be
    // seen. Text that does not parse is listed in angle brackets, as in <not json>.
    for (const LocalRequest& stored : holder_->GetOfflineObject().local_requests()) {
      JsonValuePtr request = std::make_shared<Json::Value>();
      ids.push_back(QVJsonUtility::ParseJson(stored.request(), *request)
                        ? QVJsonUtility::GetRequestId(request)
                        : "<" + stored.request() + ">");
    }
    return ids;
  }
  // Writes straight to the holder, past the board's table of ids and its check for duplicates, as
  // if the entry had been left by an earlier session.
  void StoreText(const std::string& text) {
    LocalRequest stored;
    stored.set_request(text);
    holder_->AddLocalRequest(stored);
  }

  qvtest::FakeObjectMgr fake_;
  // Must stay above board_, whose initializer reads it. Both share this one object, so entries the
  // board stores show up in StoredIds.
  PBObjectPtr holder_ = std::make_shared<PBObject>("B1");
  std::shared_ptr<qvtest::FakeContainer> board_ = std::make_shared<qvtest::FakeContainer>(holder_);
};

TEST_F(OfflineTest, ARequestIdIsStoredOnceWithItsBuiltRequest) {
  EXPECT_TRUE(Store("a"));
  EXPECT_FALSE(Store("a"));
  EXPECT_EQ(StoredIds(), std::vector<std::string>{"a"});
  const LocalRequest& stored = holder_->GetOfflineObject().local_requests(0);
  EXPECT_EQ(stored.client_request().sequence(), "seq-a");
  EXPECT_EQ(stored.request(), QVJsonUtility::WriteJson(*Request("a")));
  EXPECT_TRUE(holder_->IsOfflineChanged());
}

TEST_F(OfflineTest, RemovalTakesTheOldestOnlyWhenItIsTheRequestsOwn) {
  Store("a");
  Store("b");
  EXPECT_FALSE(board_->RemoveOfflineRequest("x"));
  EXPECT_EQ(StoredIds(), (std::vector<std::string>{"a", "b"}));
  // "b" leaves the table, but the store only ever drops its oldest entry.
  EXPECT_TRUE(board_->RemoveOfflineRequest("b"));
  EXPECT_EQ(StoredIds(), (std::vector<std::string>{"a", "b"}));
  // Unlike the removal above, this searches the whole store by id, so it reaches "b" behind "a".
  board_->DeleteAnyOfflineRequest("b");
  EXPECT_EQ(StoredIds(), std::vector<std::string>{"a"});
  // Now "a" is the oldest entry as well as the requested one, so it leaves the store too.
  EXPECT_TRUE(board_->RemoveOfflineRequest("a"));
  EXPECT_TRUE(StoredIds().empty());
}

TEST_F(OfflineTest, DeleteAnyPassesOverTextsThatAreNoJson) {
  StoreText("not json");
  Store("a");
  board_->DeleteAnyOfflineRequest("a");
  EXPECT_EQ(StoredIds(), std::vector<std::string>{"<not json>"});
  // Index 5 is past the single entry left, and the call must cope with that. Index 0 then removes
  // it.
  board_->DeleteOfflineRequestAt(5);
  board_->DeleteOfflineRequestAt(0);
  EXPECT_TRUE(StoredIds().empty());
}

TEST_F(OfflineTest, ReplayDropsWhatDoesNotParseOrIsNotQueuedAgainAndQueuesTheRest) {
  // Hands replayed requests back to the board, so it has to be set before InitOfflineData.
  fake_.dispatch_to = board_.get();
  // Without a connection the replayed rename stays queued, where the checks below can count it.
  fake_.send_result = QV_RESULT_DISCONNECTED;
  StoreText("{broken");
  StoreText(R"({"request_id":"r2","type":"REFUSE_ME","object_id":"B1"})");
  StoreText(R"({"request_id":"r3","type":"RENAME_BOARD","object_id":"B1","data":{"name":"later"}})");
  board_->InitOfflineData();
  // One reset serves the whole replay, not one per stored request.
  EXPECT_EQ(board_->resets, 1);
  // The broken text is missing because it is dropped before dispatch. REFUSE_ME is dispatched but
  // not queued again, and so loses its stored entry.
  EXPECT_EQ(fake_.dispatched(), (std::vector<std::string>{"REFUSE_ME", "RENAME_BOARD"}));
  // r3 is queued again and stored once; its change shows.
  EXPECT_EQ(StoredIds(), std::vector<std::string>{"r3"});
  EXPECT_EQ(board_->GetRequestQueue().size(), 1u);
  EXPECT_EQ(board_->Name(), "later");
}

TEST_F(OfflineTest, ReplayedRequestsTheConnectionRefusesStayStoredInTheirOrder) {
  fake_.dispatch_to = board_.get();
  fake_.send_result = QV_RESULT_FAILED;
  StoreText(R"({"request_id":"r1","type":"RENAME_BOARD","object_id":"B1","data":{"name":"one"}})");
  StoreText(R"({"request_id":"r2","type":"RENAME_BOARD","object_id":"B1","data":{"name":"two"}})");
  board_->InitOfflineData();
  // The head is refused at each replay, as a failure made here: both stay
  // stored, shown and queued, the first at the head.
  EXPECT_EQ(fake_.dispatched(), (std::vector<std::string>{"RENAME_BOARD", "RENAME_BOARD"}));
  // Queuing r1 tries to send it and fails. Queuing r2 tries the head again, which is still r1, and
  // fails a second time.
  EXPECT_EQ(board_->codes, (std::vector<int>{RESPONSE_ERROR_FAILED, RESPONSE_ERROR_FAILED}));
  EXPECT_EQ(board_->made_here, (std::vector<bool>{true, true}));
  EXPECT_EQ(StoredIds(), (std::vector<std::string>{"r1", "r2"}));
  EXPECT_EQ(board_->GetRequestQueue().size(), 2u);
  // The view merges the changes oldest first, so the later name shows, while the first request to
  // be sent below is still the one named "one".
  EXPECT_EQ(board_->Name(), "two");
  fake_.send_result = QV_RESULT_PENDING;
  board_->SendNextRequestFromQueue();
  ASSERT_EQ(fake_.sent().size(), 1u);
  EXPECT_EQ(fake_.sent()[0].request->object().board().name(), "one");
}

}  // namespace
