// A board's files and folders: their properties and lists, the file order,
// server changes reaching the subscribers, and the changes made here (rename,
// reorder, new files, folder requests): what each sends, what shows at once,
// and that every request gets one final answer.
#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <json/json.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/cache/QVOfflineCacheMgr.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVBoardResource.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/object/PBObject.h"
#include "core/object/Singleton.h"
#include "core/page/CQVPage.h"
#include "core/util/CCacheUtil.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/MakeTestBoard.h"
#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

// With an empty indentation JsonCpp writes the value on one line without spaces, and it keeps
// object keys sorted. The expected texts in these tests therefore list their keys alphabetically,
// such as event, id, operation, whatever order the board set them in.
std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

// Two folders deep: F1 (sequence 61) holds F2 (62), which holds the file 72;
// F3 (63) was deleted. Top level: files 70 and 71, a loose page 82, and the
// original resource 90 of file 70.
const char kContent[] = R"(id: "B1" revision: 5
  page_groups { sequence: 70 client_uuid: "fa" name: "Plan" order_number: "200" original: 90 created_time: 1 }
  page_groups { sequence: 71 client_uuid: "fb" name: "Memo" order_number: "100" created_time: 2 }
  folders { sequence: 61 client_uuid: "d1" name: "Outer"
    folders { sequence: 62 client_uuid: "d2" name: "Inner"
      files { sequence: 72 client_uuid: "fc" name: "Deep" order_number: "100" } } }
  folders { sequence: 63 client_uuid: "d3" name: "Gone" is_deleted: true }
  pages { sequence: 80 client_uuid: "pa" page_group: "fa" page_number: "1" }
  pages { sequence: 81 client_uuid: "pb" page_group: "fa" page_number: "2" }
  pages { sequence: 82 client_uuid: "pc" page_number: "150" }
  resources { sequence: 90 client_uuid: "ra" status: BOARD_RESOURCE_STATUS_CONVERTING total_pages: 7 })";

// Base of the fixtures here. The holder keeps the board's full content, the board is built over
// that holder, and the fake takes the board's requests and records its answers. A test calls the
// board by a request id of its own choice, plays the server through the fake or through Push, and
// then reads the recorded answers by that id.
class CQVBoardFiles : public testing::Test {
 protected:
  void SetUp() override { Load(kContent); }
  // Replaces the board with a new one over the same holder, so files, pages and folders fetched
  // before a second Load belong to the earlier board and must be fetched again. The fake is not
  // replaced: its answers and sent requests go on growing, which is why tests that load in a loop
  // give each round its own request id.
  void Load(const std::string& content) {
    CacheObject object;
    *object.mutable_board() = ParseTestBoard(content);
    holder->SetObject(object, true);
    board = std::make_shared<CQVBoard>(holder);
    board->Reset();
  }
  // The server's change: the holder takes the new content, the board the change.
  void Push(const std::string& content, const std::string& change) {
    CacheObject object;
    *object.mutable_board() = ParseTestBoard(content);
    // The holder must have the new content before the board hears of the change. The change names
    // only the elements concerned, often by sequence alone, and the board finds their records in
    // the full content; told first, it would look for a new file in the old content and miss it.
    holder->SetObject(object, true);
    CacheObject pushed;
    *pushed.mutable_board() = ParseTestBoard(change);
    board->OnObjectUpdate(pushed, {});
  }
  // The request is put together as text. The data and options must already be valid JSON, "null"
  // standing for a request without data, and ids go in unescaped, so they must not contain quotes
  // or backslashes.
  long Call(QVObject& object, const std::string& id, const std::string& type, const std::string& data,
            const std::string& item_id = "", const std::string& options = "{}") {
    return fake.Call(object, R"({"request_id":")" + id + R"(","type":")" + type +
                                 R"(","object_id":"B1","item_id":")" + item_id + R"(","data":)" + data +
                                 R"(,"options":)" + options + "}");
  }
  long Call(const std::string& id, const std::string& type, const std::string& data, const std::string& item_id = "",
            const std::string& options = "{}") {
    return Call(*board, id, type, data, item_id, options);
  }
  // The id should begin with "sub-". A subscription goes on being answered for as long as its list
  // changes, and that prefix is what Problems uses to leave it out of the rule of one final
  // answer.
  void Subscribe(QVObject& object, const std::string& id, const std::string& list) {
    Call(object, id, "RETRIEVE_LIST", R"({"property":")" + list + R"("})", "", R"({"is_subscribe":true})");
  }
  // The "data" of every answer to the request id after its first one.
  std::vector<std::string> Heard(const std::string& id) {
    std::vector<std::string> heard;
    const std::vector<JsonValuePtr> answers = fake.AnswersOf(id);
    // Starts at the second answer because the first one to a subscription is the list itself; what
    // follows are the changes. With no answer, or just one, the result is empty.
    for (size_t i = 1; i < answers.size(); ++i) heard.push_back(Compact((*answers[i])["data"]));
    return heard;
  }
  Json::Value Answer(const std::string& id) {
    const std::vector<JsonValuePtr> answers = fake.AnswersOf(id);
    // Gives the latest answer, so the same call returns the pending answer before the fake
    // responds and the final one after. Without any answer it is a JSON null, whose members read
    // as empty text, so a test expecting a description fails on the comparison and does not crash.
    return answers.empty() ? Json::Value() : *answers.back();
  }
  CQVVariant Property(QVItemObject& item, const std::string& name) {
    long result = 0;
    // The result code is dropped: the tests judge the variant alone, and an unknown property shows
    // as an empty variant.
    return item.GetProperty("r", "B1", item.GetId(), name, result);
  }
  // Requests without exactly one final answer; list subscribers are left out.
  std::vector<std::string> Problems() {
    std::vector<std::string> problems;
    for (const std::string& problem : fake.AnswerProblems()) {
      // Searching backwards from position 0 can match only at the very start of the text, so this
      // tests for a prefix. It relies on each problem text beginning with the id of its request.
      if (problem.rfind("sub-", 0) != 0) problems.push_back(problem);
    }
    return problems;
  }
  CQVFilePtr File(uint64_t sequence, const std::string& uuid) { return board->GetFile(sequence, uuid); }
  CQVFolderPtr Folder(uint64_t sequence) { return board->GetFolder(sequence, ""); }
  // The index-th sent request's board, in text format.
  std::string SentBoard(size_t index) {
    std::string text;
    google::protobuf::TextFormat::Printer printer;
    // Single-line mode puts one space after every field and closing brace, so the expected texts
    // end in a space. Fields are printed in the order of their numbers in the message definition,
    // not in the order they were set, which is why a name can come before the sequence that
    // identifies its record.
    printer.SetSingleLineMode(true);
    printer.PrintToString(fake.sent()[index].request->object().board(), &text);
    return text;
  }

  // Declared first and so destroyed last, after the fixture has let go of its board and holder.
  qvtest::FakeObjectMgr fake;
  std::shared_ptr<PBObject> holder = std::make_shared<PBObject>("board");
  CQVBoardPtr board;
};

// ---- Properties and lists ----

// A page given a temporary picture here is told to the files list that holds
// its file, with its thumbnail marked as changed.
TEST_F(CQVBoardFiles, ATemporaryThumbnailIsToldToTheListOfThePagesFile) {
  // The core's resource manager takes the picture into its folder.
  qvtest::ManagerOnFakeConnection core(R"(user { id: "U1" revision: 3 tokens: "tok" })");
  QVCoreServices::Install(&fake, &fake);
  // Page 83 belongs to file 72, which lies in folder 62. The list that must hear of the picture is
  // therefore the one of that folder, and the subscription is made there and not on the board.
  Load(std::string(kContent) + R"( pages { sequence: 83 client_uuid: "pd" page_group: "fc" })");
  Subscribe(*Folder(62), "sub-inner", "files");
  const std::string picture = ::testing::TempDir() + "/temporary-thumbnail.png";
  // The stream is a temporary, closed at the end of this statement, so the picture is complete on
  // disk before the request names it.
  std::ofstream(picture) << "png";
  const CQVPagePtr page = board->GetPage(83, "");
  ASSERT_EQ(Call("thumb", "UPDATE_PAGE_TEMP_THUMBNAIL", R"({"temp_thumbnail":")" + picture + R"("})", page->GetId()),
            QV_RESULT_ANSWERED);
  EXPECT_EQ(Answer("thumb")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Heard("sub-inner"), std::vector<std::string>{R"({"files":[{"id":")" + File(72, "")->GetId() +
                                                        R"(","operation":"PAGE_UPDATE","page_id":")" + page->GetId() +
                                                        R"(","page_thumbnail_changed":true}]})"});
  std::remove(picture.c_str());
}

// A page renamed or turned here is told at once to the files list that holds
// its file: the board's for a file at the top level, else its folder's.
TEST_F(CQVBoardFiles, AChangedPageIsToldToTheListOfItsFile) {
  Load(std::string(kContent) + R"( pages { sequence: 83 client_uuid: "pd" page_group: "fc" })");
  Subscribe(*board, "sub-top", "files");
  Subscribe(*Folder(62), "sub-inner", "files");
  // Builds the one change expected for a page: the entry carries the id of the page's file, and
  // the page's own id stands beside it. Neither entry has page_thumbnail_changed, which belongs to
  // the temporary picture.
  const auto told = [&](uint64_t file, uint64_t page) {
    return R"({"files":[{"id":")" + File(file, "")->GetId() + R"(","operation":"PAGE_UPDATE","page_id":")" +
           board->GetPage(page, "")->GetId() + R"("}]})";
  };
  // No response is played for either request, so what the lists hear comes from the change made
  // here and not from the server's answer.
  ASSERT_EQ(Call("turn", "UPDATE_PAGE", R"({"rotate":90})", board->GetPage(80, "")->GetId()), QV_RESULT_PENDING);
  EXPECT_EQ(Heard("sub-top"), std::vector<std::string>{told(70, 80)});
  EXPECT_TRUE(Heard("sub-inner").empty());
  ASSERT_EQ(Call("name", "UPDATE_PAGE", R"({"new_name":"x"})", board->GetPage(83, "")->GetId()), QV_RESULT_PENDING);
  EXPECT_EQ(Heard("sub-inner"), std::vector<std::string>{told(72, 83)});
  // Still the single entry from the turned page 80: the renamed page 83 lies in a file of folder
  // 62 and must not reach the top-level list.
  EXPECT_EQ(Heard("sub-top").size(), 1u);
}

TEST_F(CQVBoardFiles, FilePropertiesTable) {
  CQVFilePtr plan = File(70, "fa");
  CQVFilePtr deep = File(72, "fc");
  // Page 82 names no page group, so the board makes a file for it that has no record of its own.
  // Such files are kept by the client uuid of their page, here "pc".
  CQVFilePtr loose = board->GetItemObjMgr()->GetSinglePageFiles().at("pc");
  ASSERT_TRUE(plan && deep && loose);
  struct Case {
    CQVFilePtr file;
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {plan, "name", "Plan"},
      {plan, "parent", ""},
      {deep, "parent", Folder(62)->GetId()},
      {plan, "board_id", "B1"},
      {plan, "order_number", "200"},
      {plan, "original_resource", board->GetResource(90, "")->GetId()},
      {plan, "first_page", board->GetPage(80, "pa")->GetId()},
      {deep, "first_page", ""},
      {loose, "name", ""},
  };
  // An empty variant reads as empty text here. That is why the missing first page of file 72
  // passes in this table as "" and again below as a bare CQVVariant.
  for (const Case& c : cases) EXPECT_EQ(Property(*c.file, c.name).StringValue(), c.text) << c.name;
  EXPECT_EQ(Property(*plan, "pages").StringListValue(),
            (std::vector<std::string>{board->GetPage(80, "pa")->GetId(), board->GetPage(81, "pb")->GetId()}));
  EXPECT_EQ(Property(*plan, "page_count").Int64Value(), 2);
  // The original's status and counters, else the page count.
  EXPECT_EQ(Property(*plan, "file_covert_status").Int32Value(), BOARD_RESOURCE_STATUS_CONVERTING);
  // The two counts come from different places. The total of 7 is total_pages of resource 90, the
  // original of file 70, while the converted count of 2 is the number of pages the board already
  // has for the file, 80 and 81. File 72 has no original, so its status reads 0.
  EXPECT_EQ(Property(*plan, "total_page_count").Int64Value(), 7);
  EXPECT_EQ(Property(*plan, "converted_page_count").Int64Value(), 2);
  EXPECT_EQ(Property(*deep, "file_covert_status").Int32Value(), 0);
  EXPECT_TRUE(Property(*plan, "is_server_file").BoolValue());
  EXPECT_TRUE(Property(*loose, "is_server_file").BoolValue());
  // No first page, no name of the record: the empty variant.
  EXPECT_EQ(Property(*deep, "first_page"), CQVVariant());
  EXPECT_EQ(Property(*plan, "no_such_field"), CQVVariant());
}

TEST_F(CQVBoardFiles, FolderPropertiesAndLists) {
  CQVFolderPtr outer = Folder(61);
  CQVFolderPtr inner = Folder(62);
  ASSERT_TRUE(outer && inner);
  // The value is the depth of the folder: 0 at the top level and one more for each folder around
  // it, so 1 for the folder inside Outer.
  EXPECT_EQ(Property(*outer, "leave").Int32Value(), 0);
  EXPECT_EQ(Property(*inner, "leave").Int32Value(), 1);
  EXPECT_EQ(Property(*outer, "parent"), CQVVariant());
  EXPECT_EQ(Property(*inner, "parent").StringValue(), outer->GetId());
  EXPECT_EQ(Property(*outer, "folders").StringListValue(), std::vector<std::string>{inner->GetId()});
  EXPECT_EQ(Property(*inner, "name").StringValue(), "Inner");

  Call(*inner, "l1", "RETRIEVE_LIST", R"({"property":"files"})");
  EXPECT_EQ(Compact(Answer("l1")["data"]), "[\"" + File(72, "fc")->GetId() + "\"]");
  // An empty property name and an unknown one are refused with different descriptions, and each
  // refusal still counts as the one final answer that Problems checks at the end.
  Call(*inner, "l2", "RETRIEVE_LIST", R"({"property":""})");
  Call(*inner, "l3", "RETRIEVE_LIST", R"({"property":"nope"})");
  EXPECT_EQ(Answer("l2")["error"]["description"].asString(), "invalid property");
  EXPECT_EQ(Answer("l3")["error"]["description"].asString(), "unknown property type");
  // The board's top level: by order number, the loose page's file at 150.
  Call("l4", "RETRIEVE_LIST", R"({"property":"files"})");
  // The loose page has no order number of its own kind; its page number 150 takes that place and
  // puts its file between 100 and 200.
  const std::string loose = board->GetItemObjMgr()->GetSinglePageFiles().at("pc")->GetId();
  EXPECT_EQ(Compact(Answer("l4")["data"]),
            "[\"" + File(71, "fb")->GetId() + "\",\"" + loose + "\",\"" + File(70, "fa")->GetId() + "\"]");
  EXPECT_TRUE(Problems().empty());
}

// ---- File order ----

TEST(CQVBoardFileOrder, OrderTextsReadWithoutLocaleAndNeverNonFinite) {
  // In a German locale the C library reads a decimal comma, so a reader that depends on the locale
  // would stop at the point and make 2 of "2.5". Setlocale gives null when that locale is not
  // installed; the texts are then read in the locale already set, and nothing has to be restored.
  const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  struct Case {
    const char* text;
    float value;
  } const cases[] = {
      {"2.5", 2.5f}, {"10", 10.0f}, {"  7x", 7.0f}, {"", 0.0f},   {"x", 0.0f},      {"nan", 0.0f},
      {"inf", 0.0f}, {"-inf", 0.0f}, {"1e39", 0.0f}, {"1e300", 0.0f}, {"-150.5", -150.5f}, {"+3", 3.0f},
  };
  // Leading blanks are skipped and text after the number is ignored, so "  7x" gives 7. Both 1e39
  // and 1e300 are finite as doubles but beyond the largest float, about 3.4e38; they must give 0,
  // since an infinite order number would upset later arithmetic and comparison.
  for (const Case& c : cases) EXPECT_EQ(CQVBoard::ReadOrderNumber(c.text), c.value) << c.text;
  if (previous) std::setlocale(LC_NUMERIC, "C");
}

TEST_F(CQVBoardFiles, FileOrderIsAStrictWeakOrderOverRandomTexts) {
  // Texts chosen to collide: "nan", "inf", "" and "x" all read as 0, and "10" equals "10.0". With
  // creation times of only 0 to 2 many files tie on both and must be told apart by their sequence.
  // The fixed seed gives the same forty files on each run, so a failure can be repeated.
  const char* texts[] = {"nan", "inf", "", "x", "2.5", "10", "10.0", "-1", "100"};
  std::mt19937 random(7);
  std::string content = R"(id: "B1" revision: 1)";
  for (int i = 1; i <= 40; ++i) {
    content += " page_groups { sequence: " + std::to_string(i) + " client_uuid: \"u" + std::to_string(i) +
               "\" order_number: \"" + texts[random() % std::size(texts)] +
               "\" created_time: " + std::to_string(random() % 3) + " }";
  }
  Load(content);
  std::vector<CQVFilePtr> files;
  for (int i = 1; i <= 40; ++i) files.push_back(File(i, "u" + std::to_string(i)));
  // Irreflexive, asymmetric, and incomparability is transitive, over every
  // triple.
  const auto less = CQVBoard::CompareFileOrder;
  for (const auto& a : files) {
    EXPECT_FALSE(less(a, a));
    for (const auto& b : files) {
      if (less(a, b)) {
        EXPECT_FALSE(less(b, a));
      }
      for (const auto& c : files) {
        // Incomparable to b and b to c: incomparable to c.
        const bool ab = !less(a, b) && !less(b, a);
        // This is the law a raw nan would break: it is neither less nor greater than anything, so
        // 1 and nan would tie, nan and 2 would tie, and yet 1 is less than 2. A sort given such an
        // order has undefined behaviour in C++, so the comparison must hold for every triple, not
        // just for neighbours.
        const bool bc = !less(b, c) && !less(c, b);
        if (ab && bc) {
          EXPECT_FALSE(less(a, c) || less(c, a));
        }
        if (less(a, b) && less(b, c)) {
          EXPECT_TRUE(less(a, c));
        }
      }
    }
  }
  std::vector<CQVFilePtr> sorted;
  // The null folder stands for the top level, where all forty files lie. The size is checked as
  // well, because a list that had lost files could still be in order.
  board->GetSortedFolderFiles(sorted, nullptr);
  ASSERT_EQ(sorted.size(), files.size());
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), less));
  // "2.5" before "10"; ties by creation time, then sequence.
  for (size_t i = 1; i < sorted.size(); ++i) EXPECT_LE(sorted[i - 1]->GetOrderNumber(), sorted[i]->GetOrderNumber());
}

// ---- Server changes ----

TEST_F(CQVBoardFiles, PushesReachSubscribersInTheMergeOrder) {
  // Three lists are watched through a single push, since each change has to reach the list that
  // holds the item and no other one.
  Subscribe(*board, "sub-files", "files");
  Subscribe(*board, "sub-folders", "folders");
  Subscribe(*Folder(62), "sub-inner", "files");
  // Ids of the items that are about to go are taken before the push; afterwards file 71 and the
  // file of page 82 can no longer be looked up. Ids of the new items can only be read once the
  // push has made them.
  const std::string plan = File(70, "fa")->GetId();
  const std::string deep = File(72, "fc")->GetId();
  const std::string memo = File(71, "fb")->GetId();
  const std::string old_loose = board->GetItemObjMgr()->GetSinglePageFiles().at("pc")->GetId();
  const std::string page82 = board->GetPage(82, "pc")->GetId();
  // The first text is the complete new content and the second the change. File 70 moves from 200
  // to 300 and file 72 from 100 to 50, files 73 and 74 and folder 64 are new, file 71 goes, loose
  // page 82 is replaced by 83, and resource 90 has been converted. Element 99 stands in the change
  // alone.
  Push(R"(id: "B1" revision: 6
    page_groups { sequence: 70 client_uuid: "fa" name: "Plan" order_number: "300" original: 90 }
    page_groups { sequence: 71 client_uuid: "fb" is_deleted: true }
    page_groups { sequence: 73 client_uuid: "fd" name: "New" order_number: "400" }
    folders { sequence: 61 client_uuid: "d1" name: "Outer"
      folders { sequence: 62 client_uuid: "d2" name: "Inner"
        files { sequence: 72 client_uuid: "fc" name: "Deep" order_number: "50" }
        files { sequence: 74 client_uuid: "fe" name: "Deeper" } } }
    folders { sequence: 64 client_uuid: "d4" name: "Fresh" }
    pages { sequence: 80 client_uuid: "pa" page_group: "fa" page_number: "1" }
    pages { sequence: 81 client_uuid: "pb" page_group: "fa" page_number: "2" }
    pages { sequence: 82 client_uuid: "pc" page_number: "150" is_deleted: true }
    pages { sequence: 83 client_uuid: "pd" page_number: "160" }
    resources { sequence: 90 client_uuid: "ra" status: BOARD_RESOURCE_STATUS_CONVERTED })",
       R"(id: "B1"
    page_groups { sequence: 70 order_number: "300" } page_groups { sequence: 71 is_deleted: true }
    page_groups { sequence: 73 } page_groups { sequence: 99 }
    folders { sequence: 61 folders { sequence: 62 files { sequence: 72 order_number: "50" } files { sequence: 74 } } }
    folders { sequence: 64 }
    pages { sequence: 82 is_deleted: true } pages { sequence: 83 }
    resources { sequence: 90 status: BOARD_RESOURCE_STATUS_CONVERTED })");
  const std::string fresh = Folder(64)->GetId();
  const std::string deeper = File(74, "fe")->GetId();
  const std::string added = File(73, "fd")->GetId();
  const std::string loose = board->GetItemObjMgr()->GetSinglePageFiles().at("pd")->GetId();
  const std::string page83 = board->GetPage(83, "pd")->GetId();
  // Within one answer the additions come before the updates. The order event is an answer of its
  // own after them, sent because the order number of file 72 changed, so a subscriber knows the
  // new file before it is told to sort again.
  EXPECT_EQ(Heard("sub-inner"), (std::vector<std::string>{
      R"({"files":[{"id":")" + deeper + R"(","operation":"ADD"},{"id":")" + deep + R"(","operation":"UPDATE"}]})",
      R"({"event":[{"name":"FILE_ORDER_UPDATED"}]})"}));
  // Folder 61 itself has no new value: the change names it as the way to folder 62. It still
  // counts as updated for the board's list, while folder 62, being no top-level folder, is not
  // mentioned there.
  EXPECT_EQ(Heard("sub-folders"), (std::vector<std::string>{R"({"folders":[{"id":")" + fresh +
      R"(","operation":"ADD"},{"id":")" + Folder(61)->GetId() + R"(","operation":"UPDATE"}]})"}));
  // The answers are compared as a sequence, so their order is part of what is tested. File 70
  // appears twice, once for its original's conversion and once for its own record, and inside an
  // answer the kinds run ADD, UPDATE, DELETE. The page events come last, when the file of new page
  // 83 has already been announced.
  EXPECT_EQ(Heard("sub-files"), (std::vector<std::string>{
      // Resources first: the conversion status of the original's file.
      R"({"files":[{"event":{"file_convert_status":30,"name":"FILE_CONVERT_STATUS_CHANGED"},"id":")" + plan +
          R"(","operation":"UPDATE"}]})",
      R"({"files":[{"id":")" + added + R"(","operation":"ADD"},{"id":")" + plan +
          R"(","operation":"UPDATE"},{"id":")" + memo + R"(","operation":"DELETE"}]})",
      R"({"event":[{"name":"FILE_ORDER_UPDATED"}]})",
      // Pages: the loose page's file leaves, the new loose page brings one,
      // then the page events.
      R"({"files":[{"id":")" + loose + R"(","operation":"ADD"},{"id":")" + old_loose + R"(","operation":"DELETE"}]})",
      R"({"files":[{"id":")" + old_loose + R"(","operation":"PAGE_DELETE","page_id":")" + page82 +
          R"("},{"id":")" + loose + R"(","operation":"PAGE_CREATE","page_id":")" + page83 + R"("}]})"}));
  // The change element 99 has no record: nothing. The deleted loose page's
  // file is gone from the board's items.
  EXPECT_EQ(board->GetItemObject(old_loose), nullptr);
  // Read from the new content through the same file object index: the number 50 is what caused the
  // order event of the inner list.
  EXPECT_EQ(File(72, "fc")->GetOrderNumber(), 50.0f);
}

// ---- Changes made here ----

TEST_F(CQVBoardFiles, RenameShowsAtOnceIsSentWithTheFolderPathAndARefusalShowsTheOldName) {
  CQVFilePtr deep = File(72, "fc");
  Subscribe(*Folder(62), "sub-inner", "files");
  // Pending means the request is on its way. The new name is nevertheless what the file returns
  // from now on, and the folder's list is told, before any answer has come.
  EXPECT_EQ(Call(*board, "r1", "FILE_PAGE", R"({"new_name":"Renamed"})", deep->GetId()), QV_RESULT_PENDING);
  EXPECT_EQ(deep->GetName(), "Renamed");
  EXPECT_EQ(Heard("sub-inner"), (std::vector<std::string>{R"({"files":[{"id":")" + deep->GetId() +
                                                          R"(","operation":"UPDATE"}]})"}));
  ASSERT_EQ(fake.sent().size(), 1u);
  EXPECT_EQ(fake.sent()[0].request->type(), BOARD_REQUEST_UPDATE_PAGE_GROUP);
  // Both folders, the inner inside the outer, each by its sequence.
  EXPECT_EQ(SentBoard(0), R"(id: "B1" folders { sequence: 61 folders { sequence: 62 files { name: "Renamed" )"
                          R"(client_uuid: "fc" sequence: 72 } } } )");
  // A lost connection keeps everything waiting; the resend is refused.
  fake.Disconnect();
  EXPECT_EQ(deep->GetName(), "Renamed");
  // Still only the pending answer. A lost connection decides nothing, so the caller must not be
  // told of a failure while the rename waits to be sent again.
  EXPECT_EQ(fake.AnswersOf("r1").size(), 1u);
  fake.send_result = QV_RESULT_PENDING;
  // The kept rename goes out as a second send, so the refusal below answers index 1 and not index
  // 0.
  board->SendNextRequestFromQueue();
  ASSERT_EQ(fake.sent().size(), 2u);
  fake.Respond(1, "code: RESPONSE_ERROR_PERMISSION message: \"no\"");
  // The name made here is dropped with the refusal, and the one in the board's content, never
  // altered, shows again.
  EXPECT_EQ(deep->GetName(), "Deep");
  EXPECT_EQ(Answer("r1")["error"]["detail_code"].asInt(), 403);
  EXPECT_TRUE(Problems().empty());
}

TEST_F(CQVBoardFiles, RenameOfASinglePageFileNamesItsPageAndSuccessAnswersTheFileId) {
  CQVFilePtr loose = board->GetItemObjMgr()->GetSinglePageFiles().at("pc");
  Call(*board, "r2", "FILE_PAGE", R"({"new_name":"Loose"})", loose->GetId());
  ASSERT_EQ(fake.sent().size(), 1u);
  // This file has no group record on the server, so the rename has to create one. The request adds
  // a group with the page's client uuid "pc" and the new name, but no sequence, and sets the same
  // uuid as the page_group of page 82 so that the page becomes part of it.
  EXPECT_EQ(SentBoard(0), R"(id: "B1" pages { sequence: 82 client_uuid: "pc" page_group: "pc" } )"
                          R"(page_groups { name: "Loose" client_uuid: "pc" } )");
  fake.Respond(0, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(Compact(Answer("r2")["data"]), R"({"item_id":")" + loose->GetId() + R"("})");
  // Without data, and the password's refusals: answered at once.
  Call(*board, "r3", "FILE_PAGE", "null", loose->GetId());
  Call(*board, "r4", "BOARD_REQUEST_UPDATE_RESOURCE", "{}", loose->GetId());
  Call(*board, "r5", "BOARD_REQUEST_UPDATE_RESOURCE", R"({"hashed_password":"h"})", loose->GetId());
  // The loose file has neither a password in r4 nor an original in r4 or r5. That r4 complains of
  // the password shows that the password is checked first and the original only after it.
  EXPECT_EQ(Answer("r3")["error"]["description"].asString(), "can't find data");
  EXPECT_EQ(Answer("r4")["error"]["description"].asString(), "can't find password");
  EXPECT_EQ(Answer("r5")["error"]["description"].asString(), "can't find original resource");
  EXPECT_TRUE(Problems().empty());
}

TEST_F(CQVBoardFiles, ResourcePasswordIsSentWithoutANote) {
  CQVFilePtr plan = File(70, "fa");
  EXPECT_EQ(Call(*board, "p1", "BOARD_REQUEST_UPDATE_RESOURCE", R"({"hashed_password":"s3cr3t"})", plan->GetId()),
            QV_RESULT_PENDING);
  ASSERT_EQ(fake.sent().size(), 1u);
  EXPECT_EQ(fake.sent()[0].request->type(), BOARD_REQUEST_UPDATE_RESOURCE);
  // The password belongs to the original and not to the file: the request names resource 90 and
  // leaves out file 70. The value travels in the record's password field, and the JSON name
  // hashed_password must not appear anywhere in what is sent.
  EXPECT_EQ(SentBoard(0), R"(id: "B1" resources { password: "s3cr3t" sequence: 90 } )");
  EXPECT_EQ(fake.SentText(0).find("hashed_password"), std::string::npos);
  fake.Respond(0, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(Answer("p1")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_TRUE(Problems().empty());
}

TEST_F(CQVBoardFiles, ReorderNumbersAndTexts) {
  // Top level in order: fb 100, loose page 150, fa 200; then a new file at 300.
  Load(std::string(kContent) + R"( page_groups { sequence: 75 client_uuid: "ff" order_number: "300" })");
  const std::string fa = File(70, "fa")->GetId();
  const std::string fb = File(71, "fb")->GetId();
  const std::string ff = File(75, "ff")->GetId();
  struct Case {
    std::string src, before;
    std::string sent;  // the order numbers sent, in order
  };
  // Each row has the moved file, the file it shall stand before, and the record expected in the
  // request. An empty second id means the end of the list. Order numbers travel as text with six
  // decimals.
  const Case cases[] = {
      // To the end: the last + 100.
      {fb, "", R"(order_number: "400.000000" client_uuid: "fb" sequence: 71)"},
      // Before the first: its number - 100.
      {ff, fb, R"(order_number: "0.000000" client_uuid: "ff" sequence: 75)"},
      // Between 150 and 200 among four files: 200 - 50 / 4.
      {ff, fa, R"(order_number: "187.500000" client_uuid: "ff" sequence: 75)"},
  };
  size_t sent = 0;
  for (const Case& c : cases) {
    // Each case sends exactly one request, so the running count serves both as the request id and
    // as the index of the send to answer.
    const std::string id = "o" + std::to_string(sent);
    EXPECT_EQ(Call(id, "BOARD_REORDER_FILE", R"({"src_file":")" + c.src + R"(","before_file":")" + c.before + R"("})"),
              QV_RESULT_PENDING);
    ASSERT_EQ(fake.sent().size(), sent + 1);
    EXPECT_EQ(SentBoard(sent), R"(id: "B1" page_groups { )" + c.sent + " } ") << c.src << " before " << c.before;
    // The success ends the order shown here, and no push brings new content, so the numbers fall
    // back to 100, 150, 200 and 300. Every case therefore starts from the same list; if the first
    // move had stayed, file 71 would be at 400 and the later results would differ.
    fake.Respond(sent, "code: RESPONSE_SUCCESS");
    ++sent;
  }
  // Shown at once, gone with the answer: the numbers are the server's again.
  EXPECT_EQ(File(75, "ff")->GetOrderNumber(), 300.0f);
  // The final answer names the files whose numbers were changed, here just the one moved.
  EXPECT_EQ(Compact(Answer("o0")["data"]), R"({"files":[{"item_id":")" + fb + R"("}]})");
  EXPECT_TRUE(Problems().empty());
}

TEST_F(CQVBoardFiles, ReorderWithoutRoomRenumbersOneSide) {
  Load(R"(id: "B1" revision: 1
    page_groups { sequence: 1 client_uuid: "a" order_number: "0" }
    page_groups { sequence: 2 client_uuid: "b" order_number: "0" }
    page_groups { sequence: 3 client_uuid: "c" order_number: "0" })");
  const std::string a = File(1, "a")->GetId();
  const std::string c = File(3, "c")->GetId();
  // The three files tie on order number and creation time, so their sequences place them as a, b,
  // c. Moving c before b asks for a number between two equal ones, which does not exist, so the
  // files behind the gap have to be moved up too.
  Call("o1", "BOARD_REORDER_FILE", R"({"src_file":")" + c + R"(","before_file":")" + File(2, "b")->GetId() + R"("})");
  ASSERT_EQ(fake.sent().size(), 1u);
  // Q = 0: c takes 0 - 0/3 = 0, then b and every later file but c + 100 each.
  EXPECT_EQ(SentBoard(0), R"(id: "B1" page_groups { order_number: "0.000000" client_uuid: "c" sequence: 3 } )"
                          R"(page_groups { order_number: "100.000000" client_uuid: "b" sequence: 2 } )");
  // Shown at once: a, c, b.
  std::vector<CQVFilePtr> sorted;
  board->GetSortedFolderFiles(sorted, nullptr);
  ASSERT_EQ(sorted.size(), 3u);
  // Files a and c now both have 0 and keep the order of their sequences, 1 before 3. Only b, at
  // 100, has left its place, which gives a, c, b without touching a.
  EXPECT_EQ(sorted[2]->GetClientUuid(), "b");
  // No response has been played, so this is the pending answer. It already lists both files given
  // a new number, the moved one first.
  EXPECT_EQ(Compact(Answer("o1")["data"]),
            R"({"files":[{"item_id":")" + c + R"("},{"item_id":")" + File(2, "b")->GetId() + R"("}]})");
  // The refusals, each answered once and changing nothing.
  struct Refusal {
    std::string data;
    const char* description;
  } const refusals[] = {
      {R"({})", "src file id required"},
      {R"({"src_file":"nope"})", "no valid file found"},
      {R"({"src_file":")" + a + R"(","before_file":"nope"})", "no valid next file found"},
      {R"({"src_file":")" + a + R"(","before_file":")" + a + R"("})", "cannot move file before itself"},
  };
  int n = 0;
  for (const Refusal& refusal : refusals) {
    const std::string id = "x" + std::to_string(n++);
    // A refusal returns a failure at once in addition to the answer with its description. The last
    // row, a file moved before itself, has valid ids and needs a check of its own.
    EXPECT_EQ(Call(id, "BOARD_REORDER_FILE", refusal.data), QV_RESULT_FAILED);
    EXPECT_EQ(Answer(id)["error"]["description"].asString(), refusal.description);
  }
  EXPECT_EQ(fake.sent().size(), 1u);
}

TEST_F(CQVBoardFiles, CreateFileShowsALocalFileAndPageAndQueuesTheRequest) {
  Subscribe(*Folder(62), "sub-inner", "files");
  Subscribe(*board, "sub-files", "files");
  // The folder goes in as the item id of the request; without one the file would be made at the
  // top level. The options are text values, so silent is "true" and not a JSON boolean.
  EXPECT_EQ(Call("c1", "CREATE_FILE", R"({"type":"whiteboard","name":"Sketch"})", Folder(62)->GetId(),
                 R"({"silent":"true"})"),
            QV_RESULT_PENDING);
  // The caller learns the ids before the server answers. File and page ids are the request id with
  // _FILE and _PAGE added, and the feed's id is the request id moved to another type group, so
  // request ids must be unique or the objects would clash.
  const Json::Value pending = fake.AnswersOf("c1").front()->get("data", Json::Value());
  EXPECT_EQ(pending["file_id"].asString(), "c1_FILE");
  EXPECT_EQ(pending["feed_id"].asString(), CCacheUtil::ChangeObjectIdType("c1", 1));
  auto file = std::dynamic_pointer_cast<CQVFile>(board->GetItemObject("c1_FILE"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetName(), "Sketch");
  // After the folder's only file (100).
  EXPECT_EQ(file->GetOrderNumber(), 200.0f);
  EXPECT_EQ(Heard("sub-inner"), (std::vector<std::string>{R"({"files":[{"id":"c1_FILE","operation":"ADD"}]})"}));
  // The file lies in folder 62, yet the event for its new page arrives at the board's own files
  // list, while the folder's list hears of the added file.
  EXPECT_EQ(Heard("sub-files"), (std::vector<std::string>{
      R"({"files":[{"id":"c1_FILE","operation":"PAGE_CREATE","page_id":"c1_PAGE"}]})"}));
  ASSERT_EQ(fake.sent().size(), 1u);
  const ClientRequest& sent = *fake.sent()[0].request;
  EXPECT_EQ(sent.type(), BOARD_REQUEST_CREATE_PAGE);
  // This parameter is what the silent option turns into.
  ASSERT_EQ(sent.params_size(), 1);
  EXPECT_EQ(sent.params(0).name(), BOARD_REQUEST_PUSH_NOTIFICATION_OFF);
  // Each folder level by sequence and client uuid.
  const BoardFolder& outer = sent.object().board().folders(0);
  // Unlike the rename, which names folders by sequence alone, a creation gives each level its
  // client uuid as well.
  EXPECT_EQ(outer.sequence(), 61u);
  EXPECT_EQ(outer.client_uuid(), "d1");
  EXPECT_EQ(outer.folders(0).client_uuid(), "d2");
  EXPECT_EQ(outer.folders(0).files(0).order_number(), "200.000000");
  // The request gave no size, so this width is the one a whiteboard page gets by default.
  EXPECT_EQ(sent.object().board().pages(0).width(), 1024u);
  fake.Respond(0, "code: RESPONSE_SUCCESS");
  // Both ids stand in one list under the key file_id, the file first and its page second.
  EXPECT_EQ(Compact(Answer("c1")["data"]), R"({"file_id":[{"item_id":"c1_FILE"},{"item_id":"c1_PAGE"}]})");
  EXPECT_TRUE(Problems().empty());
}

TEST_F(CQVBoardFiles, CreateFilePageTypesAndRefusals) {
  const std::string image = testing::TempDir() + "/files_test_image.png";
  std::ofstream(image) << "png";
  struct Case {
    std::string data;
    long result;
    int page_type;  // -1: refused
    const char* description;
  } const cases[] = {
      {R"({"type":"image","path":")" + image + R"("})", QV_RESULT_PENDING, PAGE_TYPE_IMAGE, ""},
      {R"({"type":"url","url":"https://example.test/"})", QV_RESULT_PENDING, PAGE_TYPE_URL, ""},
      {R"({"type":"geo_location","path":")" + image + R"(","tags":[{"name":"lat","string_value":"1"}]})",
       QV_RESULT_PENDING, PAGE_TYPE_GEO, ""},
      {R"({"type":"sketchy"})", QV_RESULT_PENDING, -2, ""},
      {R"({"type":""})", QV_RESULT_FAILED, -1, "file type is empty"},
      {R"({"type":"pdf"})", QV_RESULT_FAILED, -1, "file path is empty"},
      {R"({"type":"url"})", QV_RESULT_FAILED, -1, "url is empty"},
      {R"({"type":"video","path":"/no/such/file.mp4"})", QV_RESULT_FAILED, -1, "file not found"},
  };
  int n = 0;
  // A page_type of -1 marks a refused request. The row with -2 is accepted although its type is
  // unknown: its page is made, but without a page type being set at all, so the test asks
  // has_page_type before it looks at the value.
  for (const Case& c : cases) {
    const std::string id = "t" + std::to_string(n++);
    // Sends and uploads are added together because a creation may take either way. An unchanged
    // sum shows that a refused one has started neither.
    const size_t before = fake.sent().size() + fake.uploads().size();
    EXPECT_EQ(Call(id, "CREATE_FILE", c.data), c.result) << c.data;
    if (c.page_type == -1) {
      EXPECT_EQ(Answer(id)["error"]["description"].asString(), c.description);
      EXPECT_EQ(fake.sent().size() + fake.uploads().size(), before);
      continue;
    }
    auto page = std::dynamic_pointer_cast<CQVPage>(board->GetItemObject(id + "_PAGE"));
    ASSERT_TRUE(page) << c.data;
    // An unset field would read as the first value of its enumeration, so the presence of the type
    // is checked apart from its value.
    EXPECT_EQ(page->GetBoardPage()->has_page_type(), c.page_type >= 0) << c.data;
    if (c.page_type >= 0) {
      EXPECT_EQ(page->GetBoardPage()->page_type(), c.page_type);
    }
  }
  // The geo page's tag.
  auto geo = std::dynamic_pointer_cast<CQVPage>(board->GetItemObject("t2_PAGE"));
  // "t2" is the id given to the third row of the table, the geo_location one.
  ASSERT_EQ(geo->GetBoardPage()->tags_size(), 1);
  EXPECT_EQ(geo->GetBoardPage()->tags(0).string_value(), "1");
  std::remove(image.c_str());
}

TEST_F(CQVBoardFiles, FolderRequestsNameTheFolderByItsPathAndAnswerItsId) {
  const std::string inner = Folder(62)->GetId();
  // The four requests all go out without waiting for one another's answers, so the sends keep the
  // order of the calls and index 0 belongs to f1.
  EXPECT_EQ(Call("f1", "UPDATE_FOLDER", R"({"name":"Renamed"})", inner), QV_RESULT_PENDING);
  EXPECT_EQ(Call("f2", "DELETE_FOLDER", R"({"folder_id":")" + inner + R"(","recursively":"yes"})"), QV_RESULT_PENDING);
  EXPECT_EQ(Call("f3", "CREATE_FOLDER", R"({"name":"New"})", inner), QV_RESULT_PENDING);
  EXPECT_EQ(Call("f4", "DELETE_FOLDER", R"({"folder_id":")" + inner + R"("})"), QV_RESULT_PENDING);
  ASSERT_EQ(fake.sent().size(), 4u);
  EXPECT_EQ(fake.sent()[0].request->type(), BOARD_REQUEST_UPDATE_FOLDER);
  // The folders on the way carry client uuid and sequence, while the folder concerned is named by
  // its sequence and has just the field that changes: the new name here, the deletion mark in the
  // next request.
  EXPECT_EQ(SentBoard(0), R"(id: "B1" folders { client_uuid: "d1" sequence: 61 )"
                          R"(folders { name: "Renamed" sequence: 62 } } )");
  EXPECT_EQ(SentBoard(1), R"(id: "B1" folders { client_uuid: "d1" sequence: 61 )"
                          R"(folders { sequence: 62 is_deleted: true } } )");
  // Asking for a recursive deletion adds only this parameter; the board message stays the same.
  // The fourth request leaves the option out and has no parameters.
  ASSERT_EQ(fake.sent()[1].request->params_size(), 1);
  EXPECT_EQ(fake.sent()[1].request->params(0).name(), BOARD_REQUEST_DELETE_FOLDER_RECURSIVELY);
  EXPECT_EQ(fake.sent()[3].request->params_size(), 0);
  // The new folder is the third level, below 61 and 62. It has no sequence yet, so it is given a
  // client uuid here by which the server's record can be matched to it.
  const BoardFolder& made = fake.sent()[2].request->object().board().folders(0).folders(0).folders(0);
  EXPECT_EQ(made.name(), "New");
  EXPECT_FALSE(made.client_uuid().empty());
  // The answers: the folder's own id; a new folder's answer before the push
  // gives the id its object will have.
  fake.Respond(0, "code: RESPONSE_SUCCESS");
  fake.Respond(1, "code: RESPONSE_ERROR_PERMISSION message: \"no\"");
  fake.Respond(2, R"(code: RESPONSE_SUCCESS object { board { id: "B1" folders { sequence: 61 folders {
                       sequence: 62 folders { sequence: 65 client_uuid: "new" } } } } })");
  EXPECT_EQ(Compact(Answer("f1")["data"]), R"({"folder_id":")" + inner + R"("})");
  EXPECT_EQ(Answer("f2")["error"]["detail_code"].asInt(), 403);
  // Folder 65 is not on this board yet, since no push has come. Its id is made from the sequence
  // in the response, the same way the object's own id will be made later.
  EXPECT_EQ(Compact(Answer("f3")["data"]),
            R"({"folder_id":")" + CCacheUtil::MakeSequenceObjectId(65, 0) + R"("})");
  // Refusals are answered at once and send nothing.
  const std::pair<std::string, std::string> refusals[] = {
      {"CREATE_FOLDER", R"({"name":""})"},
      {"UPDATE_FOLDER", R"({"name":"x"})"},
      {"DELETE_FOLDER", R"({"folder_id":"nope"})"},
  };
  int n = 0;
  // The rows stand for an empty name, an update without a folder id, and a folder that does not
  // exist. All three give the same detail code, 400, and leave the count of sends at the four made
  // above.
  for (const auto& [type, data] : refusals) {
    const std::string id = "g" + std::to_string(n++);
    EXPECT_EQ(Call(id, type, data), QV_RESULT_FAILED) << type;
    EXPECT_EQ(Answer(id)["error"]["detail_code"].asInt(), 400) << type;
  }
  EXPECT_EQ(fake.sent().size(), 4u);
}

// ---- Look-ups of the item index ----

TEST_F(CQVBoardFiles, FilesAreFoundByTheirOriginalResourceAndFolder) {
  Load(std::string(kContent) + R"(
    folders { sequence: 66 client_uuid: "d6" folders { sequence: 67 client_uuid: "d7"
      files { sequence: 73 client_uuid: "fd" original: 91 }
      files { sequence: 74 client_uuid: "fe" original: 92 is_deleted: true } } })");
  CQVBoardItemObjMgrPtr items = board->GetItemObjMgr();
  // A sequence of 0 must never match. A file without an original, such as 71, has 0 in that field,
  // so a search for 0 would otherwise return some unrelated file.
  EXPECT_EQ(items->GetFileBySequence(0, true), nullptr);
  // The flag decides whether a file not yet built may be built from the content. With false, file
  // 73 is not found at first; after the call with true the same question gives the object just
  // made.
  EXPECT_EQ(items->GetFileBySequence(91, false), nullptr);
  // The group with original 92 is marked deleted, so it is not built even when building is
  // allowed.
  EXPECT_EQ(items->GetFileBySequence(92, true), nullptr);
  CQVFilePtr deep = items->GetFileBySequence(91, true);
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->GetParent(), Folder(67));
  // Built once, then found under both keys and by its original.
  EXPECT_EQ(items->GetFileBySequence(91, false), deep);
  EXPECT_EQ(File(73, ""), deep);
  EXPECT_EQ(File(0, "fd"), deep);
  EXPECT_EQ(board->GetFileBySequence(90), File(70, "fa"));
  // The files of a folder, and of the top level, in content order.
  EXPECT_EQ(items->GetFolderFiles(Folder(67)), std::vector<CQVFilePtr>{deep});
  // File 70 comes first although its order number, 200, is the higher one: this list follows the
  // content and is not sorted. The file of the loose page is not in it either, having no group
  // record.
  EXPECT_EQ(items->GetFolderFiles(nullptr), (std::vector<CQVFilePtr>{File(70, "fa"), File(71, "fb")}));
}

TEST_F(CQVBoardFiles, ARequestNamesALiveFileBeforeAnyListBuiltIt) {
  Load(std::string(kContent) + R"(
    folders { sequence: 66 client_uuid: "d6" files { sequence: 74 client_uuid: "fe" is_deleted: true } }
    folders { sequence: 68 client_uuid: "d8" is_deleted: true files { sequence: 75 client_uuid: "ff" } })");
  // Makes the id that an object with this sequence has, without the object, so a case can name a
  // file that nothing has built yet.
  const auto id = [](uint64_t sequence) {
    return std::string(CCacheUtil::MakeSequenceObjectId(sequence, 0));
  };
  struct Case {
    std::string id;
    uint64_t sequence;  // of the file built; 0 for none
  } const cases[] = {
      {id(70), 70},
      {"fb", 71},
      {id(72), 72},
      {"fc", 72},
      // A deleted file, a file of a deleted folder, a page, nothing.
      {id(74), 0},
      {id(75), 0},
      {id(80), 0},
      {"nope", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    // A result of 0 stands for no file. File 75 is not deleted itself but lies in the deleted
    // folder 68, so the state of the folder counts too. Id 80 is a page's and must not come back
    // as a file.
    auto file = std::dynamic_pointer_cast<CQVFile>(CQVFile::BuildItemById(board, c.id));
    EXPECT_EQ(file ? file->GetSequence() : 0, c.sequence) << c.id;
    // Registered: the request's own look-up finds it next.
    if (file) {
      EXPECT_EQ(board->GetItemObject(file->GetId()), file) << c.id;
    }
  }
  // Built once, in its folder.
  CQVFilePtr deep = File(72, "fc");
  // Naming the file by its client uuid gives the object already made under its sequence. A second
  // object for the same record would split its subscriptions and its changes between the two.
  EXPECT_EQ(CQVFile::BuildItemById(board, "fc"), deep);
  EXPECT_EQ(deep->GetParent(), Folder(62));
  // Without a board there is nothing to search, and the result is null.
  EXPECT_EQ(CQVFile::BuildItemById(nullptr, id(70)), nullptr);
}

TEST_F(CQVBoardFiles, FeedFilesAreKeptApartUnderBothKeys) {
  CQVBoardItemObjMgrPtr items = board->GetItemObjMgr();
  // Sequence 99 is not in the board's content, so this file has to carry a record of its own, and
  // its name is read from there. It is given its record before it is added to the index.
  auto gone = std::make_shared<CQVFile>(board, 99, "gz", nullptr, "B1");
  BoardPageGroup record;
  record.set_sequence(99);
  record.set_client_uuid("gz");
  record.set_name("Old report");
  gone->SetOwnRecord(record);
  items->AddFeedFile(gone);
  EXPECT_EQ(items->GetFeedFile(99, ""), gone);
  EXPECT_EQ(items->GetFeedFile(0, "gz"), gone);
  // The general look-up by id finds it, as it finds any item, while the look-up of the board's own
  // files does not.
  EXPECT_EQ(board->GetItemObject(gone->GetId()), gone);
  EXPECT_EQ(gone->GetName(), "Old report");
  // Never among the board's own files.
  EXPECT_EQ(File(99, "gz"), nullptr);
  items->RemoveFeedFile(gone);
  // One removal has to clear the sequence, the client uuid and the item id together; a key left
  // behind would keep giving out a file that was removed.
  EXPECT_EQ(items->GetFeedFile(99, "gz"), nullptr);
  EXPECT_EQ(board->GetItemObject(gone->GetId()), nullptr);
}

TEST_F(CQVBoardFiles, APageMadeHereIsAPageOfItsFileBeforeAndAfterTheServerNumbersIt) {
  ASSERT_EQ(Call("c1", "CREATE_FILE", R"({"type":"whiteboard","name":"Sketch"})"), QV_RESULT_PENDING);
  CQVBoardItemObjMgrPtr items = board->GetItemObjMgr();
  auto file = std::dynamic_pointer_cast<CQVFile>(board->GetItemObject("c1_FILE"));
  ASSERT_TRUE(file);
  // The page has no sequence yet, so it can be tied to its file only by client uuid. List and
  // first page must work on that basis before any answer arrives.
  EXPECT_EQ(Property(*file, "pages").StringListValue(), std::vector<std::string>{"c1_PAGE"});
  EXPECT_EQ(Property(*file, "first_page").StringValue(), "c1_PAGE");
  // The server numbers file and page; the page object stays the file's only page.
  const std::string group = R"(page_groups { sequence: 75 client_uuid: "c1" name: "Sketch" order_number: "300" } )";
  const std::string page = R"(pages { sequence: 83 client_uuid: "c1" page_group: "c1" page_number: "1" } )";
  std::string content = kContent;
  // The new page is put after the other pages and the new group after the other groups. Each
  // search runs on the text as it is at that moment, so the first insertion does not disturb the
  // second, and the first match for the folders is the top-level one.
  content.insert(content.find("  resources {"), page);
  content.insert(content.find("  folders {"), group);
  // Pushed twice on purpose: the first push numbers the local objects, found by their client uuid
  // "c1", and the second meets objects that are already numbered. Neither may add a second page to
  // the file.
  for (int push = 0; push < 2; ++push) Push(content, R"(id: "B1" )" + group + page);
  const std::list<CQVPagePtr> pages = items->GetFilePages("c1");
  ASSERT_EQ(pages.size(), 1u);
  // The page keeps the id it was made with, so ids the client already holds stay valid, although
  // the object can now also be found by sequence 83.
  EXPECT_EQ(pages.front()->GetId(), "c1_PAGE");
  EXPECT_EQ(board->GetPage(83, ""), pages.front());
  EXPECT_TRUE(items->HasFilePageSequence("c1", 83));
}

TEST_F(CQVBoardFiles, ANumberedFolderIsFoundByItsSequenceOnly) {
  CQVBoardItemObjMgrPtr items = board->GetItemObjMgr();
  // A folder with sequence 0 is one the server has not numbered, and until then its client uuid is
  // the key it is found by.
  auto made = std::make_shared<CQVFolder>(board, 0, "dz", nullptr);
  items->AddFolder(made);
  EXPECT_EQ(items->GetFolder(0, "dz"), made);
  made->SetRecordKey(64, "dz");
  // The new key on the folder alone is not enough; the index has to be told so that it files the
  // folder anew. After that the old uuid finds nothing, which means a folder has one key at a
  // time, unlike a file, which is found under both.
  items->UpdateFolder(made);
  EXPECT_EQ(items->GetFolder(64, ""), made);
  EXPECT_EQ(items->GetFolder(0, "dz"), nullptr);
}

// ---- Activities of a file ----

// File 70 (pages 80 and 81): made (101), a comment on page 80 (102), an
// annotation on page 81 (103), renamed (104), page 80 deleted (105); file 71
// (no pages, original 91) made (106). The comments and the original the feeds
// name are on the board: an activity whose object the board lacks counts as
// deleted and is never listed.
const char kFeeds[] = R"(
  resources { sequence: 91 client_uuid: "rb" }
  feeds { sequence: 101 type: FEED_PAGES_CREATE created_time: 10
          board { page_groups { sequence: 70 client_uuid: "fa" } pages { sequence: 80 client_uuid: "pa" } } }
  feeds { sequence: 102 type: FEED_PAGES_COMMENT created_time: 30
          board { pages { sequence: 80 client_uuid: "pa" comments { sequence: 5 } } } }
  feeds { sequence: 103 type: FEED_PAGES_ANNOTATION created_time: 20 board { pages { sequence: 81 client_uuid: "pb" } } }
  feeds { sequence: 104 type: FEED_PAGES_RENAME created_time: 40 board { page_groups { sequence: 70 client_uuid: "fa" } } }
  feeds { sequence: 105 type: FEED_PAGES_DELETE created_time: 50 board { pages { sequence: 80 client_uuid: "pa" } } }
  feeds { sequence: 106 type: FEED_PAGES_CREATE created_time: 5
          board { page_groups { sequence: 71 client_uuid: "fb" } resources { sequence: 91 client_uuid: "rb" } } })";

// The board of the activity tests, with the feeds given and comments 5 and 6
// on page 80.
std::string ActivityContent(const std::string& feeds) {
  std::string content = std::string(kContent) + feeds;
  const std::string page = R"(page_number: "1" })";
  // The first match is page 80, the first page of file 70; "150" of the loose page does not match,
  // because the closing quote follows the 1. Comment 6 is there from the start, so the feed 107
  // that a later test pushes has its object on the board.
  content.replace(content.find(page), page.size(),
                  R"(page_number: "1" comments { sequence: 5 } comments { sequence: 6 } })");
  return content;
}

class CQVFileActivities : public CQVBoardFiles {
 protected:
  void SetUp() override { Load(ActivityContent(kFeeds)); }
  std::string FeedId(uint64_t sequence) {
    CQVFeedPtr feed = board->GetFeed(sequence, "", true);
    return feed ? feed->GetId() : "<none>";
  }
  // The ids of a "file_activities" answer, or its error description.
  std::string Listed(const CQVFilePtr& file, const std::string& id, const std::string& data,
                     const std::string& options = "{}") {
    // The request goes to the file object itself and not to the board.
    Call(*file, id, "RETRIEVE_LIST", data, "", options);
    const Json::Value answer = Answer(id);
    if (answer["code"].asString() != "RESPONSE_SUCCESS") return answer["error"]["description"].asString();
    std::string ids;
    // A space follows every id, the last one included, so expected lists end in a space too. A
    // refused request returns its description, which lets one table hold both lists and refusals.
    for (const Json::Value& entry : answer["data"]["file_activities"]) ids += entry["id"].asString() + " ";
    return ids;
  }
};

TEST_F(CQVFileActivities, TheFilesFeedsAreCollectedNewestFirstDownToItsCreation) {
  std::vector<std::string> ids;
  for (const CQVFeedPtr& feed : board->GetItemObjMgr()->GetFileFeeds(File(70, "fa"), true)) ids.push_back(feed->GetId());
  // Newest here means latest in the content, not by creation time: 103 stands before 102 although
  // its time is 20 against 30. Collecting ends at 101, the feed that made the file. The deletion
  // 105 is left out, and 106 belongs to file 71.
  EXPECT_EQ(ids, (std::vector<std::string>{FeedId(104), FeedId(103), FeedId(102), FeedId(101)}));
  // Without create only feed objects made already are collected.
  Load(ActivityContent(kFeeds));
  // The loaded board is a new one, so none of the feed objects made above exist in it and there is
  // nothing to collect.
  EXPECT_TRUE(board->GetItemObjMgr()->GetFileFeeds(File(70, "fa"), false).empty());
}

TEST_F(CQVFileActivities, SelectionOfTheWholeFileOrOfOnePage) {
  CQVFilePtr plan = File(70, "fa");
  const std::string first = board->GetPage(80, "pa")->GetId();
  const std::string second = board->GetPage(81, "pb")->GetId();
  // By creation time these are 10, 30 and 40. Feed 103 is missing because it concerns the second
  // page, and 105, a deletion, is not listed.
  const std::string whole = FeedId(101) + " " + FeedId(102) + " " + FeedId(104) + " ";
  struct Case {
    std::string data;
    std::string listed;
  } const cases[] = {
      // The file's own feeds and those of its first page, oldest first.
      {R"({"property":"file_activities"})", whole},
      {R"({"property":"file_activities","page_id":null})", whole},
      {R"({"property":"file_activities","page_id":")" + first + R"("})", whole},
      // Another page: its feeds only, never the file's.
      {R"({"property":"file_activities","page_id":")" + second + R"("})", FeedId(103) + " "},
      {R"({"property":"file_activities","page_id":"nope"})", "page object not found"},
      {R"({"property":"file_activities","page_id":")" + plan->GetId() + R"("})", "page object not found"},
  };
  int n = 0;
  // A page_id of null counts as none given. Naming the first page gives the same list as naming no
  // page, so the file's own feeds appear there and with no other page. The id of a file is
  // refused, since the item found must be a page.
  for (const Case& c : cases) EXPECT_EQ(Listed(plan, "a" + std::to_string(n++), c.data), c.listed) << c.data;
  EXPECT_EQ(Property(*plan, "file_activity_count").Int64Value(), 3);
  // A file without pages lists its own feeds.
  EXPECT_EQ(Listed(File(71, "fb"), "b1", R"({"property":"file_activities"})"), FeedId(106) + " ");
  EXPECT_TRUE(Problems().empty());
}

TEST_F(CQVFileActivities, ASubscriptionOfAPageIsRecordedOnce) {
  CQVFilePtr plan = File(70, "fa");
  const std::string data = R"({"property":"file_activities","page_id":")" + board->GetPage(81, "pb")->GetId() + R"("})";
  const std::string subscribe = R"({"is_subscribe":true})";
  EXPECT_EQ(Listed(plan, "s1", data, subscribe), FeedId(103) + " ");
  // A page's subscription is refused when its request id is used again, whereas the whole file's
  // list accepts the repeated id and answers with the same entries.
  EXPECT_EQ(Listed(plan, "s1", data, subscribe), "duplicated request found");
  // The whole file's list keeps its first entry and answers again.
  const std::string whole = FeedId(101) + " " + FeedId(102) + " " + FeedId(104) + " ";
  EXPECT_EQ(Listed(plan, "s2", R"({"property":"file_activities"})", subscribe), whole);
  EXPECT_EQ(Listed(plan, "s2", R"({"property":"file_activities"})", subscribe), whole);
}

TEST_F(CQVFileActivities, ActivitiesFollowPushedFeeds) {
  CQVFilePtr plan = File(70, "fa");
  // The count is read before the push, so the file has its activities already and the lists below
  // have to follow the pushed feeds.
  ASSERT_EQ(Property(*plan, "file_activity_count").Int64Value(), 3);
  const std::string added = R"(
    feeds { sequence: 107 type: FEED_PAGES_COMMENT created_time: 60
            board { pages { sequence: 80 client_uuid: "pa" comments { sequence: 6 } } } })";
  // The new feed goes into the content and into the change alike. Its time of 60 is the latest, so
  // it comes last in the list, and it belongs there because page 80 is the file's first page.
  Push(ActivityContent(std::string(kFeeds) + added), std::string(R"(id: "B1" )") + added);
  EXPECT_EQ(Listed(plan, "p1", R"({"property":"file_activities"})"),
            FeedId(101) + " " + FeedId(102) + " " + FeedId(104) + " " + FeedId(107) + " ");
  // The comment's deletion takes its activity out.
  const std::string removed = R"(
    feeds { sequence: 107 type: FEED_PAGES_COMMENT created_time: 60 is_deleted: true
            board { pages { sequence: 80 client_uuid: "pa" comments { sequence: 6 } } } })";
  // The content is built from the original feeds again, with 107 now marked deleted, so this push
  // replaces the earlier version of that feed and does not add another.
  Push(ActivityContent(std::string(kFeeds) + removed), std::string(R"(id: "B1" )") + removed);
  EXPECT_EQ(Listed(plan, "p2", R"({"property":"file_activities"})"),
            FeedId(101) + " " + FeedId(102) + " " + FeedId(104) + " ");
}

// ---- Uploads of originals and their cancelling ----

class CQVBoardUploads : public CQVBoardFiles {
 protected:
  void SetUp() override {
    // The base loads the board first; the ten bytes written next are the file every upload of
    // these tests names, and it must exist because a missing path is refused.
    CQVBoardFiles::SetUp();
    std::ofstream(local) << "0123456789";
  }
  void TearDown() override { std::remove(local.c_str()); }
  // An upload of the local file with a pair from the board; its file id.
  std::string Upload(const std::string& id, const std::string& folder = "", const std::string& options = "{}") {
    // The two ids are a pair: the upload id is the file id moved to type group 1 and becomes the
    // id of the feed. The board refuses a pair that does not match, so both are derived from one
    // new id.
    const std::string file_id = CQVBoard::NewUploadFileId();
    EXPECT_EQ(Call(id, "UPLOAD_ORIGINAL_FILE", R"({"upload_id":")" + CCacheUtil::ChangeObjectIdType(file_id, 1) +
                                                   R"(","upload_file_id":")" + file_id + R"(","path":")" + local +
                                                   R"("})",
                   folder, options),
              QV_RESULT_PENDING);
    return file_id;
  }
  ClientResponsePtr Response(const std::string& text) {
    auto response = std::make_shared<ClientResponse>();
    // An empty text parses to a response with no fields set, which stands for an end without a
    // server's decision, as when a transfer was stopped.
    google::protobuf::TextFormat::ParseFromString(text, response.get());
    return response;
  }
  // The index-th upload handed to the resource manager ends.
  void Ready(size_t index) {
    const auto& upload = fake.uploads().at(index);
    board->OnResourceUploadReady("", local, upload.request, Response("code: RESPONSE_SUCCESS"), upload.tag);
  }
  // The error number and the code in the response are separate inputs. The number is what lists
  // and answers report, while the tests mark a lost connection by the response code
  // RESPONSE_ERROR_DISCONNECTED.
  void Fail(size_t index, int error, const std::string& response) {
    const auto& upload = fake.uploads().at(index);
    board->OnResourceUploadError("", error, 0, "", upload.request, Response(response), upload.tag);
  }
  std::string Cancel(const std::string& id, const std::string& files) {
    // The files are given as the text of a JSON array, so a test can also pass an empty one or one
    // with entries that are not text.
    Call(id, "CANCEL_UPLOAD_FILE", R"({"files":)" + files + "}");
    return Compact(Answer(id));
  }
  std::string Id(const std::string& id) { return R"("id":")" + id + R"(")"; }
  std::string Codes(const std::string& id) {
    std::string codes;
    // Joins the codes of all answers in order, a space after each. One comparison then checks how
    // many answers came, their order and their kind, so a second final answer cannot slip through.
    for (const JsonValuePtr& answer : fake.AnswersOf(id)) codes += (*answer)["code"].asString() + " ";
    return codes;
  }

  const std::string local = testing::TempDir() + "/files_test_upload.bin";
};

TEST_F(CQVBoardUploads, AnUploadShowsItsFileAndFeedQueuesTheOriginalAndReportsItsTransfer) {
  Subscribe(*Folder(62), "sub-inner", "files");
  Subscribe(*board, "sub-feeds", "feeds");
  const std::string file_id = Upload("u1", Folder(62)->GetId(), R"({"silent":"true"})");
  const std::string feed_id = CCacheUtil::ChangeObjectIdType(file_id, 1);
  // The pending answer already holds both ids, because the client chose them and the file and feed
  // exist from this moment.
  EXPECT_EQ(Compact(fake.AnswersOf("u1").front()->get("data", Json::Value())),
            R"({"feed_id":")" + feed_id + R"(","file_id":")" + file_id + R"("})");
  auto file = std::dynamic_pointer_cast<CQVFile>(board->GetItemObject(file_id));
  ASSERT_TRUE(file);
  // The request gave no name, so the last part of the path is used. The order number is that of
  // the folder's only file, 100, plus 100.
  EXPECT_EQ(file->GetName(), "files_test_upload.bin");
  EXPECT_EQ(file->GetOrderNumber(), 200.0f);
  ASSERT_EQ(fake.uploads().size(), 1u);
  EXPECT_EQ(fake.uploads()[0].route, QVUploadRoute::kBoardResource);
  const ClientRequest& sent = *fake.uploads()[0].request;
  EXPECT_EQ(sent.type(), BOARD_REQUEST_UPLOAD_RESOURCE);
  ASSERT_EQ(sent.params_size(), 2);
  EXPECT_EQ(sent.params(0).name(), BOARD_REQUEST_CREATE_NEW_FILE);
  // The new file's id travels as a parameter, and the same id is the client uuid of its record in
  // the folder path below, which ties the uploaded resource to the file shown here.
  EXPECT_EQ(sent.params(0).string_value(), file_id);
  EXPECT_EQ(sent.params(1).name(), BOARD_REQUEST_PUSH_NOTIFICATION_OFF);
  const BoardFolder& outer = sent.object().board().folders(0);
  EXPECT_EQ(outer.sequence(), 61u);
  EXPECT_EQ(outer.client_uuid(), "d1");
  EXPECT_EQ(outer.folders(0).client_uuid(), "d2");
  EXPECT_EQ(outer.folders(0).files(0).client_uuid(), file_id);
  EXPECT_EQ(sent.object().board().resources(0).path(), local);
  // Progress of a 64-bit transfer, its end, then the server's answer.
  const auto& upload = fake.uploads()[0];
  // The total of 6000000000 does not fit into 32 bits, and neither number fits a signed 32-bit
  // value. A cut at any step would show as a wrong byte count or as a progress other than
  // 3000000000 / 6000000000 = 0.5.
  board->OnResourceUploadProgress("", 3000000000L, 6000000000L, upload.request, nullptr, upload.tag);
  const Json::Value progress = *fake.AnswersOf("u1").back();
  EXPECT_EQ(progress["data"]["bytes"].asUInt64(), 3000000000u);
  // The file made here keeps showing its name while it uploads.
  EXPECT_EQ(file->GetName(), "files_test_upload.bin");
  Ready(0);
  EXPECT_EQ(Compact(Answer("u1")["data"]), R"({"feed_id":")" + feed_id + R"(","file_id":")" + file_id + R"("})");
  // The folder's list hears three things in turn: the file added, the transfer half done, and its
  // end. The last event has a status but no progress value.
  EXPECT_EQ(Heard("sub-inner"), (std::vector<std::string>{
      "{\"files\":[{" + Id(file_id) + ",\"operation\":\"ADD\"}]}",
      R"({"files":[{"event":{"name":"FILE_UPLOAD","progress":0.5,"upload_status":"UPLOADING"},)" + Id(file_id) +
          R"(,"operation":"UPDATE"}]})",
      R"({"files":[{"event":{"name":"FILE_UPLOAD","upload_status":"DONE"},)" + Id(file_id) +
          R"(,"operation":"UPDATE"}]})"}));
  EXPECT_EQ(Heard("sub-feeds").back(), R"({"feeds":[{"event":{"name":"FILE_UPLOAD","upload_status":"DONE"},)" +
                                           Id(feed_id) + R"(,"operation":"UPDATE"}]})");
  EXPECT_TRUE(Problems().empty());
}

// An upload that a server response ends answers its request once, keeps it
// queued only for a lost connection, and reports progress only when asked.
TEST_F(CQVBoardUploads, DirectUploadAnswersEndTheRequestOnceAndReportProgressWhenAsked) {
  using Callback = std::function<int(CQVBoard&, ClientResponsePtr&, ClientRequestPtr&, CQVResponseTagPtr&)>;
  // The three callbacks take different arguments, and these wrappers give them one shape so that a
  // single table can drive them.
  const auto success = [](CQVBoard& b, ClientResponsePtr& r, ClientRequestPtr& q, CQVResponseTagPtr& t) {
    return b.OnFileUploadSuccessCallback(r, q, t);
  };
  const auto failed = [](CQVBoard& b, ClientResponsePtr& r, ClientRequestPtr& q, CQVResponseTagPtr& t) {
    return b.OnFileUploadFailedCallback(r, q, t, 413);
  };
  const auto progress = [](CQVBoard& b, ClientResponsePtr& r, ClientRequestPtr& q, CQVResponseTagPtr& t) {
    // The total comes before the bytes sent: 10 and 4 here, which the answer reports as
    // total_bytes 10 and bytes 4.
    return b.OnFileUploadProgressCallback(r, q, t, 10, 4);
  };
  struct Case {
    const char* name;
    const char* options;
    Callback callback;
    const char* response;
    int result;
    const char* codes;  // every answer of the upload, in order
    bool queued;        // the upload still waits in the queue
    int again;          // the same call once more
  } const cases[] = {
      {"taken", "{}", success, "code: RESPONSE_SUCCESS", QV_RESULT_ANSWERED, "RESPONSE_PENDING RESPONSE_SUCCESS ",
       false, QV_RESULT_FAILED},
      {"refused", "{}", failed, "code: RESPONSE_ERROR_EXCEED_LIMIT", QV_RESULT_FAILED,
       "RESPONSE_PENDING RESPONSE_FAILED ", false, QV_RESULT_FAILED},
      {"connection lost", "{}", failed, "code: RESPONSE_ERROR_DISCONNECTED", 0, "RESPONSE_PENDING ", true, 0},
      {"progress asked for", R"({"report_progress":"yes"})", progress, "", QV_RESULT_PENDING,
       "RESPONSE_PENDING RESPONSE_PENDING ", true, QV_RESULT_PENDING},
      {"progress not asked for", "{}", progress, "", QV_RESULT_PENDING, "RESPONSE_PENDING ", true, QV_RESULT_PENDING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new board has an empty queue, so the size checked below counts this case's upload alone.
    // The fake keeps its answers from case to case, hence an id made from the case's name.
    Load(kContent);
    const std::string id = std::string("d-") + c.name;
    const std::string file_id = Upload(id, "", c.options);
    ClientRequestPtr request = fake.uploads().back().request;
    CQVResponseTagPtr tag = fake.uploads().back().tag;
    ASSERT_EQ(tag->GetVariant("item_id").StringValue(), file_id);
    ClientResponsePtr response = Response(c.response);
    response->set_sequence(request->sequence());
    EXPECT_EQ(c.callback(*board, response, request, tag), c.result);
    EXPECT_EQ(Codes(id), c.codes);
    EXPECT_EQ(board->GetRequestQueue().Items().size(), c.queued ? 1u : 0u);
    // The same call once more shows whether the request has ended. After success or refusal there
    // is nothing left to answer and the call fails; after a lost connection or a progress report
    // the upload still waits, and the result is the same as before.
    EXPECT_EQ(c.callback(*board, response, request, tag), c.again);
  }
  // Index 0 is the pending answer, so index 1 is the one the callback produced.
  const Json::Value& taken = *fake.AnswersOf("d-taken").at(1);
  EXPECT_FALSE(taken["data"]["file_id"].asString().empty());
  EXPECT_EQ(taken["data"]["feed_id"].asString(), CCacheUtil::ChangeObjectIdType(taken["data"]["file_id"].asString(), 1));
  const Json::Value& refused = *fake.AnswersOf("d-refused").at(1);
  EXPECT_EQ(Compact(refused["error"]), R"({"description":"upload file failed.","detail_code":413})");
  const Json::Value& reported = *fake.AnswersOf("d-progress asked for").at(1);
  EXPECT_EQ(reported["data"]["bytes"].asInt(), 4);
  EXPECT_EQ(reported["data"]["total_bytes"].asInt(), 10);
}

TEST(CQVBoardUploadProgress, BytesOverTotalWithinZeroAndOne) {
  struct Case {
    uint64_t sent, total;
    float progress;
  } const cases[] = {
      {0, 0, 0.0f}, {7, 0, 0.0f}, {0, 10, 0.0f}, {5, 10, 0.5f}, {10, 10, 1.0f}, {15, 10, 1.0f},
      {5000000000u, 10000000000u, 0.5f}, {UINT64_MAX, UINT64_MAX, 1.0f},
  };
  // A total of 0 gives 0 and avoids a division by zero, and 15 of 10 is held at 1. The large
  // values check that the quotient is formed without losing the upper half of 64-bit counts.
  for (const Case& c : cases) EXPECT_EQ(CQVBoard::UploadProgress(c.sent, c.total), c.progress) << c.sent << "/" << c.total;
}

TEST_F(CQVBoardUploads, RefusedUploadsChangeNothing) {
  const std::string file_id = CQVBoard::NewUploadFileId();
  const std::string feed_id = CCacheUtil::ChangeObjectIdType(file_id, 1);
  // Of the right type group but made from another file id, so its form is correct and only the
  // comparison with the file id can refuse it.
  const std::string other = CCacheUtil::ChangeObjectIdType(CQVBoard::NewUploadFileId(), 1);
  // Begins with a comma and ends with the closing brace, so the rows below stop after their last
  // id and add it to complete the JSON.
  const std::string path = R"(,"path":")" + local + R"("})";
  struct Case {
    std::string data;
    const char* description;
  } const cases[] = {
      {"null", "can't find data"},
      {R"({"upload_id":"","upload_file_id":")" + file_id + "\"" + path, "incorrect feed id format"},
      {R"({"upload_id":")" + other + R"(","upload_file_id":")" + file_id + "\"" + path, "incorrect feed id format"},
      // A file id of the feed's type group would give the feed its own id.
      {R"({"upload_id":")" + feed_id + R"(","upload_file_id":")" + feed_id + "\"" + path, "incorrect feed id format"},
      {R"({"upload_id":")" + feed_id + R"(","upload_file_id":")" + file_id + R"(","path":"/no/such/file"})",
       "file not found"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "x" + std::to_string(n++);
    EXPECT_EQ(Call(id, "UPLOAD_ORIGINAL_FILE", c.data), QV_RESULT_FAILED) << c.data;
    EXPECT_EQ(Answer(id)["error"]["description"].asString(), c.description) << c.data;
    EXPECT_EQ(Answer(id)["error"]["detail_code"].asInt(), 400) << c.data;
  }
  // The checks come before anything is made: no file object exists for the id, and no upload was
  // started.
  EXPECT_EQ(board->GetItemObject(file_id), nullptr);
  EXPECT_TRUE(fake.uploads().empty());
  EXPECT_TRUE(Problems().empty());
}

TEST_F(CQVBoardUploads, AFailureKeepsTheFileOnlyForALostConnection) {
  Subscribe(*board, "sub-files", "files");
  Subscribe(*board, "sub-feeds", "feeds");
  const std::string first = Upload("u1");
  const std::string second = Upload("u2", "", R"({"supress_feed":"true"})");
  // Two uploads are queued but only one is handed over. The second waits until the head of the
  // queue has ended.
  ASSERT_EQ(fake.uploads().size(), 1u);
  Fail(0, 3000, "code: RESPONSE_ERROR_DISCONNECTED sequence: \"" + fake.uploads()[0].request->sequence() + "\"");
  EXPECT_NE(board->GetItemObject(first), nullptr);
  // No failed answer, since the upload is to go again. The files list is told of the error as an
  // UPDATE, which leaves the file in place, whereas the refusal further down arrives as a DELETE.
  EXPECT_EQ(Codes("u1"), "RESPONSE_PENDING ");
  EXPECT_EQ(Heard("sub-files").back(), R"({"files":[{"event":{"error":3000,"name":"FILE_UPLOAD","upload_status":)"
                                       R"("ERROR"},)" + Id(first) + R"(,"operation":"UPDATE"}]})");
  // The head goes again and is refused: file and feed leave, one failed
  // answer, and the next upload goes.
  board->SendNextRequestFromQueue();
  // The same upload handed over a second time, so it is index 1; the waiting one is still behind
  // it.
  ASSERT_EQ(fake.uploads().size(), 2u);
  Fail(1, 413, "code: RESPONSE_ERROR_EXCEED_LIMIT");
  EXPECT_EQ(board->GetItemObject(first), nullptr);
  EXPECT_EQ(board->GetItemObject(CCacheUtil::ChangeObjectIdType(first, 1)), nullptr);
  EXPECT_EQ(Codes("u1"), "RESPONSE_PENDING RESPONSE_FAILED ");
  const std::string deleted = R"({"event":{"error":413,"name":"FILE_UPLOAD","upload_status":"ERROR"},)";
  EXPECT_EQ(Heard("sub-files").back(), "{\"files\":[" + deleted + Id(first) + R"(,"operation":"DELETE"}]})");
  EXPECT_EQ(Heard("sub-feeds").back(), "{\"feeds\":[" + deleted + Id(CCacheUtil::ChangeObjectIdType(first, 1)) +
                                           R"(,"operation":"DELETE"}]})");
  // Two attempts of the first upload and then the second, which went out by itself once the
  // refusal had cleared the head.
  ASSERT_EQ(fake.uploads().size(), 3u);
  EXPECT_EQ(fake.uploads()[2].tag->GetVariant("item_id").StringValue(), second);
  Ready(2);
  // The option supress_feed, spelled this way in the request, leaves the feed out, and so the
  // answer holds the file id without a feed_id.
  EXPECT_EQ(Compact(Answer("u2")["data"]), R"({"file_id":")" + second + R"("})");
  EXPECT_TRUE(Problems().empty());
}

// A new cover shows from its local file while it uploads. The upload's end,
// taken or refused, ends that (the model removes the file with the final
// answer); only a lost connection, after which the cover goes again from the
// same file, keeps it.
TEST_F(CQVBoardUploads, ACoverShowsFromItsLocalFileUntilTheServerHasDecidedOnIt) {
  // The path of a cover's local file is kept in this manager under the board's id, so the test
  // needs the manager to exist before the first request and releases it at the end.
  QVOfflineCacheMgr* offline = quorvel::Singleton<QVOfflineCacheMgr>::Create();
  struct Case {
    const char* end;
    int error;  // 0: taken
    const char* response;
    bool kept;
  } const cases[] = {
      {"taken", 0, "code: RESPONSE_SUCCESS", false},
      {"refused", 403, "code: RESPONSE_ERROR_PERMISSION", false},
      // Last: the cover stays at the head of the queue.
      {"connection lost", 3000, "code: RESPONSE_ERROR_DISCONNECTED", true},
  };
  // The first two cases end their upload, so case i finds an empty queue and its cover is upload
  // number i. The case with the lost connection has to stay last: its cover would block any that
  // followed.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.end);
    const std::string id = "cover" + std::to_string(i);
    ASSERT_EQ(Call(id, "UPLOAD_BOARD_COVER", R"({"cover_path":")" + local + R"("})"), QV_RESULT_PENDING);
    ASSERT_EQ(fake.uploads().size(), i + 1);
    EXPECT_EQ(offline->GetLocalResourcePath("B1"), local) << "while it uploads";
    if (c.error == 0) {
      Ready(i);
    } else {
      Fail(i, c.error, c.response);
    }
    EXPECT_EQ(offline->GetLocalResourcePath("B1"), c.kept ? local : "");
  }
  // Sent again once the connection is back, and taken.
  board->SendNextRequestFromQueue();
  // One more than the number of cases: the kept cover is handed over again, with the same local
  // path in its request.
  ASSERT_EQ(fake.uploads().size(), std::size(cases) + 1);
  EXPECT_EQ(fake.uploads().back().request->object().board().resources(0).path(), local);
  Ready(std::size(cases));
  EXPECT_EQ(offline->GetLocalResourcePath("B1"), "");
  EXPECT_TRUE(Problems().empty());
  quorvel::Singleton<QVOfflineCacheMgr>::Release();
}

// A file upload's request hears of its progress; a cover's only of its end,
// though both show the transfer on their file and feed.
TEST_F(CQVBoardUploads, OnlyFileUploadsAnswerTheirProgress) {
  ASSERT_EQ(Call("cover", "UPLOAD_BOARD_COVER", R"({"cover_path":")" + local + R"("})"), QV_RESULT_PENDING);
  ASSERT_EQ(fake.uploads().size(), 1u);
  const auto& cover = fake.uploads()[0];
  board->OnResourceUploadProgress("", 5, 10, cover.request, nullptr, cover.tag);
  EXPECT_EQ(Codes("cover"), "RESPONSE_PENDING ");
  Ready(0);
  Upload("u1");
  ASSERT_EQ(fake.uploads().size(), 2u);
  const auto& file = fake.uploads()[1];
  board->OnResourceUploadProgress("", 5, 10, file.request, nullptr, file.tag);
  // The upload was made without the report_progress option and still answers its progress. That
  // option matters to the direct callback OnFileUploadProgressCallback, not on this way through
  // the resource manager.
  EXPECT_EQ(Codes("u1"), "RESPONSE_PENDING RESPONSE_PENDING ");
  EXPECT_EQ((*fake.AnswersOf("u1").back())["data"]["bytes"].asInt(), 5);
}

// Two covers in a row: the first's end leaves the second showing from its
// file while it uploads, until its own end.
TEST_F(CQVBoardUploads, TheFirstOfTwoCoversEndsWithoutHidingTheSecond) {
  QVOfflineCacheMgr* offline = quorvel::Singleton<QVOfflineCacheMgr>::Create();
  const std::string later = local + ".second";
  std::ofstream(later) << "the second";
  ASSERT_EQ(Call("first", "UPLOAD_BOARD_COVER", R"({"cover_path":")" + local + R"("})"), QV_RESULT_PENDING);
  ASSERT_EQ(Call("second", "UPLOAD_BOARD_COVER", R"({"cover_path":")" + later + R"("})"), QV_RESULT_PENDING);
  // The second cover shows from the moment it is requested, although its upload has not begun and
  // the first is still running. The entry therefore no longer belongs to the first upload.
  EXPECT_EQ(offline->GetLocalResourcePath("B1"), later);
  ASSERT_EQ(fake.uploads().size(), 1u);
  Ready(0);
  ASSERT_EQ(fake.uploads().size(), 2u);
  // The first upload's end may clear the entry only if it still names its own file. Here it names
  // the second's, and clearing it would leave the new cover without a picture during its upload.
  EXPECT_EQ(offline->GetLocalResourcePath("B1"), later) << "while the second uploads";
  Ready(1);
  EXPECT_EQ(offline->GetLocalResourcePath("B1"), "");
  EXPECT_TRUE(Problems().empty());
  // The fixture removes only its own file, so the second one is removed here.
  std::remove(later.c_str());
  quorvel::Singleton<QVOfflineCacheMgr>::Release();
}

TEST_F(CQVBoardUploads, EachCancelIsAnsweredOnceWhenAllItsFilesAreSettled) {
  Subscribe(*board, "sub-files", "files");
  const std::string running = Upload("u1");
  const std::string waiting = Upload("u2");
  // A file made from a local image waits behind them, with its page.
  EXPECT_EQ(Call("c1", "CREATE_FILE", R"({"type":"image","path":")" + local + R"("})"), QV_RESULT_PENDING);
  ASSERT_EQ(fake.uploads().size(), 1u);
  // The ids for which the fake treats a transfer as under way. Setting it decides whether a cancel
  // is settled at once or has to wait for the transfer to end.
  fake.running = {running};
  struct Step {
    std::string files;
    std::string now;  // the cancel's answer at once
  } const steps[] = {
      // Waiting in the board's queue: dropped at once, also the page.
      {R"(["c1_FILE"])", "RESPONSE_SUCCESS"},
      // Nothing to cancel: settled; ids that are no text are passed over.
      {R"(["nowhere", 5])", "RESPONSE_SUCCESS"},
      // Running: pending until the transfer ends; the second cancel of the
      // same file waits with it, the unknown id does not hold it back.
      {"[\"" + running + "\",\"nowhere\"]", "RESPONSE_PENDING"},
      {"[\"" + running + "\"]", "RESPONSE_PENDING"},
  };
  int n = 0;
  // The cancels get the ids k0 to k3 in the order of the steps, and the later checks refer to them
  // by these names.
  for (const Step& step : steps) {
    const std::string id = "k" + std::to_string(n++);
    Cancel(id, step.files);
    EXPECT_EQ(Codes(id), step.now + " ") << step.files;
  }
  EXPECT_EQ(board->GetItemObject("c1_FILE"), nullptr);
  EXPECT_EQ(board->GetItemObject("c1_PAGE"), nullptr);
  // A cancelled creation still owes its own request an answer, and gets the failed one. The cancel
  // k0 reports success separately.
  EXPECT_EQ(Codes("c1"), "RESPONSE_PENDING RESPONSE_FAILED ");
  // The transfer stops: both cancels succeed, the upload is answered failed
  // once, and the next one goes.
  Fail(0, 0, "");
  EXPECT_EQ(Codes("k2"), "RESPONSE_PENDING RESPONSE_SUCCESS ");
  EXPECT_EQ(Codes("k3"), "RESPONSE_PENDING RESPONSE_SUCCESS ");
  EXPECT_EQ(Codes("u1"), "RESPONSE_PENDING RESPONSE_FAILED ");
  EXPECT_EQ(board->GetItemObject(running), nullptr);
  // The image file was dropped from the queue before, so the next upload is u2 and not c1.
  ASSERT_EQ(fake.uploads().size(), 2u);
  EXPECT_EQ(fake.uploads()[1].tag->GetVariant("item_id").StringValue(), waiting);
  // Too late: the transfer ends first, so the cancel fails and the upload
  // completes.
  fake.running = {waiting};
  Cancel("k4", "[\"" + waiting + "\"]");
  Ready(1);
  // The file was completed, so the cancel did not do what it was asked and must say so, even
  // though nothing went wrong with the upload. Its detail code is 0, unlike the codes of a
  // malformed request.
  EXPECT_EQ(Answer("k4")["error"]["description"].asString(), "Cancel upload file failed");
  EXPECT_EQ(Answer("k4")["error"]["detail_code"].asInt(), 0);
  EXPECT_EQ(Answer("u2")["code"].asString(), "RESPONSE_SUCCESS");
  const std::vector<std::string> heard = Heard("sub-files");
  // The page of the dropped file leaves with an event of its own, searched for anywhere in the
  // list because uploads and cancels report their events in between.
  EXPECT_NE(std::find(heard.begin(), heard.end(),
                      R"({"files":[{"id":"c1_FILE","operation":"PAGE_DELETE","page_id":"c1_PAGE"}]})"),
            heard.end());
  // Each id that is text is passed on to be cancelled, also one that was only waiting in the queue
  // or is unknown, in the order of the requests. The number 5 never gets there.
  EXPECT_EQ(fake.cancels(), (std::vector<std::string>{"c1_FILE", "nowhere", running, "nowhere", running, waiting}));
  EXPECT_TRUE(Problems().empty());
}

TEST_F(CQVBoardUploads, ACreationTheServerHasAlreadyCannotBeCancelled) {
  // A whiteboard has no local file to transfer, so its creation goes out as a plain request at
  // once and cannot be withdrawn from a queue.
  EXPECT_EQ(Call("c1", "CREATE_FILE", R"({"type":"whiteboard"})"), QV_RESULT_PENDING);
  ASSERT_EQ(fake.sent().size(), 1u);
  struct Case {
    const char* files;
    const char* code;
  } const cases[] = {
      {R"(["c1_FILE"])", "RESPONSE_FAILED"},
      {R"(["c1_FILE","nowhere"])", "RESPONSE_FAILED"},
      {R"(["nowhere"])", "RESPONSE_SUCCESS"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "k" + std::to_string(n++);
    Cancel(id, c.files);
    // One file that cannot be cancelled makes the whole cancel fail, whatever happens to the
    // others, while an unknown id alone counts as settled.
    EXPECT_EQ(Answer(id)["code"].asString(), c.code) << c.files;
  }
  fake.Respond(0, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(Answer("c1")["code"].asString(), "RESPONSE_SUCCESS");
  // The failed cancels left the creation as it was: it is answered with success and its file stays
  // on the board.
  EXPECT_NE(board->GetItemObject("c1_FILE"), nullptr);
  // Refusals of the cancel itself.
  Call("k8", "CANCEL_UPLOAD_FILE", "null");
  EXPECT_EQ(Answer("k8")["error"]["detail_code"].asInt(), 400);
  Cancel("k9", "[]");
  // A request without data and a request with an empty list are told apart by their codes, 400 and
  // 406.
  EXPECT_EQ(Answer("k9")["error"]["detail_code"].asInt(), 406);
  EXPECT_TRUE(Problems().empty());
}

}  // namespace
