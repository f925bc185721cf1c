// Feeds, upload placeholders and references against a FakeCoreApi: the
// reported types, the slots each getter keeps or makes anew, and the
// favourite mark, answered once.
#include "model/feed/QVFeed.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/binder/QVBinder.h"
#include "model/binder/QVMeetBinder.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVConvertFeed.h"
#include "model/feed/QVFlow.h"
#include "model/feed/QVPagePositionComment.h"
#include "model/feed/QVReference.h"
#include "model/feed/QVTodo.h"
#include "model/feed/QVTransaction.h"
#include "model/feed/QVTransactionStep.h"
#include "model/file/QVConvertFile.h"
#include "model/file/QVFolder.h"
#include "model/file/QVPage.h"
#include "model/file/QVResource.h"
#include "model/member/QVBinderMember.h"
#include "model/sign/QVSignFile.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::Heard;
using qvtest::kPending;
using qvtest::kSuccess;

// Both the objectId of the feeds built here and the id Set writes under. The two must match, or a
// getter would look for its property on another object and find nothing.
constexpr char kBinder[] = "B1";

// GoogleTest builds a new fixture for each test, so properties, scripts and requests start afresh
// and ids such as "F1" can be used again from one test to the next.
class FeedEntities : public ::testing::Test {
 protected:
  FakeCoreApi& core() { return model.core(); }
  // Writes a core property of one item: a feed, or an entity the feed names, such as a flow or a
  // comment. A Set after the feed is made still counts, because getters read at call time; what a
  // slot already holds is another matter, and many tests below turn on that difference.
  void Set(const std::string& item, const std::string& name, Json::Value value) {
    core().SetProperty(kBinder, item, name, std::move(value));
  }
  // The feed's flow, whose base object of that kind is X1.
  void SetFlowAboutX1(const std::string& feed, const std::string& flow, int baseType) {
    // The chain is made of ids alone: the feed names the flow, and the flow names X1 and its kind.
    // The class made for X1 follows from baseType, so the same id can stand for a file in one row
    // and a meeting in another.
    Set(feed, "flow", flow);
    Set(flow, "base_object_type", baseType);
    Set(flow, "base_object", "X1");
  }
  static Json::Value Ids(std::initializer_list<const char*> ids) {
    // Starting from arrayValue makes Ids({}) an empty array; a default Json::Value would be null.
    Json::Value list(Json::arrayValue);
    for (const char* id : ids) list.append(id);
    return list;
  }

  // A member of the fixture, so it outlives the feeds and entities that a test body holds as
  // locals.
  FakeModelCore model;
};

// Pins the order in which flags are tried. With several flags set the earlier one wins: for raw
// 102 the meeting reply comes before the signature reply, and that before the file reply; for raw
// 260 the position comment comes before its reply.
TEST_F(FeedEntities, TheReportedTypeFollowsTheRawTypeAndTheFirstFlagThatHolds) {
  struct Row {
    int raw;
    std::vector<const char*> flags;
    unsigned reported;
  };
  const std::vector<Row> rows = {
      {102, {"is_session_reply", "is_signature_reply"}, 635},
      {102, {"is_signature_reply", "is_file_reply"}, 636},
      {102, {"is_file_reply"}, 632},
      {102, {}, 102},
      // The page flags belong to page comments only.
      {102, {"is_position_comment"}, 102},
      {260, {"is_position_comment", "is_position_comment_reply"}, 261},
      {260, {"is_position_comment_reply"}, 633},
      {260, {"is_session_reply"}, 260},
      {605, {"is_file_reply"}, 605},
  };
  int n = 0;
  for (const Row& row : rows) {
    // Flags stay in the core once set, so each row gets an id of its own, F0 to F8. On a shared id
    // the first row's is_session_reply would turn the later 102 rows into 635.
    const std::string id = "F" + std::to_string(n++);
    Set(id, "type", row.raw);
    for (const char* flag : row.flags) Set(id, flag, true);
    EXPECT_EQ(std::make_shared<QVFeed>(id, kBinder)->type(), row.reported) << row.raw << " " << id;
  }
}

// With the cache on, the kept value is the reported type, not the raw one, and it outlasts
// cleanLocalCache.
TEST_F(FeedEntities, ACachedTypeIsKeptOnceKnownAndZeroIsAskedAgain) {
  auto feed = std::make_shared<QVFeed>("F1", kBinder);
  feed->setEnableCatch(true);
  // Nothing is set yet, so the answer is 0. Were that 0 kept, the 632 expected below could not
  // appear.
  EXPECT_EQ(feed->type(), 0u);
  Set("F1", "type", 102);
  Set("F1", "is_file_reply", true);
  // Raw 102 with is_file_reply reports 632, and this nonzero answer is the one that is kept.
  EXPECT_EQ(feed->type(), 632u);
  Set("F1", "type", 200);
  feed->cleanLocalCache();
  // The core now says 200, but cleaning empties entity slots and leaves the cached type alone.
  EXPECT_EQ(feed->type(), 632u);
  // Without the cache every call reads.
  feed->setEnableCatch(false);
  // is_file_reply is still set, yet raw 200 is no comment type, so the flag changes nothing.
  EXPECT_EQ(feed->type(), 200u);
}

// The key is picked by the raw type, with is_flow_reply needed as well for 102. The flag alone is
// not enough: raw 200 with it set has no reply comment.
TEST_F(FeedEntities, TheReplyCommentKeyFollowsTheRawType) {
  struct Row {
    int raw;
    bool flowReply;
    const char* key;  // null: no reply comment
  };
  for (const Row& row : {Row{102, false, nullptr}, Row{102, true, "board_comment"}, Row{632, false, "flow_comment"},
                         Row{637, false, "flow_comment"}, Row{605, false, "todo_comment"},
                         Row{260, false, "page_comment"}, Row{200, true, nullptr}}) {
    model.core().ClearRequests();
    // The "r" suffix keeps the two rows of raw 102 apart, as F102 and F102r, so that neither sees
    // the other's is_flow_reply.
    auto feed = std::make_shared<QVFeed>("F" + std::to_string(row.raw) + (row.flowReply ? "r" : ""), kBinder);
    Set(feed->uuid(), "type", row.raw);
    Set(feed->uuid(), "is_flow_reply", row.flowReply);
    for (const char* key : {"board_comment", "flow_comment", "todo_comment", "page_comment"}) {
      Set(feed->uuid(), key, std::string(key) + "-id");
    }
    const auto comment = feed->replyComment();
    if (!row.key) {
      EXPECT_EQ(comment, nullptr) << row.raw;
      // The checks below dereference the comment, so a row that expects none must stop here.
      continue;
    }
    ASSERT_TRUE(comment) << row.raw;
    EXPECT_EQ(comment->uuid(), std::string(row.key) + "-id") << row.raw;
    // Made once.
    Set(feed->uuid(), row.key, "other");
    EXPECT_EQ(feed->replyComment(), comment);
  }
}

// Contrasts two slot rules: a file, once made, ignores later ids, while a folder is resolved anew
// when the core names another id.
TEST_F(FeedEntities, AFileIsMadeOnceWhileAFolderFollowsItsId) {
  auto feed = std::make_shared<QVFeed>("F1", kBinder);
  // A null answer does not fill the slot, so the signature document named next is still picked up.
  EXPECT_EQ(feed->file(), nullptr);
  Set("F1", "feed_signature_file", "S1");
  const auto signFile = feed->file();
  ASSERT_TRUE(signFile);
  EXPECT_TRUE(signFile->isSignFile());
  Set("F1", "file", "D1");
  // The core now names both S1 and D1, but the slot was filled from S1 and stands.
  EXPECT_EQ(feed->file(), signFile);
  Set("F1", "folder", "G1");
  const auto folder = feed->folder();
  Set("F1", "folder", "G2");
  // The local variable keeps the G1 folder alive, so the new object cannot have the same address
  // and the comparison of pointers is sound.
  EXPECT_NE(feed->folder(), folder);
  EXPECT_EQ(feed->folder()->uuid(), "G2");
  // An id that goes keeps the folder.
  Set("F1", "folder", "");
  EXPECT_EQ(feed->folder()->uuid(), "G2");
  // Empties the file slot. Both ids are still set, so the next call also shows their precedence:
  // "file" is taken before "feed_signature_file", which gives D1 as a plain file.
  feed->cleanLocalCache();
  ASSERT_TRUE(feed->file());
  EXPECT_EQ(feed->file()->uuid(), "D1");
  EXPECT_FALSE(feed->file()->isSignFile());
}

TEST_F(FeedEntities, SlotsAHolderFillsGoWhenTheCacheIsCleaned) {
  auto feed = std::make_shared<QVFeed>("F1", kBinder);
  const auto todo = std::make_shared<QVTodo>("T1", kBinder);
  const auto meet = std::make_shared<QVMeetBinder>("M1", "U0");
  EXPECT_EQ(feed->todoCatch(), nullptr);
  EXPECT_EQ(feed->meetCatch(), nullptr);
  feed->setTodoCatch(todo);
  feed->setMeetCatch(meet);
  EXPECT_EQ(feed->todoCatch(), todo);
  EXPECT_EQ(feed->meetCatch(), meet);
  feed->cleanLocalCache();
  EXPECT_EQ(feed->todoCatch(), nullptr);
  EXPECT_EQ(feed->meetCatch(), nullptr);
}

TEST_F(FeedEntities, MemosAHolderSetsStandWhileTheCoreNamesNoOther) {
  // The core names nothing for these feeds: each getter answers the memo it was given.
  auto feed = std::make_shared<QVFeed>("F1", kBinder);
  // Only a feed of a kind that replies has a reply comment or reference.
  auto reply = std::make_shared<QVFeed>("F2", kBinder);
  Set("F2", "type", 630);
  auto attachment = std::make_shared<QVFeed>("F3", kBinder);
  Set("F3", "type", 606);
  // Sets the memo on the feed; the memo's own getter and the feed's getter answer it.
  const auto given = [](const std::shared_ptr<QVFeed>& on, auto value, auto set, auto memo, auto get) {
    ((*on).*set)(value);
    // The memo's own getter is checked first, because it reads the slot as it is; the feed's
    // getter may resolve and replace what the slot holds. A null value fails the row, so two nulls
    // cannot pass as equal.
    return value && ((*on).*memo)() == value && ((*on).*get)() == value;
  };
  const auto made = [](const char* id) { return std::make_shared<QVComment>(id, kBinder); };
  // The rows share feed, so memos pile up on it as they run. They are written as functions so that
  // the loop can name the row that fails and still run the others.
  const std::function<bool()> rows[] = {
      [&] {
        auto resource = std::make_shared<QVResource>("R1", kBinder);
        feed->setResource(resource);
        return feed->resource() == resource;
      },
      [&] {
        auto binder = std::make_shared<QVBinder>("UB1", "U0");
        // No "board_id" is set for F1, so nothing contradicts the memo although its id is not the
        // "B1" the feed was built with.
        feed->setBinder(binder);
        return feed->binder() == binder;
      },
      [&] {
        return given(feed, std::make_shared<QVBinderMember>("M1", kBinder), &QVFeed::setOwnerDelegateCatch,
                     &QVFeed::ownerDelegateCatch, &QVFeed::ownerDelegate);
      },
      [&] {
        return given(feed, std::make_shared<QVPage>("P1", kBinder), &QVFeed::setFirstPageCatch,
                     &QVFeed::firstPageCatch, &QVFeed::firstPage);
      },
      [&] {
        return given(feed, std::make_shared<QVFile>("D1", kBinder), &QVFeed::setFileCatch, &QVFeed::fileCatch,
                     &QVFeed::file);
      },
      [&] {
        return given(feed, std::make_shared<QVSignFile>("S1", kBinder), &QVFeed::setOriginalSignFileCatch,
                     &QVFeed::originalSignFileCatch, &QVFeed::originalSignFile);
      },
      [&] {
        return given(feed, std::make_shared<QVFolder>("G1", kBinder), &QVFeed::setFolderCatch, &QVFeed::folderCatch,
                     &QVFeed::folder);
      },
      [&] {
        return given(feed, std::make_shared<QVFlow>("W1", kBinder), &QVFeed::setFlowCatch, &QVFeed::flowCatch,
                     &QVFeed::flow);
      },
      [&] {
        return given(feed, std::make_shared<QVFlow>("W2", kBinder), &QVFeed::setActivityFlowCatch,
                     &QVFeed::activityFlowCatch, &QVFeed::activityFlow);
      },
      [&] {
        return given(feed, made("C1"), &QVFeed::setBinderCommentCatch, &QVFeed::binderCommentCatch,
                     &QVFeed::binderComment);
      },
      [&] {
        return given(feed, made("C2"), &QVFeed::setPageCommentCatch, &QVFeed::pageCommentCatch, &QVFeed::pageComment);
      },
      [&] {
        return given(feed, std::make_shared<QVPagePositionComment>("C3", kBinder), &QVFeed::setPagePositionCommentCatch,
                     &QVFeed::pagePositionCommentCatch, &QVFeed::pagePositionComment);
      },
      [&] {
        return given(reply, made("C4"), &QVFeed::setReplyCommentCatch, &QVFeed::replyCommentCatch,
                     &QVFeed::replyComment);
      },
      [&] {
        return given(attachment, std::make_shared<QVReference>("E1", kBinder), &QVFeed::setReplyReferenceCatch,
                     &QVFeed::replyReferenceCatch, &QVFeed::replyReference);
      },
      [&] {
        return given(feed, std::make_shared<QVTransaction>("T1", kBinder), &QVFeed::setTransactionCatch,
                     &QVFeed::transactionCatch, &QVFeed::transaction);
      },
  };
  for (size_t row = 0; row < std::size(rows); ++row) EXPECT_TRUE(rows[row]()) << "row " << row;
  // A memo stands only while the core names no other id.
  Set("F1", "folder", "G2");
  // The folder row left a G1 folder in the slot; naming G2 replaces it.
  EXPECT_EQ(feed->folder()->uuid(), "G2");
}

// The actor is settled at the first call of actor(), not when the feed is made. Two instances of
// the same feed, asked before and after the document completes, therefore give different members.
TEST_F(FeedEntities, TheActorOfACompletedSignatureIsItsCreator) {
  // Left unasked until the status is 30, so its slot is still empty at that point.
  auto feed = std::make_shared<QVFeed>("F1", kBinder);
  Set("F1", "type", 1200);
  Set("F1", "feed_signature_file", "S1");
  Set("F1", "actor", "M1");
  // Any status other than kSignFileCompleted (30) would do here; with it the creator C1 is passed
  // over.
  Set("S1", "status", 20);
  Set("S1", "creator", "C1");
  // Still signing: the feed's own actor, made once.
  auto first = std::make_shared<QVFeed>("F1", kBinder);
  ASSERT_TRUE(first->actor());
  EXPECT_EQ(first->actor()->uuid(), "M1");
  Set("S1", "status", 30);
  // The document is complete now, but this instance already holds M1.
  EXPECT_EQ(first->actor()->uuid(), "M1");
  ASSERT_TRUE(feed->actor());
  EXPECT_EQ(feed->actor()->uuid(), "C1");
}

TEST_F(FeedEntities, APositionCommentTakesThePlaceOfThePageComment) {
  auto feed = std::make_shared<QVFeed>("F1", kBinder);
  Set("F1", "page_comment", "C1");
  // The flag sits on the comment, not on the feed: the class is chosen from the properties of the
  // comment that the feed names.
  Set("C1", "is_page_position", true);
  const auto comment = feed->pageComment();
  ASSERT_TRUE(std::dynamic_pointer_cast<QVPagePositionComment>(comment));
  EXPECT_EQ(comment->uuid(), "C1");
  EXPECT_EQ(feed->pageComment(), comment);
  // C2 has no is_page_position, so following the new id also changes the class back to a plain
  // comment.
  Set("F1", "page_comment", "C2");
  ASSERT_TRUE(feed->pageComment());
  EXPECT_EQ(feed->pageComment()->uuid(), "C2");
  EXPECT_FALSE(std::dynamic_pointer_cast<QVPagePositionComment>(feed->pageComment()));
}

// A list keeps the entities of its last call and no older ones. An id found in both calls keeps
// its object; one that is missing from a call loses it.
TEST_F(FeedEntities, ListsReuseTheirObjectsByIdAndDropWhatGoes) {
  auto feed = std::make_shared<QVFeed>("F1", kBinder);
  Set("F1", "effected_users", Ids({"M1", "", "M2"}));
  const auto first = feed->effectedMembers();
  // Three ids give two members, because the empty id is skipped.
  ASSERT_EQ(first.size(), 2u);
  Set("F1", "effected_users", Ids({"M2", "M3"}));
  const auto second = feed->effectedMembers();
  ASSERT_EQ(second.size(), 2u);
  // M2 moves from place 1 to place 0 and is the same object: reuse goes by id, not by position.
  EXPECT_EQ(second[0], first[1]);
  Set("F1", "effected_users", Ids({"M1"}));
  // M1 was absent from the previous call and so was dropped. It is made anew here, while first
  // still holds the old object and keeps the two pointers distinct.
  EXPECT_NE(feed->effectedMembers()[0], first[0]);
  // The first page is taken from the listed pages.
  Set("F1", "pages", Ids({"P1", "P2"}));
  const auto pages = feed->pages();
  Set("F1", "first_page", "P2");
  // P2 is already among the listed pages, so both getters hand out one object for it.
  EXPECT_EQ(feed->firstPage(), pages[1]);
}

TEST_F(FeedEntities, ProgressAndDueDateFollowTheirRules) {
  struct Row {
    int64_t status;
    float upload, download, progress;
  };
  // Status 4 with nothing downloaded gives the upload's own 1. Status 1 is before uploading, so
  // the mean of 1 and 0 is taken: 0.5. Status 3 with 0.2 downloaded gives (0.4 + 0.2) / 2 = 0.3.
  // Status 5 with nothing downloaded counts like uploading: 0.7.
  for (const Row& row : {Row{4, 1, 0, 1}, Row{1, 1, 0, 0.5f}, Row{3, 0.4f, 0.2f, 0.3f}, Row{5, 0.7f, 0, 0.7f}}) {
    QVFeed feed("F", kBinder);
    feed.setConvertStatus(row.status);
    feed.setUploadPercent(row.upload);
    feed.setDownloadPercent(row.download);
    EXPECT_FLOAT_EQ(feed.progress(), row.progress) << row.status;
  }
  auto feed = std::make_shared<QVFeed>("F1", kBinder);
  Set("F1", "todo_due_date", Json::UInt64(55));
  Set("F1", "flow", "W1");
  EXPECT_EQ(feed->flowDueDate(), 0u);
  auto todoFeed = std::make_shared<QVFeed>("F2", kBinder);
  Set("F2", "todo", "T1");
  Set("F2", "todo_due_date", Json::UInt64(55));
  EXPECT_EQ(todoFeed->flowDueDate(), 55u);
  Set("F2", "flow_due_date", Json::UInt64(77));
  // The flow's own due date comes first once it is there, even for a plain to-do.
  EXPECT_EQ(todoFeed->flowDueDate(), 77u);
  EXPECT_EQ(todoFeed->baseObjectType(), 40);
}

// The uuid of an entity, "" for none.
std::string FeedUuidOf(const std::shared_ptr<QVEntryBase>& entity) { return entity ? entity->uuid() : std::string(); }

// Each row is asked twice: first with nothing but the flow to go by, then with ids of the feed's
// own, which must win over the base object whatever its kind.
TEST_F(FeedEntities, WithoutIdsOfTheirOwnGettersFallBackOnTheFlowsBaseObject) {
  struct Row {
    int baseType;
    bool positionComment;
    const char* file;
    const char* comment;
    const char* page;
    const char* meet;
  };
  const std::vector<Row> rows = {
      {70, false, "X1", "", "", ""},
      {50, false, "X1", "", "", ""},
      {10, false, "", "X1", "", ""},
      {20, false, "", "", "X1", ""},
      // The page of a position comment, not the comment.
      {30, true, "", "X1", "P1", ""},
      {60, false, "", "", "", "X1"},
      {80, false, "", "", "", ""},
  };
  // One base object for every kind: a position comment on page P1.
  Set("X1", "is_page_position", true);
  // Matters for the row of base type 30 alone, where firstPage goes on from the comment X1 to its
  // page P1. For base type 20 the base object is the page itself.
  Set("X1", "page", "P1");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.baseType);
    // Ids of its own for each row, since the second half sets "file", "meet" and others that would
    // otherwise hide the next row's fallback.
    const std::string feedId = "F" + std::to_string(row.baseType);
    SetFlowAboutX1(feedId, "W" + std::to_string(row.baseType), row.baseType);
    auto feed = std::make_shared<QVFeed>(feedId, kBinder);
    EXPECT_EQ(FeedUuidOf(feed->file()), row.file);
    EXPECT_EQ(FeedUuidOf(feed->binderComment()), row.comment);
    EXPECT_EQ(FeedUuidOf(feed->firstPage()), row.page);
    EXPECT_EQ(FeedUuidOf(feed->meet()), row.meet);
    // The feed's own ids come first.
    Set(feedId, "file", "D1");
    Set(feedId, "board_comment", "C1");
    Set(feedId, "first_page", "P9");
    Set(feedId, "meet", "M1");
    // A new instance is needed: file() is made once, so the old one would go on answering X1 where
    // it had fallen back.
    feed = std::make_shared<QVFeed>(feedId, kBinder);
    EXPECT_EQ(FeedUuidOf(feed->file()), "D1");
    EXPECT_EQ(FeedUuidOf(feed->binderComment()), "C1");
    EXPECT_EQ(FeedUuidOf(feed->firstPage()), "P9");
    EXPECT_EQ(FeedUuidOf(feed->meet()), "M1");
  }
}

// The flow's comment stands in for "board_comment" under two conditions together: the reported
// type is still 102 and is_flow_reply is set. The three steps below miss the flag, meet both, and
// then lose the type.
TEST_F(FeedEntities, AReplyInACommentsFlowAnswersWithTheFlowsComment) {
  Set("F1", "type", 102);
  Set("F1", "board_comment", "C1");
  SetFlowAboutX1("F1", "W1", 10);
  auto feed = std::make_shared<QVFeed>("F1", kBinder);
  EXPECT_EQ(FeedUuidOf(feed->binderComment()), "C1");
  Set("F1", "is_flow_reply", true);
  feed = std::make_shared<QVFeed>("F1", kBinder);
  EXPECT_EQ(FeedUuidOf(feed->binderComment()), "X1");
  // Compared as pointers: the comment is the very object the flow holds, not a second entity with
  // the same id.
  EXPECT_EQ(feed->binderComment(), feed->flow()->baseObject());
  // A reply to a file reports 632, not 102: its own comment.
  Set("F1", "is_file_reply", true);
  feed = std::make_shared<QVFeed>("F1", kBinder);
  EXPECT_EQ(FeedUuidOf(feed->binderComment()), "C1");
}

// The flow's base_object_type decides whether the slot is trusted. A file's flow stays although
// the core names another id, while a meeting's flow is made again as long as an id is there to
// make it from.
TEST_F(FeedEntities, AMeetingsFlowIsReadAgainAndOtherFlowsAreKept) {
  auto feed = std::make_shared<QVFeed>("F1", kBinder);
  Set("F1", "flow", "W1");
  Set("W1", "base_object_type", 70);
  const auto fileFlow = feed->flow();
  ASSERT_TRUE(fileFlow);
  Set("F1", "flow", "W2");
  EXPECT_EQ(feed->flow(), fileFlow);

  auto meetFeed = std::make_shared<QVFeed>("F2", kBinder);
  Set("F2", "flow", "W3");
  Set("W3", "base_object_type", 60);
  Set("W4", "base_object_type", 60);
  const auto meetFlow = meetFeed->flow();
  ASSERT_TRUE(meetFlow);
  // W3 is still the id named, yet the object differs; a caller must not expect to compare meeting
  // flows by pointer.
  EXPECT_NE(meetFeed->flow(), meetFlow);
  Set("F2", "flow", "W4");
  EXPECT_EQ(FeedUuidOf(meetFeed->flow()), "W4");
  // Without ids the last one stays.
  Set("F2", "flow", "");
  const auto last = meetFeed->flow();
  EXPECT_EQ(FeedUuidOf(last), "W4");
  EXPECT_EQ(meetFeed->flow(), last);
  // With no "flow" id the to-do's id is next in line, and it is enough to replace the kept meeting
  // flow W4.
  Set("F2", "todo", "T1");
  ASSERT_TRUE(meetFeed->flow());
  EXPECT_EQ(meetFeed->flow()->todoType(), QVFlow::kTodoTypePlainTodo);
}

// A step is tied to the feed's transaction when it is made, and reuse by id does not tie it again.
// This is why the test has to clear the list before it names a transaction.
TEST_F(FeedEntities, TheTransactionIsMadeOnceAndItsStepsBelongToIt) {
  auto feed = std::make_shared<QVFeed>("F1", kBinder);
  Set("F1", "transaction_steps", Ids({"S1", "", "S2"}));
  // Steps made before a transaction is named belong to none.
  const auto orphans = feed->transactionSteps();
  ASSERT_EQ(orphans.size(), 2u);
  EXPECT_EQ(orphans[0]->transaction(), nullptr);
  Set("F1", "transaction_steps", Ids({}));
  // The call itself does the dropping: kept steps change when the list is read, not when the
  // core's list changes. Without it S1 and S2 would be reused below with no transaction.
  feed->transactionSteps();

  Set("F1", "transaction", "X1");
  const auto transaction = feed->transaction();
  ASSERT_TRUE(transaction);
  EXPECT_EQ(transaction->uuid(), "X1");
  Set("F1", "transaction", "X2");
  // X2 is named now, but the slot keeps the transaction made of X1 until it is cleaned.
  EXPECT_EQ(feed->transaction(), transaction);

  Set("F1", "transaction_steps", Ids({"S1", "", "S2"}));
  const auto steps = feed->transactionSteps();
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0]->uuid(), "S1");
  EXPECT_EQ(steps[1]->uuid(), "S2");
  for (const auto& step : steps) EXPECT_EQ(step->transaction(), transaction);
  Set("F1", "transaction_steps", Ids({"S2", "S3"}));
  const auto again = feed->transactionSteps();
  ASSERT_EQ(again.size(), 2u);
  // S2 is in both lists and keeps its object; S1 goes and S3 is made.
  EXPECT_EQ(again[0], steps[1]);

  feed->cleanLocalCache();
  ASSERT_TRUE(feed->transaction());
  // Cleaning emptied the transaction's slot, so X2 is picked up at last.
  EXPECT_EQ(feed->transaction()->uuid(), "X2");
  // The kept steps stay in the list after cleaning.
  EXPECT_EQ(feed->transactionSteps()[0], steps[1]);
}

TEST_F(FeedEntities, AFavouriteMarkCompletesOnceWithItsFinalAnswer) {
  // The detail_code is what shows up in the row's expected "error 404".
  constexpr char kFailed[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":404,"description":"gone"}})";
  struct Row {
    bool flag;
    std::vector<std::string> later;
    std::vector<std::string> heard;
  };
  // A pending later answer keeps the mark waiting for its final answer.
  for (const Row& row : {Row{true, {kPending, kSuccess, kSuccess}, {"ok"}}, Row{false, {kFailed, kSuccess}, {"error 404"}},
                         Row{true, {kPending}, {}}}) {
    // The flag travels as the request's type and not in its data, which is why the request is
    // expected to have no "data" member.
    const std::string type = row.flag ? "FEED_SET_FAVORITE" : "FEED_REMOVE_FAVORITE";
    // The request is first answered as pending, so nothing is final until PlayLater hands over the
    // row's later answers in order.
    core().Script(type, {10001, kPending, {}, row.later});
    core().ClearRequests();
    auto feed = std::make_shared<QVFeed>("F1", kBinder);
    std::vector<std::string> heard;
    feed->favoriteWithFlag(row.flag, [&](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
    const auto sent = core().RequestsOf(type);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["object_id"], kBinder);
    EXPECT_EQ(sent[0]["item_id"], "F1");
    EXPECT_FALSE(sent[0].isMember("data"));
    core().PlayLater();
    // Pending, success, success gives a single "ok": the second success is ignored. A failure
    // followed by a success stays "error 404", and a row with nothing but pending answers has
    // heard nothing.
    EXPECT_EQ(heard, row.heard) << type;
  }
}

// Until it is marked, a placeholder answers from what it was created with. The core is given
// different values for the same feed id, so each check shows which side answered.
TEST_F(FeedEntities, AnUnconvertedPlaceholderAnswersItsOwnValues) {
  auto file = std::make_shared<QVConvertFile>("U1", "clip.mov", 10, nullptr, kBinder, kBinder);
  auto actor = std::make_shared<QVBinderMember>("M1", kBinder);
  auto placeholder = QVConvertFeed::create("FD1", file, actor, kBinder);
  Set("FD1", "type", 102);
  Set("FD1", "created_time", Json::UInt64(5));
  Set("FD1", "actor", "M9");
  // The reported 200 is kTypePagesCreate, although the core holds 102 for this feed.
  EXPECT_EQ(placeholder->type(), 200u);
  EXPECT_EQ(placeholder->file(), file);
  EXPECT_EQ(placeholder->actor(), actor);
  EXPECT_EQ(placeholder->flow(), nullptr);
  EXPECT_EQ(placeholder->downLoadingFile(), file);
  // The core's created_time is 5, so a value of this size can come only from the placeholder.
  EXPECT_GT(placeholder->createdTime(), 1600000000000u);
  EXPECT_EQ(placeholder->createdTime() % 1000, 0u);
  // The feed's own creation time is never replaced.
  EXPECT_EQ(placeholder->createTime(), 5u);
  const auto reference = placeholder->replyReference();
  ASSERT_TRUE(reference);
  EXPECT_FALSE(reference->isDeleted());
  // No RETRIEVE_LIST answer is scripted here; the upload's own file is the whole list.
  ASSERT_EQ(reference->fileOrPages().size(), 1u);
  EXPECT_EQ(reference->fileOrPages()[0], file);

  // Marking it (even as not converted) drops the local file.
  placeholder->setIsConverted(false);
  // The core names no file and no flow for FD1, so with the local file gone there is nothing left
  // to answer.
  EXPECT_EQ(placeholder->file(), nullptr);
  placeholder->setIsConverted(true);
  EXPECT_EQ(placeholder->type(), 102u);
  ASSERT_TRUE(placeholder->actor());
  // Converted, the getter goes to the core for its actor: M9, not the M1 given at creation.
  EXPECT_EQ(placeholder->actor()->uuid(), "M9");
  EXPECT_EQ(placeholder->createdTime(), 5u);

  int cancelled = 0;
  // The target serves as a sign of life for whoever asked for the cancel. The placeholder does not
  // keep it alive, so resetting this last owner turns the second cancelDownload into a no-op and
  // the count stays at 1.
  auto target = std::make_shared<int>(0);
  placeholder->setCancelDownloadTarget(target);
  placeholder->setCancelDownloadAction([&](QVConvertFeed&) { ++cancelled; });
  placeholder->cancelDownload();
  target.reset();
  placeholder->cancelDownload();
  EXPECT_EQ(cancelled, 1);
}

TEST_F(FeedEntities, APlaceholdersReferenceFollowsThePlaceholderItIsGiven) {
  auto file = std::make_shared<QVConvertFile>("U1", "clip.mov", 10, nullptr, kBinder, kBinder);
  auto placeholder = QVConvertFeed::create("FD1", file, nullptr, kBinder);
  // replyReference answers the base class; convertFeed and setConvertFeed belong to
  // QVConvertReference, so the cast is needed.
  const auto reference = std::dynamic_pointer_cast<QVConvertReference>(placeholder->replyReference());
  ASSERT_TRUE(reference);
  EXPECT_EQ(reference->convertFeed(), placeholder);
  // Given a converted placeholder, the reference lists the server's objects.
  auto converted = QVConvertFeed::create("FD2", file, nullptr, kBinder);
  converted->setIsConverted(true);
  reference->setConvertFeed(converted);
  EXPECT_EQ(reference->convertFeed(), converted);
  // An empty list from the server tells the two sources apart: the local side would have listed
  // one file.
  core().Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"reference_files":[]}})", {}, {}});
  EXPECT_TRUE(reference->fileOrPages().empty());
  // Held weakly: with the placeholder gone the upload's file is listed again.
  converted.reset();
  EXPECT_EQ(reference->convertFeed(), nullptr);
  EXPECT_EQ(reference->fileOrPages(), QVEntityList<QVEntryBase>{file});
}

// Setters replace the placeholder's own answers one by one, and conversion makes the getters pass
// over what was set.
TEST_F(FeedEntities, APlaceholderAnswersTheValuesAHolderGivesItUntilConverted) {
  auto file = std::make_shared<QVConvertFile>("U1", "clip.mov", 10, nullptr, kBinder, kBinder);
  auto placeholder = QVConvertFeed::create("FD1", file, nullptr, kBinder);
  // A second file, so that the file row cannot pass on the one given at creation.
  auto other = std::make_shared<QVConvertFile>("U2", "other.mov", 20, nullptr, kBinder, kBinder);
  auto reference = std::make_shared<QVConvertReference>(placeholder, other);
  auto actor = std::make_shared<QVBinderMember>("M1", kBinder);
  auto target = std::make_shared<int>(0);
  // The rows use the comma operator to set a value and then yield the comparison. They share one
  // placeholder and run in order.
  const std::function<bool()> rows[] = {
      [&] { return placeholder->setMockCreateTime(7), placeholder->createdTime() == 7; },
      [&] { return placeholder->setMockUpdatedTime(8), placeholder->updatedTime() == 8; },
      [&] { return placeholder->setMockTimestamp(9), placeholder->timestamp() == 9; },
      [&] { return placeholder->setMockActor(actor), placeholder->actor() == actor; },
      [&] { return placeholder->setMockFile(other), placeholder->file() == other && placeholder->downLoadingFile() == other; },
      [&] { return placeholder->setMockReference(reference), placeholder->replyReference() == reference; },
      [&] { return placeholder->setCancelDownloadTarget(target), placeholder->cancelDownloadTarget().lock() == target; },
      [&] {
        placeholder->setCancelDownloadAction([](QVConvertFeed&) {});
        // A std::function cannot be compared with another, so the row checks just that one is
        // held.
        return static_cast<bool>(placeholder->cancelDownloadAction());
      },
  };
  for (size_t row = 0; row < std::size(rows); ++row) EXPECT_TRUE(rows[row]()) << "row " << row;
  // Converted, the feed answers the core's values.
  Set("FD1", "created_time", Json::UInt64(5));
  placeholder->setIsConverted(true);
  // The mock creation time of 7 set in the first row no longer shows.
  EXPECT_EQ(placeholder->createdTime(), 5u);
}

// setOriginalFlow works out the type, file, comment, meeting and to-do from the flow. The file
// given at creation gives way even when the flow offers none, as the empty file columns show.
TEST_F(FeedEntities, AFlowsPlaceholderTakesItsTypeFileAndBaseFromTheFlowsKind) {
  struct Row {
    int baseType;
    const char* todoType;
    unsigned type;
    const char* file;
    const char* comment;
    const char* meet;
    bool todoIsFlow;
  };
  const std::vector<Row> rows = {
      {10, "", 640, "", "X1", "", false},
      // The file of the page the flow is about.
      {20, "", 641, "D7", "", "", false},
      {0, "pure_flow_todo", 606, "", "", "", true},
      {50, "", 646, "", "", "", false},
      {60, "", 645, "", "", "X1", false},
      {70, "", 642, "X1", "", "", false},
      {80, "", 0, "", "", "", false},
  };
  // Used by base type 20, which answers the page's file D7. Base type 70 answers X1 itself,
  // although X1 has a "file" here too.
  Set("X1", "file", "D7");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.baseType);
    const std::string flowId = "W" + std::to_string(row.baseType);
    Set(flowId, "base_object_type", row.baseType);
    Set(flowId, "todo_type", row.todoType);
    if (row.baseType != 0) Set(flowId, "base_object", "X1");
    auto file = std::make_shared<QVConvertFile>("U1", "clip.mov", 10, nullptr, kBinder, kBinder);
    auto placeholder = QVConvertFeed::create("FD1", file, nullptr, kBinder);
    auto flow = std::make_shared<QVFlow>(flowId, kBinder);
    placeholder->setOriginalFlow(flow);
    EXPECT_EQ(placeholder->type(), row.type);
    EXPECT_EQ(FeedUuidOf(placeholder->file()), row.file);
    EXPECT_EQ(FeedUuidOf(placeholder->mockComment()), row.comment);
    EXPECT_EQ(placeholder->binderComment(), placeholder->mockComment());
    EXPECT_EQ(FeedUuidOf(placeholder->mockMeet()), row.meet);
    EXPECT_EQ(placeholder->meet(), placeholder->mockMeet());
    EXPECT_EQ(placeholder->mockTodo() == flow, row.todoIsFlow);
    // An unconverted placeholder answers no flow by default; one that was given an original flow
    // answers that same object.
    EXPECT_EQ(placeholder->flow(), flow);
  }
}

TEST_F(FeedEntities, AReferenceListsFilesAndPagesAndKeepsThemById) {
  // Four entries make two objects: the folder is neither a file nor a page, and the last entry has
  // no id. The other two keep the server's order.
  core().Script("RETRIEVE_LIST",
                {10000, R"({"code":"RESPONSE_SUCCESS","data":{"reference_files":[
                   {"id":"D1","type":"FILE"},{"id":"P1","type":"PAGE"},{"id":"X1","type":"FOLDER"},
                   {"id":"","type":"FILE"}]}})",
                 {}, {}});
  auto feed = std::make_shared<QVFeed>("F1", kBinder);
  Set("F1", "type", 606);
  Set("F1", "todo_reference", "R1");
  const auto reference = feed->replyReference();
  ASSERT_TRUE(reference);
  const auto first = reference->fileOrPages();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<QVFile>(first[0]));
  EXPECT_TRUE(std::dynamic_pointer_cast<QVPage>(first[1]));
  const auto sent = core().RequestsOf("RETRIEVE_LIST");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0]["item_id"], "R1");
  EXPECT_EQ(sent[0]["data"]["property"], "reference_files");
  // The list is fetched again, but equality of the pointers shows that D1 and P1 were reused by
  // id.
  EXPECT_EQ(reference->fileOrPages(), first);
  // The feed's file to fetch is the first referenced object.
  EXPECT_EQ(feed->downLoadingFile(), first[0]);
  core().Script("RETRIEVE_LIST", {10002, R"({"code":"RESPONSE_FAILED","error":{"detail_code":500}})", {}, {}});
  // A failed fetch gives an empty list instead of the last known one, and it clears the kept
  // objects too.
  EXPECT_TRUE(reference->fileOrPages().empty());
  EXPECT_TRUE(reference->fileOrPagesMap().empty());
  // An object a holder set is the one listed for its id.
  const auto known = std::make_shared<QVFile>("D1", kBinder);
  // The failure above left the map empty, so the object listed for D1 next can only be the one put
  // in here.
  reference->setFileOrPagesMap({{"D1", known}});
  core().Script("RETRIEVE_LIST",
                {10000, R"({"code":"RESPONSE_SUCCESS","data":{"reference_files":[{"id":"D1","type":"FILE"}]}})", {}, {}});
  EXPECT_EQ(reference->fileOrPages(), QVEntityList<QVEntryBase>{known});
}

}  // namespace
