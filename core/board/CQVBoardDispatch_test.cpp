// The board's dispatch: which types it serves before the item id, forwarding
// to items and owners, the feed page, and what the signature requests send.
#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <json/json.h>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVFile.h"
#include "core/page/CQVPage.h"
#include "core/workflow/CQVBoardFlowHandler.h"
#include "core/workflow/CQVFlow.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/MakeTestBoard.h"

namespace {

// Runs requests against boards built from protobuf text and checks what is answered and what is
// sent. MakeBoard makes the board, Request writes the JSON, and the fake's Call passes it to the
// board. AnswersOf then gives the posted answers by request id, while sent() and uploads() hold
// what went out. Where one fake serves several requests, their ids must differ, or their answers
// could not be told apart. One test skips the requests and calls the board's flow update directly.
CQVBoardPtr MakeBoard(const std::string& text) {
  CQVBoardPtr board = MakeTestBoard(text);
  board->Reset();
  return board;
}

// Pastes the JSON together without escaping, so the first three texts must hold no quotes or
// backslashes. data is inserted as raw JSON and must be a complete value; the default null stands
// for a request without data.
std::string Request(const std::string& id, const std::string& type, const std::string& item_id,
                    const std::string& data = "null") {
  return R"({"request_id":")" + id + R"(","type":")" + type + R"(","object_id":"B1","item_id":")" + item_id +
         R"(","data":)" + data + "}";
}

// The steps of ten leave gaps, so that a start such as 35 can lie between two feeds.
const char kFeeds[] = R"(id: "B1"
  feeds { sequence: 10 type: FEED_BOARD_CREATE } feeds { sequence: 20 type: FEED_BOARD_CREATE }
  feeds { sequence: 30 type: FEED_BOARD_CREATE } feeds { sequence: 40 type: FEED_BOARD_CREATE }
  feeds { sequence: 50 type: FEED_BOARD_CREATE })";

// The sequences of the feeds answered, in order.
std::vector<uint64_t> Page(qvtest::FakeObjectMgr& fake, CQVBoard& board, const std::string& data) {
  // The counter lives across calls and gives each request a new id, since one fake collects the
  // answers of the whole test.
  static int n = 0;
  const std::string id = "p" + std::to_string(n++);
  EXPECT_EQ(fake.Call(board, Request(id, "GET_FEEDS_BY_PAGINATION", "", data)), QV_RESULT_ANSWERED);
  std::vector<uint64_t> sequences;
  const std::vector<JsonValuePtr> answers = fake.AnswersOf(id);
  // No expected list holds 999, so a missing or doubled answer fails the comparison.
  if (answers.size() != 1) return {999};
  for (const Json::Value& entry : (*answers[0])["data"]["feeds"]) {
    QVItemObjectPtr feed = board.GetItemObject(entry["id"].asString());
    // Both a feed that is not found and a local feed without a server sequence show up as 0.
    sequences.push_back(feed ? feed->GetSequence() : 0);
  }
  return sequences;
}

// With both counts given, the earlier part ends with the start feed itself: start 30 with two each
// way gives 20, 30 and then 40, 50. With one count alone the start is left out, so two before 30
// are 10 and 20. A start of 0 reads from the oldest feed and an absent one from the newest, but
// 35, which names no feed, gives nothing. Empty data means both counts are 0 and gives an empty
// page.
TEST(CQVBoardDispatch, FeedPagesAroundTheStartFeed) {
  struct Case {
    const char* data;
    std::vector<uint64_t> sequences;
  } cases[] = {
      {R"({"start_feed":30,"prev_count":2,"next_count":2})", {20, 30, 40, 50}},
      {R"({"start_feed":30,"prev_count":2,"next_count":0})", {10, 20}},
      {R"({"start_feed":30,"prev_count":0,"next_count":2})", {40, 50}},
      {R"({"start_feed":0,"next_count":2})", {10, 20}},
      {R"({"prev_count":2})", {40, 50}},
      {R"({"start_feed":35,"prev_count":2})", {}},
      {"{}", {}},
  };
  qvtest::FakeObjectMgr fake;
  CQVBoardPtr board = MakeBoard(kFeeds);
  for (const Case& c : cases) EXPECT_EQ(Page(fake, *board, c.data), c.sequences) << c.data;

  // A local feed counts after the server's.
  auto local_record = std::make_shared<ObjectFeed>();
  local_record->set_client_uuid("L1");
  local_record->set_type(FEED_BOARD_CREATE);
  auto local = std::make_shared<CQVFeed>(board, local_record);
  // Sequence 0 makes this the local feed, known by its client uuid; it is the 0 at the end of both
  // lists below.
  local->SetRecordKey(0, "L1");
  board->GetItemObjMgr()->AddFeed(local, true);
  EXPECT_EQ(Page(fake, *board, R"({"prev_count":2})"), (std::vector<uint64_t>{50, 0}));
  EXPECT_EQ(Page(fake, *board, R"({"start_feed":30,"next_count":3})"), (std::vector<uint64_t>{40, 50, 0}));
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

// Each row of the table sends no data and must fail, so the description shows which step refused
// the request: the item lookup, the flow lookup, a handler's own check or the type table.
TEST(CQVBoardDispatch, TypesAndItemIdsReachTheirHandlers) {
  qvtest::FakeObjectMgr fake;
  CQVBoardPtr board = MakeBoard(R"(id: "B1" pages { sequence: 10 client_uuid: "P10" } todos { sequence: 80 })");
  CQVPagePtr page = board->GetPage(10, "");
  auto comment = std::make_shared<CQVComment>(board, page, 16, "PC16", false);
  // Adding the comment to the board's items lets the dispatch find it by id and pass the request
  // on to page 10.
  board->AddItemObject(comment);
  // With no page there is no owner to forward to, so the dispatch falls back to the comment
  // itself.
  auto orphan = std::make_shared<CQVComment>(board, std::shared_ptr<CQVPage>(), 17, "PC17", false);
  board->AddItemObject(orphan);
  struct Case {
    const char* type;
    std::string item_id;
    int detail;  // of the failure answered; 0: success
    const char* description;
  } cases[] = {
      // A page comment's request reaches its page, which reads its data.
      {"UPDATE_PAGE_COMMENT", comment->GetId(), 400, "data not found"},
      // Unsupported by the board and by the item alike: who answered shows only in the log.
      {"UPDATE_PAGE_COMMENT", orphan->GetId(), 400, "unsupported request type"},
      {"UPDATE_PAGE_COMMENT", "nothing", 400, "item object not found"},
      {"UPDATE_PAGE_COMMENT", "", 400, "unsupported request type"},
      {"SUBSCRIBE_BOARD_FLOW", "nothing", 404, "flow not found"},
      {"UNSUBSCRIBE_BOARD_FLOW", "nothing", 400, "item object not found"},
      {"BOARD_MERGE_FILE", "", 400, "unsupported request type"},
      {"GET_FILE_PAGE_COUNT", "", 400, "unsupported request type"},
      {"RETRIEVE_LIST", "nothing", 400, "item object not found"},
      {"CREATE_BOARD_SIGNATURE", "", 400, "no request id or no necessary data"},
      {"DELETE_BOARD_SIGNATURE", "", 400, "no request id or no necessary data"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "r" + std::to_string(n++);
    EXPECT_EQ(fake.Call(*board, Request(id, c.type, c.item_id)), QV_RESULT_FAILED) << c.type;
    const std::vector<JsonValuePtr> answers = fake.AnswersOf(id);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ((*answers[0])["error"]["detail_code"].asInt(), c.detail) << c.type << " " << c.item_id;
    EXPECT_EQ((*answers[0])["error"]["description"].asString(), c.description) << c.type << " " << c.item_id;
  }
  // "RETRIEVE_PROPERTY" leaves nothing waiting once answered.
  EXPECT_EQ(fake.Call(*board, Request("prop", "RETRIEVE_PROPERTY", "", R"({"properties":["name"]})")),
            QV_RESULT_ANSWERED);
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

// A token yields a bot only if it has a web app, acts as a bot user and is not deleted. Of the
// five, W1 and W5 qualify: W2 is deleted, W3 has no bot type and the fourth has no web app. The
// picture's url is built from the web app's id. Without bots the member reads as null, not as an
// empty list.
TEST(CQVBoardDispatch, BotsAreTheWebAppsActingAsBotUsers) {
  struct Case {
    const char* tokens;
    const char* bots;  // the answer's "bots", compact
  } const cases[] = {
      {R"(view_tokens { webapp { id: "W1" } actor_file_as { type: USER_TYPE_BOT name: "Helper" } }
          view_tokens { webapp { id: "W2" } actor_file_as { type: USER_TYPE_BOT name: "Gone" } is_deleted: true }
          view_tokens { webapp { id: "W3" } actor_file_as { name: "Person" } }
          view_tokens { actor_file_as { type: USER_TYPE_BOT name: "No app" } }
          view_tokens { webapp { id: "W5" } actor_file_as { type: USER_TYPE_BOT name: "Second" } })",
       R"([{"name":"Helper","url":"/webapp/W1/picture"},{"name":"Second","url":"/webapp/W5/picture"}])"},
      {"", "null"},
  };
  for (const Case& c : cases) {
    // A new fake for each row, because both rows use the same request id.
    qvtest::FakeObjectMgr fake;
    CQVBoardPtr board = MakeBoard(std::string(R"(id: "B1" )") + c.tokens);
    EXPECT_EQ(fake.Call(*board, Request("bots", "BOARD_GET_BOTS", "")), QV_RESULT_ANSWERED);
    const std::vector<JsonValuePtr> answers = fake.AnswersOf("bots");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ((*answers[0])["code"].asString(), "RESPONSE_SUCCESS");
    Json::StreamWriterBuilder compact;
    // An empty indentation writes the JSON on one line, with members sorted by name, so it can be
    // compared as text.
    compact["indentation"] = "";
    EXPECT_EQ(Json::writeString(compact, (*answers[0])["data"]["bots"]), c.bots);
    EXPECT_TRUE(fake.sent().empty());
  }
}

TEST(CQVBoardDispatch, AFlowIsSubscribedByTheClientUuidItsHandlerKnows) {
  qvtest::FakeObjectMgr fake;
  CQVBoardPtr board = MakeBoard(R"(id: "B1" pages { sequence: 10 client_uuid: "P10" })");
  CQVFlowPtr flow = board->GetFlowHandler()->GetOrCreateFlowForItemObject(board->GetPage(10, ""));
  ASSERT_TRUE(flow);
  // No longer among the board's items, still the handler's.
  board->RemoveItemObjectById(flow->GetClientUuid());
  ASSERT_FALSE(board->GetItemObject(flow->GetClientUuid()));
  // The item lookup now finds nothing, so success here can come only from the flow handler's
  // search by client uuid.
  fake.Call(*board, Request("sub", "SUBSCRIBE_BOARD_FLOW", flow->GetClientUuid()));
  const std::vector<JsonValuePtr> answers = fake.AnswersOf("sub");
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ((*answers[0])["code"].asString(), "RESPONSE_SUCCESS");
}

TEST(CQVBoardDispatch, ALocalActivityOfAnItemWithoutFlowMakesItsFlow) {
  CQVBoardPtr board = MakeBoard(R"(id: "B1" pages { sequence: 10 client_uuid: "P10" })");
  CQVPagePtr page = board->GetPage(10, "");
  ASSERT_FALSE(board->GetFlowHandler()->GetFlowByBaseObjectId(page->GetId()));
  auto record = std::make_shared<ObjectFeed>();
  record->set_client_uuid("L1");
  record->set_type(FEED_PAGES_RENAME);
  CQVObjectUpdateItem<CQVFeedPtr> update;
  update.newItems.push_back(std::make_shared<CQVFeed>(board, record));
  // The page has no flow at this point, as checked above, so the update has to create one and tie
  // it to the page's id.
  board->UpdateFlowActivity(page->GetId(), update);
  CQVFlowPtr flow = board->GetFlowHandler()->GetFlowByBaseObjectId(page->GetId());
  ASSERT_TRUE(flow);
  EXPECT_EQ(flow->GetBaseObjectId(), page->GetId());
}

// An empty or missing path is refused with 406, and an existing file is uploaded under its own
// file name. A page url takes precedence over the path: the last row's file does not exist, yet
// the request is sent, with a fixed name and another type. The file is really written because the
// third row needs a path that exists.
TEST(CQVBoardDispatch, TheCoverIsQueuedByTheBoard) {
  const std::string file = ::testing::TempDir() + "/cover.png";
  FILE* written = std::fopen(file.c_str(), "w");
  ASSERT_TRUE(written);
  std::fputs("png", written);
  std::fclose(written);
  struct Case {
    std::string data;
    int detail;                    // of the failure answered; 0: queued
    ClientRequestType type;        // what goes out
    const char* name;              // the resource's name
    bool uploaded;                 // through the resource manager
  } const cases[] = {
      {R"({"cover_path":""})", 406, BOARD_REQUEST_UPLOAD_RESOURCE, "", false},
      {R"({"cover_path":"/no/such/cover.png"})", 406, BOARD_REQUEST_UPLOAD_RESOURCE, "", false},
      {R"({"cover_path":")" + file + R"("})", 0, BOARD_REQUEST_UPLOAD_RESOURCE, "cover.png", true},
      {R"({"cover_path":"/no/such/cover.png","cover_board_page_url":"/board/B1/10"})", 0,
       BOARD_REQUEST_UPLOAD_RESOURCE_URL, "Binder_Cover", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    qvtest::FakeObjectMgr fake;
    CQVBoardPtr board = MakeBoard(R"(id: "B1")");
    const long result = fake.Call(*board, Request("cover", "UPLOAD_BOARD_COVER", "", c.data));
    if (c.detail != 0) {
      EXPECT_EQ(result, QV_RESULT_FAILED);
      EXPECT_EQ((*fake.AnswersOf("cover").back())["error"]["detail_code"].asInt(), c.detail);
      EXPECT_TRUE(fake.sent().empty() && fake.uploads().empty());
      continue;
    }
    EXPECT_EQ(result, QV_RESULT_PENDING);
    // The lists are checked before back() is called, which is undefined on an empty list; a null
    // pointer then stops the test at the assertion below.
    ClientRequestPtr request = c.uploaded ? (fake.uploads().empty() ? nullptr : fake.uploads().back().request)
                                          : (fake.sent().empty() ? nullptr : fake.sent().back().request);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->type(), c.type);
    ASSERT_EQ(request->object().board().resources_size(), 1);
    EXPECT_EQ(request->object().board().resources(0).name(), c.name);
    EXPECT_EQ(request->params(0).name(), RESOURCE_REQUEST_RESOURCE_TYPE);
    EXPECT_EQ(request->params(0).string_value(), "cover");
    // The server's answer (or the upload's end) ends the request once.
    if (c.uploaded) {
      // An upload ends through the board's own callback, which the test calls with the recorded
      // request and tag. The url request ends through a response to the last request sent.
      auto accepted = std::make_shared<ClientResponse>();
      accepted->set_code(RESPONSE_SUCCESS);
      board->OnResourceUploadReady("", "", fake.uploads().back().request, accepted, fake.uploads().back().tag);
    } else {
      fake.Respond(fake.sent().size() - 1, "code: RESPONSE_SUCCESS");
    }
    EXPECT_EQ((*fake.AnswersOf("cover").back())["code"].asString(), "RESPONSE_SUCCESS");
    EXPECT_TRUE(fake.AnswerProblems().empty());
  }
}

TEST(CQVBoardDispatch, SignatureRequestsSendTheFileOrSignatureTheyName) {
  qvtest::FakeObjectMgr fake;
  // One file for each shape the handler sends: page 11 stands alone, group 20 is outside the
  // folders, and file 40 lies two folders deep.
  CQVBoardPtr board = MakeBoard(R"(id: "B1"
    pages { sequence: 11 }
    page_groups { sequence: 20 client_uuid: "F20" }
    folders { sequence: 30 folders { sequence: 31 files { sequence: 40 client_uuid: "F40" } } }
    signatures { sequence: 70 })");
  // The id of the single-page file formed by page 11, which is why the request sent for it names a
  // page and not a group.
  const std::string loose_file = "00000000-0004-0000-0000-000000000011";
  struct Case {
    std::string data;
    const char* sent;  // the request's board and params, text format
  } cases[] = {
      {R"({"original_file":")" + board->GetFile(20, "")->GetId() + R"("})",
       R"(object { board { id: "B1" page_groups { sequence: 20 } } })"},
      {R"({"original_file":")" + board->GetFile(40, "")->GetId() + R"(","copy_annotations":"0"})",
       R"(object { board { id: "B1" folders { sequence: 30 folders { sequence: 31 files { sequence: 40 } } } } }
          params { name: BOARD_REQUEST_COPY_PAGES_WITHOUT_ANNOTATIONS })"},
      {R"({"original_file":")" + loose_file + R"(","copy_annotations":"yes"})",
       R"(object { board { id: "B1" pages { sequence: 11 } } })"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string id = "s" + std::to_string(i);
    ASSERT_EQ(fake.Call(*board, Request(id, "CREATE_BOARD_SIGNATURE", "", cases[i].data)), QV_RESULT_PENDING)
        << cases[i].data;
    // The expected text is parsed and both sides are printed again, so its layout does not matter.
    // It leaves out the type, which is checked separately.
    ClientRequest expected;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(cases[i].sent, &expected));
    const ClientRequest& sent = *fake.sent().back().request;
    EXPECT_EQ(sent.type(), BOARD_REQUEST_CREATE_SIGNATURE);
    EXPECT_EQ(sent.object().DebugString(), expected.object().DebugString());
    EXPECT_EQ(sent.params_size(), expected.params_size()) << cases[i].data;
    EXPECT_EQ(fake.sent().back().tag->request_type, "CREATE_BOARD_SIGNATURE");
    EXPECT_EQ(fake.sent().back().tag->request_id, id);
  }
  ASSERT_EQ(fake.Call(*board, Request("d", "DELETE_BOARD_SIGNATURE", "",
                                      R"({"signature_id":"00000000-0000-0000-0000-000000000070"})")),
            QV_RESULT_PENDING);
  EXPECT_EQ(fake.sent().back().request->type(), BOARD_REQUEST_DELETE_SIGNATURE);
  // The exact text also proves that nothing else of the signature, such as a client uuid, is sent.
  EXPECT_EQ(fake.sent().back().request->object().board().signatures(0).DebugString(),
            "sequence: 70\nis_deleted: true\n");
  // The connection is down: answered at once, nothing left waiting.
  fake.send_result = QV_RESULT_DISCONNECTED;
  // The same request as before, so the different result comes from the sender alone.
  EXPECT_EQ(fake.Call(*board, Request("down", "DELETE_BOARD_SIGNATURE", "",
                                      R"({"signature_id":"00000000-0000-0000-0000-000000000070"})")),
            QV_RESULT_DISCONNECTED);
  EXPECT_EQ((*fake.AnswersOf("down")[0])["error"]["detail_code"].asInt(), 3000);
}

}  // namespace
