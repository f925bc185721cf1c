// The board's small item objects and sharing: resources (addresses, exports,
// session-video names), actors, tags, references, the flow handler and
// public links of a selection.
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <list>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardTag.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVBoardResource.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/member/CQVBoardActor.h"
#include "core/member/CQVBoardUser.h"
#include "core/page/CQVPage.h"
#include "core/request/CQVResponseTag.h"
#include "core/settings/CoreSettings.h"
#include "core/util/CCacheUtil.h"
#include "core/workflow/CQVBoardFlowHandler.h"
#include "core/workflow/CQVFlow.h"
#include "core/workflow/CQVReference.h"
#include "core/workflow/CQVTodo.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/MakeTestBoard.h"
#include "testing/fakes/ManagerOnFakeConnection.h"
#include "testing/fakes/UserTestSupport.h"

namespace {

// Details the tests depend on: page 13 is deleted, so file 64 has pages 12 and 15. Resource 80,
// the original of file 64, is converted, while 82, the original of file 65, is still converting.
// Member 3 has a unique id and a group but no user id. Reference 92 names file 99, which the board
// does not hold. Files 61 and 63 lie in different folders.
const char kBoard[] = R"(id: "B1"
  users { sequence: 2 user { id: "U2" name: "Bob B" } }
  users { sequence: 3 user { unique_id: "UQ3" groups { group { id: "G3" } } } }
  resources { sequence: 80 client_uuid: "R80" hash: "H80" name: "report.docx" content_type: "application/msword"
              status: BOARD_RESOURCE_STATUS_CONVERTED }
  resources { sequence: 81 client_uuid: "R81" path: "/local/x.png" }
  resources { sequence: 82 client_uuid: "R82" hash: "H82" status: BOARD_RESOURCE_STATUS_CONVERTING }
  folders { sequence: 50 client_uuid: "FA" files { sequence: 61 client_uuid: "G61" } }
  folders { sequence: 52 client_uuid: "FC" files { sequence: 63 client_uuid: "G63" }
            folders { sequence: 53 client_uuid: "FD" } }
  page_groups { sequence: 64 client_uuid: "G64" original: 80 }
  page_groups { sequence: 65 client_uuid: "G65" original: 82 }
  pages { sequence: 12 client_uuid: "P12" page_group: "G64" page_number: "1" }
  pages { sequence: 13 client_uuid: "P13" page_group: "G64" page_number: "2" is_deleted: true }
  pages { sequence: 15 client_uuid: "P15" page_group: "G64" page_number: "3" }
  tags { sequence: 5 name: "k" string_value: "v" uint64_value: 7 }
  tags { sequence: 6 name: "n" uint64_value: 9 }
  sessions { sequence: 7 session { board_id: "M1" } }
  todos { sequence: 90 client_uuid: "T90"
          references { sequence: 91 board { page_groups { sequence: 64 client_uuid: "G64" } } }
          references { sequence: 92 board { page_groups { sequence: 99 client_uuid: "G99" } } }
          references { sequence: 93 board { pages { sequence: 15 client_uuid: "P15" } } } })";

// The test framework builds a new fixture for each test, so a test may change or even release its
// board without touching the next one. The fake is declared before the board and is therefore
// destroyed after it.
class BoardItems : public ::testing::Test {
 protected:
  long Call(QVObject& object, const std::string& json) { return fake_.Call(object, json); }
  // Gives the newest answer to a request as compact text. The placeholder for no answer keeps
  // back() off an empty list and makes a failed search readable in the test output.
  std::string Last(const std::string& request_id) {
    const auto answers = fake_.AnswersOf(request_id);
    return answers.empty() ? "<none>" : qvusertest::Compact(*answers.back());
  }
  qvtest::FakeObjectMgr fake_;
  CQVBoardPtr board_ = MakeTestBoard(kBoard);
};

TEST(BoardResource, ExportAndVideoNamesAreMadeSafely) {
  struct Export {
    const char* record;
    std::vector<uint64_t> pages;
    const char* path;
  } exports[] = {
      {R"(name: "report.docx" content_type: "application/msword")", {12, 15},
       "/board/B1/download?d=report.docx.pdf&type=pdf&pages=12,15"},
      {R"(name: "a.pdf" content_type: "application/pdf")", {}, "/board/B1/download?d=a.pdf&type=pdf&pages="},
      {R"(name: "a b&c.pdf" content_type: "application/pdf")", {1},
       "/board/B1/download?d=a%20b%26c.pdf&type=pdf&pages=1"},
  };
  // A Word document's name gets ".pdf" appended, giving report.docx.pdf, while a name whose type
  // is already PDF stays as it is. In "a b&c.pdf" the ampersand must become %26, since a bare one
  // would start a new query parameter. With no pages the "pages=" parameter stays, with nothing
  // after it.
  for (const Export& c : exports) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(CQVBoardResource::PdfExportPath("B1", qvusertest::ParseText<BoardResource>(c.record), c.pages), c.path);
  }
  struct Video {
    const char* name;
    const char* extension;
  } videos[] = {
      {"talk.MP4", "mp4"},
      {"talk", ""},
      {"talk.", ""},
      {"a.b/../../x", ""},
      {"x.abcdefghijklmnop", "abcdefghijklmnop"},  // 16
      {"x.abcdefghijklmnopq", ""},                 // 17
      {"x.m-v", ""},
  };
  // The extension comes back in lower case, so talk.MP4 gives mp4. Sixteen letters are the longest
  // accepted here and seventeen give nothing, which pins the limit from both sides. No dot,
  // nothing after the dot, or a slash or hyphen in the tail also gives an empty extension.
  for (const Video& c : videos) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CQVBoardResource::VideoExtension(c.name), c.extension);
  }
}

// A board opened through a view token names it on its content's addresses,
// escaped, after whatever query the address has.
TEST(BoardResource, AddressesOfAViewTokenBoardCarryTheTokenEscaped) {
  struct Case {
    const char* token;  // none when null
    const char* url;
    const char* expected;
  } cases[] = {
      {nullptr, "/board/B1/80", "/board/B1/80"},
      {"", "/board/B1/80", "/board/B1/80"},
      {"vt-1", "/board/B1/80", "/board/B1/80?t=vt-1"},
      {"vt-1", "/board/B1/download?d=a.pdf&type=pdf&pages=1", "/board/B1/download?d=a.pdf&type=pdf&pages=1&t=vt-1"},
      {"a&b c/d?e=#", "/board/B1/80", "/board/B1/80?t=a%26b%20c%2fd%3fe%3d%23"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    CQVBoardPtr board = MakeTestBoard(kBoard);
    // A null token means that SetViewToken is not called at all, while the empty one is set. Both
    // rows expect an unchanged address, so an empty token counts as none.
    if (c.token) board->SetViewToken(c.token);
    // The joining character depends on the address: /board/B1/80 has no query and gets "?t=",
    // while the download address already has one and gets "&t=". The token "a&b c/d?e=#" must be
    // escaped, or its ampersand and hash would cut it short.
    EXPECT_EQ(board->WithViewToken(c.url), c.expected);
  }
  CQVBoardPtr viewed = MakeTestBoard(kBoard);
  viewed->SetViewToken("vt 1");
  const std::string url = CQVBoardResource(viewed, 80, "R80", "B1").GetResourceUrl();
  EXPECT_NE(url.find("/board/B1/80?"), std::string::npos) << url;
  // The expected ending "&t=vt%201" is nine characters long. Its leading ampersand shows that the
  // resource's address already had a query before the token was added.
  EXPECT_EQ(url.substr(url.size() - 9), "&t=vt%201") << url;
}

// The export of a file with its annotations asks for its pages as they stand
// here, before the server has answered a move or a deletion of one.
TEST(BoardResource, APdfExportAsksForThePagesAsTheyStandHere) {
  // The signed-in user and the download host are set up before any resource is read, so that the
  // read can start a download and stay pending. The host records each download's address, which is
  // what the test examines.
  qvtest::ManagerOnFakeConnection core(R"(user { id: "U1" revision: 3 tokens: "tok" })");
  qvusertest::FakeUserHost host;
  struct Case {
    const char* name;
    std::vector<const char*> changes;  // each a local change of one page
    const char* pages;
  } cases[] = {
      {"as on the server", {}, "12,15"},
      {"the first moved last", {"pages { sequence: 12 client_uuid: 'P12' page_number: '4' }"}, "15,12"},
      {"the last deleted", {"pages { sequence: 15 client_uuid: 'P15' is_deleted: true }"}, "12"},
  };
  // Page 13 is deleted in the board, so the unchanged case asks for 12,15. Giving page 12 the
  // number 4 puts it behind page 15, whose number is 3, and the order becomes 15,12. Deleting page
  // 15 leaves 12 alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQVBoardPtr board = MakeTestBoard(kBoard);
    int key = 0;
    for (const char* change : c.changes) {
      const Board local = qvusertest::ParseText<Board>(std::string("id: 'B1' ") + change);
      // The change names its page by sequence, and the page object is looked up by that sequence
      // with an empty client uuid. Each change goes in under its own key, k0, k1 and so on, and no
      // server answer follows, so the export must read the local state.
      board->ApplyLocalChange(local, board->GetPage(local.pages(0).sequence(), ""), "k" + std::to_string(key++));
    }
    auto resource = std::make_shared<CQVBoardResource>(board, 80, "R80", "B1");
    // One host serves all the cases, so the downloads of the previous case are dropped; otherwise
    // the count of one below would fail from the second case on.
    host.downloads.clear();
    // Starting from the opposite value proves that GetProperty itself set the result to pending.
    long result = QV_RESULT_ANSWERED;
    resource->GetProperty("r", "", "", "resource_with_annotation_path", result);
    EXPECT_EQ(result, QV_RESULT_PENDING);
    ASSERT_EQ(host.downloads.size(), 1u);
    EXPECT_EQ(host.downloads[0].url,
              std::string("/board/B1/download?d=report.docx.pdf&type=pdf&pages=") + c.pages);
  }
}

TEST_F(BoardItems, ResourceAnswersItsFileCreatorAndLocalPath) {
  auto resource = std::make_shared<CQVBoardResource>(board_, 80, "R80", "B1");
  board_->AddItemObject(resource);
  CQVFilePtr file = board_->GetFile(64, "G64");
  ASSERT_NE(file, nullptr);
  // The resource record does not name its file. The link runs the other way: file 64 has 80 as its
  // original.
  EXPECT_EQ(resource->GetResourceFile(), file);
  auto local = std::make_shared<CQVBoardResource>(board_, 81, "R81", "B1");
  // Resource 81 has a local path in its record, so the path itself is the address. The
  // content_path read below is answered at once for the same reason, with no download.
  EXPECT_EQ(local->GetResourceUrl(), "/local/x.png");
  long result = QV_RESULT_ANSWERED;
  EXPECT_TRUE(local->GetProperty("r", "", "", "content_path", result) == CQVVariant("/local/x.png"));
  EXPECT_EQ(result, QV_RESULT_ANSWERED);
  // Nobody signed in: nothing can be fetched, so the read fails now.
  EXPECT_TRUE(resource->GetProperty("r", "", "", "content_path", result) == CQVVariant(""));
  EXPECT_EQ(result, QV_RESULT_FAILED);
  // "pages" is not a list that a resource offers, so the request must be answered with an error
  // rather than left open.
  Call(*resource, R"({"request_id":"l1","type":"RETRIEVE_LIST","data":{"property":"pages"}})");
  EXPECT_NE(Last("l1").find("unknown property type"), std::string::npos) << Last("l1");
  EXPECT_TRUE(fake_.AnswerProblems().empty());
}

TEST_F(BoardItems, ActorWithoutUserIdTakesNoMembersIds) {
  // Member 3 has no user id; an actor without one must not borrow its ids.
  auto anonymous = std::make_shared<CQVBoardActor>(board_, qvusertest::ParseText<BoardActor>(
                                                               R"(user { name: "anon" })"));
  // If two empty user ids counted as equal, the anonymous actor would be resolved to member 3 and
  // these would read G3 and UQ3.
  EXPECT_EQ(anonymous->GetUserGroupId(), "");
  EXPECT_EQ(anonymous->GetUniqueId(), "");
  EXPECT_FALSE(anonymous->IsMyself());
  auto bob = std::make_shared<CQVBoardActor>(board_, qvusertest::ParseText<BoardActor>(R"(user { id: "U2" })"));
  long result = QV_RESULT_ANSWERED;
  // The actor's own record holds only the id U2. The name therefore has to come from the board
  // member with that id, sequence 2.
  EXPECT_TRUE(bob->GetProperty("r", "", "", "name", result) == CQVVariant("Bob B"));
  EXPECT_EQ(bob->GetResolvedBoardUser()->GetSequence(), 2u);
  Call(*bob, R"({"request_id":"l1","type":"RETRIEVE_LIST","data":{"property":"x"}})");
  // Ending a subscription succeeds although the request names no property, while a list request
  // for the unknown property "x" is refused with 406.
  Call(*bob, R"({"request_id":"l2","type":"RETRIEVE_LIST","options":{"is_subscribe":false}})");
  EXPECT_NE(Last("l1").find("406"), std::string::npos);
  EXPECT_NE(Last("l2").find("RESPONSE_SUCCESS"), std::string::npos);
}

TEST_F(BoardItems, TagsAnswerTheirPairAndLeaveTheirBoardFree) {
  // Builds the board's own tags as well, so the check at the end covers them along with the tag
  // made by hand below.
  board_->BuildTags();
  std::weak_ptr<CQVBoard> weak = board_;
  auto tag = std::make_shared<CQVBoardTag>(std::weak_ptr<QVContainerObject>(board_),
                                           qvusertest::ParseText<BoardTag>(R"(sequence: 6 name: "n" uint64_value: 9)"));
  struct Case {
    const char* name;
    CQVVariant value;
  } cases[] = {{"key", "n"}, {"value", ""}, {"uint64_value", uint64_t{9}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    long result = QV_RESULT_ANSWERED;
    EXPECT_TRUE(tag->GetProperty("r", "", "", c.name, result) == c.value);
  }
  Call(*tag, R"({"request_id":"l1","type":"RETRIEVE_LIST","data":{"property":"tags"}})");
  EXPECT_NE(Last("l1").find("unknown property type"), std::string::npos);
  // The fixture held the last owning pointer. The hand-made tag is still in scope here, so if it
  // or one of the board's own tags owned the board, the weak pointer would not expire.
  board_.reset();
  EXPECT_TRUE(weak.expired());
}

TEST_F(BoardItems, ReferencesListTheFilesAndPagesTheyName) {
  CQVTodoPtr todo = board_->GetTodo(90, "T90");
  ASSERT_NE(todo, nullptr);
  struct Case {
    uint64_t sequence;
    const char* list;  // the "reference_files" entries' types in order
    bool deleted;
  } cases[] = {{91, "FILE", false}, {92, "", true}, {93, "PAGE", false}};
  // Reference 91 names file 64, which the board has, so one FILE entry is listed. Reference 92
  // names the absent file 99: its list is empty and the original counts as deleted. Reference 93
  // names page 15 and lists a PAGE, and is not taken for deleted although it names no file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sequence);
    auto reference = std::make_shared<CQVReference>(board_, todo, c.sequence, "");
    // The request id carries the sequence, so the answers of the cases stay apart in the one fake.
    const std::string id = "r" + std::to_string(c.sequence);
    Call(*reference, R"({"request_id":")" + id + R"(","type":"RETRIEVE_LIST","data":{"property":"reference_files"}})");
    const auto answers = fake_.AnswersOf(id);
    ASSERT_EQ(answers.size(), 1u);
    std::string types;
    // Joining the types checks number and order in one comparison: an extra entry would lengthen
    // the text, and an empty text means no entries.
    for (const Json::Value& entry : (*answers[0])["data"]["reference_files"]) types += entry["type"].asString();
    EXPECT_EQ(types, c.list);
    EXPECT_EQ(reference->IsOriginalFileDeleted(), c.deleted);
  }
  auto reference = std::make_shared<CQVReference>(board_, todo, 91, "");
  // A reference's files are listed under "reference_files"; the shorter "files" must be refused.
  Call(*reference, R"({"request_id":"f1","type":"RETRIEVE_LIST","data":{"property":"files"}})");
  Call(*reference, R"({"request_id":"p1","type":"RETRIEVE_PROPERTY","data":{"properties":["sequence"]}})");
  EXPECT_NE(Last("f1").find("unknown property type"), std::string::npos);
  EXPECT_NE(Last("p1").find("\"sequence\":91"), std::string::npos) << Last("p1");
  EXPECT_TRUE(fake_.AnswerProblems().empty()) << fake_.AnswerProblems().front();
}

TEST_F(BoardItems, FlowOfAnItemIsFoundOrRefusedByItsState) {
  CQVFilePtr converted = board_->GetFile(64, "G64");
  CQVFilePtr converting = board_->GetFile(65, "G65");
  struct Case {
    std::string item_id;
    const char* answer;
  } cases[] = {
      {"", "empty item_id."},
      {"nobody", "item object not found."},
      {converting->GetId(), "failed to get flow object."},
      {converted->GetId(), "flow_id"},
  };
  // The rows follow the stages of the lookup: no id, an id that matches nothing, an item that
  // cannot have a flow yet, and one that can. File 65 is refused while its original is still
  // converting, and file 64, whose original is converted, gets a flow.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item_id);
    // The item id is part of the request id, so each case finds its own answer; the empty item id
    // simply gives "g".
    Call(*board_, R"({"request_id":"g)" + c.item_id + R"(","type":"GET_FLOW_FROM_ITEMOBJECT","data":{"item_id":")" +
                      c.item_id + R"("}})");
    EXPECT_NE(Last("g" + c.item_id).find(c.answer), std::string::npos) << Last("g" + c.item_id);
  }
  // Asked again, and asked by the flow's own id: the same flow.
  const auto first = fake_.AnswersOf("g" + converted->GetId()).back();
  // The flow id is taken from the first answer, because the two requests below have to return the
  // same one. A second flow made for the file, or a flow id not accepted as an item id, would show
  // there.
  const std::string flow_id = (*first)["data"]["flow_id"].asString();
  Call(*board_, R"({"request_id":"again","type":"GET_FLOW_FROM_ITEMOBJECT","data":{"item_id":")" +
                    converted->GetId() + R"("}})");
  Call(*board_, R"({"request_id":"self","type":"GET_FLOW_FROM_ITEMOBJECT","data":{"item_id":")" + flow_id +
                    R"("}})");
  EXPECT_NE(Last("again").find(flow_id), std::string::npos);
  EXPECT_NE(Last("self").find(flow_id), std::string::npos);
  Call(*board_, R"({"request_id":"t1","type":"DELETE_CHECKLIST_TEMPLATE","data":{}})");
  EXPECT_NE(Last("t1").find("unsupported request type"), std::string::npos);
}

TEST_F(BoardItems, PublicLinkOfASelectionAndItsAnswer) {
  const std::string f61 = board_->GetFile(61, "G61")->GetId();
  const std::string f63 = board_->GetFile(63, "G63")->GetId();
  // An id that matches nothing is refused with 406 before a request goes out.
  Call(*board_, R"({"request_id":"e0","type":"GET_PAGES_FILES_FOLDERS_PUBLIC_URL","data":{"files":["nobody"]}})");
  EXPECT_NE(Last("e0").find("406"), std::string::npos);
  EXPECT_TRUE(fake_.sent().empty());  // a token of nothing would open the whole board
  // Both files are named only by their object ids. The board has to turn these into records placed
  // under the folders that hold them.
  Call(*board_, R"({"request_id":"u1","type":"GET_PAGES_FILES_FOLDERS_PUBLIC_URL","data":{"files":[")" + f61 +
                    R"(",")" + f63 + R"("]}})");
  ASSERT_EQ(fake_.sent().size(), 1u);
  ClientRequest sent;
  // The request is read back from its text form, so the checks below see the fields that would be
  // sent.
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(fake_.SentText(0), &sent));
  EXPECT_EQ(sent.type(), BOARD_REQUEST_CREATE_VIEW_TOKEN);
  const Board& selection = sent.object().board();
  ASSERT_EQ(selection.folders_size(), 2);  // each file at its own folder
  EXPECT_EQ(selection.folders(0).client_uuid(), "FA");
  EXPECT_EQ(selection.folders(0).files(0).sequence(), 61u);
  EXPECT_EQ(selection.folders(1).files(0).client_uuid(), "G63");
  // The domain has to be set before the response is delivered, since the three addresses are built
  // from it while the response is handled.
  g_strDomainUrl = "https://www.quorvel.example";
  fake_.Respond(0, R"(code: RESPONSE_SUCCESS object { board { id: "OTHER" view_tokens { token: "VT" }
                                                               thumbnail_view_token: "TT" } })");
  const auto answers = fake_.AnswersOf("u1");
  ASSERT_EQ(answers.size(), 1u);  // sent at once: no pending answer before
  const Json::Value& data = (*answers[0])["data"];
  EXPECT_EQ(data["url"].asString(), "https://www.quorvel.example/v/VT");
  EXPECT_EQ(data["picture_url"].asString(), "https://www.quorvel.example/t/TT");
  // The response names the board OTHER, but the download address must keep B1, the board the
  // request was made on. Only the token is taken from the response.
  EXPECT_EQ(data["download_url"].asString(), "https://www.quorvel.example/board/B1/download?d=&t=VT");

  // The second address in the list is empty. The request must go out all the same, with the real
  // address in it.
  Call(*board_, R"({"request_id":"m1","type":"EMAIL_PAGES_FILES_FOLDERS_PUBLIC_URL",
                    "data":{"emails":["a@example.test",""],"pages":[")" + board_->GetPage(12, "P12")->GetId() +
                    R"("]}})");
  // The selection request above was the first one sent, so the mail request is the second and has
  // index 1 in the fake.
  ASSERT_EQ(fake_.sent().size(), 2u) << Last("m1");
  const std::string mail = fake_.SentText(1);
  EXPECT_NE(mail.find("BOARD_REQUEST_EMAIL_VIEW_TOKEN"), std::string::npos);
  EXPECT_NE(mail.find("string_value: \"a@example.test\""), std::string::npos) << mail;
  // The failure has to reach the caller under its own request id, with the detail code included.
  fake_.Respond(1, "code: RESPONSE_ERROR_PERMISSION detail_code: EXCEED_BOARD_USERS_MAX message: \"no\"");
  EXPECT_NE(Last("m1").find("\"detail_code\":403"), std::string::npos) << Last("m1");
  EXPECT_TRUE(fake_.AnswerProblems().empty()) << fake_.AnswerProblems().front();
}

TEST(BoardFlowHandler, SessionFlowIsFoundUnderTheBoardAndSessionText) {
  qvtest::ManagerOnFakeConnection core(R"(user { id: "U1" revision: 3 tokens: "tok" })");
  CQVBoardPtr board = MakeTestBoard(kBoard);
  CQVBoardFlowHandler handler(board);
  // The text begins with the board id and an underscore, so session 7 of B1 and session 7 of
  // another board get different keys.
  EXPECT_EQ(CQVBoardFlowHandler::SessionFlowClientUuid("B1", 7),
            std::string("B1_") + CCacheUtil::MakeSequenceObjectId(7, 28));
  // The lookup must not create a flow: before one is registered for session 7 it yields null.
  EXPECT_EQ(handler.GetFlowBySessionSequence(7), nullptr);
  auto flow = std::make_shared<CQVFlow>(board, nullptr, 7, true);
  // Registering the flow under the session's text is what lets the handler find it; constructing
  // the flow above is not enough.
  handler.OnFlowCreated(CQVBoardFlowHandler::SessionFlowClientUuid("B1", 7), flow);
  EXPECT_EQ(handler.GetFlowBySessionSequence(7), flow);
  EXPECT_EQ(handler.GetFlowBySessionSequence(8), nullptr);
  // A second flow under the same text leaves the first in place.
  handler.OnFlowCreated(CQVBoardFlowHandler::SessionFlowClientUuid("B1", 7),
                        std::make_shared<CQVFlow>(board, nullptr, 7, true));
  EXPECT_EQ(handler.GetFlowBySessionSequence(7), flow);
}

// Resources copied into other boards and deleted with their activity.
const char kResourceBoard[] = R"(id: "B1"
  users { sequence: 4 user { id: "U4" unique_id: "UQ4" groups { group { id: "G4" } } } }
  resources { sequence: 80 client_uuid: "R80" hash: "H80" }
  resources { sequence: 81 client_uuid: "R81" hash: "H81" }
  folders { sequence: 50 client_uuid: "FA" }
  page_groups { sequence: 64 client_uuid: "G64" name: "report.docx" original: 80 }
  pages { sequence: 12 client_uuid: "P12" page_group: "G64" creator { user { id: "U4" } } }
  feeds { sequence: 300 type: FEED_PAGES_CREATE
          board { resources { sequence: 80 client_uuid: "R80" } page_groups { sequence: 64 client_uuid: "G64" } } }
  feeds { sequence: 301 type: FEED_PAGES_CREATE board { resources { sequence: 81 client_uuid: "R81" } } }
  feeds { sequence: 302 type: FEED_PAGES_CREATE }
  feeds { sequence: 303 type: FEED_PAGES_CREATE
          board { resources { sequence: 80 client_uuid: "R80" } pages { sequence: 12 client_uuid: "P12" } } })";

TEST(BoardResourceRequests, CopyAndDeletionNameTheResourceAndItsFile) {
  qvtest::FakeObjectMgr fake;
  CQVBoardPtr board = MakeTestBoard(kResourceBoard);
  // The feeds are built as objects so that they have ids a request can carry. The four activities
  // differ in what they hold: 300 names resource 80 and its file, 301 a resource that belongs to
  // no file, 302 nothing, and 303 resource 80 with page 12, which belongs to file 64.
  const std::string feed = board->GetFeed(300, "", true)->GetId();
  const std::string fileless = board->GetFeed(301, "", true)->GetId();
  const std::string bare = board->GetFeed(302, "", true)->GetId();
  const std::string of_page = board->GetFeed(303, "", true)->GetId();
  // Resource 81 is built by hand and added to the board, so that requests can name it by its
  // object id.
  auto r81 = std::make_shared<CQVBoardResource>(board, 81, "R81", "B1");
  board->AddItemObject(r81);
  const std::string folder = board->GetFolder(50, "FA")->GetId();
  const std::string file = board->GetFile(64, "G64")->GetId();
  // The data text holds only the members of the request's "data" object; the loop adds the braces
  // around them.
  struct Case {
    std::string name;
    std::string type;
    std::string data;
    const char* refusal;  // empty: sent
    const char* sent;     // the request's object, in text format
    // Values expected on the request's tag. A null value means that the tag must be empty, and
    // tags not listed are not checked.
    std::vector<std::pair<const char*, const char*>> audit;
  } cases[] = {
      {"the activity's resource wins", "BOARD_COPY_RESOURCE",
       R"("feed_id":")" + feed + R"(","resource_id":")" + r81->GetId() + R"(","to_board_id":"B9")", "",
       "board { id: 'B9' isconversation: false } user { boards { board { id: 'B1' resources { sequence: 80 } } } }",
       {}},
      {"into a folder of this board", "BOARD_COPY_RESOURCE",
       R"("resource_id":")" + r81->GetId() + R"(","to_board_id":"B1","to_folder_id":")" + folder + "\"", "",
       "board { id: 'B1' isconversation: false folders { sequence: 50 } } "
       "user { boards { board { id: 'B1' resources { sequence: 81 } } } }",
       {}},
      {"an unknown folder: the top level", "BOARD_COPY_RESOURCE",
       R"("resource_id":")" + r81->GetId() + R"(","to_board_id":"B1","to_folder_id":"nobody")", "",
       "board { id: 'B1' isconversation: false } user { boards { board { id: 'B1' resources { sequence: 81 } } } }",
       {}},
      {"a file is no resource", "BOARD_COPY_RESOURCE", R"("resource_id":")" + file + R"(","to_board_id":"B9")",
       "no feed or resource found in parameters", "", {}},
      {"no destination", "BOARD_COPY_RESOURCE", R"("feed_id":")" + feed + "\"",
       "no destination board found in parameters", "", {}},
      {"an activity without resource", "BOARD_COPY_RESOURCE", R"("feed_id":")" + bare + R"(","to_board_id":"B9")",
       "no feed resource found", "", {}},
      {"deletion audits the file", "BOARD_DELETE_RESOURCE", R"("feed_id":")" + feed + "\"", "",
       "board { id: 'B1' resources { sequence: 80 is_deleted: true } }",
       {{"file_name", "report.docx"},
        {"file_hash", "H80"},
        {"creator_user_id", "U4"},
        {"creator_org_id", "G4"},
        {"creator_unique_id", "UQ4"}}},
      {"deletion audits the file of the activity's page", "BOARD_DELETE_RESOURCE",
       R"("feed_id":")" + of_page + "\"", "", "board { id: 'B1' resources { sequence: 80 is_deleted: true } }",
       {{"file_name", "report.docx"}, {"file_hash", "H80"}, {"creator_user_id", "U4"}}},
      {"deletion of a resource of no file", "BOARD_DELETE_RESOURCE", R"("feed_id":")" + fileless + "\"", "",
       "board { id: 'B1' resources { sequence: 81 is_deleted: true } }", {{"file_name", nullptr}}},
      {"deletion without activity", "BOARD_DELETE_RESOURCE", R"("feed_id":")" + file + "\"",
       "no feed or resource found in parameters", "", {}},
      {"deletion of an activity without resource", "BOARD_DELETE_RESOURCE", R"("feed_id":")" + bare + "\"",
       "no feed resource found", "", {}},
  };
  int index = 0;
  // Some rows settle which input counts. Activity 300 names resource 80 and wins over resource 81
  // given beside it. An unknown folder id is dropped and the copy goes to the board's top level,
  // while a missing board is refused. For a deletion, page 12 of activity 303 leads to file 64, so
  // the audit has the same name and hash as for activity 300.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "rc" + std::to_string(index++);
    // The fake keeps the requests of all earlier cases, so this count is also the index of the
    // request this case sends, and Respond uses it below.
    const size_t before = fake.sent().size();
    fake.Call(*board, R"({"request_id":")" + id + R"(","type":")" + c.type + R"(","data":{)" + c.data + "}}");
    const auto answers = fake.AnswersOf(id);
    // A refusal must be complete on the spot: exactly one answer, with its reason and 406, and
    // nothing sent.
    if (*c.refusal) {
      ASSERT_EQ(answers.size(), 1u);
      const std::string answer = qvusertest::Compact(*answers[0]);
      EXPECT_EQ(fake.sent().size(), before);
      EXPECT_NE(answer.find(c.refusal), std::string::npos) << answer;
      EXPECT_NE(answer.find("406"), std::string::npos) << answer;
      continue;
    }
    // This must stop the test on failure, because the lines below read the newest request and
    // would otherwise look at that of an earlier case.
    ASSERT_EQ(fake.sent().size(), before + 1);
    EXPECT_TRUE(answers.empty());  // sent at once: answered when the server answers
    const ClientRequest& sent = *fake.sent().back().request;
    EXPECT_EQ(sent.type(), c.type == "BOARD_COPY_RESOURCE" ? BOARD_REQUEST_COPY_RESOURCES
                                                            : BOARD_REQUEST_DELETE_RESOURCE);
    // The expected text is parsed and printed again, so both sides have the same layout and only
    // the fields count. A field too many in the request fails as surely as a missing one.
    EXPECT_EQ(sent.object().ShortDebugString(), qvusertest::ParseText<ClientRequest>(
                                                    std::string("object { ") + c.sent + " }")
                                                    .object()
                                                    .ShortDebugString());
    // The audit values travel on the tag kept with the request; the comparison above shows that
    // they are not part of the object sent.
    const CQVResponseTag& tag = *fake.sent().back().tag;
    for (const auto& [name, value] : c.audit) {
      if (value) {
        EXPECT_EQ(tag.GetVariant(name).StringValue(), value) << name;
      } else {
        // Activity 301 has a resource but no file, so its deletion is sent with an empty file name
        // instead of being refused.
        EXPECT_TRUE(tag.GetVariant(name).StringValue().empty()) << name;
      }
    }
    // Answered once, by the server's code; detail code else code.
    fake.Respond(before, "code: RESPONSE_ERROR_PERMISSION detail_code: EXCEED_BOARD_USERS_MAX");
    // The answer list was empty before the response, so a count of one proves that the response
    // was passed on exactly once.
    ASSERT_EQ(fake.AnswersOf(id).size(), 1u);
    EXPECT_NE(qvusertest::Compact(*fake.AnswersOf(id).back()).find(std::to_string(EXCEED_BOARD_USERS_MAX)),
              std::string::npos);
  }
  EXPECT_TRUE(fake.AnswerProblems().empty()) << fake.AnswerProblems().front();
}

TEST(BoardFlowHandler, DeletedSessionFindsTheFlowBasedOnIt) {
  qvtest::ManagerOnFakeConnection core(R"(user { id: "U1" revision: 3 tokens: "tok" })");
  // Both sessions are marked deleted, and session 9 has no inner session record at all. The lookup
  // must cope with either.
  CQVBoardPtr board = MakeTestBoard(R"(id: "B2" sessions { sequence: 8 is_deleted: true session { board_id: "M2" } }
                                       sessions { sequence: 9 is_deleted: true })");
  CQVBoardFlowHandler handler(board);
  // Makes a flow with session sequence 0 and registers it under the given client uuid. The handler
  // therefore cannot find it by the board and session text, and has to look at the object the flow
  // is based on.
  auto flow_on = [&](const char* uuid, const char* base) {
    auto flow = std::make_shared<CQVFlow>(board, nullptr, 0, true);
    flow->SetBaseObjectBoard(qvusertest::ParseText<Board>(base));
    handler.OnFlowCreated(uuid, flow);
    return flow;
  };
  // A flow on a page, and two on session 8 under random client uuids.
  flow_on("a-page", "pages { sequence: 8 }");
  // The page flow registered before this one also has the number 8, but it is based on a page, so
  // matching by number alone would return the wrong flow. Of the two session flows, b-session
  // comes before c-session both in order of creation and by client uuid, and it is the one
  // expected.
  const CQVFlowPtr first = flow_on("b-session", "sessions { sequence: 8 }");
  flow_on("c-session", "sessions { sequence: 8 }");
  EXPECT_EQ(first->GetBaseObjectType(), FLOW_BASE_OBJECT_SESSION);
  EXPECT_EQ(handler.GetFlowBySessionSequence(8), first);
  // Session 9 exists but has no flow based on it, and session 10 is not on the board; both give
  // null.
  EXPECT_EQ(handler.GetFlowBySessionSequence(9), nullptr);
  EXPECT_EQ(handler.GetFlowBySessionSequence(10), nullptr);
}

}  // namespace
