// The board: its content with offline changes merged over it, its identity,
// the variants of board, the answer to the request types it does not serve
// yet, and the forwarding of requests to its items.
#include "core/board/CQVBoard.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include <google/protobuf/text_format.h>

#include "boarddef.pb.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/board/CQVBoardTag.h"
#include "core/board/CQVInnerBoard.h"
#include "core/board/CQVTempBoard.h"
#include "core/comment/CQVComment.h"
#include "core/file/CQVBoardResource.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardActor.h"
#include "core/member/CQVBoardUser.h"
#include "core/object/PBObject.h"
#include "core/page/CQVPage.h"
#include "core/page/CQVPageElement.h"
#include "core/workflow/CQVReference.h"
#include "core/workflow/CQVTodo.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/MakeTestBoard.h"

namespace {

// The tests below rely on these numbers and keys. F40 lies two folders deep, E15 and PC16 lie
// inside page P10, and two users share sequence 70 on purpose, so that a test can tell which
// record wins.
const char kContent[] = R"(
  id: "B1" name: "Plans" revision: 12
  pages { sequence: 10 client_uuid: "P10" page_group: "F20"
          contents { sequence: 15 client_uuid: "E15" }
          comments { sequence: 16 client_uuid: "PC16" } }
  page_groups { sequence: 20 client_uuid: "F20" }
  folders { sequence: 30 client_uuid: "D30"
            folders { sequence: 31 client_uuid: "D31" files { sequence: 40 client_uuid: "F40" } } }
  resources { sequence: 50 client_uuid: "R50" }
  comments { sequence: 60 client_uuid: "C60" }
  users { sequence: 70 client_uuid: "M70" user { id: "U1" } status: BOARD_MEMBER type: BOARD_OWNER }
  users { sequence: 70 client_uuid: "M70b" user { id: "U2" } status: BOARD_MEMBER }
  todos { sequence: 80 client_uuid: "T80" references { sequence: 81 client_uuid: "X81" } }
)";

// The result carries just the fields named in the text, so a test can show which values an offline
// change replaces and which it leaves to the server's content.
std::shared_ptr<CacheObject> Change(const std::string& board_text) {
  auto change = std::make_shared<CacheObject>();
  *change->mutable_board() = ParseTestBoard(board_text);
  return change;
}

// The one answer given to the request, which must be a failure.
void ExpectFailure(const qvtest::FakeObjectMgr& fake, const std::string& request_id, int detail,
                   const std::string& description) {
  std::vector<JsonValuePtr> answers = fake.AnswersOf(request_id);
  // The size is asserted before the first answer is read, since an empty vector has no element 0.
  // A failed ASSERT leaves this helper only; the calling test goes on.
  ASSERT_EQ(answers.size(), 1u) << request_id;
  EXPECT_EQ((*answers[0])["code"].asString(), "RESPONSE_FAILED") << request_id;
  EXPECT_EQ((*answers[0])["error"]["detail_code"].asInt(), detail) << request_id;
  EXPECT_EQ((*answers[0])["error"]["description"].asString(), description) << request_id;
}

// The values are put in without escaping, so they must hold no quotes or backslashes.
// Request("r1", "NO_SUCH_TYPE", "") gives
// {"request_id":"r1","type":"NO_SUCH_TYPE","object_id":"B1","item_id":""}.
std::string Request(const std::string& id, const std::string& type, const std::string& item_id) {
  return R"({"request_id":")" + id + R"(","type":")" + type + R"(","object_id":"B1","item_id":")" + item_id +
         R"("})";
}

TEST(CQVBoard, IdentityAndRevisionComeFromTheContent) {
  CQVBoardPtr board = MakeTestBoard(kContent);
  EXPECT_EQ(board->GetObjectId(), "B1");
  EXPECT_EQ(board->GetBoardId(), "B1");
  EXPECT_EQ(board->GetRevision(), 12u);
  EXPECT_EQ(board->GetContent().name(), "Plans");
  EXPECT_TRUE(board->IsBoard());
  EXPECT_FALSE(board->IsInnerBoard());
  EXPECT_FALSE(board->IsMeet());
  EXPECT_NE(board->GetPBObject(), nullptr);
}

TEST(CQVBoard, WithoutContentReadsAsAnEmptyBoard) {
  auto empty_holder = std::make_shared<PBObject>("board");
  // Two ways of having no content are covered: a board without any holder, and one whose holder
  // was never given an object.
  for (const CQVBoardPtr& board : {std::make_shared<CQVBoard>(), std::make_shared<CQVBoard>(empty_holder)}) {
    EXPECT_EQ(board->GetObjectId(), "");
    EXPECT_EQ(board->GetRevision(), 0u);
    EXPECT_EQ(board->GetContent().pages_size(), 0);
  }
}

TEST(CQVBoard, OfflineChangesMergeOverTheServerContentByKey) {
  CQVBoardPtr board = MakeTestBoard(kContent);
  // The page repeats the sequence and client uuid of the server's page, which is what lets the
  // merge find its record; only page_group differs, F9 against F20.
  board->AddOfflineChange(Change(R"(name: "Renamed" pages { sequence: 10 client_uuid: "P10" page_group: "F9" })"),
                          "r1");
  board->AddOfflineChange(std::make_shared<CacheObject>(), "r2");  // a change without board changes nothing
  board->UpdateCurrentObject();
  EXPECT_EQ(board->GetContent().name(), "Renamed");
  // The changed page replaces its record instead of appearing twice.
  ASSERT_EQ(board->GetContent().pages_size(), 1);
  EXPECT_EQ(board->GetContent().pages(0).page_group(), "F9");
  // The change names no id, so the identity still has to come from the server's content.
  EXPECT_EQ(board->GetObjectId(), "B1");

  // With both changes taken back, the name and the page group must return to the server's values,
  // which shows that the merge did not write into the server's content.
  ASSERT_TRUE(board->RemoveOfflineChange("r1"));
  ASSERT_TRUE(board->RemoveOfflineChange("r2"));
  board->UpdateCurrentObject();
  EXPECT_EQ(board->GetContent().name(), "Plans");
  EXPECT_EQ(board->GetContent().pages(0).page_group(), "F20");
}

// The holder swaps its object on a snapshot or a first pushed board; the old
// records are freed. Item objects read again afterwards find their records in
// the new content (under ASan a stale pointer would show here).
TEST(CQVBoard, ItemsReadAgainAfterAPushWhileAnOfflineChangeWaits) {
  // The test keeps the holder itself, because it has to swap the object beneath a board that
  // already exists.
  auto holder = std::make_shared<PBObject>("board");
  CacheObject first;
  *first.mutable_board() = ParseTestBoard(R"(id: "B1" revision: 3 todos { sequence: 1 name: "one" order_number: "1" }
                                         todos { sequence: 2 name: "two" order_number: "2" })");
  holder->SetObject(first, true);
  auto board = std::make_shared<CQVBoard>(holder);
  // One to-do is matched by sequence 2 and changes its order number alone; the other has no
  // sequence and exists just in the change.
  board->AddOfflineChange(Change(R"(todos { sequence: 2 order_number: "0.5" } todos { client_uuid: "T3" name: "new" })"),
                          "r1");
  board->UpdateCurrentObject();
  // The same object is kept through both swaps below, so each later read has to find the record
  // anew.
  CQVTodoPtr two = board->GetItemObjMgr()->GetTodo(2, "", true);
  ASSERT_NE(two, nullptr);
  ASSERT_NE(two->GetCurrentTodo(), nullptr);
  EXPECT_EQ(two->GetCurrentTodo()->order_number(), "0.5");

  {
    CacheObject pushed;
    *pushed.mutable_board() = ParseTestBoard(R"(id: "B1" revision: 4 todos { sequence: 1 name: "one" }
                                            todos { sequence: 2 name: "two, renamed" order_number: "2" })");
    holder->SwapObject(pushed, true);
  }  // the old content is freed here
  board->UpdateCurrentObject();
  ASSERT_NE(two->GetCurrentTodo(), nullptr);
  // The merge works field by field: the name comes from the pushed record, while the order number
  // 0.5 comes from the waiting change and hides the pushed 2.
  EXPECT_EQ(two->GetCurrentTodo()->name(), "two, renamed");
  EXPECT_EQ(two->GetCurrentTodo()->order_number(), "0.5");
  EXPECT_EQ(board->GetRevision(), 4u);
  // Two to-dos come from the push, and the third is T3 from the waiting change.
  EXPECT_EQ(board->GetContent().todos_size(), 3);

  // Once the change is gone the board reads the holder's object in place,
  // also after a further swap without a recomputation of its own.
  ASSERT_TRUE(board->RemoveOfflineChange("r1"));
  board->UpdateCurrentObject();
  {
    CacheObject pushed;
    *pushed.mutable_board() = ParseTestBoard(R"(id: "B1" revision: 5 todos { sequence: 2 name: "two, again" })");
    holder->SwapObject(pushed, true);
  }
  // UpdateCurrentObject is not called after this swap, so the new name can be seen only if the
  // board reads the holder's present object.
  EXPECT_EQ(two->GetCurrentTodo()->name(), "two, again");
  EXPECT_EQ(board->GetRevision(), 5u);
}

// A board-owned change may hold several to-dos the server has not numbered:
// each keeps an object of its own, found by its client uuid.
TEST(CQVBoard, UnnumberedTodosOfOneChangeAreToldApartByClientUuid) {
  // The server knows one to-do; the change adds two that both have sequence 0 and so differ by
  // client uuid alone.
  CQVBoardPtr board = MakeTestBoard(R"(id: "B1" todos { sequence: 1 client_uuid: "T1" name: "one" })");
  board->AddOfflineChange(Change(R"(todos { client_uuid: "T3" name: "three" } todos { client_uuid: "T4" name: "four" })"),
                          "r1");
  board->UpdateCurrentObject();
  CQVBoardItemObjMgrPtr items = board->GetItemObjMgr();
  const std::vector<CQVTodoPtr> todos = items->GetTodos();
  ASSERT_EQ(todos.size(), 3u);
  // A set is used so that two objects reading the same record would leave fewer than three names.
  std::set<std::string> names;
  for (const CQVTodoPtr& todo : todos) names.insert(todo->GetCurrentTodo()->name());
  EXPECT_EQ(names, (std::set<std::string>{"one", "three", "four"}));
  // The last argument is false, so nothing may be built here: the object must be the one the
  // listing above has made.
  CQVTodoPtr three = items->GetTodo(0, "T3", false);
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three->GetCurrentTodo()->name(), "three");
  // An unnumbered to-do must also be reachable through the board's item map, under whatever id it
  // was given there.
  EXPECT_EQ(board->GetItemObject(three->GetId()), three);
  EXPECT_NE(items->GetTodo(0, "T4", false), three);
  // The second listing answers the map: each to-do once.
  EXPECT_EQ(items->GetTodos().size(), 3u);
}

TEST(CQVBoard, ResetRegistersMembersFirstRecordOfASequenceWins) {
  CQVBoardPtr board = MakeTestBoard(kContent);
  board->Reset();
  // The id is the sequence 70, padded with zeros to the twelve digits of the last group.
  auto member = std::dynamic_pointer_cast<CQVBoardUser>(board->GetItemObject("00000000-0000-0000-0000-000000000070"));
  ASSERT_NE(member, nullptr);
  // U1 and the owner type belong to the first of the two records with sequence 70. Had the second
  // won, the user would be U2, and its record sets no type.
  EXPECT_EQ(member->GetUserId(), "U1");
  EXPECT_EQ(member->GetAccessType(), BOARD_OWNER);
}

TEST(CQVBoard, AccessTypeWithNobodySignedInIsReadWrite) {
  // The content has an owner, U1, but nobody is signed in to match that record, so the answer does
  // not come from the members.
  EXPECT_EQ(MakeTestBoard(kContent)->GetMyAccessType(), BOARD_READ_WRITE);
}

TEST(CQVBoard, ViewTokenIsKeptOnceSet) {
  CQVBoardPtr board = MakeTestBoard(kContent);
  EXPECT_FALSE(board->HasViewToken());
  board->SetViewToken("token");
  EXPECT_TRUE(board->HasViewToken());
  EXPECT_EQ(board->GetViewToken(), "token");
}

TEST(CQVInnerBoard, AnswersItsOwnIdOverTheGivenContent) {
  // The inner board is given the address of this content, so it is declared first and thereby
  // outlives the board.
  const Board content = ParseTestBoard(kContent);
  auto inner = std::make_shared<CQVInnerBoard>("access_B1", &content);
  inner->ReloadContent(false);
  // The two ids differ here: the object id is the one passed in, while the board id is read from
  // the content.
  EXPECT_EQ(inner->GetObjectId(), "access_B1");
  EXPECT_EQ(inner->GetBoardId(), "B1");
  EXPECT_TRUE(inner->IsInnerBoard());
  // There is no holder behind an inner board, so code that works on both kinds must expect null.
  EXPECT_EQ(inner->GetPBObject(), nullptr);
  EXPECT_EQ(inner->GetSharedPtr(), inner);
  // A recomputation keeps the given content.
  inner->UpdateCurrentObject();
  EXPECT_EQ(inner->GetContent().name(), "Plans");
}

TEST(CQVTempBoard, IsALocalBoardOwnedByTheSignedInUser) {
  // Both boards are made for the same user, so the ids can differ only if each board makes its
  // own. The 36 characters are the length of a UUID written with its four hyphens.
  auto first = std::make_shared<CQVTempBoard>("U1");
  auto second = std::make_shared<CQVTempBoard>("U1");
  EXPECT_EQ(first->GetObjectId().size(), 36u);
  EXPECT_NE(first->GetObjectId(), second->GetObjectId());
  EXPECT_EQ(first->GetContent().id(), first->GetObjectId());
  EXPECT_TRUE(first->IsLocalOnly());
  EXPECT_EQ(first->GetPBObject(), nullptr);
  // The user count is asserted before users(0) is read, which needs at least one record.
  ASSERT_EQ(first->GetContent().users_size(), 1);
  EXPECT_EQ(first->GetContent().users(0).user().id(), "U1");
  EXPECT_EQ(first->GetContent().users(0).type(), BOARD_OWNER);
  EXPECT_EQ(first->GetSharedPtr(), first);
  // A recomputation keeps the board's own record.
  first->UpdateCurrentObject();
  EXPECT_EQ(first->GetContent().id(), first->GetObjectId());
}

TEST(CQVBoard, RequestsItDoesNotServeAreFailedOnce) {
  // The fake is declared before the board and so is destroyed after it.
  qvtest::FakeObjectMgr fake;
  CQVBoardPtr board = MakeTestBoard(kContent);
  EXPECT_EQ(fake.Call(*board, Request("r1", "NO_SUCH_TYPE", "")), QV_RESULT_FAILED);
  ExpectFailure(fake, "r1", 400, "unsupported request type");
  // The type is passed along with an item id the board does not know. The lookup fails first, so
  // the description speaks of the item and not of the type.
  EXPECT_EQ(fake.Call(*board, Request("r2", "RETRIEVE_PROPERTY", "no-such-item")), QV_RESULT_FAILED);
  ExpectFailure(fake, "r2", 400, "item object not found");
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

// Every item class: made over its record, named, registered with the board
// under its id, and reached through the board by that id.
TEST(CQVBoardItems, AreFoundByTheirKeysAndAnswerUnknownTypes) {
  qvtest::FakeObjectMgr fake;
  CQVBoardPtr board = MakeTestBoard(kContent);
  // The member with sequence 70 is fetched from the item map below, and Reset is what registers it
  // there.
  board->Reset();
  CQVBoardItemObjMgrPtr items = board->GetItemObjMgr();
  // The page and the to-do are made first because the page element, the page's comment and the
  // reference take them as parents.
  CQVPagePtr page = board->GetPage(10, "");
  auto todo = items->GetTodo(80, "", true);
  // The content has no tag record, so this one is made by hand; 90 is a sequence used nowhere else
  // in it.
  BoardTag tag;
  tag.set_sequence(90);
  // Each item stands beside the sequence it must report. PC16 and F40 are asked for with sequence
  // 0 and a client uuid, so their 16 and 40 must come from the records. The actor is made from an
  // empty record and reports 0.
  std::vector<std::pair<QVItemObjectPtr, uint64_t>> cases = {
      {page, 10},
      {std::make_shared<CQVPageElement>(board, page, 15, ""), 15},
      {std::make_shared<CQVComment>(board, page, 0, "PC16", false), 16},
      {board->GetFile(20, ""), 20},
      {board->GetFile(0, "F40"), 40},
      {board->GetFolder(31, ""), 31},
      {board->GetResource(50, ""), 50},
      {board->GetComment(60, ""), 60},
      {board->GetItemObject("00000000-0000-0000-0000-000000000070"), 70},
      {std::make_shared<CQVReference>(board, todo, 81, ""), 81},
      {std::make_shared<CQVBoardActor>(board, BoardActor()), 0},
      {std::make_shared<CQVBoardTag>(board, tag), 90},
  };
  // Ten names are expected for twelve cases, since files and comments each appear twice.
  const std::set<std::string> expected_names = {"CQVPage",     "CQVPageElement",   "CQVComment",   "CQVFile",
                                                "CQVFolder",   "CQVBoardResource", "CQVBoardUser", "CQVReference",
                                                "CQVBoardActor", "CQVBoardTag"};
  std::set<std::string> names;
  int n = 0;
  for (auto& [item, sequence] : cases) {
    ASSERT_NE(item, nullptr) << n;
    EXPECT_EQ(item->GetSequence(), sequence) << item->GetClassName();
    names.insert(item->GetClassName());
    // An item built directly may have no id yet. Adding it to the board has to supply one, as the
    // lookup that follows uses it.
    if (item->GetId().empty()) board->AddItemObject(item);
    EXPECT_EQ(board->GetItemObject(item->GetId()), item) << item->GetClassName();
    // Each item gets a request id of its own, r0 to r11, so ExpectFailure can insist on exactly
    // one answer per item.
    const std::string id = "r" + std::to_string(n++);
    EXPECT_EQ(fake.Call(*board, Request(id, "NO_SUCH_TYPE", item->GetId())), QV_RESULT_FAILED);
    ExpectFailure(fake, id, 400, "unsupported request type");
  }
  EXPECT_EQ(names, expected_names);
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

TEST(CQVBoardItemObjMgr, BuildsOnlyLiveNumberedRecords) {
  // The records cover the cases in which no object may be built: a deleted page, a page without a
  // number, a deleted file in a live folder, and a live file in a deleted folder.
  CQVBoardPtr board = MakeTestBoard(R"(
    id: "B1"
    pages { sequence: 10 client_uuid: "P10" page_group: "F20" }
    pages { sequence: 12 client_uuid: "P12" is_deleted: true }
    pages { sequence: 0 client_uuid: "P-local" }
    folders { sequence: 30 folders { sequence: 31 files { sequence: 40 client_uuid: "F40" is_deleted: true } } }
    folders { sequence: 32 is_deleted: true files { sequence: 41 client_uuid: "F41" } }
  )");
  CQVBoardItemObjMgrPtr items = board->GetItemObjMgr();
  EXPECT_EQ(items->GetPage(0, "P-local", true), nullptr);  // known only by its client uuid
  EXPECT_EQ(items->GetPage(12, "", true), nullptr);        // deleted
  // This has to stand before the building call below; once page 10 exists, the same lookup finds
  // it.
  EXPECT_EQ(items->GetPage(10, "", false), nullptr);       // not asked to build
  CQVPagePtr page = items->GetPage(10, "", true);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(items->GetPage(0, "P10", true), nullptr);  // a built object is found by the key it was stored under
  EXPECT_EQ(items->GetPage(10, "", false), page);
  EXPECT_EQ(page->GetFileId(), "F20");
  EXPECT_EQ(board->GetFile(0, "F40"), nullptr);  // a deleted page group in a live folder
  EXPECT_EQ(board->GetFile(41, ""), nullptr);    // a live page group in a deleted folder
}

TEST(CQVBoardItemObjMgr, FileInANestedFolderHasThatFolderAsParentAndBothKeys) {
  CQVBoardPtr board = MakeTestBoard(kContent);
  CQVFilePtr file = board->GetFile(0, "F40");
  ASSERT_NE(file, nullptr);
  // The parent is compared as an object, not by id, so folder 31 must exist just once however it
  // is reached.
  EXPECT_EQ(file->GetParent(), board->GetFolder(31, ""));
  EXPECT_EQ(file->GetParent()->GetParent(), board->GetFolder(30, ""));
  // The file was first fetched by client uuid; its sequence must lead to the same object and not
  // to a second one.
  EXPECT_EQ(board->GetFile(40, ""), file);
  EXPECT_EQ(file->GetSequence(), 40u);
  // For a numbered file the id is made from the sequence, 40 padded to twelve digits, although the
  // file was asked for as F40.
  EXPECT_EQ(file->GetId(), "00000000-0000-0000-0000-000000000040");
}

TEST(CQVBoardItemObjMgr, LoosePageGetsASinglePageFileOfItsOwn) {
  // Neither page names a page group. Page 11 has no client uuid either, while page 13 has one, so
  // both ways of finding a key are tried.
  CQVBoardPtr board = MakeTestBoard(R"(id: "B1" pages { sequence: 11 } pages { sequence: 13 client_uuid: "P13" })");
  CQVBoardItemObjMgrPtr items = board->GetItemObjMgr();
  // The key for page 11 ends in the page's sequence padded to twelve digits, and its second group
  // is 0004, which keeps it apart from the plain id of an item with sequence 11.
  const std::string key = "00000000-0004-0000-0000-000000000011";
  CQVFilePtr file = items->GetFile(0, key, false);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->IsSinglePageFile());
  EXPECT_EQ(file->GetClientUuid(), key);
  // No page group on the server stands behind this file, so it has no number and is known by its
  // key alone.
  EXPECT_EQ(file->GetSequence(), 0u);
  EXPECT_EQ(board->GetItemObject(key), file);
  EXPECT_EQ(items->GetPage(11, "", false)->GetFileId(), key);
  EXPECT_TRUE(items->HasFilePageSequence(key, 11));
  // A page that has a client uuid lends it to its file, so P13 finds a file here.
  EXPECT_NE(items->GetFile(0, "P13", false), nullptr);
  // A second build before Clear changes nothing.
  items->BuildFolderTree();
  EXPECT_EQ(items->GetFile(0, key, false), file);
}

TEST(CQVBoardItemObjMgr, AddAndRemoveKeepTheBoardsItemMapInStep) {
  CQVBoardPtr board = MakeTestBoard(kContent);
  CQVBoardItemObjMgrPtr items = board->GetItemObjMgr();
  // The resource has no sequence, so both the manager and the board's map must find it under its
  // client uuid.
  auto local = std::make_shared<CQVBoardResource>(board, 0, "R-new", "B1");
  items->AddResource(local);
  EXPECT_EQ(items->GetResource(0, "R-new", false), local);
  EXPECT_EQ(board->GetItemObject("R-new"), local);
  // The test still holds the resource, so the null results below mean that both maps dropped their
  // entries, not that the object was freed.
  items->RemoveResource(local);
  EXPECT_EQ(items->GetResource(0, "R-new", false), nullptr);
  EXPECT_EQ(board->GetItemObject("R-new"), nullptr);
}

}  // namespace
