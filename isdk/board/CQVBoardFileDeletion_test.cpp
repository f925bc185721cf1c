// Deleting files and pages of a board: what the server receives, what the
// board shows meanwhile, and the one final answer of each request whatever
// order and outcome its server answers have.
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <map>
#include <string>
#include <vector>

#include "board/CQVBoard.h"
#include "board/CQVFile.h"
#include "board/CQVPage.h"
#include "board/MakeTestBoard.h"
#include "boarddef.pb.h"
#include "cache/PBObject.h"
#include "fakes/FakeObjectMgr.h"
#include "json/QVJsonUtility.h"
#include "user/UserTestSupport.h"

namespace {

// Files 61 and 63 sit one folder deep, 62 two deep; 64 and 66 are at the top level with one page
// each, 71 and 70.
const char kBoard[] = R"(id: "B1"
  folders { sequence: 50 client_uuid: "FA"
            files { sequence: 61 client_uuid: "G61" name: "a.doc" }
            folders { sequence: 51 client_uuid: "FB" files { sequence: 62 client_uuid: "G62" name: "b.doc" } } }
  folders { sequence: 52 client_uuid: "FC" files { sequence: 63 client_uuid: "G63" name: "c.doc" } }
  page_groups { sequence: 64 client_uuid: "G64" name: "top" }
  page_groups { sequence: 66 client_uuid: "G66" }
  pages { sequence: 70 client_uuid: "P70" page_group: "G66" }
  pages { sequence: 71 client_uuid: "P71" page_group: "G64" })";

class FileDeletion : public ::testing::Test {
 protected:
  FileDeletion() {
    // File 66 is left out of this loop, as it gets its single-page setup below before its id is
    // recorded.
    for (auto [sequence, uuid] : {std::pair<uint64_t, const char*>{61, "G61"}, {62, "G62"}, {63, "G63"}, {64, "G64"}}) {
      ids_[uuid] = board_->GetFile(sequence, uuid)->GetId();
    }
    // A file made around a loose page.
    CQVFilePtr single = board_->GetFile(66, "G66");
    // With the flag and its page set, deleting this file goes out as a deletion of page 70, not of
    // page group 66.
    single->SetSinglePageFile(true);
    single->SetSinglePage(board_->GetPage(70, "P70"));
    ids_["G66"] = single->GetId();
  }
  long Call(const std::string& json) { return fake_.Call(*board_, json); }
  // Sends one DELETE_FILE for the files in the given order and returns the request id, ready for
  // Finals. Each uuid must be one the constructor entered: for another, ids_[uuid] would insert
  // and send an empty id.
  std::string DeleteFiles(const std::string& request_id, const std::vector<const char*>& uuids) {
    std::string list;
    for (const char* uuid : uuids) list += std::string(list.empty() ? "" : ",") + "\"" + ids_[uuid] + "\"";
    Call(R"({"request_id":")" + request_id + R"(","type":"DELETE_FILE","data":{"files":[)" + list + "]}}");
    return request_id;
  }
  // The final answers given to the request id, as compact texts.
  std::vector<std::string> Finals(const std::string& request_id) {
    // A request may be answered with RESPONSE_PENDING first; such answers are dropped, so the size
    // is the number of times the request was really finished.
    std::vector<std::string> finals;
    for (const JsonValuePtr& answer : fake_.AnswersOf(request_id)) {
      if ((*answer)["code"].asString() != "RESPONSE_PENDING") finals.push_back(qvusertest::Compact(*answer));
    }
    return finals;
  }
  // Reads the current content, so a deletion still waiting for the server counts. Only files
  // directly in a top-level folder are searched: 61 and 63 can be found, while 62, 64 and 66 give
  // false whatever their state.
  bool FileDeleted(uint64_t sequence) {
    for (const BoardFolder& folder : board_->GetContent().folders()) {
      for (const BoardPageGroup& file : folder.files()) {
        if (file.sequence() == sequence) return file.is_deleted();
      }
    }
    return false;
  }
  // Which sent request has this type.
  size_t SentIndex(const char* type) {
    // The first request whose text contains the type wins, so a type that is the start of another
    // needs a terminator, as BOARD_REQUEST_DELETE_PAGE has below with its line break. A miss
    // records a failure and returns 0.
    for (size_t i = 0; i < fake_.sent().size(); ++i) {
      if (fake_.SentText(i).find(type) != std::string::npos) return i;
    }
    ADD_FAILURE() << "not sent: " << type;
    return 0;
  }

  qvtest::FakeObjectMgr fake_;
  CQVBoardPtr board_ = MakeTestBoard(kBoard);
  std::map<std::string, std::string> ids_;
};

TEST_F(FileDeletion, EachFileGoesAtItsOwnFolderPathAndSinglePagesAsPages) {
  DeleteFiles("d1", {"G61", "G62", "G63", "G66"});
  // Four files give two requests: 61, 62 and 63 share one with their folder paths, 66 goes by its
  // page.
  ASSERT_EQ(fake_.sent().size(), 2u);
  const std::string files = fake_.SentText(SentIndex("BOARD_REQUEST_DELETE_PAGE_GROUP"));
  // Checked against the schema's own text form: three paths, the second
  // two levels deep, each file by its sequence only.
  ClientRequest sent;
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(files, &sent));
  const Board& change = sent.object().board();
  ASSERT_EQ(change.folders_size(), 3);
  EXPECT_EQ(change.folders(0).sequence(), 50u);
  EXPECT_EQ(change.folders(0).files(0).sequence(), 61u);
  EXPECT_TRUE(change.folders(0).files(0).is_deleted());
  EXPECT_FALSE(change.folders(0).files(0).has_client_uuid());
  EXPECT_EQ(change.folders(1).folders(0).sequence(), 51u);
  EXPECT_EQ(change.folders(1).folders(0).files(0).sequence(), 62u);
  EXPECT_EQ(change.folders(2).sequence(), 52u);
  // File 66 would show up here if it were sent as a page group.
  EXPECT_EQ(change.page_groups_size(), 0);
  const std::string pages = fake_.SentText(SentIndex("BOARD_REQUEST_DELETE_PAGE\n"));
  EXPECT_NE(pages.find("pages {\n      sequence: 70\n      is_deleted: true\n    }"), std::string::npos) << pages;
  // The audit texts follow the request's order.
  EXPECT_EQ(fake_.sent()[SentIndex("BOARD_REQUEST_DELETE_PAGE_GROUP")].tag->GetVariant("file_name").StringValue(),
            "a.doc,b.doc,c.doc");
  EXPECT_TRUE(FileDeleted(61));
  EXPECT_TRUE(FileDeleted(63));
}

TEST_F(FileDeletion, OneFinalAnswerWhenEveryPartIsSettled) {
  struct Case {
    const char* name;
    const char* files_answer;
    const char* pages_answer;
    bool pages_first;
    const char* final_code;  // "RESPONSE_SUCCESS" or the detail code
  } cases[] = {
      {"both succeed", "code: RESPONSE_SUCCESS", "code: RESPONSE_SUCCESS", false, "RESPONSE_SUCCESS"},
      {"pages first", "code: RESPONSE_SUCCESS", "code: RESPONSE_SUCCESS", true, "RESPONSE_SUCCESS"},
      {"files refused", "code: RESPONSE_ERROR_PERMISSION message: \"no\"", "code: RESPONSE_SUCCESS", false, "403"},
      // Code only: the detail code is not the answer's.
      {"pages refused", "code: RESPONSE_SUCCESS", "code: RESPONSE_ERROR_NOT_FOUND detail_code: EXCEED_BOARD_USERS_MAX",
       true, "404"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one board and delete the same two files again, which works because each case
    // ends with its change withdrawn.
    const std::string id = DeleteFiles("c" + std::to_string(index++), {"G61", "G66"});
    // Each round adds the file request and then the page request: in the second case four have
    // been sent, so files is 2 and pages is 3.
    const size_t files = fake_.sent().size() - 2;
    const size_t pages = files + 1;
    if (c.pages_first) fake_.Respond(pages, c.pages_answer);
    // With pages_first one of the two parts is already answered here, and still no final answer
    // may exist.
    EXPECT_TRUE(Finals(id).empty());
    fake_.Respond(files, c.files_answer);
    if (!c.pages_first) {
      EXPECT_TRUE(Finals(id).empty());
      fake_.Respond(pages, c.pages_answer);
    }
    const std::vector<std::string> finals = Finals(id);
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_NE(finals[0].find(c.final_code), std::string::npos) << finals[0];
    // Answered or refused, the change is gone: the server's update decides.
    EXPECT_FALSE(FileDeleted(61));
  }
  EXPECT_TRUE(fake_.AnswerProblems().empty()) << fake_.AnswerProblems().front();
}

TEST_F(FileDeletion, LostLinkFailsTheSinglePagesAndResendsTheQueuedFilesOnce) {
  const std::string id = DeleteFiles("l1", {"G61", "G66"});
  ASSERT_EQ(fake_.sent().size(), 2u);
  fake_.Disconnect();  // both answered 3000
  fake_.send_result = QV_RESULT_PENDING;
  // The page part has failed for good, but the file part is still queued, so the request stays
  // open.
  EXPECT_TRUE(Finals(id).empty());
  EXPECT_TRUE(FileDeleted(61));  // still queued and shown deleted
  board_->SendNextRequestFromQueue();
  ASSERT_EQ(fake_.sent().size(), 3u);  // only the queued head goes again
  EXPECT_NE(fake_.SentText(2).find("BOARD_REQUEST_DELETE_PAGE_GROUP"), std::string::npos);
  fake_.Respond(2, "code: RESPONSE_SUCCESS");
  const std::vector<std::string> finals = Finals(id);
  ASSERT_EQ(finals.size(), 1u);
  // The resent files succeeded, yet the earlier failure of the page decides the final answer.
  EXPECT_NE(finals[0].find("3000"), std::string::npos) << finals[0];
  // The answered request has left the queue, so another attempt to send from it adds nothing.
  board_->SendNextRequestFromQueue();
  EXPECT_EQ(fake_.sent().size(), 3u);
}

TEST_F(FileDeletion, FilesLeftWithoutPagesGoInTheSameRequest) {
  // Page 71 is the only page of file 64, so its removal leaves that file empty.
  Call(R"({"request_id":"p1","type":"BOARD_DELETE_PAEG","data":{"pages":[")" +
       board_->GetPage(71, "P71")->GetId() + R"("]}})");
  ASSERT_EQ(fake_.sent().size(), 1u);
  // The server's update removing the page arrives before its answer.
  PBObjectPtr holder = board_->GetPBObject();
  // A copy is changed and set back, and UpdateCurrentObject lets the board see it. The content
  // thus shows page 71 deleted before the answer is handled, which is when the follow-up for file
  // 64 is sent.
  CacheObject pushed = holder->GetObject();
  for (BoardPage& page : *pushed.mutable_board()->mutable_pages()) {
    if (page.sequence() == 71) page.set_is_deleted(true);
  }
  holder->SetObject(pushed, true);
  board_->UpdateCurrentObject();
  fake_.Respond(0, "code: RESPONSE_SUCCESS");
  ASSERT_EQ(fake_.sent().size(), 2u);
  EXPECT_NE(fake_.SentText(1).find("page_groups {\n      sequence: 64\n      is_deleted: true"), std::string::npos)
      << fake_.SentText(1);
  // The follow-up belongs to the same client request, so p1 stays open until it is answered too.
  EXPECT_TRUE(Finals("p1").empty());
  fake_.Respond(1, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(Finals("p1").size(), 1u);
  EXPECT_TRUE(fake_.AnswerProblems().empty()) << fake_.AnswerProblems().front();
}

TEST_F(FileDeletion, LocalOnlyBoardDeletesAtOnceAndSendsNothing) {
  // Has to come before the deletion, which is then applied to the content directly: one success,
  // nothing sent.
  Call(R"({"request_id":"m","type":"SET_LOCAL_MODE","data":{"is_local_mode":true}})");
  DeleteFiles("lo", {"G61", "G66"});
  EXPECT_TRUE(fake_.sent().empty());
  const std::vector<std::string> finals = Finals("lo");
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_NE(finals[0].find("RESPONSE_SUCCESS"), std::string::npos) << finals[0];
  EXPECT_TRUE(FileDeleted(61));
  for (const BoardPage& page : board_->GetContent().pages()) {
    if (page.sequence() == 70) {
      EXPECT_TRUE(page.is_deleted());
    }
  }
}

TEST_F(FileDeletion, NothingToDeleteIsAnsweredAtOnce) {
  // Without a usable id, DELETE_FILE still succeeds, while BOARD_DELETE_PAEG answers with an error
  // text; neither contacts the server.
  struct Case {
    const char* json;
    const char* answer;
  } cases[] = {
      {R"({"request_id":"n1","type":"DELETE_FILE","data":{"files":[]}})", "RESPONSE_SUCCESS"},
      {R"({"request_id":"n2","type":"DELETE_FILE","data":{"files":[7,"nobody"]}})", "RESPONSE_SUCCESS"},
      {R"({"request_id":"n3","type":"BOARD_DELETE_PAEG","data":{}})", "pages required"},
      {R"({"request_id":"n4","type":"BOARD_DELETE_PAEG","data":{"pages":["nobody"]}})", "no valid page found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Call(c.json);
    Json::Value request;
    QVJsonUtility::ParseJson(c.json, request);
    const std::vector<std::string> finals = Finals(request["request_id"].asString());
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_NE(finals[0].find(c.answer), std::string::npos) << finals[0];
  }
  EXPECT_TRUE(fake_.sent().empty());
}

}  // namespace
