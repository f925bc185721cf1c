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
#include <random>

#include "base/CCacheUtil.h"
#include "board/CQVBoard.h"
#include "board/CQVBoardItemObjMgr.h"
#include "board/CQVBoardResource.h"
#include "board/CQVFile.h"
#include "board/CQVFolder.h"
#include "board/CQVPage.h"
#include "board/MakeTestBoard.h"
#include "boarddef.pb.h"
#include "cache/PBObject.h"
#include "fakes/FakeObjectMgr.h"

namespace {

// One line without spaces, object keys in alphabetical order as Json::Value keeps them, so whole
// answers can be compared as text.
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

class CQVBoardFiles : public testing::Test {
 protected:
  void SetUp() override { Load(kContent); }
  // May be called again inside a test: holder stays the same object and takes the new content,
  // while board is replaced by a fresh one.
  void Load(const std::string& content) {
    CacheObject object;
    *object.mutable_board() = ParseTestBoard(content);
    holder->SetObject(object, true);
    board = std::make_shared<CQVBoard>(holder);
    // Only now, not in a constructor: the reload hands the board to other objects, which needs the
    // shared owner made above.
    board->Reset();
  }
  // The server's change: the holder takes the new content, the board the change.
  void Push(const std::string& content, const std::string& change) {
    // The new content goes in first, since the change may name an element by sequence alone:
    // page_groups 73 brings no name there, which the board can only take from its content.
    CacheObject object;
    *object.mutable_board() = ParseTestBoard(content);
    holder->SetObject(object, true);
    CacheObject pushed;
    *pushed.mutable_board() = ParseTestBoard(change);
    board->OnObjectUpdate(pushed, {});
  }
  // data and options are pasted in unquoted and must be valid JSON text, while id, type and
  // item_id are quoted but not escaped.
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
  // The list itself comes back as the first answer; later changes are answered to the same request
  // id, which is what Heard collects.
  void Subscribe(QVObject& object, const std::string& id, const std::string& list) {
    Call(object, id, "RETRIEVE_LIST", R"({"property":")" + list + R"("})", "", R"({"is_subscribe":true})");
  }
  // The "data" of every answer to the request id after its first one.
  std::vector<std::string> Heard(const std::string& id) {
    std::vector<std::string> heard;
    const std::vector<JsonValuePtr> answers = fake.AnswersOf(id);
    // Starts at 1 to leave out that first list, so no answer and one answer both give an empty
    // result.
    for (size_t i = 1; i < answers.size(); ++i) heard.push_back(Compact((*answers[i])["data"]));
    return heard;
  }
  Json::Value Answer(const std::string& id) {
    // The latest answer, or a null value when there is none, so that a missing answer fails the
    // comparison instead of crashing.
    const std::vector<JsonValuePtr> answers = fake.AnswersOf(id);
    return answers.empty() ? Json::Value() : *answers.back();
  }
  CQVVariant Property(QVItemObject& item, const std::string& name) {
    // The result code is not looked at; a property the item does not know shows as the empty
    // variant.
    long result = 0;
    return item.GetProperty("r", "B1", item.GetId(), name, result);
  }
  CQVFilePtr File(uint64_t sequence, const std::string& uuid) { return board->GetFile(sequence, uuid); }
  CQVFolderPtr Folder(uint64_t sequence) { return board->GetFolder(sequence, ""); }
  // The index-th sent request's board, in text format.
  std::string SentBoard(size_t index) {
    std::string text;
    google::protobuf::TextFormat::Printer printer;
    printer.SetSingleLineMode(true);
    printer.PrintToString(fake.sent()[index].request->object().board(), &text);
    return text;
  }

  qvtest::FakeObjectMgr fake;
  std::shared_ptr<PBObject> holder = std::make_shared<PBObject>("board");
  CQVBoardPtr board;
};

// ---- Properties and lists ----

TEST_F(CQVBoardFiles, FilePropertiesTable) {
  CQVFilePtr plan = File(70, "fa");
  CQVFilePtr deep = File(72, "fc");
  // Loose page 82 belongs to no page group, so it has a file made for it, kept under the page's
  // client uuid; at throws if it is missing.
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
  for (const Case& c : cases) EXPECT_EQ(Property(*c.file, c.name).StringValue(), c.text) << c.name;
  EXPECT_EQ(Property(*plan, "pages").StringListValue(),
            (std::vector<std::string>{board->GetPage(80, "pa")->GetId(), board->GetPage(81, "pb")->GetId()}));
  EXPECT_EQ(Property(*plan, "page_count").Int64Value(), 2);
  // The original's status and counters, else the page count.
  EXPECT_EQ(Property(*plan, "file_covert_status").Int32Value(), BOARD_RESOURCE_STATUS_CONVERTING);
  // The total comes from the original's total_pages, 7, although the file has just two page
  // records, 80 and 81. Resource 90 sets no converted count, and 2 is expected for it.
  EXPECT_EQ(Property(*plan, "total_page_count").Int64Value(), 7);
  EXPECT_EQ(Property(*plan, "converted_page_count").Int64Value(), 2);
  // File 72 has no original, so there is no status to report.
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
  // 0 for top-level folder 61, 1 for 62 inside it.
  EXPECT_EQ(Property(*outer, "leave").Int32Value(), 0);
  EXPECT_EQ(Property(*inner, "leave").Int32Value(), 1);
  EXPECT_EQ(Property(*outer, "parent"), CQVVariant());
  EXPECT_EQ(Property(*inner, "parent").StringValue(), outer->GetId());
  EXPECT_EQ(Property(*outer, "folders").StringListValue(), std::vector<std::string>{inner->GetId()});
  EXPECT_EQ(Property(*inner, "name").StringValue(), "Inner");

  Call(*inner, "l1", "RETRIEVE_LIST", R"({"property":"files"})");
  EXPECT_EQ(Compact(Answer("l1")["data"]), "[\"" + File(72, "fc")->GetId() + "\"]");
  // An empty name and an unknown one are told apart by their error text.
  Call(*inner, "l2", "RETRIEVE_LIST", R"({"property":""})");
  Call(*inner, "l3", "RETRIEVE_LIST", R"({"property":"nope"})");
  EXPECT_EQ(Answer("l2")["error"]["description"].asString(), "invalid property");
  EXPECT_EQ(Answer("l3")["error"]["description"].asString(), "unknown property type");
  // The board's top level: by order number, the loose page's file at 150.
  Call("l4", "RETRIEVE_LIST", R"({"property":"files"})");
  // Order numbers 100, 150 and 200 give 71, the loose page's file, then 70, although the content
  // lists 70 first. File 72 is absent, as it lives in folder 62.
  const std::string loose = board->GetItemObjMgr()->GetSinglePageFiles().at("pc")->GetId();
  EXPECT_EQ(Compact(Answer("l4")["data"]),
            "[\"" + File(71, "fb")->GetId() + "\",\"" + loose + "\",\"" + File(70, "fa")->GetId() + "\"]");
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

// ---- File order ----

TEST(CQVBoardFileOrder, OrderTextsReadWithoutLocaleAndNeverNonFinite) {
  // setlocale returns the name of the locale now set, or null when it is not installed; the cases
  // then run in the current locale and nothing is reset at the end. With the German decimal comma,
  // a locale-dependent reader such as strtof would stop at the point and read "2.5" as 2.
  const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  // Leading spaces are skipped and trailing text ignored, so "  7x" gives 7. Text without a
  // number, nan and the infinities give 0, and so does 1e39: the largest float is about 3.4e38, so
  // it would overflow to infinity. The expected values are exact in binary, so EXPECT_EQ is
  // enough.
  struct Case {
    const char* text;
    float value;
  } const cases[] = {
      {"2.5", 2.5f}, {"10", 10.0f}, {"  7x", 7.0f}, {"", 0.0f},   {"x", 0.0f},      {"nan", 0.0f},
      {"inf", 0.0f}, {"-inf", 0.0f}, {"1e39", 0.0f}, {"1e300", 0.0f}, {"-150.5", -150.5f}, {"+3", 3.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(CQVBoard::ReadOrderNumber(c.text), c.value) << c.text;
  if (previous) std::setlocale(LC_NUMERIC, "C");
}

TEST_F(CQVBoardFiles, FileOrderIsAStrictWeakOrderOverRandomTexts) {
  // The texts read as only five values: nan, inf, the empty text and x give 0, and 10 equals 10.0.
  // With three creation times that makes 15 combinations for 40 files, so some files tie on both
  // and only the sequence can order them.
  const char* texts[] = {"nan", "inf", "", "x", "2.5", "10", "10.0", "-1", "100"};
  // A fixed seed gives the same numbers on each run, so a failure can be repeated.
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
  // std::sort has undefined behaviour when its comparison breaks these laws. A NaN would break
  // them by tying with every number: 1 and 2 would each be incomparable to it, though 1 comes
  // before 2. 40 files give 64,000 triples.
  for (const auto& a : files) {
    EXPECT_FALSE(less(a, a));
    for (const auto& b : files) {
      if (less(a, b)) {
        EXPECT_FALSE(less(b, a));
      }
      for (const auto& c : files) {
        // Incomparable to b and b to c: incomparable to c.
        const bool ab = !less(a, b) && !less(b, a);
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
  // A null folder means the board's top level, where all 40 files are.
  board->GetSortedFolderFiles(sorted, nullptr);
  ASSERT_EQ(sorted.size(), files.size());
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), less));
  // "2.5" before "10"; ties by creation time, then sequence.
  for (size_t i = 1; i < sorted.size(); ++i) EXPECT_LE(sorted[i - 1]->GetOrderNumber(), sorted[i]->GetOrderNumber());
}

// ---- Server changes ----

TEST_F(CQVBoardFiles, PushesReachSubscribersInTheMergeOrder) {
  // Subscribed before the push, each at its own level: the board's files, the board's folders, and
  // the files of folder 62 only.
  Subscribe(*board, "sub-files", "files");
  Subscribe(*board, "sub-folders", "folders");
  Subscribe(*Folder(62), "sub-inner", "files");
  // The ids are taken before the push, because afterwards the file of loose page 82 is gone from
  // the board's items.
  const std::string plan = File(70, "fa")->GetId();
  const std::string deep = File(72, "fc")->GetId();
  const std::string memo = File(71, "fb")->GetId();
  const std::string old_loose = board->GetItemObjMgr()->GetSinglePageFiles().at("pc")->GetId();
  const std::string page82 = board->GetPage(82, "pc")->GetId();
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
  // These exist only once the push has brought their records.
  const std::string fresh = Folder(64)->GetId();
  const std::string deeper = File(74, "fe")->GetId();
  const std::string added = File(73, "fd")->GetId();
  const std::string loose = board->GetItemObjMgr()->GetSinglePageFiles().at("pd")->GetId();
  const std::string page83 = board->GetPage(83, "pd")->GetId();
  // Added files come before updated ones, although the change names 72 before 74. The order event
  // is a message of its own; 72 has moved from 100 to 50.
  EXPECT_EQ(Heard("sub-inner"), (std::vector<std::string>{
      R"({"files":[{"id":")" + deeper + R"(","operation":"ADD"},{"id":")" + deep + R"(","operation":"UPDATE"}]})",
      R"({"event":[{"name":"FILE_ORDER_UPDATED"}]})"}));
  // Nested folder 62 is not reported at this level; its parent 61 is, since the change names it.
  EXPECT_EQ(Heard("sub-folders"), (std::vector<std::string>{R"({"folders":[{"id":")" + fresh +
      R"(","operation":"ADD"},{"id":")" + Folder(61)->GetId() + R"(","operation":"UPDATE"}]})"}));
  // Five messages from one push. File 70 has moved from 200 to 300, hence the order event; a loose
  // page shows up twice, first as its file coming or going, then as a page event on that file.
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
  // The deep file now reads 50, where its record said 100 before the push.
  EXPECT_EQ(File(72, "fc")->GetOrderNumber(), 50.0f);
}

}  // namespace
