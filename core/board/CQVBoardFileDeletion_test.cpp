// Deleting, copying and moving files and pages of a board, and new empty
// files: what the server receives, what the board shows meanwhile, and the
// one final answer of each request whatever order and outcome its server
// answers have.
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <map>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/PBObject.h"
#include "core/page/CQVPage.h"
#include "core/request/CQVResponseTag.h"
#include "core/util/CCacheUtil.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/MakeTestBoard.h"
#include "testing/fakes/UserTestSupport.h"

namespace {

// Each test gets its own board made from this text. G61 and G62 have no page at all, G64, G66 and
// G63 have one each (P71, P70, P72), and no file names an original. The tests build on that:
// losing P71 empties G64, while G61 counts as empty from the start. Folder 51 lies inside folder
// 50, which makes G62 the one file two levels deep.
const char kBoard[] = R"(id: "B1"
  folders { sequence: 50 client_uuid: "FA"
            files { sequence: 61 client_uuid: "G61" name: "a.doc" }
            folders { sequence: 51 client_uuid: "FB" files { sequence: 62 client_uuid: "G62" name: "b.doc" } } }
  folders { sequence: 52 client_uuid: "FC" files { sequence: 63 client_uuid: "G63" name: "c.doc" } }
  page_groups { sequence: 64 client_uuid: "G64" name: "top" }
  page_groups { sequence: 66 client_uuid: "G66" }
  pages { sequence: 70 client_uuid: "P70" page_group: "G66" }
  pages { sequence: 71 client_uuid: "P71" page_group: "G64" }
  pages { sequence: 72 client_uuid: "P72" page_group: "G63" })";

// Requests go in as JSON through the fake, and tests look at three things: what the fake recorded
// as sent, what it recorded as answered under a request id, and the board's content. Nothing is
// answered by itself; a test plays the server by calling Respond with the index of a sent request.
class FileDeletion : public ::testing::Test {
 protected:
  // Requests name files by item id, while the tests speak of client uuids, so the ids are looked
  // up once and kept under the uuid.
  FileDeletion() {
    // Only the first element spells out the pair type; the list's type is deduced from it and the
    // other braces are converted to it.
    for (auto [sequence, uuid] : {std::pair<uint64_t, const char*>{61, "G61"}, {62, "G62"}, {63, "G63"}, {64, "G64"}}) {
      ids_[uuid] = board_->GetFile(sequence, uuid)->GetId();
    }
    // A file made around a loose page.
    CQVFilePtr single = board_->GetFile(66, "G66");
    // The deletion sends a file as a page only when it is marked single-page and also has its
    // page. With the mark alone the file would be skipped, and a request of nothing but such files
    // would be refused, so both are set here.
    single->SetSinglePageFile(true);
    single->SetSinglePage(board_->GetPage(70, "P70"));
    ids_["G66"] = single->GetId();
  }
  long Call(const std::string& json) { return fake_.Call(*board_, json); }
  // Sends one DELETE_FILE request that names the files in the given order, and returns its id so
  // that the call can be handed straight on to Finals. The uuids must be keys of ids_: operator[]
  // would add an unknown one with an empty id.
  std::string DeleteFiles(const std::string& request_id, const std::vector<const char*>& uuids) {
    std::string list;
    // The comma goes before every entry but the first, so G61 and G66 give two quoted ids with one
    // comma between them.
    for (const char* uuid : uuids) list += std::string(list.empty() ? "" : ",") + "\"" + ids_[uuid] + "\"";
    Call(R"({"request_id":")" + request_id + R"(","type":"DELETE_FILE","data":{"files":[)" + list + "]}}");
    return request_id;
  }
  // The final answers given to the request id, as compact texts.
  std::vector<std::string> Finals(const std::string& request_id) {
    std::vector<std::string> finals;
    for (const JsonValuePtr& answer : fake_.AnswersOf(request_id)) {
      // Whatever is not RESPONSE_PENDING counts as final. A request answered twice therefore
      // yields two entries, which is why the tests check the size and not only the text.
      if ((*answer)["code"].asString() != "RESPONSE_PENDING") finals.push_back(qvusertest::Compact(*answer));
    }
    return finals;
  }
  // Reads the content with the offline changes in it, so it turns true before the server has
  // answered. It looks only at files lying directly in a top-level folder, which are 61 and 63 on
  // this board; for 62, 64 and 66 it returns false whatever their state.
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
    // The search is for a part of the request's text and returns the oldest match. A type name
    // that begins another one needs its line end in the search text, as BOARD_REQUEST_DELETE_PAGE
    // does beside BOARD_REQUEST_DELETE_PAGE_GROUP.
    for (size_t i = 0; i < fake_.sent().size(); ++i) {
      if (fake_.SentText(i).find(type) != std::string::npos) return i;
    }
    // ADD_FAILURE fails the test but lets it run on, so the caller goes on with request 0.
    ADD_FAILURE() << "not sent: " << type;
    return 0;
  }

  // Members are built in this order and destroyed in reverse, so the fake is there before the
  // board is made and outlives it.
  qvtest::FakeObjectMgr fake_;
  CQVBoardPtr board_ = MakeTestBoard(kBoard);
  std::map<std::string, std::string> ids_;
};

// Four files make two requests: the three ordinary files share one page group deletion, and G66
// goes as the deletion of its page P70.
TEST_F(FileDeletion, EachFileGoesAtItsOwnFolderPathAndSinglePagesAsPages) {
  DeleteFiles("d1", {"G61", "G62", "G63", "G66"});
  ASSERT_EQ(fake_.sent().size(), 2u);
  const std::string files = fake_.SentText(SentIndex("BOARD_REQUEST_DELETE_PAGE_GROUP"));
  // Checked against the schema's own text form: three paths, the second
  // two levels deep, each file by its sequence only.
  ClientRequest sent;
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(files, &sent));
  const Board& change = sent.object().board();
  // Three files give three folder elements although G61 and G62 both lie below folder 50. Each
  // file brings its own path, so folder 50 appears twice: 50 > 61, then 50 > 51 > 62, then 52 >
  // 63.
  ASSERT_EQ(change.folders_size(), 3);
  EXPECT_EQ(change.folders(0).sequence(), 50u);
  EXPECT_EQ(change.folders(0).files(0).sequence(), 61u);
  EXPECT_TRUE(change.folders(0).files(0).is_deleted());
  EXPECT_FALSE(change.folders(0).files(0).has_client_uuid());
  EXPECT_EQ(change.folders(1).folders(0).sequence(), 51u);
  EXPECT_EQ(change.folders(1).folders(0).files(0).sequence(), 62u);
  EXPECT_EQ(change.folders(2).sequence(), 52u);
  // G66 is the one file of this request that lies at the top level, and it must not appear as a
  // page group because its page stands for it.
  EXPECT_EQ(change.page_groups_size(), 0);
  const std::string pages = fake_.SentText(SentIndex("BOARD_REQUEST_DELETE_PAGE\n"));
  // The text runs from the opening to the closing brace, so it also proves that the page is named
  // by its sequence alone, without a client uuid.
  EXPECT_NE(pages.find("pages {\n      sequence: 70\n      is_deleted: true\n    }"), std::string::npos) << pages;
  // The audit texts follow the request's order.
  EXPECT_EQ(fake_.sent()[SentIndex("BOARD_REQUEST_DELETE_PAGE_GROUP")].tag->GetVariant("file_name").StringValue(),
            "a.doc,b.doc,c.doc");
  // Nothing has been answered yet, so this is the offline change showing. File 62 is left out
  // because FileDeleted does not look into nested folders.
  EXPECT_TRUE(FileDeleted(61));
  EXPECT_TRUE(FileDeleted(63));
}

// The deletion counts two waiting parts and answers when the count reaches zero, whichever part
// comes last. The cases vary the order of the answers and which part fails.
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
  // All cases use the same board and delete G61 again. That works because each answer drops the
  // offline change and no server update is played, so G61 is back when the next case starts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = DeleteFiles("c" + std::to_string(index++), {"G61", "G66"});
    // The files part is sent before the single pages, so the last two requests are files and then
    // pages: 0 and 1 in the first case, 2 and 3 in the second. This relies on an empty queue,
    // since a files request behind an unanswered one would have to wait.
    const size_t files = fake_.sent().size() - 2;
    const size_t pages = files + 1;
    if (c.pages_first) fake_.Respond(pages, c.pages_answer);
    // With the pages answered first, one part is still open here; otherwise both are. Neither may
    // produce a final answer, not even when the pages were refused.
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
  // The streamed text is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(fake_.AnswerProblems().empty()) << fake_.AnswerProblems().front();
}

// The two parts differ when the link is lost. Single pages were never queued, so a lost connection
// settles them as failed, while the files request stays in the queue undecided and keeps its
// offline change.
TEST_F(FileDeletion, LostLinkFailsTheSinglePagesAndResendsTheQueuedFilesOnce) {
  const std::string id = DeleteFiles("l1", {"G61", "G66"});
  ASSERT_EQ(fake_.sent().size(), 2u);
  fake_.Disconnect();  // both answered 3000
  // Sends are accepted again from here on, so the next try from the queue can succeed.
  fake_.send_result = QV_RESULT_PENDING;
  // The failure of the pages is already recorded, but the count only went from two to one, so the
  // request still waits for its files.
  EXPECT_TRUE(Finals(id).empty());
  EXPECT_TRUE(FileDeleted(61));  // still queued and shown deleted
  board_->SendNextRequestFromQueue();
  ASSERT_EQ(fake_.sent().size(), 3u);  // only the queued head goes again
  EXPECT_NE(fake_.SentText(2).find("BOARD_REQUEST_DELETE_PAGE_GROUP"), std::string::npos);
  fake_.Respond(2, "code: RESPONSE_SUCCESS");
  const std::vector<std::string> finals = Finals(id);
  ASSERT_EQ(finals.size(), 1u);
  // The files succeeded in the end, yet the answer carries the 3000 of the pages: the first
  // failure decides, and a later success does not clear it.
  EXPECT_NE(finals[0].find("3000"), std::string::npos) << finals[0];
  // The answered request has left the queue, so a further try finds nothing to send and the count
  // stays at three.
  board_->SendNextRequestFromQueue();
  EXPECT_EQ(fake_.sent().size(), 3u);
}

// Without a request sender (the object manager gone) nothing is sent and
// nothing crashes: the resource deletion finds no connection, and a deletion
// of single pages ends with 3000 while its queued files wait, shown deleted.
TEST_F(FileDeletion, WithoutASenderNothingGoesAndTheKitsRefusalAnswers) {
  // A second board, used only for the resource deletion; the files and pages below are deleted on
  // the fixture's own board.
  CQVBoardPtr board = MakeTestBoard(R"(id: "B1" resources { sequence: 80 client_uuid: "R80" })");
  // Only the sender is taken away. The single pages then end at once as disconnected, and the
  // files request stays queued.
  QVCoreServices::Install(&fake_, nullptr);
  EXPECT_EQ(board->DeleteBoardResource(board->GetResource(80, "")), QV_RESULT_DISCONNECTED);
  const std::string id = DeleteFiles("n1", {"G61", "G66"});
  // The sender must be back before the queue is tried again below, or the files request would
  // still have no way out.
  QVCoreServices::Install(&fake_, &fake_);
  EXPECT_TRUE(fake_.sent().empty());
  EXPECT_TRUE(FileDeleted(61));
  EXPECT_TRUE(Finals(id).empty());
  board_->SendNextRequestFromQueue();
  // One request and not two: the single pages were settled as failed and are not tried again.
  ASSERT_EQ(fake_.sent().size(), 1u);
  fake_.Respond(0, "code: RESPONSE_SUCCESS");
  const std::vector<std::string> finals = Finals(id);
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_NE(finals[0].find("3000"), std::string::npos) << finals[0];
}

// P71 is the only page of G64, and G64 has no original, so deleting the page must take the file
// along under the same request id.
TEST_F(FileDeletion, FilesLeftWithoutPagesGoInTheSameRequest) {
  Call(R"({"request_id":"p1","type":"BOARD_DELETE_PAEG","data":{"pages":[")" +
       board_->GetPage(71, "P71")->GetId() + R"("]}})");
  ASSERT_EQ(fake_.sent().size(), 1u);
  // The server's update removing the page arrives before its answer.
  PBObjectPtr holder = board_->GetPBObject();
  // The page is marked deleted in a copy of the stored object, which is then put back, and the
  // content is rebuilt from it. Without this step P71 would return as soon as the answer drops the
  // offline change, G64 would still have a page, and no file deletion would follow.
  CacheObject pushed = holder->GetObject();
  for (BoardPage& page : *pushed.mutable_board()->mutable_pages()) {
    if (page.sequence() == 71) page.set_is_deleted(true);
  }
  holder->SetObject(pushed, true);
  board_->UpdateCurrentObject();
  // Answering the page deletion starts the file deletion before the page part is settled. The
  // count goes from one to two and back to one; settled first, it would reach zero and the request
  // would be answered too early.
  fake_.Respond(0, "code: RESPONSE_SUCCESS");
  ASSERT_EQ(fake_.sent().size(), 2u);
  EXPECT_NE(fake_.SentText(1).find("page_groups {\n      sequence: 64\n      is_deleted: true"), std::string::npos)
      << fake_.SentText(1);
  EXPECT_TRUE(Finals("p1").empty());
  fake_.Respond(1, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(Finals("p1").size(), 1u);
  EXPECT_TRUE(fake_.AnswerProblems().empty()) << fake_.AnswerProblems().front();
}

// In local mode the offline change is the final state. No request leaves the board and the answer
// is there when the call returns.
TEST_F(FileDeletion, LocalOnlyBoardDeletesAtOnceAndSendsNothing) {
  Call(R"({"request_id":"m","type":"SET_LOCAL_MODE","data":{"is_local_mode":true}})");
  DeleteFiles("lo", {"G61", "G66"});
  EXPECT_TRUE(fake_.sent().empty());
  const std::vector<std::string> finals = Finals("lo");
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_NE(finals[0].find("RESPONSE_SUCCESS"), std::string::npos) << finals[0];
  // No server answer comes to drop the change, so the file stays deleted even after the final
  // answer.
  EXPECT_TRUE(FileDeleted(61));
  // With a server, the single page would go through the server's update. Here none will come, so
  // the deletion has to put the page into the local change itself.
  for (const BoardPage& page : board_->GetContent().pages()) {
    if (page.sequence() == 70) {
      EXPECT_TRUE(page.is_deleted());
    }
  }
}

// The two request types differ when nothing is found. A file deletion whose entries are no strings
// or name no item succeeds with nothing done, while a page deletion is refused, with one text for
// a missing list and another for a list without any page of the board.
TEST_F(FileDeletion, NothingToDeleteIsAnsweredAtOnce) {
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
    // The case is parsed only to read back its request id, so the id is written in one place.
    QVJsonUtility::ParseJson(c.json, request);
    const std::vector<std::string> finals = Finals(request["request_id"].asString());
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_NE(finals[0].find(c.answer), std::string::npos) << finals[0];
  }
  EXPECT_TRUE(fake_.sent().empty());
}

// Copies and moves of files, and new empty files, on the same board.
class FileCopy : public FileDeletion {
 protected:
  // Unlike DeleteFiles, this lets a text that is no key of ids_ through as it is, so a case can
  // name a folder id or an unknown id. Asking count first also keeps operator[] from adding it to
  // the map.
  std::string IdsOf(const std::vector<const char*>& uuids) {
    std::string list;
    for (const char* uuid : uuids) {
      const std::string id = ids_.count(uuid) ? ids_[uuid] : std::string(uuid);
      list += std::string(list.empty() ? "" : ",") + "\"" + id + "\"";
    }
    return "[" + list + "]";
  }
  std::string FolderId(uint64_t sequence, const char* uuid) { return board_->GetFolder(sequence, uuid)->GetId(); }
  // Expected boards are parsed and printed again, so both sides of a comparison come from the same
  // printer, and quotes or spacing in the test text do not matter. The order of repeated elements
  // still does.
  static Board BoardOf(const std::string& text) {
    Board board;
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &board)) << text;
    return board;
  }
};

TEST_F(FileCopy, CopiesAndMovesNameEachFileAtItsOwnFolderPath) {
  // The table below keeps a bare pointer into this string, so it must live as long as the table.
  const std::string folder_c = FolderId(52, "FC");
  struct Case {
    const char* name;
    // The requested type does not settle what is sent. A move inside this board sends a move, but
    // a move to another board sends a copy first, under a tag of its own, and only the answer to
    // that copy leads to the deletion.
    const char* type;
    std::vector<const char*> files;
    std::string destination;  // the data's members besides "files"
    std::string options;
    const char* sent_type;     // empty: refused at once
    const char* tag_type;      // or the refusal's text
    // Single-page files are treated differently by the two types. A copy names G66 by its page 70,
    // a move leaves it out, and a move of G66 alone is refused because nothing remains.
    const char* source;        // the selection of this board
    // A folder is named only when it belongs to this board. For B9 the folder id F9 is left out,
    // and so is the new board's name, because a board id was given. A destination that is a file
    // at the top level, G64, comes down to the board itself.
    const char* sent_destination;
    // Compared in this order. Comments are left out and annotations kept unless the request says
    // otherwise, so asking for comments or refusing annotations adds a parameter, and the opposite
    // values add none.
    std::vector<ClientRequestParameter> params;
  } cases[] = {
      {"copy from two folders and a single page", "BOARD_COPY_FILE", {"G61", "G63", "G66"}, R"("to_board_id":"B9")",
       "", "BOARD_REQUEST_COPY_PAGE_GROUP", "BOARD_COPY_FILE",
       "id: 'B1' folders { sequence: 50 files { sequence: 61 } } folders { sequence: 52 files { sequence: 63 } } "
       "pages { sequence: 70 }",
       "id: 'B9'", {}},
      {"copy with every option", "BOARD_COPY_FILE", {"G64"},
       R"("to_board_id":"B9","copy_comments":"yes","copy_annotations":false)", R"({"supress_feed":true})",
       "BOARD_REQUEST_COPY_PAGE_GROUP", "BOARD_COPY_FILE", "id: 'B1' page_groups { sequence: 64 }", "id: 'B9'",
       {BOARD_REQUEST_SUPPRESS_FEED, BOARD_REQUEST_COPY_PAGES_WITH_COMMENTS,
        BOARD_REQUEST_COPY_PAGES_WITHOUT_ANNOTATIONS}},
      {"copy keeping annotations, without comments", "BOARD_COPY_FILE", {"G64"},
       R"("to_board_id":"B9","copy_comments":false,"copy_annotations":true)", "", "BOARD_REQUEST_COPY_PAGE_GROUP",
       "BOARD_COPY_FILE", "id: 'B1' page_groups { sequence: 64 }", "id: 'B9'", {}},
      {"move into a folder of this board", "BOARD_MOVE_FILE", {"G62", "G66"},
       R"("to_board_id":"B1","to_folder_id":")" + folder_c + "\"", "", "BOARD_REQUEST_MOVE_PAGE_GROUP",
       "BOARD_MOVE_FILE", "id: 'B1' folders { sequence: 50 folders { sequence: 51 files { sequence: 62 } } }",
       "id: 'B1' folders { sequence: 52 }", {}},
      {"move onto a file of this board: its top level", "BOARD_MOVE_FILE", {"G61"},
       R"("to_board_id":"B1","to_folder_id":")" + ids_["G64"] + "\"", "", "BOARD_REQUEST_MOVE_PAGE_GROUP",
       "BOARD_MOVE_FILE", "id: 'B1' folders { sequence: 50 files { sequence: 61 } }", "id: 'B1'", {}},
      {"move to a board not loaded here", "BOARD_MOVE_FILE", {"G64", "G66"},
       R"("to_board_id":"B9","to_folder_id":"F9","to_new_board_name":"ignored")", "",
       "BOARD_REQUEST_COPY_PAGE_GROUP", "TAG_IS_MOVE_CROSS_BOARD", "id: 'B1' page_groups { sequence: 64 }",
       "id: 'B9'", {}},
      {"no files", "BOARD_COPY_FILE", {}, R"("to_board_id":"B9")", "", "", "files required", "", "", {}},
      {"no destination", "BOARD_MOVE_FILE", {"G64"}, R"("to_folder_id":"F9")", "", "", "destination board required",
       "", "", {}},
      {"unknown folder of this board", "BOARD_MOVE_FILE", {"G64"}, R"("to_board_id":"B1","to_folder_id":"F9")", "",
       "", "destination folder not found", "", "", {}},
      {"only folders and unknown ids", "BOARD_COPY_FILE", {"nobody", folder_c.c_str()}, R"("to_board_id":"B9")", "",
       "", "no valid file found", "", "", {}},
      {"a move of single pages only", "BOARD_MOVE_FILE", {"G66"}, R"("to_board_id":"B9")", "", "",
       "no valid file found", "", "", {}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "cp" + std::to_string(index++);
    const size_t before = fake_.sent().size();
    Call(R"({"request_id":")" + id + R"(","type":")" + c.type + R"(","data":{"files":)" + IdsOf(c.files) + "," +
         c.destination + "}" + (c.options.empty() ? "" : R"(,"options":)" + c.options) + "}");
    if (std::string(c.sent_type).empty()) {
      ASSERT_EQ(fake_.sent().size(), before);
      ASSERT_EQ(Finals(id).size(), 1u);
      EXPECT_NE(Finals(id)[0].find(c.tag_type), std::string::npos) << Finals(id)[0];
      continue;
    }
    // The cases before this one are left unanswered, and still each case sends its request at
    // once.
    ASSERT_EQ(fake_.sent().size(), before + 1);
    const ClientRequest& sent = *fake_.sent().back().request;
    EXPECT_EQ(ClientRequestType_Name(sent.type()), c.sent_type);
    EXPECT_EQ(fake_.sent().back().tag->request_type, c.tag_type);
    // Source and destination travel in two places: the selected files in the board listed under
    // the user, the target as the request's own board.
    ASSERT_EQ(sent.object().user().boards_size(), 1);
    EXPECT_EQ(sent.object().user().boards(0).board().ShortDebugString(), BoardOf(c.source).ShortDebugString());
    EXPECT_EQ(sent.object().board().ShortDebugString(), BoardOf(c.sent_destination).ShortDebugString());
    std::vector<ClientRequestParameter> params;
    for (const ClientParam& param : sent.params()) params.push_back(param.name());
    EXPECT_EQ(params, c.params);
    EXPECT_TRUE(Finals(id).empty());
  }
}

// A board that does not exist yet has no id, so it is named by a fresh client uuid, 36 characters
// in the usual form of 32 hex digits and 4 hyphens. The folder id F9 means nothing there and is
// dropped.
TEST_F(FileCopy, CopyToANewBoardNamesItAndAnswersTheCopies) {
  Call(R"({"request_id":"nb","type":"BOARD_COPY_FILE","data":{"files":)" + IdsOf({"G64"}) +
       R"(,"to_new_board_name":"Fresh","to_folder_id":"F9"}})");
  ASSERT_EQ(fake_.sent().size(), 1u);
  const Board& destination = fake_.sent()[0].request->object().board();
  EXPECT_EQ(destination.name(), "Fresh");
  EXPECT_FALSE(destination.has_id());
  EXPECT_EQ(destination.client_uuid().size(), 36u);
  // The field must be set and false, not merely absent; reading the value alone could not tell the
  // two apart.
  EXPECT_TRUE(destination.has_isconversation());
  EXPECT_FALSE(destination.isconversation());
  EXPECT_EQ(destination.folders_size(), 0);
  // One file was copied, but this answer holds two, inside a folder. The final answer must list
  // both, which shows that its ids come from the server's answer and not from the request.
  fake_.Respond(0, "code: RESPONSE_SUCCESS object { board { folders { sequence: 5 files { sequence: 700 } "
                   "files { sequence: 701 } } } }");
  const std::vector<std::string> finals = Finals("nb");
  ASSERT_EQ(finals.size(), 1u);
  const std::string first = CCacheUtil::MakeSequenceObjectId(700, 0);
  const std::string second = CCacheUtil::MakeSequenceObjectId(701, 0);
  EXPECT_NE(finals[0].find(R"("files":[{"id":")" + first + R"("},{"id":")" + second + "\"}]"), std::string::npos)
      << finals[0];
}

TEST_F(FileCopy, MoveToAnotherBoardDeletesExactlyWhatWasCopied) {
  struct Case {
    const char* name;
    const char* copy_answer;
    // An empty text marks the case in which the copy is refused and no deletion may follow.
    const char* final_code;
  } cases[] = {
      {"copied", "code: RESPONSE_SUCCESS", "RESPONSE_SUCCESS"},
      // Detail code else code: the detail code is the answer's.
      {"copy refused", "code: RESPONSE_ERROR_PERMISSION detail_code: EXCEED_BOARD_USERS_MAX message: \"no\"", ""},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "mv" + std::to_string(index++);
    // The index of the copy request in this case; the deletion, if there is one, follows directly
    // at copy + 1.
    const size_t copy = fake_.sent().size();
    Call(R"({"request_id":")" + id + R"(","type":"BOARD_MOVE_FILE","data":{"files":)" +
         IdsOf({"G61", "G63", "G66"}) + R"(,"to_board_id":"B9"}})");
    ASSERT_EQ(fake_.sent().size(), copy + 1);
    fake_.Respond(copy, c.copy_answer);
    if (std::string(c.final_code).empty()) {
      EXPECT_EQ(fake_.sent().size(), copy + 1);  // nothing deleted
      ASSERT_EQ(Finals(id).size(), 1u);
      // The detail code of the server's answer is passed on here, while a refused deletion reports
      // a code made from the response code alone.
      EXPECT_NE(Finals(id)[0].find(std::to_string(EXCEED_BOARD_USERS_MAX)), std::string::npos) << Finals(id)[0];
      EXPECT_FALSE(FileDeleted(61));
      continue;
    }
    // The two copied files go; the single page, never copied, stays.
    ASSERT_EQ(fake_.sent().size(), copy + 2);
    const ClientRequest& deletion = *fake_.sent().back().request;
    EXPECT_EQ(deletion.type(), BOARD_REQUEST_DELETE_PAGE_GROUP);
    EXPECT_EQ(deletion.object().board().ShortDebugString(),
              BoardOf("id: 'B1' folders { sequence: 50 files { sequence: 61 is_deleted: true } } "
                      "folders { sequence: 52 files { sequence: 63 is_deleted: true } }")
                  .ShortDebugString());
    // The files show as deleted only now that the copy has succeeded, and the move still has no
    // final answer: the same request goes on to wait for the deletion.
    EXPECT_TRUE(FileDeleted(61));
    EXPECT_TRUE(Finals(id).empty());
    fake_.Respond(copy + 1, "code: RESPONSE_SUCCESS");
    ASSERT_EQ(Finals(id).size(), 1u);
    EXPECT_NE(Finals(id)[0].find(c.final_code), std::string::npos) << Finals(id)[0];
  }
  EXPECT_TRUE(fake_.AnswerProblems().empty()) << fake_.AnswerProblems().front();
}

// The server's answer to a page move: the pages leave this board, then their
// file when it has no page left; one final answer to the request that waits
// under the move's id.
TEST_F(FileCopy, MovedPagesLeaveThisBoardAndTheirEmptiedFileAfterThem) {
  const std::string page = board_->GetPage(71, "P71")->GetId();
  struct Case {
    const char* name;
    std::string pages;        // the move's "item_id"
    const char* file;         // its "file_id"
    const char* to_board;
    const char* move_answer;
    const char* deletion;     // the board the deletion names; empty: none sent
    // The feed is suppressed when the move's target is this same board, as with B1 in the second
    // case.
    bool suppressed;          // of feeds, for a move inside this board
    // True only for G61, which has no pages on this board. In the first case P71 is the only page
    // of G64, but no server update marks it deleted, so G64 counts as still having a page.
    bool file_deleted;        // the emptied file goes too
    const char* final_text;
  } const cases[] = {
      {"moved elsewhere, file keeps pages", page, "G64", "B9", "code: RESPONSE_SUCCESS",
       "id: 'B1' pages { sequence: 71 client_uuid: 'P71' is_deleted: true }", false, false, "RESPONSE_SUCCESS"},
      {"moved inside, no page of this board", "nobody", "G64", "B1", "code: RESPONSE_SUCCESS", "id: 'B1'", true,
       false, "RESPONSE_SUCCESS"},
      {"file left without pages", "nobody", "G61", "B9", "code: RESPONSE_SUCCESS", "id: 'B1'", false, true,
       "RESPONSE_SUCCESS"},
      {"move refused", page, "G64", "B9", "code: RESPONSE_ERROR_PERMISSION message: 'no'", "", false, false,
       "\"detail_code\":403"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A request that waits under the move's id.
    const std::string id = "pm" + std::to_string(index++);
    Call(R"({"request_id":")" + id + R"(","type":"BOARD_SEND_TYPING_INDICATION"})");
    // The tag is filled by hand and given to the board together with a ready answer, so no page
    // move has to be sent first.
    auto tag = std::make_shared<CQVResponseTag>();
    tag->request_type = "BOARD_MOVE_PAEG";
    tag->request_id = id;
    tag->SetVariantList("item_id", {CQVVariant(c.pages)});
    tag->SetVariant("file_id", ids_[c.file]);
    tag->SetVariant("to_board_id", c.to_board);
    auto response = std::make_shared<ClientResponse>();
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.move_answer, response.get()));
    auto request = std::make_shared<ClientRequest>();
    // Counted after the waiting request was made, so whatever that one may have sent does not
    // count.
    const size_t before = fake_.sent().size();
    board_->OnClientResponse(response, request, tag);
    if (std::string(c.deletion).empty()) {
      EXPECT_EQ(fake_.sent().size(), before);
    } else {
      ASSERT_EQ(fake_.sent().size(), before + 1);
      const ClientRequest& deletion = *fake_.sent().back().request;
      EXPECT_EQ(deletion.type(), BOARD_REQUEST_UPDATE);
      EXPECT_EQ(deletion.object().board().ShortDebugString(), BoardOf(c.deletion).ShortDebugString());
      // The size is tested first, so params(0) is read only when there is exactly one parameter.
      // The whole condition is then compared with the expected flag.
      EXPECT_EQ(deletion.params_size() == 1 && deletion.params(0).name() == BOARD_REQUEST_SUPPRESS_FEED,
                c.suppressed);
      EXPECT_TRUE(Finals(id).empty());
      fake_.Respond(before, "code: RESPONSE_SUCCESS");
    }
    // The file deletion is sent only after the page deletion has been answered, and the request
    // waits for this second answer as well.
    if (c.file_deleted) {
      ASSERT_EQ(fake_.sent().size(), before + 2);
      EXPECT_EQ(fake_.sent().back().request->type(), BOARD_REQUEST_DELETE_PAGE_GROUP);
      EXPECT_TRUE(FileDeleted(61));
      EXPECT_TRUE(Finals(id).empty());
      fake_.Respond(before + 1, "code: RESPONSE_SUCCESS");
    }
    ASSERT_EQ(Finals(id).size(), 1u);
    EXPECT_NE(Finals(id)[0].find(c.final_text), std::string::npos) << Finals(id)[0];
  }
  EXPECT_TRUE(fake_.AnswerProblems().empty()) << fake_.AnswerProblems().front();
}

// A resource the core drops on its own: sent once numbered, never answered.
TEST_F(FileCopy, AResourceIsDeletedWithoutARequestBehindIt) {
  // R80 has a sequence and R0 has none. Without one the deletion fails at once and sends nothing,
  // as it does for a null resource.
  CQVBoardPtr board = MakeTestBoard(R"(id: "B1" resources { sequence: 80 client_uuid: "R80" }
                                        resources { client_uuid: "R0" })");
  EXPECT_EQ(board->DeleteBoardResource(board->GetResource(0, "R0")), QV_RESULT_FAILED);
  EXPECT_EQ(board->DeleteBoardResource(nullptr), QV_RESULT_FAILED);
  EXPECT_TRUE(fake_.sent().empty());
  EXPECT_EQ(board->DeleteBoardResource(board->GetResource(80, "")), QV_RESULT_PENDING);
  ASSERT_EQ(fake_.sent().size(), 1u);
  EXPECT_EQ(fake_.sent()[0].request->type(), BOARD_REQUEST_DELETE_RESOURCE);
  EXPECT_EQ(fake_.sent()[0].request->object().board().ShortDebugString(),
            BoardOf("id: 'B1' resources { sequence: 80 is_deleted: true }").ShortDebugString());
  EXPECT_EQ(fake_.sent()[0].tag->request_type, "BOARD_DELETE_RESOURCE");
  // No client request stands behind this, yet the tag carries a request id of its own, and the
  // server's answer to it must reach nobody.
  EXPECT_FALSE(fake_.sent()[0].tag->request_id.empty());
  fake_.Respond(0, "code: RESPONSE_SUCCESS");
  EXPECT_TRUE(fake_.answers().empty());
}

// Two lists are subscribed first, that of the nested folder and that of the top level, so that
// each case can show whether the folder's list hears of the new file.
TEST_F(FileCopy, EmptyFileShowsAtOnceInItsFolderAndWaitsInTheQueue) {
  const std::string folder_b = FolderId(51, "FB");
  Call(R"({"request_id":"sb","type":"RETRIEVE_LIST","item_id":")" + folder_b +
       R"(","data":{"property":"files"},"options":{"is_subscribe":true}})");
  Call(R"({"request_id":"st","type":"RETRIEVE_LIST","data":{"property":"files"},"options":{"is_subscribe":true}})");
  struct Case {
    const char* name;
    std::string folder;
    std::string data;
    const char* change;  // with "UUID" for a fresh client uuid
    const char* answer;
    // It also tells whether the server takes the file: the first case is both told and taken, the
    // second neither. The last check of the loop relies on that.
    bool folder_told;
  } cases[] = {
      {"named, in a nested folder", folder_b, R"({"name":"n.doc","client_uuid":"E1"})",
       "id: 'B1' folders { sequence: 50 folders { sequence: 51 files { client_uuid: 'E1' name: 'n.doc' } } }",
       "code: RESPONSE_SUCCESS", true},
      {"nameless, at the top level, refused", "", "{}", "id: 'B1' page_groups { client_uuid: 'UUID' }",
       "code: RESPONSE_ERROR_PERMISSION", false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "ef" + std::to_string(index++);
    const size_t told = fake_.AnswersOf("sb").size();
    const size_t before = fake_.sent().size();
    Call(R"({"request_id":")" + id + R"(","type":"CRAETE_EMPTY_FILE","item_id":")" + c.folder + R"(","data":)" +
         c.data + "}");
    ASSERT_EQ(fake_.sent().size(), before + 1);
    const ClientRequest& sent = *fake_.sent().back().request;
    EXPECT_EQ(sent.type(), BOARD_REQUEST_CREATE_PAGE_GROUP);
    EXPECT_EQ(fake_.sent().back().tag->request_type, "CRAETE_EMPTY_FILE");
    // A copy, because a generated client uuid differs from run to run. Its length is checked, then
    // it is replaced by a fixed word so that the whole change can be compared as text.
    Board change = sent.object().board();
    BoardPageGroup* group =
        change.folders_size() ? change.mutable_folders(0)->mutable_folders(0)->mutable_files(0)
                              : change.mutable_page_groups(0);
    if (std::string(c.change).find("UUID") != std::string::npos) {
      EXPECT_EQ(group->client_uuid().size(), 36u);
      group->set_client_uuid("UUID");
    }
    EXPECT_EQ(change.ShortDebugString(), BoardOf(c.change).ShortDebugString());
    // Pending with the new file's id, which the file list holds already.
    const std::vector<JsonValuePtr> answers = fake_.AnswersOf(id);
    ASSERT_EQ(answers.size(), 1u);
    const std::string file_id = (*answers[0])["data"]["file_id"].asString();
    EXPECT_NE(qvusertest::Compact(*answers[0]).find("RESPONSE_PENDING"), std::string::npos);
    ASSERT_NE(board_->GetItemObject(file_id), nullptr);
    EXPECT_EQ(fake_.AnswersOf("sb").size() > told, c.folder_told);
    fake_.Respond(before, c.answer);
    ASSERT_EQ(Finals(id).size(), 1u);
    // After success the file stays although no server update was played; after a refusal the same
    // id finds nothing.
    EXPECT_EQ(board_->GetItemObject(file_id) != nullptr, c.folder_told) << "kept only when taken";
  }
}

// G62 and G63 lie in different folders but go in one request, and each folder's subscriber may
// hear only of its own file. The top-level subscriber must not hear of page 72 either.
TEST_F(FileCopy, DeletionTellsEachFolderOfItsOwnFiles) {
  const std::string folder_b = FolderId(51, "FB");
  const std::string folder_c = FolderId(52, "FC");
  for (const std::string& folder : {folder_b, folder_c}) {
    Call(R"({"request_id":"s)" + folder + R"(","type":"RETRIEVE_LIST","item_id":")" + folder +
         R"(","data":{"property":"files"},"options":{"is_subscribe":true}})");
  }
  Call(R"({"request_id":"stop","type":"RETRIEVE_LIST","data":{"property":"files"},"options":{"is_subscribe":true}})");
  DeleteFiles("fd", {"G62", "G63"});
  // The page of the file in folder C goes to that folder's list alone.
  const std::string page72 = board_->GetPage(72, "")->GetId();
  // The page and the file are told in separate events, so all events of the folder are searched
  // for the page.
  bool heard_page = false;
  for (const JsonValuePtr& told : fake_.AnswersOf("s" + folder_c)) {
    heard_page = heard_page || qvusertest::Compact(*told).find("\"page_id\":\"" + page72) != std::string::npos;
  }
  EXPECT_TRUE(heard_page);
  for (const JsonValuePtr& told : fake_.AnswersOf("stop")) {
    EXPECT_EQ(qvusertest::Compact(*told).find(page72), std::string::npos) << qvusertest::Compact(*told);
  }
  for (const auto& [folder, file] : {std::pair{folder_b, ids_["G62"]}, std::pair{folder_c, ids_["G63"]}}) {
    const std::vector<JsonValuePtr> told = fake_.AnswersOf("s" + folder);
    // At least the answer to the subscription itself and one event. The deletion posts page events
    // before file events, so the last one names the file.
    ASSERT_GE(told.size(), 2u);
    const std::string event = qvusertest::Compact(*told.back());
    EXPECT_NE(event.find(file), std::string::npos) << event;
    EXPECT_EQ(event.find(file == ids_["G62"] ? ids_["G63"] : ids_["G62"]), std::string::npos) << event;
  }
  // Refused: each folder hears its file is back.
  const size_t before = fake_.AnswersOf("s" + folder_c).size();
  // Index 0 is the deletion, since the subscriptions sent nothing to the server.
  fake_.Respond(0, "code: RESPONSE_ERROR_PERMISSION");
  // Exactly one more event: the request named only files, so the refusal brings back files and
  // tells nothing of pages.
  ASSERT_EQ(fake_.AnswersOf("s" + folder_c).size(), before + 1);
  const std::string back = qvusertest::Compact(*fake_.AnswersOf("s" + folder_c).back());
  EXPECT_NE(back.find(ids_["G63"]), std::string::npos) << back;
  EXPECT_EQ(back.find(ids_["G62"]), std::string::npos) << back;
}

}  // namespace
