// An activity of a board: whether lists show it, the id of the object it
// concerns, and the objects as it left them, over small boards in text form.
#include "core/feed/CQVFeed.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <tuple>

#include "boarddef.pb.h"
#include "core/util/CCacheUtil.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/workflow/CQVFlow.h"
#include "core/workflow/CQVBoardFlowHandler.h"
#include "core/workflow/CQVTodo.h"
#include "core/workflow/CQVTransaction.h"
#include "core/workflow/CQVTransactionActionLog.h"
#include "core/workflow/CQVTransactionStep.h"
#include "core/file/CQVBoardResource.h"
#include "core/member/CQVBoardUser.h"
#include "core/file/CQVFile.h"
#include "core/workflow/CQVReference.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/signature/CQVBoardSignee.h"
#include "core/comment/CQVComment.h"
#include "core/page/CQVPage.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/MakeTestBoard.h"

namespace {

// The text that the fixture adds to a board spells this number out as 500, and the object under
// test is then looked up by the constant. The two must change together, or the lookup asks for an
// activity that the board does not hold.
constexpr uint64_t kFeedSequence = 500;
// Thirty-six characters in groups of 8-4-4-4-12. The id test expects the second group, 2222 here,
// to be replaced by the kind while the length stays 36.
const char kUuid[] = "11111111-2222-3333-4444-555555555555";

// No sequence occurs twice in this board, so an id built from the wrong kind of object cannot
// match by chance. Page 11 names a page group and page 12 does not, which gives page ids two
// different bases. Session 76 is the deleted one. The cases also rely on gaps: page 19, comment
// 49, to-do 81, signature 99 and session 77 are absent, so adding any of them here changes
// expected results.
const char kContent[] = R"(
  id: "B1"
  pages { sequence: 11 client_uuid: "P11" page_group: "F21" comments { sequence: 41 client_uuid: "PC41" } }
  pages { sequence: 12 client_uuid: "P12" }
  resources { sequence: 60 client_uuid: "R60" }
  view_tokens { sequence: 30 actor_file_as { type: USER_TYPE_NORMAL } }
  view_tokens { sequence: 31 actor_file_as { type: USER_TYPE_SERVICE } token: "T31" webapp { callback_url: "https://hook" } }
  view_tokens { sequence: 32 actor_file_as { type: USER_TYPE_BOT } }
  users { sequence: 70 user { id: "U1" } }
  sessions { sequence: 75 session { topic: "live" } }
  sessions { sequence: 76 is_deleted: true session { topic: "gone" } }
  comments { sequence: 40 client_uuid: "C40" }
  todos { sequence: 80 client_uuid: "T80" name: "now" revision: 5 assignee_sequence: 70
          comments { sequence: 85 client_uuid: "TC85" } references { sequence: 86 client_uuid: "TR86" } }
  signatures { sequence: 90 client_uuid: "S90" name: "contract" status: SIGNATURE_STATUS_IN_PROGRESS
               signees { sequence: 5 client_uuid: "E5" } signees { sequence: 6 client_uuid: "E6" } }
)";

// A board with kContent and the activity of kFeedSequence given by its fields.
struct Fixture {
  // The activity goes in as one more repeated feeds element after the content, so the content may
  // bring feeds of its own, as a later test does with sequence 400. The given fields follow the
  // sequence inside the same braces, which is why a case writes its type and snapshot without an
  // outer wrapper.
  explicit Fixture(const std::string& feed_fields, const std::string& content = kContent)
      : board(MakeTestBoard(content + " feeds { sequence: 500 " + feed_fields + " }")),
        feed(std::make_shared<CQVFeed>(board, kFeedSequence, std::string())) {}
  // Declared before the activity because members are built in declaration order and the activity's
  // constructor takes the board. Destruction runs the other way round, so a fixture that goes out
  // of scope releases the activity while its board still exists. Tests of the opposite order reset
  // the two by hand.
  CQVBoardPtr board;
  CQVFeedPtr feed;
};

// One activity in text form with the expected answer. The same text is printed when the row fails,
// which is how a failing row is found.
struct DisplayCase {
  const char* feed;
  bool displayable;
};

// The snapshot of a view token activity carries just a sequence, and the user type that decides
// comes from the board's token of that number. Token 30 is filed as a normal user and hides its
// activity, while 31 and 32 are service and bot and show it. Token 33 is not on the board and
// counts as hidden, as does an activity with no token.
TEST(CQVFeed, DisplayableByTypeTokenMeetingAndAttachment) {
  // The last rows part plain comment deletions from those that belong to something else. A
  // deletion with no comment in its snapshot, or with comment 40, is shown. One that sets
  // original_page_group, original_transaction or original_comment is hidden, although nothing of
  // that object's state is given in the snapshot.
  const DisplayCase cases[] = {
      {"type: FEED_PAGES_CREATE", true},
      {"type: FEED_PAGES_CREATE is_deleted: true", false},
      // View tokens: shown only when filed as a service or bot user.
      {"type: FEED_VIEWTOKEN_CREATE board { view_tokens { sequence: 30 } }", false},
      {"type: FEED_VIEWTOKEN_CREATE board { view_tokens { sequence: 31 } }", true},
      {"type: FEED_VIEWTOKEN_DELETE board { view_tokens { sequence: 32 } }", true},
      {"type: FEED_VIEWTOKEN_CREATE board { view_tokens { sequence: 33 } }", false},
      {"type: FEED_VIEWTOKEN_CREATE", false},
      // Meetings: a rename never; of a deleted meeting only schedule and cancel.
      {"type: FEED_SESSION_RENAME board { sessions { sequence: 75 } }", false},
      {"type: FEED_SESSION_RESCHEDULE board { sessions { sequence: 75 } }", true},
      {"type: FEED_SESSION_CANCEL board { sessions { sequence: 76 } }", true},
      {"type: FEED_SESSION_SCHEDULE board { sessions { sequence: 76 } }", true},
      {"type: FEED_SESSION_START board { sessions { sequence: 76 } }", false},
      {"type: FEED_SESSION_RENAME board { sessions { sequence: 76 } }", false},
      // Not in the board: the snapshot's own mark decides.
      {"type: FEED_SESSION_START board { sessions { sequence: 77 session { is_deleted: true } } }", false},
      {"type: FEED_SESSION_START board { sessions { sequence: 77 } }", true},
      {"type: FEED_TODO_ATTACHMENT board { todos { sequence: 80 references { sequence: 86 is_deleted: true } } }",
       false},
      {"type: FEED_TODO_ATTACHMENT board { todos { sequence: 80 references { sequence: 86 } } }", true},
      {"type: FEED_PAGES_COMMENT_DELETE", false},
      {"type: FEED_TODO_UPDATE", false},
      {"type: FEED_TODO_DUE_DATE", false},
      {"type: FEED_BOARD_COMMENT_DELETE", true},
      {"type: FEED_BOARD_COMMENT_DELETE board { comments { sequence: 40 } }", true},
      {"type: FEED_BOARD_COMMENT_DELETE board { comments { original_page_group: \"F21\" } }", false},
      {"type: FEED_BOARD_COMMENT_DELETE board { comments { original_transaction: 95 } }", false},
      {"type: FEED_BOARD_COMMENT_DELETE board { comments { original_comment: 40 } }", false},
  };
  for (const DisplayCase& c : cases) {
    // Each row gets a board of its own, so objects that one activity registers on its board cannot
    // affect the next row.
    Fixture fixture(c.feed);
    EXPECT_EQ(fixture.feed->IsDisplayable(), c.displayable) << c.feed;
  }
}

// An activity may be built from a message of its own with an expired board pointer. Each half
// pairs such an activity with what the same text gives on a board, so the difference comes from
// the board alone.
TEST(CQVFeed, WithoutItsBoardTokenStepPassesAndMeetingIsReadFromSnapshot) {
  auto message = std::make_shared<ObjectFeed>();
  // The parse is asserted rather than expected, since a text that fails to parse could leave the
  // message partly filled and the checks after it would judge the wrong activity.
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
      "type: FEED_VIEWTOKEN_CREATE board { view_tokens { sequence: 30 } }", message.get()));
  CQVFeed token(std::weak_ptr<CQVBoard>(), message);
  // On the board this token is filed as a normal user and the activity is hidden, as the table
  // above shows. With no board there is no token to look up, and the activity passes.
  EXPECT_TRUE(token.IsDisplayable());

  auto meeting = std::make_shared<ObjectFeed>();
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
      "type: FEED_SESSION_END board { sessions { sequence: 76 } }", meeting.get()));
  CQVFeed ended(std::weak_ptr<CQVBoard>(), meeting);
  EXPECT_FALSE(ended.IsMeetDeleted());  // the board said deleted; without it the snapshot does not
  // The same text over kContent: session 76 is marked deleted there, and that mark outweighs the
  // snapshot, which has none.
  Fixture live("type: FEED_SESSION_END board { sessions { sequence: 76 } }");
  EXPECT_TRUE(live.feed->IsMeetDeleted());
}

struct IdCase {
  const char* feed;
  // A std::string rather than a pointer, because some rows expect an id computed at run time.
  std::string list_id;  // kind 10
};

// The id is a base followed by the kind, where kind 10 reads 0001. With a sequence in the
// snapshot, the base is the client_uuid of the board's current object, so comment 40 gives C40 and
// not the snapshot's old. Comment 49 is missing and gives an empty base, again not old. A comment
// without a sequence gives its own local.
TEST(CQVFeed, ObjectSequenceIdPerTypeAndKind) {
  // The fallback is made from the activity's own sequence with kind 0, although the rows ask for
  // kind 10. It is computed with the same helper the class can use, so these rows do not fix its
  // text form.
  const std::string by_sequence = CCacheUtil::MakeSequenceObjectId(kFeedSequence, 0);
  // Creating pages prefers the resource, then the page's group, then the page: R60, F21 and P12 in
  // turn. Deleting a page puts DELETE-PAGE between base and kind, which keeps that id apart from
  // the one for the page's creation. For to-dos, a missing comment 89 falls back to the activity's
  // sequence, while an attachment of the absent to-do 81 takes the snapshot's x.
  const IdCase cases[] = {
      {"type: FEED_BOARD_NAME_CHANGE board { name: \"Plans\" }", "Plans-0001"},
      {"type: FEED_BOARD_COMMENT board { comments { sequence: 40 client_uuid: \"old\" } }", "C40-0001"},
      {"type: FEED_BOARD_COMMENT board { comments { sequence: 49 client_uuid: \"old\" } }", "-0001"},
      {"type: FEED_BOARD_COMMENT board { comments { client_uuid: \"local\" } }", "local-0001"},
      {"type: FEED_PAGES_CREATE board { resources { sequence: 60 } pages { sequence: 11 } }", "R60-0001"},
      {"type: FEED_PAGES_CREATE board { pages { sequence: 11 } }", "F21-0001"},
      {"type: FEED_PAGES_CREATE board { pages { sequence: 12 } }", "P12-0001"},
      {"type: FEED_PAGES_DELETE board { pages { sequence: 12 } }", "P12-DELETE-PAGE-0001"},
      {"type: FEED_PAGES_DELETE board { pages { sequence: 19 } }", "-0001"},
      {"type: FEED_PAGES_COMMENT board { pages { sequence: 11 comments { sequence: 41 } } }", "PC41-0001"},
      {"type: FEED_TODO_CREATE board { todos { sequence: 80 } }", "T80-0001"},
      {"type: FEED_TODO_COMMENT board { todos { sequence: 80 comments { sequence: 85 } } }", "TC85-0001"},
      {"type: FEED_TODO_COMMENT board { todos { sequence: 80 comments { sequence: 89 } } }", by_sequence},
      {"type: FEED_TODO_ATTACHMENT board { todos { sequence: 80 references { sequence: 86 } } }", "TR86-0001"},
      {"type: FEED_TODO_ATTACHMENT board { todos { sequence: 81 references { sequence: 86 client_uuid: \"x\" } } }",
       "x-0001"},
      {"type: FEED_TODO_COMPLETE board { todos { sequence: 80 } }", by_sequence},
      {"type: FEED_TODO_COMPLETE", "-0001"},
      {"type: FEED_SESSION_START board { sessions { sequence: 75 } }", "-0001"},
  };
  for (const IdCase& c : cases) {
    Fixture fixture(c.feed);
    EXPECT_EQ(fixture.feed->GetObjectSequenceId(10), c.list_id) << c.feed;
  }
  // A 36-character base differs between the kinds only in its type group.
  Fixture named(std::string("type: FEED_BOARD_NAME_CHANGE board { name: \"") + kUuid + "\" }");
  // Here the kind is not appended but takes the place of 2222: 0001 for kind 10 and 0012 for kind
  // 20. The result is still 36 characters long, unlike the ids in the table, which grow by five.
  EXPECT_EQ(named.feed->GetObjectSequenceId(10), "11111111-0001-3333-4444-555555555555");
  EXPECT_EQ(named.feed->GetObjectSequenceId(20), "11111111-0012-3333-4444-555555555555");
}

// The static form works on a plain message, so an id can be had without building an activity
// object.
TEST(CQVFeed, LocalActivityNamesItsSnapshotObjects) {
  // Without a sequence the snapshot's own elements give the base.
  ObjectFeed local;
  // Page 11 is on the board but the comment has no sequence, so there is nothing to look up and
  // the comment's own client_uuid is the base.
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
      "type: FEED_PAGES_COMMENT board { pages { sequence: 11 comments { client_uuid: \"mine\" } } }", &local));
  CQVBoardPtr board = MakeTestBoard(kContent);
  EXPECT_EQ(CQVFeed::MakeObjectSequenceId(board.get(), local, 20), "mine-0012");
  // Without a board the base stays empty, even though the snapshot names mine. A caller that needs
  // a distinguishing id must pass the board.
  EXPECT_EQ(CQVFeed::MakeObjectSequenceId(nullptr, local, 10), "-0001");
}

// Each id joins the activity's sequence with that of the object, plus a type number: 6 for the
// to-do, 22 for the signature, 23 for the signee. The to-do id puts 500 before 80, but the
// signature and signee ids put 90 and 5 before 500. Code that rebuilds such an id, as the release
// checks further down do, has to keep the order of its kind.
TEST(CQVFeed, SnapshotIdsOrderSequencesByObject) {
  Fixture fixture(
      "type: FEED_TODO_CREATE board { todos { sequence: 80 } signatures { sequence: 90 signees { sequence: 5 } } }");
  EXPECT_EQ(fixture.feed->GetActivityTodoId(), CCacheUtil::MakePrefixedSequenceObjectId(kFeedSequence, 80, 6));
  EXPECT_EQ(fixture.feed->GetFeedSignatureId(), CCacheUtil::MakePrefixedSequenceObjectId(90, kFeedSequence, 22));
  EXPECT_EQ(fixture.feed->GetFeedSigneeId(), CCacheUtil::MakePrefixedSequenceObjectId(5, kFeedSequence, 23));

  // With no to-do sequence the id comes from the client_uuid. Both activities have sequence 500
  // and name T-new, so they agree although the second board holds another activity before theirs.
  Fixture local("type: FEED_TODO_CREATE board { todos { client_uuid: \"T-new\" } }");
  Fixture other("type: FEED_TODO_CREATE board { todos { client_uuid: \"T-new\" } }",
                std::string(kContent) + " feeds { sequence: 400 }");
  EXPECT_EQ(local.feed->GetActivityTodoId(), other.feed->GetActivityTodoId());
  // The type number is part of the id. The to-do's id differs from the one that the same uuid and
  // sequence give with 22, the signature's number.
  EXPECT_NE(local.feed->GetActivityTodoId(), CCacheUtil::ChangePrefixedObjectIdType("T-new", kFeedSequence, 22));
}

// The board keeps the built object under the activity's to-do id, and that entry is what makes a
// second call return the same object. The test follows it through three states: registered,
// removed by the board, and removed by the release of the activity.
TEST(CQVFeed, ActivityTodoIsBuiltOnceAndOutlivesTheActivity) {
  Fixture fixture("type: FEED_TODO_COMPLETE board { id: \"B1\" todos { sequence: 80 name: \"then\" revision: 9 } }");
  CQVTodoPtr todo = fixture.feed->GetActivityTodo();
  ASSERT_TRUE(todo);
  EXPECT_EQ(fixture.feed->GetActivityTodo(), todo);
  // Taken while the activity exists, because the last lookup happens after its release.
  const std::string id = fixture.feed->GetActivityTodoId();
  EXPECT_EQ(fixture.board->GetItemObject(id), todo);
  ASSERT_TRUE(todo->GetCurrentTodo());
  // The board's to-do 80 is named now and the snapshot's is named then, so this tells which of the
  // two messages the object reads.
  EXPECT_EQ(todo->GetCurrentTodo()->name(), "then");

  // The board drops its objects: the next call builds afresh, and the old
  // object keeps reading its own message.
  fixture.board->RemoveItemObjectById(id);
  // The activity does not hand back the object it made before, even though the test still holds
  // it. The missing entry on the board is what leads to a new one, so two objects for one activity
  // can be alive together, each with a readable message.
  CQVTodoPtr rebuilt = fixture.feed->GetActivityTodo();
  ASSERT_TRUE(rebuilt);
  EXPECT_NE(rebuilt, todo);
  EXPECT_EQ(todo->GetCurrentTodo()->name(), "then");

  // Released activity: its objects leave the board but stay readable.
  fixture.feed.reset();
  // The activity takes its own entries off the board when it goes. The object itself lives on
  // because the test holds a reference, and its message has to live with it, not with the
  // activity.
  EXPECT_FALSE(fixture.board->GetItemObject(id));
  EXPECT_EQ(rebuilt->GetCurrentTodo()->name(), "then");
}

// For an assignment the assignee comes from the users of the snapshot, not from the board's to-do,
// whose assignee_sequence is 70. A user with sequence 0 stands for nobody: the assignee is marked
// null, has no user, and the sequence becomes 0 rather than staying 70.
TEST(CQVFeed, ActivityTodoOfAnAssignmentTakesTheActivitysAssignee) {
  Fixture nobody("type: FEED_TODO_ASSIGN board { todos { sequence: 80 } users { sequence: 0 } }");
  CQVTodoPtr todo = nobody.feed->GetActivityTodo();
  ASSERT_TRUE(todo);
  EXPECT_TRUE(todo->GetCurrentTodo()->assignee().is_null());
  EXPECT_FALSE(todo->GetCurrentTodo()->assignee().has_user());
  EXPECT_EQ(todo->GetCurrentTodo()->assignee_sequence(), 0u);

  // Member 71 is not among the board's users, which hold just 70, so U2 can come from nowhere but
  // the activity.
  Fixture member("type: FEED_TODO_ASSIGN board { todos { sequence: 80 } users { sequence: 71 user { id: \"U2\" } } }");
  todo = member.feed->GetActivityTodo();
  ASSERT_TRUE(todo);
  EXPECT_EQ(todo->GetCurrentTodo()->assignee().user().id(), "U2");
  EXPECT_EQ(todo->GetCurrentTodo()->assignee_sequence(), 71u);

  // Two ways to get no to-do: number 88 is not on the board, or the activity is not of a to-do
  // type. In the second case the named to-do 80 exists and still gives nothing.
  Fixture gone("type: FEED_TODO_COMPLETE board { todos { sequence: 88 } }");
  EXPECT_FALSE(gone.feed->GetActivityTodo());
  Fixture not_todo("type: FEED_PAGES_CREATE board { todos { sequence: 80 } }");
  EXPECT_FALSE(not_todo.feed->GetActivityTodo());
}

// The object shows the signature as this activity left it. It starts from the board's entry 90 and
// takes over what the snapshot says, so the name becomes draft in place of contract.
TEST(CQVFeed, SignatureAsLeftMergesByKeyAndSharesItsMessage) {
  Fixture fixture(
      "type: FEED_SIGNATURE_STATUS_UPDATE board { signatures { sequence: 90 name: \"draft\" "
      "signees { sequence: 5 revision: 3 msg: \"sign please\" } } }");
  CQVBoardSignaturePtr signature = fixture.feed->GetFeedSignatureFile();
  ASSERT_TRUE(signature);
  EXPECT_EQ(fixture.feed->GetFeedSignatureFile(), signature);
  const BoardSignature* message = signature->GetBoardSignature();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->name(), "draft");
  // The board's signature is in progress, yet that status does not shine through. A missing status
  // means that the activity said nothing about it.
  EXPECT_FALSE(message->has_status());  // the activity named no status
  // Signees are matched by sequence instead of being appended. The board has 5 and 6 and the
  // snapshot has 5, so the merge gives two entries: 5 with the activity's msg, and 6 as the board
  // has it. Appending would give three.
  ASSERT_EQ(message->signees_size(), 2);
  EXPECT_EQ(message->signees(0).msg(), "sign please");

  // The signee is an object of its own with its own entry on the board, and repeated calls return
  // the same one. It reads the merged message, as its msg shows.
  CQVBoardSigneePtr signee = fixture.feed->GetFeedSignatureSignee();
  ASSERT_TRUE(signee);
  EXPECT_EQ(fixture.feed->GetFeedSignatureSignee(), signee);
  ASSERT_TRUE(signee->GetBoardSignee());
  EXPECT_EQ(signee->GetBoardSignee()->msg(), "sign please");

  std::vector<const BoardSignee*> signees;
  // This list is not merged: it holds the one signee that the activity names, while the signature
  // above has two. Use it to learn whom the activity concerned.
  fixture.feed->GetSnapshotSignees(signees);
  ASSERT_EQ(signees.size(), 1u);
  EXPECT_EQ(signees[0]->sequence(), 5u);

  // After the release the test asks the objects for their messages again. Both still answer
  // because they keep the message alive between them, and both entries are gone from the board.
  fixture.feed.reset();
  EXPECT_EQ(signature->GetBoardSignature()->name(), "draft");
  EXPECT_EQ(signee->GetBoardSignee()->msg(), "sign please");
  EXPECT_FALSE(fixture.board->GetItemObject(CCacheUtil::MakePrefixedSequenceObjectId(90, kFeedSequence, 22)));
  EXPECT_FALSE(fixture.board->GetItemObject(CCacheUtil::MakePrefixedSequenceObjectId(5, kFeedSequence, 23)));
}

// An object as it was left is built only over one that the board still has. Signature 91 is
// missing, so the signee is missing too, although the board has a signee 5 under signature 90. In
// the second activity signature 90 is found and signee 7 is not, so one object exists without the
// other.
TEST(CQVFeed, SignatureObjectsNeedTheirCurrentCounterpart) {
  Fixture gone("type: FEED_SIGNATURE_RENAME board { signatures { sequence: 91 signees { sequence: 5 } } }");
  EXPECT_FALSE(gone.feed->GetFeedSignatureFile());
  EXPECT_FALSE(gone.feed->GetFeedSignatureSignee());
  Fixture no_signee("type: FEED_SIGNATURE_RENAME board { signatures { sequence: 90 signees { sequence: 7 } } }");
  EXPECT_TRUE(no_signee.feed->GetFeedSignatureFile());
  EXPECT_FALSE(no_signee.feed->GetFeedSignatureSignee());
}

// A snapshot and whether its type's rules call the object deleted. The table below runs it through
// the static check, which needs no live objects.
struct DeletedCase {
  const char* feed;
  bool deleted;
};

TEST(CQVFeed, FeedObjectDeletedRulesByType) {
  // The links between these entries matter as much as the marks. Page comment 42 answers the live
  // 41, and 43 answers 49, which is missing. Board comment 45 belongs to the deleted transaction
  // 96, and 46 to the live signature 90. Of the to-do's references, 86 holds a page, 88 holds no
  // board, 90 names the deleted file 21 and 91 the live file 20.
  const std::string content = R"(
    id: "B1"
    pages { sequence: 11 client_uuid: "P11" comments { sequence: 41 } comments { sequence: 42 original_comment: 41 }
            comments { sequence: 43 original_comment: 49 } comments { sequence: 44 is_deleted: true } }
    pages { sequence: 12 is_deleted: true }
    page_groups { sequence: 20 client_uuid: "F20" }
    page_groups { sequence: 21 client_uuid: "F21" is_deleted: true }
    resources { sequence: 60 content_type: "application/pdf" }
    resources { sequence: 61 content_type: "image/png" }
    resources { sequence: 62 type: BOARD_RESOURCE_BOARD_AS_PDF }
    sessions { sequence: 75 } sessions { sequence: 76 is_deleted: true }
    comments { sequence: 40 } comments { sequence: 45 original_transaction: 96 }
    comments { sequence: 46 original_signature: 90 } comments { sequence: 47 is_deleted: true }
    todos { sequence: 80 comments { sequence: 85 } comments { sequence: 87 is_deleted: true }
            references { sequence: 86 board { pages { sequence: 11 } } } references { sequence: 88 }
            references { sequence: 90 board { page_groups { sequence: 21 client_uuid: "F21" } } }
            references { sequence: 91 board { page_groups { sequence: 20 client_uuid: "F20" } } } }
    todos { sequence: 81 is_deleted: true }
    signatures { sequence: 90 }
    transactions { sequence: 95 } transactions { sequence: 96 is_deleted: true })";
  // Missing is not judged alike for every type. Page comment 48 is absent and counts as deleted,
  // but to-do comment 89 is absent and does not; for to-do comments the mark on 87 is what counts.
  // A deletion of transaction 96 or to-do 81 is not deleted itself, since its object is expected
  // to be gone. An image upload such as resource 61 goes with its pages when they are created, but
  // stays when it came by e-mail.
  const DeletedCase cases[] = {
      {"type: FEED_SESSION_END is_deleted: true", true},
      {"type: FEED_SESSION_END", false},
      {"type: FEED_SESSION_START board { sessions { sequence: 75 } }", false},
      {"type: FEED_SESSION_START board { sessions { sequence: 76 } }", true},
      {"type: FEED_SESSION_START board { sessions { sequence: 77 } }", true},
      {"type: FEED_SESSION_START", true},
      {"type: FEED_TRANSACTION_UPDATE board { transactions { sequence: 96 } }", true},
      {"type: FEED_TRANSACTION_DELETE board { transactions { sequence: 96 } }", false},
      {"type: FEED_SIGNATURE_RENAME board { signatures { sequence: 90 } }", false},
      {"type: FEED_PAGES_CREATE board { pages { sequence: 11 } }", false},
      // Pages all gone: the uploaded resource decides.
      {"type: FEED_PAGES_CREATE board { pages { sequence: 12 } resources { sequence: 60 } }", false},
      {"type: FEED_PAGES_CREATE board { pages { sequence: 12 } resources { sequence: 61 } }", true},
      {"type: FEED_EMAIL_RECEIVE board { resources { sequence: 61 } }", false},
      {"type: FEED_EMAIL_RECEIVE board { resources { sequence: 62 } }", true},
      {"type: FEED_EMAIL_RECEIVE board { resources { sequence: 63 } }", true},
      {"type: FEED_PAGES_COMMENT", false},
      {"type: FEED_PAGES_COMMENT board { pages { sequence: 12 } }", true},
      {"type: FEED_PAGES_COMMENT board { pages { sequence: 11 } }", false},
      {"type: FEED_PAGES_COMMENT board { pages { sequence: 11 comments { sequence: 41 } } }", false},
      {"type: FEED_PAGES_COMMENT board { pages { sequence: 11 comments { sequence: 42 } } }", false},
      {"type: FEED_PAGES_COMMENT board { pages { sequence: 11 comments { sequence: 43 } } }", true},
      {"type: FEED_PAGES_COMMENT board { pages { sequence: 11 comments { sequence: 44 } } }", true},
      {"type: FEED_PAGES_COMMENT board { pages { sequence: 11 comments { sequence: 48 } } }", true},
      {"type: FEED_BOARD_COMMENT board { comments { sequence: 40 } }", false},
      {"type: FEED_BOARD_COMMENT board { comments { sequence: 45 } }", true},  // its transaction is deleted
      {"type: FEED_BOARD_COMMENT board { comments { sequence: 46 } }", false},
      {"type: FEED_BOARD_COMMENT board { comments { sequence: 47 } }", true},
      {"type: FEED_BOARD_COMMENT", true},
      {"type: FEED_PAGES_RENAME board { page_groups { sequence: 20 } }", false},
      {"type: FEED_PAGES_RENAME board { page_groups { sequence: 21 } }", true},
      // A file in a folder is looked up in the snapshot's folder, which holds it.
      {"type: FEED_PAGES_RENAME board { folders { files { sequence: 20 } } }", false},
      {"type: FEED_PAGES_RENAME", true},
      {"type: FEED_TODO_COMPLETE board { todos { sequence: 80 } }", false},
      {"type: FEED_TODO_COMPLETE board { todos { sequence: 81 } }", true},
      {"type: FEED_TODO_COMPLETE board { todos { sequence: 82 } }", true},
      {"type: FEED_TODO_DELETE board { todos { sequence: 81 } }", false},
      {"type: FEED_TODO_DELETE", true},
      {"type: FEED_TODO_COMMENT board { todos { sequence: 80 comments { sequence: 85 } } }", false},
      {"type: FEED_TODO_COMMENT board { todos { sequence: 80 comments { sequence: 87 } } }", true},
      {"type: FEED_TODO_COMMENT board { todos { sequence: 80 comments { sequence: 89 } } }", false},
      {"type: FEED_TODO_COMMENT board { todos { sequence: 80 } }", false},
      {"type: FEED_TODO_ATTACHMENT board { todos { sequence: 80 references { sequence: 86 } } }", false},
      {"type: FEED_TODO_ATTACHMENT board { todos { sequence: 80 references { sequence: 88 } } }", true},
      {"type: FEED_TODO_ATTACHMENT board { todos { sequence: 80 references { sequence: 89 } } }", true},
      // The reference still names its file, which the board deleted.
      {"type: FEED_TODO_ATTACHMENT board { todos { sequence: 80 references { sequence: 90 } } }", true},
      {"type: FEED_TODO_ATTACHMENT board { todos { sequence: 80 references { sequence: 91 } } }", false},
      {"type: FEED_TODO_ATTACHMENT board { todos { sequence: 80 } }", true},
  };
  for (const DeletedCase& c : cases) {
    Fixture fixture(c.feed, content);
    const ObjectFeed* feed = fixture.feed->GetObjectFeed();
    // Asserted because the message is dereferenced on the next line. A failure here ends the whole
    // table, not just the row.
    ASSERT_TRUE(feed) << c.feed;
    EXPECT_EQ(CQVFeed::IsFeedObjectDeleted(fixture.board.get(), *feed), c.deleted) << c.feed;
  }
  // Without a board the answer is deleted before the type is looked at. The same type on a board,
  // without a mark of its own, is not deleted, as the second row above shows.
  ObjectFeed any;
  any.set_type(FEED_SESSION_END);
  EXPECT_TRUE(CQVFeed::IsFeedObjectDeleted(nullptr, any));
}

struct PropertyCase {
  const char* feed;
  const char* name;
  // Integers are written with their exact type in the rows. The number 500 appears as int64_t for
  // feed_sequence and as uint64_t for sequence, because the second is read straight from the
  // message field.
  CQVVariant expected;
};

// Asks for a property the way a request would, with the activity's own id as the item. The result
// code is dropped, so tests that use this helper judge the value alone.
CQVVariant Read(CQVFeed& feed, const std::string& name) {
  long result = 10000;
  return feed.GetProperty("r1", "B1", feed.GetId(), name, result);
}

// Where snapshot and board disagree, the property decides which one speaks. The meeting's topic is
// live on the board and then in the snapshot, and meet_topic answers live because that meeting
// still exists. For the cancelled session 76 the board's gone is not used: the topic of the nested
// activity wins, and without one the snapshot's own.
TEST(CQVFeed, PropertiesFromSnapshotAndBoard) {
  // Shared by several rows. Its topic also names the recording, giving then.mp4, and its recording
  // field, 3, is the recording's sequence. So the recording keeps the topic of that time while
  // meet_topic shows today's.
  const char meeting[] =
      "type: FEED_SESSION_START board { sessions { sequence: 75 session { topic: \"then\" board_id: \"M1\" "
      "session_key: \"K\" scheduled_start_time: 7 rrule: \"FREQ=DAILY\" recording: 3 } } }";
  // Some rows pin which source goes first. Files inside folders replace the page groups in
  // files_count, so one group and two folder files give 2, not 3. The activity's own view_token 32
  // goes before the snapshot's 31. A completed signature counts as signed by oneself with one
  // signee, but not with none. A name that no property has gives an empty variant, which differs
  // from the empty string that activity_todo gives.
  const PropertyCase cases[] = {
      {"type: FEED_PAGES_CREATE status: FEED_STATUS_PENDING", "type", CQVVariant(int32_t{200})},
      {"type: FEED_PAGES_CREATE status: FEED_STATUS_PENDING", "status", CQVVariant(int32_t{10})},
      {"type: FEED_PAGES_CREATE", "is_server_feed", CQVVariant(true)},
      {"type: FEED_PAGES_CREATE", "feed_sequence", CQVVariant(int64_t{500})},
      {"type: FEED_PAGES_CREATE", "sequence", CQVVariant(uint64_t{500})},  // the field itself
      {"type: FEED_PAGES_CREATE board { id: \"B9\" }", "board_id", CQVVariant("B9")},
      {"type: FEED_PAGES_CREATE board { name: \"then\" }", "board_name", CQVVariant("then")},
      {"type: FEED_PAGES_CREATE", "board_name", CQVVariant("")},
      {"type: FEED_PAGES_CREATE", "current_user_id", CQVVariant("")},
      {"type: FEED_PAGES_CREATE", "is_favorite", CQVVariant(false)},
      {"type: FEED_PAGES_CREATE", "favorite_timestamp", CQVVariant(int64_t{0})},
      {"type: FEED_TODO_DUE_DATE_ARRIVE", "is_todo_feed", CQVVariant(true)},
      {"type: FEED_PAGES_CREATE", "is_todo_feed", CQVVariant(false)},
      {"type: FEED_EMAIL_RECEIVE", "is_email_feed", CQVVariant(true)},
      {"type: FEED_SESSION_RENAME", "is_meet_feed", CQVVariant(true)},
      {"type: FEED_SESSION_END board { sessions { sequence: 76 } }", "is_meet_deleted", CQVVariant(true)},
      {"type: FEED_TODO_ATTACHMENT board { todos { references { is_deleted: true } } }",
       "todo_attachment_is_deleted", CQVVariant(true)},
      {"type: FEED_TODO_COMPLETE board { todos { due_date: 99 } }", "todo_due_date", CQVVariant(int64_t{99})},
      {"type: FEED_PAGES_CREATE board { pages { } pages { } }", "pages_count", CQVVariant(int64_t{2})},
      {"type: FEED_PAGES_CREATE board { page_groups { } }", "files_count", CQVVariant(int64_t{1})},
      {"type: FEED_PAGES_CREATE board { page_groups { } folders { files { } files { } } }", "files_count",
       CQVVariant(int64_t{2})},
      {meeting, "meet_topic", CQVVariant("live")},  // the board's meeting is not deleted
      {"type: FEED_SESSION_CANCEL board { sessions { sequence: 76 is_deleted: true session { topic: \"a\" } } "
       "feeds { board { sessions { session { topic: \"renamed\" } } } } }",
       "meet_topic", CQVVariant("renamed")},
      {"type: FEED_SESSION_CANCEL board { sessions { sequence: 76 session { topic: \"a\" } } }", "meet_topic",
       CQVVariant("a")},
      {meeting, "meet_board_id", CQVVariant("M1")},
      {meeting, "meet_key", CQVVariant("K")},
      {meeting, "meet_schedule_start_time", CQVVariant(int64_t{7})},
      {meeting, "meet_rrule", CQVVariant("FREQ=DAILY")},
      {meeting, "meet_status", CQVVariant(int32_t{0})},
      {"type: FEED_PAGES_CREATE", "meet_status", CQVVariant(int32_t{10})},
      {meeting, "meet_last_status", CQVVariant(int32_t{0})},
      {"type: FEED_SESSION_START board { sessions { sequence: 77 } }", "meet_last_status", CQVVariant(int32_t{10})},
      {meeting, "meet_timezone", CQVVariant("America/Los_Angeles")},
      {"type: FEED_PAGES_CREATE", "meet_timezone", CQVVariant("")},
      {"type: FEED_PAGES_CREATE", "meet_dtstart", CQVVariant(int64_t{0})},
      {meeting, "session_recording_name", CQVVariant("then.mp4")},
      {meeting, "session_recording_sequence", CQVVariant(int64_t{3})},
      {meeting, "session_recording_url", CQVVariant("")},  // nobody signed in
      {"type: FEED_SIGNATURE_STATUS_UPDATE board { signatures { status: SIGNATURE_STATUS_COMPLETED signees { } } }",
       "feed_is_self_sign", CQVVariant(true)},
      {"type: FEED_SIGNATURE_STATUS_UPDATE board { signatures { status: SIGNATURE_STATUS_COMPLETED } }",
       "feed_is_self_sign", CQVVariant(false)},
      {"type: FEED_BOARD_COMMENT board { comments { original_page_group: \"F21\" } }", "is_file_reply",
       CQVVariant(true)},
      {"type: FEED_BOARD_COMMENT board { comments { original_signature: 90 } }", "is_signature_reply",
       CQVVariant(true)},
      {"type: FEED_BOARD_COMMENT board { comments { original_signature: 90 } }", "is_session_reply",
       CQVVariant(false)},
      {"type: FEED_BOARD_COMMENT_DELETE board { comments { original_session: 75 } }", "is_session_reply",
       CQVVariant(false)},
      {"type: FEED_TRANSACTION_CREATE board { transactions { is_active: true display_status: \"open\" } }",
       "is_active", CQVVariant(true)},
      {"type: FEED_TRANSACTION_CREATE board { transactions { is_active: true display_status: \"open\" } }",
       "display_status", CQVVariant("open")},
      {"type: FEED_VIEWTOKEN_CREATE board { view_tokens { sequence: 31 } }", "view_token_sequence",
       CQVVariant(int64_t{31})},
      {"type: FEED_VIEWTOKEN_CREATE view_token { sequence: 32 } board { view_tokens { sequence: 31 } }",
       "view_token_sequence", CQVVariant(int64_t{32})},
      {"type: FEED_VIEWTOKEN_CREATE board { view_tokens { sequence: 31 } }", "view_tokens_token", CQVVariant("T31")},
      {"type: FEED_VIEWTOKEN_CREATE board { view_tokens { sequence: 31 } }", "webapp_callback_url",
       CQVVariant("https://hook")},
      {"type: FEED_VIEWTOKEN_CREATE board { view_tokens { sequence: 0 } }", "view_tokens_token", CQVVariant("")},
      {"type: FEED_PAGES_CREATE", "activity_todo", CQVVariant("")},
      {"type: FEED_PAGES_CREATE", "no_such_field", CQVVariant()},
      {"type: FEED_PAGES_CREATE", "", CQVVariant()},
  };
  for (const PropertyCase& c : cases) {
    Fixture fixture(c.feed);
    // The variants are compared inside a boolean check, so a failure does not print the value. The
    // property's name and the activity text are added to make the row known.
    EXPECT_TRUE(Read(*fixture.feed, c.name) == c.expected) << c.name << " of " << c.feed;
  }
}

TEST(CQVFeed, ActorFileAsIsBuiltOnceOnTheBoard) {
  // Token 32 is the bot's token on the board, and the user object asked for below stands for its
  // actor_file_as.
  Fixture fixture("type: FEED_VIEWTOKEN_CREATE board { view_tokens { sequence: 32 } }");
  const std::string id = Read(*fixture.feed, "view_token_actor_file_as").StringValue();
  // The id comes from the activity's sequence and kind 25, not from the person. The same person
  // named by another activity would therefore have a different id.
  EXPECT_EQ(id, CCacheUtil::MakeSequenceObjectId(kFeedSequence, 25));
  QVItemObjectPtr user = fixture.board->GetItemObject(id);
  ASSERT_TRUE(std::dynamic_pointer_cast<CQVBoardUser>(user));
  // A person who may be no member: known as the activity's.
  EXPECT_TRUE(std::dynamic_pointer_cast<CQVBoardUser>(user)->IsFeedUser());
  // Reading the property again answers the same id, and the board still holds the same object
  // under it. Callers that kept the first object are not left with a stale one.
  EXPECT_EQ(Read(*fixture.feed, "view_token_actor_file_as").StringValue(), id);
  EXPECT_EQ(fixture.board->GetItemObject(id), user);
}

// A comment that is no favourite takes its time from the flow it is in, once
// there is one; reading it makes none.
TEST(CQVFeed, FavoriteTimeOfAnActivityInAFlowMakesNoFlow) {
  // Comment 40 is on the board, so a flow is possible. The order of the steps below is the point:
  // the property is read before any flow exists, and again after one has been made.
  Fixture fixture("type: FEED_BOARD_COMMENT board { comments { sequence: 40 } }");
  EXPECT_TRUE(Read(*fixture.feed, "favorite_timestamp") == CQVVariant(int64_t{0}));
  // This getter reports a flow without creating one, so it can show that the read before it had no
  // side effect. GetFlow in its place would make the flow itself and hide the difference.
  EXPECT_FALSE(fixture.feed->GetExistingFlow());
  CQVFlowPtr flow = fixture.feed->GetFlow();
  ASSERT_TRUE(flow);
  // The flow keeps its time in another integer type, so it is cast to the one the property answers
  // with.
  EXPECT_TRUE(Read(*fixture.feed, "favorite_timestamp") ==
              CQVVariant(static_cast<int64_t>(flow->GetBoardFlow().updated_time())));
}

// One property named by the request, answered as the property requests are.
TEST(CQVFeed, RetrievePropertyAnswersTheOneNamed) {
  // Created time 77 is stored in the message, while is_todo_feed is worked out from the type. The
  // rows take one of each through the same request path.
  Fixture fixture("type: FEED_PAGES_CREATE created_time: 77");
  const struct {
    const char* data;
    long result;
    // The whole object is compared as text, so an additional property in the answer would fail the
    // row, and so would 77 given as a string.
    const char* property;  // the answer's "data"."property", compact
  } rows[] = {
      {R"({"property":"created_time"})", 10000, R"({"created_time":77})"},
      {R"({"property":"is_todo_feed"})", 10000, R"({"is_todo_feed":false})"},
  };
  for (const auto& row : rows) {
    Json::Value data;
    ASSERT_TRUE(Json::Reader().parse(row.data, data));
    // The request is put together by hand because this method is called directly, without the
    // object manager that would otherwise pass requests on.
    auto request = std::make_shared<Json::Value>();
    (*request)["request_id"] = "r";
    (*request)["object_id"] = "B1";
    (*request)["item_id"] = fixture.feed->GetId();
    (*request)["data"] = data;
    auto response = std::make_shared<Json::Value>();
    EXPECT_EQ(fixture.feed->RetrieveProperty(request, response), row.result) << row.data;
    EXPECT_EQ((*response)["code"].asString(), "RESPONSE_SUCCESS");
    EXPECT_EQ((*response)["request_id"].asString(), "r");
    Json::StreamWriterBuilder writer;
    // An empty indentation makes the writer put everything on one line without padding, which is
    // the form the expected strings have.
    writer["indentation"] = "";
    EXPECT_EQ(Json::writeString(writer, (*response)["data"]["property"]), row.property) << row.data;
  }
}

// The flows of a file and of its first page take their activities from the
// file's own list and name the file's creation as their base activity, which
// their "activities" leave out.
TEST(CQVFeed, FileAndPageFlowsListTheFilesActivities) {
  // Activity 602 names page 11 and its group F20 but has no page_groups entry, so it reaches the
  // file's list through the page. The created times 1, 2 and 3 give the three activities a
  // definite order.
  CQVBoardPtr board = MakeTestBoard(R"(id: "B1"
    page_groups { sequence: 20 client_uuid: "F20" original: 30 }
    resources { sequence: 30 client_uuid: "R30" status: BOARD_RESOURCE_STATUS_CONVERTED }
    pages { sequence: 11 client_uuid: "P11" page_group: "F20" page_number: "1" }
    feeds { sequence: 600 created_time: 1 type: FEED_PAGES_CREATE
            board { page_groups { sequence: 20 client_uuid: "F20" } pages { sequence: 11 page_group: "F20" } } }
    feeds { sequence: 601 created_time: 2 type: FEED_PAGES_RENAME board { page_groups { sequence: 20 client_uuid: "F20" } } }
    feeds { sequence: 602 created_time: 3 type: FEED_PAGES_ANNOTATION board { pages { sequence: 11 page_group: "F20" } } })");
  board->Reset();
  // Reads a property of a flow under the flow's own id. As with Read, the result code is not
  // looked at.
  const auto read = [&](const CQVFlowPtr& flow, const char* name) {
    long result = 10000;
    return flow->GetProperty("r", "B1", flow->GetId(), name, result);
  };
  // Properties answer ids and not sequences, so the expected values are asked of the board's own
  // activity objects. The lookup is dereferenced at once and needs the sequence to exist.
  const auto id = [&](uint64_t sequence) { return board->GetFeed(sequence, "", true)->GetId(); };
  const CQVVariant created(id(600));
  // The order counts in this list: the rename with time 2 stands before the annotation with time
  // 3. The creation, 600, is answered as the base activity and must not appear here.
  const CQVVariant later(std::vector<std::string>{id(601), id(602)});
  // The same expectations hold for both bases. A flow made for the page that listed just the
  // activities naming page 11 would lose the rename, 601, which names the file alone.
  for (const QVItemObjectPtr& base : {QVItemObjectPtr(board->GetFile(20, "")), QVItemObjectPtr(board->GetPage(11, ""))}) {
    ASSERT_TRUE(base);
    // Adds the class of the base to every failure inside the loop, since the checks themselves
    // read alike for file and page. It follows the assertion because a null base has no class to
    // ask for.
    SCOPED_TRACE(base->GetClassName());
    CQVFlowPtr flow = board->GetFlowHandler()->GetOrCreateFlowForItemObject(base);
    ASSERT_TRUE(flow);
    EXPECT_TRUE(read(flow, "base_object_feed") == created);
    EXPECT_TRUE(read(flow, "activities") == later);
  }
}

// The reverse of the usual release. The to-do is built first so that the activity has an entry
// that it would take off the board.
TEST(CQVFeed, ReleasedAfterItsBoardLeavesNothingToRemove) {
  Fixture fixture("type: FEED_TODO_COMPLETE board { todos { sequence: 80 } }");
  CQVTodoPtr todo = fixture.feed->GetActivityTodo();
  ASSERT_TRUE(todo);
  // The fixture's reference is the one that keeps the board alive here. The activity must not
  // prolong its life, and has to find out on its own release that the board is gone.
  fixture.board.reset();
  fixture.feed.reset();  // must not reach the released board
  // The to-do outlives both and still has its message, so neither the board nor the activity owns
  // what it reads.
  EXPECT_TRUE(todo->GetCurrentTodo());
}

// Objects of kContent by kind and key, for the ids that properties answer.
using IdOf = std::function<std::string(CQVBoard&)>;

// Null gives a visible text, not an empty one. A property that finds nothing answers an empty
// string, so if the expected object were missing too, an empty id here would make the row pass for
// the wrong reason.
template <class T>
std::string Id(const std::shared_ptr<T>& object) {
  return object ? object->GetId() : "(none)";
}

struct ResolvedCase {
  const char* feed;
  const char* name;
  // A function and not a string, because the ids belong to objects of a board that exists only
  // once the row's fixture has been made.
  IdOf id;  // the item id the property answers; "" for none
};

// These properties answer the item id of the board's current object, or an empty string when the
// type does not fit or the object is gone. The deletion of comment 40 names a comment that the
// board still has and yet answers none, and to-do 80 is not answered for an activity that creates
// pages.
TEST(CQVFeed, PropertiesNameTheLiveObjects) {
  const IdOf none = [](CQVBoard&) { return std::string(); };
  const IdOf board_comment = [](CQVBoard& b) { return Id(b.GetComment(40, "C40")); };
  // Goes through the page without a check, which holds as long as kContent keeps page 11. The
  // page_position_comment rows share it, so both names must lead to one object.
  const IdOf page_comment = [](CQVBoard& b) { return Id(b.GetPage(11, "P11")->GetComment(41, "PC41")); };
  const IdOf todo = [](CQVBoard& b) { return Id(b.GetTodo(80, "T80")); };
  const char page_comment_feed[] =
      "type: FEED_PAGES_COMMENT board { pages { sequence: 11 client_uuid: \"P11\" comments { sequence: 41 "
      "client_uuid: \"PC41\" } } }";
  // The first page is the first in the snapshot and not the lowest number: with 12 before 11 the
  // answer is page 12.
  const ResolvedCase cases[] = {
      {"type: FEED_BOARD_COMMENT board { comments { sequence: 40 client_uuid: \"C40\" } }", "board_comment",
       board_comment},
      {"type: FEED_BOARD_VOICE_COMMENT board { comments { sequence: 40 client_uuid: \"C40\" } }", "board_comment",
       board_comment},
      {"type: FEED_BOARD_COMMENT_DELETE board { comments { sequence: 40 client_uuid: \"C40\" } }", "board_comment",
       none},
      {page_comment_feed, "page_comment", page_comment},
      {page_comment_feed, "page_position_comment", page_comment},
      // Any type whose snapshot page has a comment.
      {"type: FEED_PAGES_UPDATE board { pages { sequence: 11 comments { sequence: 41 } } }", "page_comment",
       page_comment},
      {"type: FEED_PAGES_CREATE board { pages { sequence: 12 } pages { sequence: 11 } }", "first_page",
       [](CQVBoard& b) { return Id(b.GetPage(12, "P12")); }},
      {"type: FEED_PAGES_CREATE board { pages { sequence: 19 } }", "first_page", none},
      {"type: FEED_PAGES_CREATE board { resources { sequence: 60 } }", "resource",
       [](CQVBoard& b) { return Id(b.GetResource(60, "R60")); }},
      {"type: FEED_TODO_COMPLETE board { todos { sequence: 80 } }", "todo", todo},
      {"type: FEED_PAGES_CREATE board { todos { sequence: 80 } }", "todo", none},
      {"type: FEED_TODO_COMMENT board { todos { sequence: 80 comments { sequence: 85 } } }", "todo_comment",
       [](CQVBoard& b) { return Id(b.GetTodo(80, "T80")->GetComment(85, "TC85")); }},
      {"type: FEED_TODO_ATTACHMENT board { todos { sequence: 80 references { sequence: 86 } } }", "todo_reference",
       [](CQVBoard& b) { return Id(b.GetTodo(80, "T80")->GetReference(86, "TR86")); }},
      {"type: FEED_SIGNATURE_STATUS_UPDATE board { signatures { sequence: 99 } }", "feed_original_signature_file",
       none},
      {"type: FEED_PAGES_CREATE", "userboard", none},  // nobody signed in
      {"type: FEED_SESSION_START board { sessions { sequence: 75 } }", "meet", none},
  };
  for (const ResolvedCase& c : cases) {
    Fixture fixture(c.feed);
    // The property is read before the expected object is looked up. It has to find or build the
    // object by itself and cannot lean on what the lookup in the next statement may leave on the
    // board.
    const CQVVariant value = Read(*fixture.feed, c.name);
    EXPECT_EQ(value.StringValue(), c.id(*fixture.board)) << c.name << " of " << c.feed;
  }
}

// Two boards with the same content differ in one call. Where the signature objects have not been
// built, the property answers the object made from the activity; where they have, it answers the
// board's own.
TEST(CQVFeed, OriginalSignatureIsTheBoardsElseTheOneAsLeft) {
  const char feed[] = "type: FEED_SIGNATURE_STATUS_UPDATE board { signatures { sequence: 90 } }";
  Fixture unbuilt(feed);
  // Works although BuildSignatures has not run on this board, so an activity can show its
  // signature before the board has its signature objects.
  CQVBoardSignaturePtr left = unbuilt.feed->GetFeedSignatureFile();
  ASSERT_TRUE(left);
  EXPECT_EQ(Read(*unbuilt.feed, "feed_original_signature_file").StringValue(), left->GetId());
  Fixture built(feed);
  // This call is the whole difference from the first half. After it the board has an object for
  // 90, and the id answered changes from the activity's copy to that object.
  built.board->BuildSignatures();
  ASSERT_TRUE(built.board->GetSignature(90));
  EXPECT_EQ(Read(*built.feed, "feed_original_signature_file").StringValue(), built.board->GetSignature(90)->GetId());
}

// Two activity objects are made for the same sequence, and both resolve to one comment. The
// comment keeps the activity that resolved it first, so the second lookup must not replace it.
TEST(CQVFeed, ResolvedCommentsSpeakForTheirFirstActivity) {
  Fixture first("type: FEED_BOARD_COMMENT board { comments { sequence: 40 client_uuid: \"C40\" } }");
  auto second = std::make_shared<CQVFeed>(first.board, kFeedSequence, std::string());
  CQVCommentPtr comment = first.feed->GetBoardComment();
  ASSERT_TRUE(comment);
  EXPECT_EQ(second->GetBoardComment(), comment);
  EXPECT_EQ(comment->GetFeed(), first.feed);
}

// The numbers clash here where those of kContent do not. Page 11 lies in file 21, but a file 11
// exists as well, so a lookup by the page's number would give Other.pdf. Log 7 occurs in both
// steps under different uuids, which shows whether logs are looked up per step.
const char kDerivedContent[] = R"(
  id: "B1"
  pages { sequence: 11 client_uuid: "P11" page_group: "F21"
          comments { sequence: 41 client_uuid: "PC41" is_position_comment: true }
          comments { sequence: 42 client_uuid: "PC42" original_comment: 41 } }
  page_groups { sequence: 11 client_uuid: "F11" name: "Other.pdf" }
  page_groups { sequence: 21 client_uuid: "F21" name: "Plans.pdf" }
  resources { sequence: 60 client_uuid: "R60" email_subject: "Quarterly" from_email: "cfo@x" }
  resources { sequence: 61 client_uuid: "R61" }
  resources { sequence: 62 client_uuid: "R62" is_deleted: true }
  calls { sequence: 95 call_status: CALL_STATUS_RINGING start_time: 15 end_time: 16 }
  signatures { sequence: 90 client_uuid: "S90" name: "contract" }
  transactions { sequence: 97 client_uuid: "X97" title: "Approve"
                 steps { sequence: 1 client_uuid: "st1" action_logs { sequence: 7 client_uuid: "l7" } }
                 steps { sequence: 2 client_uuid: "st2" action_logs { sequence: 7 client_uuid: "l27" }
                                                       action_logs { sequence: 8 client_uuid: "l8" } } }
)";

TEST(CQVFeed, DerivedValuesFromSnapshotAndBoard) {
  // The first resource is the e-mail itself and gives subject and sender. Of the other three, 61
  // counts as an attachment, 62 is deleted and 63 is not on the board, so the count is 1.
  const char email[] =
      "type: FEED_EMAIL_RECEIVE board { resources { sequence: 60 } resources { sequence: 61 } "
      "resources { sequence: 62 } resources { sequence: 63 } }";
  // Comment 42 answers 41, and 41 is a position comment. So 42 is a reply to a position comment
  // and a flow reply, without being a position comment itself.
  const char reply[] =
      "type: FEED_PAGES_COMMENT board { pages { sequence: 11 client_uuid: \"P11\" comments { sequence: 42 "
      "original_comment: 41 } } }";
  // The snapshot does not say that 41 is a position comment. That mark is on the board alone, so
  // the true answer shows that the board's comment was read.
  const char position[] =
      "type: FEED_PAGES_COMMENT board { pages { sequence: 11 client_uuid: \"P11\" comments { sequence: 41 } } }";
  // A name or title in the snapshot goes before the board's, as with then.pdf, old and then;
  // without one the board's current value is answered. The call and e-mail properties also depend
  // on the type: the same call 95 under a page creation gives status 0, and resource 60 gives no
  // subject there. A transaction missing from the board gives an empty list of steps and not an
  // empty variant.
  const PropertyCase cases[] = {
      {email, "email_subject", CQVVariant("Quarterly")},
      {email, "sender_email", CQVVariant("cfo@x")},
      {email, "email_attachment_files_count", CQVVariant(int64_t{1})},  // not the e-mail, not deleted or missing
      {"type: FEED_PAGES_CREATE board { resources { sequence: 60 } }", "email_subject", CQVVariant("")},
      {"type: FEED_PAGES_CREATE board { resources { sequence: 60 } resources { sequence: 61 } }",
       "email_attachment_files_count", CQVVariant(int64_t{0})},
      {"type: FEED_CALL_LOG board { calls { sequence: 95 } }", "call_log_status", CQVVariant(int64_t{110})},
      {"type: FEED_AUDIO_CALL_LOG board { calls { sequence: 95 } }", "call_log_start_time", CQVVariant(int64_t{15})},
      {"type: FEED_CALL_LOG board { calls { sequence: 95 } }", "call_log_end_time", CQVVariant(int64_t{16})},
      {"type: FEED_PAGES_CREATE board { calls { sequence: 95 } }", "call_log_status", CQVVariant(int64_t{0})},
      {"type: FEED_PAGES_CREATE board { page_groups { name: \"then.pdf\" } }", "file_name", CQVVariant("then.pdf")},
      // The page's file, not the file numbered like the page.
      {"type: FEED_PAGES_CREATE board { pages { sequence: 11 } }", "file_name", CQVVariant("Plans.pdf")},
      {"type: FEED_SIGNATURE_RENAME board { signatures { sequence: 90 name: \"old\" } }", "signature_name",
       CQVVariant("old")},
      {"type: FEED_SIGNATURE_RENAME board { signatures { sequence: 90 } }", "signature_name", CQVVariant("contract")},
      {"type: FEED_TRANSACTION_CREATE board { transactions { sequence: 97 title: \"then\" } }", "title",
       CQVVariant("then")},
      {"type: FEED_TRANSACTION_CREATE board { transactions { sequence: 97 } }", "title", CQVVariant("Approve")},
      {position, "is_position_comment", CQVVariant(true)},
      {position, "is_position_comment_reply", CQVVariant(false)},
      {position, "is_flow_reply", CQVVariant(false)},
      {reply, "is_position_comment", CQVVariant(false)},
      {reply, "is_position_comment_reply", CQVVariant(true)},
      {reply, "is_flow_reply", CQVVariant(true)},
      {"type: FEED_BOARD_COMMENT board { comments { original_transaction: 97 } }", "is_flow_reply", CQVVariant(true)},
      {"type: FEED_BOARD_COMMENT board { comments { original_session: 3 } }", "is_flow_reply", CQVVariant(true)},
      {"type: FEED_BOARD_COMMENT board { comments { } }", "is_flow_reply", CQVVariant(false)},
      // A server activity whose page comment is gone is judged by the board.
      {"type: FEED_PAGES_COMMENT board { pages { sequence: 11 comments { sequence: 49 is_position_comment: true } } }",
       "is_position_comment", CQVVariant(false)},
      {"type: FEED_PAGES_CREATE board { pages { sequence: 11 } }", "page_comments_count", CQVVariant(int64_t{1})},
      {"type: FEED_PAGES_DELETE board { pages { sequence: 11 } }", "page_comments_count", CQVVariant(int64_t{0})},
      {"type: FEED_TRANSACTION_UPDATE board { transactions { sequence: 98 steps { sequence: 1 } } }",
       "transaction_steps", CQVVariant(std::vector<std::string>{})},
  };
  for (const PropertyCase& c : cases) {
    Fixture fixture(c.feed, kDerivedContent);
    EXPECT_TRUE(Read(*fixture.feed, c.name) == c.expected) << c.name << " of " << c.feed;
  }
  // Steps in the snapshot's order; the first step's first log is looked up
  // in every step.
  Fixture steps(
      "type: FEED_TRANSACTION_UPDATE board { transactions { sequence: 97 steps { sequence: 2 } "
      "steps { sequence: 3 } steps { sequence: 1 } } }",
      kDerivedContent);
  CQVTransactionPtr transaction = steps.board->GetTransaction(97);
  ASSERT_TRUE(transaction);
  // The snapshot lists steps 2, 3 and 1. Step 3 is not on the board and is left out, and the
  // others keep the snapshot's order, so the answer is 2 and then 1.
  EXPECT_EQ(Read(*steps.feed, "transaction_steps").StringListValue(),
            (std::vector<std::string>{Id(transaction->GetStep(2)), Id(transaction->GetStep(1))}));
  // Log 7 is named under step 1 alone, yet it is looked for in each listed step. Step 1 gives l7,
  // step 2 gives l27, and step 3 does not exist. Log 8 of step 2 is not named and stays out.
  Fixture logs(
      "type: FEED_TRANSACTION_UPDATE board { transactions { sequence: 97 steps { sequence: 1 action_logs { "
      "sequence: 7 } } steps { sequence: 2 } steps { sequence: 3 } } }",
      kDerivedContent);
  transaction = logs.board->GetTransaction(97);
  EXPECT_EQ(Read(*logs.feed, "transaction_step_logs").StringListValue(),
            (std::vector<std::string>{Id(transaction->GetStep(1)->GetActionLog(7)),
                                      Id(transaction->GetStep(2)->GetActionLog(7))}));
  // The object behind the file name row above: the page's group F21 leads to file 21, not to file
  // 11.
  Fixture page("type: FEED_PAGES_CREATE board { pages { sequence: 11 } }", kDerivedContent);
  EXPECT_EQ(Read(*page.feed, "file").StringValue(), Id(page.board->GetFile(21, "F21")));
}

TEST(CQVFeed, ActorAndDelegateAreMembersElseFeedUsersMadeOnce) {
  // A person who is no member is kept on the board under this key, made of the activity's sequence
  // and the kind for actors. The property answers the key itself, so it can be used directly for
  // the lookup.
  const std::string stranger_key = CCacheUtil::MakeSequenceObjectId(kFeedSequence, CQVFeed::kActorKind);
  Fixture fixture("type: FEED_PAGES_CREATE actor { id: \"UX\" name: \"Stranger\" } delegate { email: \"u1@x\" }",
                  std::string(kContent) + " users { sequence: 71 status: BOARD_MEMBER user { id: \"U2\" email: \"u1@x\" } }");
  // Builds the member objects that the lookups below expect to find. Without them
  // GetBoardUserBySequence would have nothing to set against the answers.
  fixture.board->BuildMembers();
  EXPECT_EQ(Read(*fixture.feed, "actor").StringValue(), stranger_key);
  CQVBoardUserPtr stranger = fixture.board->GetFeedBoardUser(stranger_key);
  ASSERT_TRUE(stranger);
  EXPECT_TRUE(stranger->IsFeedUser());
  EXPECT_EQ(stranger->GetUserId(), "UX");
  // A second read answers the same key, and the lookup after it returns the same object, so the
  // stranger is made once and then found.
  EXPECT_EQ(Read(*fixture.feed, "actor").StringValue(), stranger_key);
  EXPECT_EQ(fixture.board->GetFeedBoardUser(stranger_key), stranger);
  // Matched by e-mail among the members, from the last one backwards.
  EXPECT_EQ(Read(*fixture.feed, "owner_delegate").StringValue(), fixture.board->GetBoardUserBySequence(71)->GetId());

  Fixture member("type: FEED_PAGES_CREATE actor { id: \"U3\" }",
                 std::string(kContent) + " users { sequence: 72 status: BOARD_MEMBER user { id: \"U3\" } }");
  member.board->BuildMembers();
  // For a member the answer is the board's own user, not a user made for the activity, so it
  // follows later changes to that member.
  EXPECT_EQ(Read(*member.feed, "actor").StringValue(), member.board->GetBoardUserBySequence(72)->GetId());
  // No longer a member: the last record with the activity's person over it.
  Fixture former("type: FEED_PAGES_CREATE actor { id: \"U4\" name: \"Una\" }",
                 std::string(kContent) + " users { sequence: 73 status: BOARD_VISITED user { id: \"U4\" } }");
  const std::string former_key = CCacheUtil::MakeSequenceObjectId(kFeedSequence, CQVFeed::kActorKind);
  // U4 has a record on the board, but with the status of a visitor, so the answer is a user made
  // for the activity. The record has no name, and the display name Una comes from the actor in the
  // message.
  EXPECT_EQ(Read(*former.feed, "actor").StringValue(), former_key);
  ASSERT_TRUE(former.board->GetFeedBoardUser(former_key));
  EXPECT_EQ(former.board->GetFeedBoardUser(former_key)->GetDisplayName(), "Una");
  EXPECT_EQ(member.feed->GetFeedUser(3), nullptr);
}

// Every user in this list is made for the activity, even for the person who is a member. What
// differs is where the data comes from: the board's record, the record with the snapshot's person
// over it, or the snapshot alone.
TEST(CQVFeed, EffectedUsersAreMadeOncePerPersonAndActivity) {
  // A member, a person who left (a record without member status) and a
  // stranger.
  Fixture fixture(
      "type: FEED_RELATIONSHIP_INVITE board { users { sequence: 72 user { id: \"U3\" } } "
      "users { sequence: 73 user { name: \"Una\" } } users { user { email: \"new@x\" } } }",
      std::string(kContent) + " users { sequence: 72 status: BOARD_MEMBER user { id: \"U3\" name: \"Cleo\" } }" +
          " users { sequence: 73 status: BOARD_VISITED user { id: \"U4\" } }");
  std::vector<CQVBoardUserPtr> users;
  fixture.feed->GetEffectedUsers(users);
  // Asserted, since the three entries are read by index below. Their order is that of the
  // snapshot's users: 72, 73 and the one who has just an e-mail address.
  ASSERT_EQ(users.size(), 3u);
  for (const CQVBoardUserPtr& user : users) EXPECT_TRUE(user->IsFeedUser());
  EXPECT_EQ(users[0]->GetDisplayName(), "Cleo");  // the member's current record
  EXPECT_EQ(users[1]->GetUserId(), "U4");
  // The snapshot's entry 73 has a name and no id, and the board's record has an id and no name.
  // The user made from both has U4 and Una.
  EXPECT_EQ(users[1]->GetDisplayName(), "Una");
  EXPECT_EQ(users[2]->GetEmail(), "new@x");
  std::vector<CQVBoardUserPtr> again;
  fixture.feed->GetEffectedUsers(again);
  // Comparing the vectors compares the pointers, so this asks for the same objects in the same
  // order and not just for equal people.
  EXPECT_EQ(again, users);
  // Each is addressable on the board under its id.
  for (const CQVBoardUserPtr& user : users) EXPECT_EQ(fixture.board->GetItemObject(user->GetId()), user);
  std::vector<std::string> ids;
  for (const CQVBoardUserPtr& user : users) ids.push_back(user->GetId());
  // The property is the list of these users' ids, in the same order, so each id leads back to its
  // object through the board.
  EXPECT_TRUE(Read(*fixture.feed, "effected_users") == CQVVariant(ids));

  // Another activity naming the same person gets its own.
  auto other_message = std::make_shared<ObjectFeed>(*fixture.feed->GetObjectFeed());
  // The copied message names the same people, and the sequence is all that is changed. That is
  // enough for separate objects, because the sequence goes into the key.
  other_message->set_sequence(501);
  auto other = std::make_shared<CQVFeed>(fixture.board, other_message);
  std::vector<CQVBoardUserPtr> others;
  other->GetEffectedUsers(others);
  ASSERT_EQ(others.size(), 3u);
  EXPECT_NE(others[0], users[0]);
}

struct ObjectDeletedCase {
  const char* feed;
  // Chooses how the activity is built: from the board's content by sequence 500, or from a message
  // that the activity holds itself and that has no sequence.
  bool local;  // over an own message without sequence
  bool deleted;
};

// A live object on the board settles the question, and the type's rules are asked when there is
// none. They apply to activities that the server knows: comment 49 is missing in two rows, and the
// server's activity counts as deleted while the local one does not.
TEST(CQVFeed, ObjectDeletedByTheLiveObjectThenByTheTypesRules) {
  const std::string content = std::string(kContent) + " todos { sequence: 83 client_uuid: \"T83\" is_deleted: true }";
  // The deletion of to-do 83 is not deleted although its to-do is, and the end of meeting 79 is
  // not deleted although the meeting is missing, whereas its start is.
  const ObjectDeletedCase cases[] = {
      {"type: FEED_BOARD_COMMENT board { comments { sequence: 40 } }", false, false},
      {"type: FEED_BOARD_COMMENT board { comments { sequence: 49 } }", false, true},
      {"type: FEED_BOARD_COMMENT board { comments { sequence: 49 } }", true, false},  // never by the rules
      {"type: FEED_SIGNATURE_STATUS_UPDATE board { signatures { sequence: 90 } }", false, false},
      {"type: FEED_SIGNATURE_RENAME board { signatures { sequence: 99 } }", false, true},
      {"type: FEED_TODO_COMPLETE board { todos { sequence: 80 } }", false, false},
      {"type: FEED_TODO_DELETE board { todos { sequence: 83 } }", false, false},
      {"type: FEED_TODO_COMPLETE board { todos { sequence: 89 } }", false, true},
      {"type: FEED_SESSION_START board { sessions { sequence: 79 } }", false, true},
      {"type: FEED_SESSION_END board { sessions { sequence: 79 } }", false, false},
  };
  for (const ObjectDeletedCase& c : cases) {
    // For a local row the activity is left out of the content, so the board cannot supply a
    // message for it and the one built below is the sole source.
    CQVBoardPtr board = MakeTestBoard(content + (c.local ? "" : std::string(" feeds { sequence: 500 ") + c.feed + " }"));
    CQVFeedPtr feed;
    if (c.local) {
      auto message = std::make_shared<ObjectFeed>();
      ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.feed, message.get()));
      feed = std::make_shared<CQVFeed>(board, message);
    } else {
      feed = std::make_shared<CQVFeed>(board, kFeedSequence, std::string());
    }
    EXPECT_EQ(feed->IsObjectDeleted(), c.deleted) << c.feed << (c.local ? " (local)" : "");
  }
  auto orphan = std::make_shared<ObjectFeed>();
  orphan->set_type(FEED_PAGES_CREATE);
  // With no board there is neither an object nor a rule to ask, and the activity counts as
  // deleted.
  EXPECT_TRUE(std::make_shared<CQVFeed>(std::weak_ptr<CQVBoard>(), orphan)->IsObjectDeleted());
}

struct FlowCase {
  const char* feed;
  bool has_flow;
};

// The base object is found from the snapshot, and the flow belongs to it. A reply leads to the
// object it answers: comment 42 is not on the board, but its original 40 is, so there is a flow.
TEST(CQVFeed, FlowOfTheActivitysBaseObject) {
  // The type can rule out a flow even with a good base. Page 11 gives one to the activity that
  // created it, but none to the pin or the view token activity that names the same page.
  const FlowCase cases[] = {
      {"type: FEED_BOARD_COMMENT board { comments { sequence: 40 client_uuid: \"C40\" } }", true},
      {"type: FEED_BOARD_COMMENT board { comments { sequence: 42 original_comment: 40 } }", true},
      // The first set field decides even when its object is gone.
      {"type: FEED_BOARD_COMMENT board { comments { sequence: 42 original_comment: 49 original_page_group: "
       "\"F21\" } }",
       false},
      {"type: FEED_PAGES_CREATE board { pages { sequence: 11 client_uuid: \"P11\" } }", true},
      {"type: FEED_PIN board { pages { sequence: 11 client_uuid: \"P11\" } }", false},
      {"type: FEED_VIEWTOKEN_CREATE board { pages { sequence: 11 client_uuid: \"P11\" } }", false},
      {"type: FEED_TODO_CREATE board { todos { sequence: 80 } }", false},
      {"type: FEED_PAGES_CREATE", false},
  };
  for (const FlowCase& c : cases) {
    Fixture fixture(c.feed);
    CQVFlowPtr flow = fixture.feed->GetFlow();
    EXPECT_EQ(flow != nullptr, c.has_flow) << c.feed;
    // Rows without a flow have nothing more to check, and the lines below dereference it.
    if (!flow) continue;
    EXPECT_EQ(fixture.feed->GetFlow(), flow) << c.feed;
    EXPECT_EQ(Read(*fixture.feed, "flow").StringValue(), flow->GetId()) << c.feed;
    // Drops what the activity remembers, not the flow itself. The next call gets the same object
    // by way of its base, so resetting does not lead to a second flow for one object.
    fixture.feed->ResetFlow();
    EXPECT_EQ(fixture.feed->GetFlow(), flow) << "found again by its base: " << c.feed;
  }
  // This second table asks by type alone, with no board and no snapshot. A true answer says that
  // the type can have a flow, not that one can be found: FEED_TODO_UPDATE is true here without any
  // to-do.
  struct {
    int type;
    bool has_flow;
  } const types[] = {{FEED_INVALID, false},       {FEED_BOARD_NAME_CHANGE, false}, {FEED_RELATIONSHIP_JOIN, false},
                     {FEED_RELATIONSHIP_CHANGE_ROLE, false}, {FEED_SESSION_CANCEL, false},
                     {FEED_RELATIONSHIP_REMOVE_PENDING, false}, {FEED_SESSION_START, true},
                     {FEED_PAGES_COMMENT, true},  {FEED_TODO_UPDATE, true}};
  for (const auto& c : types) {
    auto message = std::make_shared<ObjectFeed>();
    message->set_type(static_cast<ObjectFeedType>(c.type));
    EXPECT_EQ(CQVFeed(std::weak_ptr<CQVBoard>(), message).HasFlow(), c.has_flow) << c.type;
  }
}

struct KindCase {
  int type;
  // The order of the letters matters, since they are compared as one string. It is the order of
  // the tests array below: t, a, x, e, d, f, r, p.
  const char* kinds;  // the tests that hold, by letter
};

// t to-do, a to-do activity the to-do reports, x attachment, e e-mail,
// d folder, f file, r transaction, p pending relationship.
TEST(CQVFeed, KindsByType) {
  // The groups overlap. A to-do attachment is all of t, a and x, and a received e-mail is both
  // e-mail and file. To-do updates and due dates are to-do activities that the to-do does not
  // report. Deleting a page comment belongs to the files, whereas deleting pages does not.
  const KindCase cases[] = {
      {FEED_TODO_CREATE, "ta"},        {FEED_TODO_UPDATE, "t"},        {FEED_TODO_DUE_DATE, "t"},
      {FEED_TODO_ATTACHMENT, "tax"},   {FEED_TODO_DUE_DATE_ARRIVE, "ta"}, {FEED_EMAIL_RECEIVE, "ef"},
      {FEED_FOLDER_CREATE, "d"},       {FEED_FOLDER_DELETE, "d"},      {FEED_PAGES_COMMENT_DELETE, "f"},
      {FEED_PAGES_RENAME, "f"},        {FEED_PAGES_DELETE, ""},        {FEED_TRANSACTION_DELETE, "r"},
      {FEED_TRANSACTION_STEP_SUBMIT, "r"}, {FEED_RELATIONSHIP_INVITE_PENDING, "p"},
      {FEED_RELATIONSHIP_REMOVE_PENDING, "p"}, {FEED_SESSION_START, ""},
  };
  for (const KindCase& c : cases) {
    auto message = std::make_shared<ObjectFeed>();
    message->set_type(static_cast<ObjectFeedType>(c.type));
    CQVFeed feed(std::weak_ptr<CQVBoard>(), message);
    std::string kinds;
    // A new kind needs its letter here and in the rows that it holds for. The position in this
    // array fixes where the letter stands in the expected strings.
    const std::pair<char, bool> tests[] = {
        {'t', feed.IsTodoFeed()},      {'a', feed.IsTodoActivityFeed()}, {'x', feed.IsTodoAttachmentFeed()},
        {'e', feed.IsEmailFeed()},     {'d', feed.IsFolderFeed()},       {'f', feed.IsFileFeed()},
        {'r', feed.IsTransactionFeed()}, {'p', feed.IsRelationshipPendingFeed()}};
    for (const auto& [letter, holds] : tests) {
      if (holds) kinds += letter;
    }
    EXPECT_EQ(kinds, c.kinds) << c.type;
  }
  // Without a message an activity is no file activity, whatever its kind.
  EXPECT_FALSE(CQVFeed(std::weak_ptr<CQVBoard>(), nullptr).IsFileFeed());
}

// Zero means no page comment, so a caller can test the number itself. The deletion row names
// comment 41 in its snapshot and still gives 0, because the type is checked before the snapshot is
// read.
TEST(CQVFeed, PageCommentSequenceOfAPageCommentOnly) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"type: FEED_PAGES_COMMENT board { pages { sequence: 11 comments { sequence: 41 } } }", 41},
      {"type: FEED_PAGES_COMMENT board { pages { sequence: 11 } }", 0},
      {"type: FEED_PAGES_COMMENT_DELETE board { pages { sequence: 11 comments { sequence: 41 } } }", 0},
      {"type: FEED_BOARD_COMMENT board { comments { sequence: 41 } }", 0},
  };
  for (const auto& [text, sequence] : cases) {
    auto message = std::make_shared<ObjectFeed>();
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(text, message.get())) << text;
    EXPECT_EQ(CQVFeed(std::weak_ptr<CQVBoard>(), message).GetPageCommentSequence(), sequence) << text;
  }
}

// A service is called by its first name, and by its name when the first name is empty. For a
// person the name goes first, so Ada L is answered and not Ada. Without a name the board's user
// for the actor is asked, which gives a member's name, then an e-mail address, and in the end an
// empty string.
TEST(CQVFeed, ActorNameOfAServiceAPersonAndWhomTheBoardKnows) {
  const struct {
    const char* actor;
    const char* name;
  } cases[] = {
      {"type: USER_TYPE_SERVICE first_name: \"Hook\" name: \"hook-1\"", "Hook"},
      {"type: USER_TYPE_SERVICE first_name: \"\" name: \"hook-1\"", "hook-1"},
      {"first_name: \"Ada\" name: \"Ada L\"", "Ada L"},
      // Without a name: the board user that stands for the actor.
      {"id: \"U7\"", "Ines"},
      {"id: \"UX\" email: \"x@example.test\"", "x@example.test"},
      {"id: \"UX\"", ""},
  };
  for (const auto& c : cases) {
    // User 71 gives the board a member U7 named Ines. The actor in that row has just the id, so
    // the name must come from this record.
    Fixture fixture(std::string("type: FEED_PAGES_CREATE actor { ") + c.actor + " }",
                    std::string(kContent) + " users { sequence: 71 status: BOARD_MEMBER user { id: \"U7\" "
                                            "name: \"Ines\" } }");
    EXPECT_EQ(fixture.feed->GetActorName(), c.name) << c.actor;
  }
  // A missing message gives an empty name too, so callers need not check for one before asking.
  EXPECT_EQ(CQVFeed(std::weak_ptr<CQVBoard>(), nullptr).GetActorName(), "");
}

// The meeting's board id is read from the snapshot, but only for a meeting type: the page activity
// holds the same session and gives an empty id.
TEST(CQVFeed, MeetingWithoutEntryNeedsABoardAMessageAndASignedInUser) {
  const char meeting[] = "type: FEED_SESSION_SCHEDULE board { sessions { sequence: 75 session { board_id: \"M1\" } } }";
  Fixture fixture(meeting);
  EXPECT_EQ(fixture.feed->GetMeetBoardId(), "M1");
  EXPECT_FALSE(fixture.feed->HasMeetWithoutUserBoard());  // nobody signed in
  Fixture page("type: FEED_PAGES_CREATE board { sessions { sequence: 75 session { board_id: \"M1\" } } }");
  EXPECT_EQ(page.feed->GetMeetBoardId(), "");
  auto message = std::make_shared<ObjectFeed>();
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(meeting, message.get()));
  // The same activity with no board answers false as well. The question is about the signed-in
  // user's own entry for the meeting, and it is not answered with yes when it cannot be looked up.
  EXPECT_FALSE(CQVFeed(std::weak_ptr<CQVBoard>(), message).HasMeetWithoutUserBoard());
}

TEST(CQVFeed, ANewMessageIsReadFromThenAndMovesAFilesFlowToItsPage) {
  // The additions give the board a file 21 made from the converted resource 61. kContent by itself
  // names F21 only as the group of page 11, so the activity's flow would have no file to start
  // from.
  const std::string content = std::string(kContent) +
                              R"( resources { sequence: 61 client_uuid: "R61" status: BOARD_RESOURCE_STATUS_CONVERTED }
                                  page_groups { sequence: 21 client_uuid: "F21" original: 61 })";
  Fixture fixture("type: FEED_PAGES_UPDATE board { page_groups { sequence: 21 client_uuid: \"F21\" } }", content);
  CQVFlowPtr flow = fixture.feed->GetFlow();
  ASSERT_TRUE(flow);
  ASSERT_EQ(flow->GetBaseObjectType(), FLOW_BASE_OBJECT_FILE);
  // Null sends the activity back to the message in the board's content. The addresses are compared
  // next, so it must be that very message and not a copy. It is feeds(0) because the fixture's
  // content has one activity.
  fixture.feed->SetObjectFeed(nullptr);
  EXPECT_EQ(fixture.feed->GetObjectFeed(), &fixture.board->GetContent().feeds(0));

  // A message the content does not hold is kept; the flow is the page's now.
  ObjectFeed replaced;
  // The new message has the same sequence but names page 11 in place of the file, so the base
  // object changes while the activity stays the same.
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
      "sequence: 500 type: FEED_PAGES_UPDATE board { pages { sequence: 11 client_uuid: \"P11\" } }", &replaced));
  fixture.feed->SetObjectFeed(&replaced);
  // Changed after it was handed over. The activity still reports the type it was given, so it
  // holds a copy, and the caller may alter or release its message.
  replaced.set_type(FEED_PIN);
  EXPECT_EQ(fixture.feed->GetFeedType(), static_cast<uint64_t>(FEED_PAGES_UPDATE));
  // The flow object is kept and given a new base, so whoever holds it sees the page instead of the
  // file. A second flow for the page would leave those holders on the old one.
  EXPECT_EQ(fixture.feed->GetFlow(), flow);
  EXPECT_EQ(flow->GetBaseObjectType(), FLOW_BASE_OBJECT_PAGE);
  EXPECT_EQ(flow->GetBaseObjectId(), Id(fixture.board->GetPage(11, "P11")));

  // A local activity reads the content's message once the server has it.
  auto own = std::make_shared<ObjectFeed>();
  // This message has no sequence, which makes the activity a local one.
  own->set_type(FEED_PAGES_CREATE);
  auto local = std::make_shared<CQVFeed>(fixture.board, own);
  local->SetObjectFeed(&fixture.board->GetContent().feeds(0));
  // Here the activity points into the content and does not copy, since the message belongs to its
  // board. From then on it has the sequence 500 and counts as known to the server.
  EXPECT_EQ(local->GetObjectFeed(), &fixture.board->GetContent().feeds(0));
  EXPECT_EQ(local->GetSequence(), kFeedSequence);
}

// The activity's own requests against a recording fake of the object manager.
class CQVFeedRequests : public testing::Test {
 protected:
  // Called once the fake exists, since the fake is a member of the test class and the fixture is
  // made later on demand. A test may pass its own content in place of kContent.
  void Make(const std::string& feed_fields, const std::string& content = kContent) {
    fixture = std::make_unique<Fixture>(feed_fields, content);
  }
  // Request ids count up from r1 within a test, so an answer can be matched to its call. The data
  // is put into the JSON text as it stands and must be valid JSON itself; the default is an empty
  // object.
  long Call(const std::string& type, const std::string& data = "{}") {
    return fake.Call(*fixture->feed, R"({"request_id":"r)" + std::to_string(++count) + R"(","type":")" + type +
                                         R"(","data":)" + data + "}");
  }
  // The newest answer, by reference. There must be at least one, so a test calls this after a
  // request that has been answered.
  const Json::Value& Last() { return *fake.answers().back(); }
  // The newest request that was sent, which is not the newest one made: a refused request leaves
  // this unchanged.
  const ClientRequest& LastSent() { return *fake.sent().back().request; }
  qvtest::FakeObjectMgr fake;
  // Declared after the fake, so it is destroyed before it, and the activity goes while the object
  // manager it may use still exists.
  std::unique_ptr<Fixture> fixture;
  int count = 0;
};

// Setting a favourite goes to the board by the activity's sequence, but removing one goes to the
// user by the favourite's own sequence. The activity must know its favourite before it can remove
// it.
TEST_F(CQVFeedRequests, FavouriteSetAndRemovedByTheFavouritesSequence) {
  Make("type: FEED_PAGES_CREATE board { id: \"B1\" }");
  EXPECT_EQ(Call("FEED_SET_FAVORITE"), QV_RESULT_PENDING);
  ASSERT_EQ(fake.sent().size(), 1u);
  EXPECT_EQ(LastSent().type(), BOARD_REQUEST_CREATE_FAVORITE);
  EXPECT_EQ(LastSent().object().board().id(), "B1");
  EXPECT_EQ(LastSent().object().board().feeds(0).sequence(), kFeedSequence);
  // The number is the position among the sent requests, not among the calls. The refused removal
  // below takes no position, so the second request sent is answered as 1.
  fake.Respond(0, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(Last()["code"].asString(), "RESPONSE_SUCCESS");

  // Not a favourite: refused unsent.
  EXPECT_EQ(Call("FEED_REMOVE_FAVORITE"), QV_RESULT_FAILED);
  // The successful answer to the first request did not make the activity a favourite by itself.
  // Until SetUserFavorite is called there is no sequence to send, and the removal ends at once
  // with 406.
  EXPECT_EQ(Last()["error"]["detail_code"].asInt(), 406);
  EXPECT_EQ(Last()["error"]["description"].asString(), "feed is unfavorited");
  EXPECT_EQ(fake.sent().size(), 1u);

  UserFavorite favorite;
  // Sequence 7 is what the removal must carry, and the updated time 1234 is what
  // favorite_timestamp answers.
  favorite.set_sequence(7);
  favorite.set_updated_time(1234);
  fixture->feed->SetUserFavorite(&favorite);
  EXPECT_TRUE(Read(*fixture->feed, "is_favorite") == CQVVariant(true));
  EXPECT_TRUE(Read(*fixture->feed, "favorite_timestamp") == CQVVariant(int64_t{1234}));
  EXPECT_EQ(Call("FEED_REMOVE_FAVORITE"), QV_RESULT_PENDING);
  EXPECT_EQ(LastSent().type(), USER_REQUEST_REMOVE_FAVORITE);
  ASSERT_EQ(LastSent().object().user().favorites_size(), 1);
  EXPECT_EQ(LastSent().object().user().favorites(0).sequence(), 7u);
  fake.Respond(1, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(Last()["code"].asString(), "RESPONSE_SUCCESS");
  // Null takes the favourite away again, and is_favorite follows at once.
  fixture->feed->SetUserFavorite(nullptr);
  EXPECT_TRUE(Read(*fixture->feed, "is_favorite") == CQVVariant(false));
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

TEST_F(CQVFeedRequests, WithoutAnObjectManagerARequestEndsWithNoConnection) {
  Make("type: FEED_PAGES_CREATE board { id: \"B1\" }");
  // Done after the fixture is built, so that only the request meets the missing object manager.
  // The fake still records the answer, which is how the error can be read.
  QVCoreServices::Install(&fake, nullptr);
  // The caller learns of the failure twice: by the result and by an answer with detail code 3000.
  // A request that cannot be sent still has to be answered.
  EXPECT_EQ(Call("FEED_SET_FAVORITE"), QV_RESULT_DISCONNECTED);
  EXPECT_EQ(Last()["error"]["detail_code"].asInt(), 3000);
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

// Each of the three requests names the activity by its sequence to the server, and this one has
// none. The check comes before anything is sent and gives the same code and text for all three.
TEST_F(CQVFeedRequests, LocalActivityIsRefusedWithNothingSent) {
  auto local = std::make_shared<ObjectFeed>();
  local->set_type(FEED_PAGES_CREATE);
  CQVBoardPtr board = MakeTestBoard(kContent);
  auto feed = std::make_shared<CQVFeed>(board, local);
  for (const char* type : {"FEED_SET_FAVORITE", "FEED_REMOVE_FAVORITE", "BOARD_CREATE_WEBAPP_TOKEN"}) {
    // Goes to the fake directly because the helper Call works on the fixture's activity, and this
    // test builds its own.
    EXPECT_EQ(fake.Call(*feed, std::string(R"({"request_id":"l","type":")") + type + "\"}"), QV_RESULT_FAILED);
    EXPECT_EQ(Last()["error"]["detail_code"].asInt(), 406) << type;
    EXPECT_EQ(Last()["error"]["description"].asString(), "feed has no sequence") << type;
  }
  EXPECT_TRUE(fake.sent().empty());
}

// The status is checked against the known values before it is sent. The number 20 is
// FEED_STATUS_APPROVED and goes out, and 7 is no status and is refused with 400.
TEST_F(CQVFeedRequests, StatusIsSentOnlyWhenItIsAStatus) {
  Make("type: FEED_RELATIONSHIP_INVITE_PENDING");
  EXPECT_EQ(Call("FEED_SET_STATUS", R"({"status":20})"), QV_RESULT_PENDING);
  EXPECT_EQ(LastSent().type(), BOARD_REQUEST_SET_FEED_STATUS);
  EXPECT_EQ(LastSent().object().board().feeds(0).status(), FEED_STATUS_APPROVED);
  EXPECT_EQ(Call("FEED_SET_STATUS"), QV_RESULT_PENDING);  // missing: FEED_STATUS_INVALID
  // The field must be set even when its value is FEED_STATUS_INVALID, because a message tells an
  // unset field from one that holds this value.
  EXPECT_TRUE(LastSent().object().board().feeds(0).has_status());
  EXPECT_EQ(LastSent().object().board().feeds(0).status(), FEED_STATUS_INVALID);
  // The second number is 2 to the power of 32 plus 10. Cut down to 32 bits it would become 10, the
  // value of FEED_STATUS_PENDING, so it has to be checked at full width before it is converted.
  for (const char* status : {R"({"status":7})", R"({"status":4294967306})"}) {
    EXPECT_EQ(Call("FEED_SET_STATUS", status), QV_RESULT_FAILED) << status;
    EXPECT_EQ(Last()["error"]["detail_code"].asInt(), 400) << status;
  }
  EXPECT_EQ(fake.sent().size(), 2u);
  // A failure answers the detail code when the server gives one.
  fake.Respond(0, "code: RESPONSE_ERROR_PERMISSION detail_code: EXCEED_USER_BOARDS_MAX message: \"no\"");
  // The server's detail code EXCEED_USER_BOARDS_MAX reaches the caller as 100, and its message as
  // the description. The second response has no detail code, so its general code is answered
  // instead, as 403.
  EXPECT_EQ(Last()["error"]["detail_code"].asInt(), 100);
  EXPECT_EQ(Last()["error"]["description"].asString(), "no");
  fake.Respond(1, "code: RESPONSE_ERROR_PERMISSION");
  EXPECT_EQ(Last()["error"]["detail_code"].asInt(), 403);
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

TEST_F(CQVFeedRequests, WebappTokenWithAndWithoutDataAndWithTheConnectionDown) {
  Make("type: FEED_VIEWTOKEN_CREATE");
  EXPECT_EQ(Call("BOARD_CREATE_WEBAPP_TOKEN"), QV_RESULT_PENDING);
  EXPECT_EQ(LastSent().type(), BOARD_REQUEST_CREATE_WEBAPP_TOKEN);
  // The token arrives in the response's data field and is handed on as account_link_token.
  fake.Respond(0, "code: RESPONSE_SUCCESS data: \"tok\"");
  EXPECT_EQ(Last()["data"]["account_link_token"].asString(), "tok");
  // The answer comes later than the call and must still carry the id of the request it belongs to,
  // here the first one.
  EXPECT_EQ(Last()["request_id"].asString(), "r1");
  Call("BOARD_CREATE_WEBAPP_TOKEN");
  fake.Respond(1, "code: RESPONSE_SUCCESS");
  // A success without data is still a success, and the token then reads as an empty string.
  EXPECT_EQ(Last()["data"]["account_link_token"].asString(), "");

  // Every later send in this test fails as well. The requests after it are still answered with
  // QV_RESULT_FAILED and not as disconnected, which shows that they were refused before a send was
  // tried.
  fake.send_result = QV_RESULT_DISCONNECTED;
  EXPECT_EQ(Call("BOARD_CREATE_WEBAPP_TOKEN"), QV_RESULT_DISCONNECTED);
  EXPECT_EQ(Last()["error"]["detail_code"].asInt(), 3000);

  // This board has no activity 500, so the object has a sequence but no message behind it. That is
  // answered with 404, unlike the local activity without a sequence, which gets 406.
  CQVBoardPtr without_it = MakeTestBoard(kContent);
  auto orphan = std::make_shared<CQVFeed>(without_it, kFeedSequence, std::string());
  EXPECT_EQ(fake.Call(*orphan, R"({"request_id":"o","type":"BOARD_CREATE_WEBAPP_TOKEN"})"), QV_RESULT_FAILED);
  EXPECT_EQ(Last()["error"]["detail_code"].asInt(), 404);
  EXPECT_EQ(fake.Call(*orphan, R"({"request_id":"o2","type":"FEED_GET_READ_STATUS"})"), QV_RESULT_FAILED);
  EXPECT_EQ(Last()["error"]["detail_code"].asInt(), 404);
  // An unknown request type is answered with 400 even though the activity's message is missing,
  // where the known types give 404.
  EXPECT_EQ(fake.Call(*orphan, R"({"request_id":"o3","type":"FEED_NO_SUCH"})"), QV_RESULT_FAILED);
  EXPECT_EQ(Last()["error"]["detail_code"].asInt(), 400);
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

// Lists are answered at once from the board, without a request to the server. Page 19 is not on
// the board and is skipped, so three named pages give two entries, 12 and then 11, in the
// snapshot's order.
TEST_F(CQVFeedRequests, ListsAnswerTheItemIdsOfTheirObjects) {
  Make("type: FEED_PAGES_CREATE board { pages { sequence: 12 } pages { sequence: 19 } pages { sequence: 11 } }");
  EXPECT_EQ(Call("RETRIEVE_LIST", R"({"property":"pages"})"), QV_RESULT_ANSWERED);
  const Json::Value& pages = Last()["data"]["pages"];
  ASSERT_EQ(pages.size(), 2u) << Last();
  EXPECT_EQ(pages[0]["id"].asString(), fixture->board->GetPage(12, "P12")->GetId());
  EXPECT_EQ(pages[1]["id"].asString(), fixture->board->GetPage(11, "P11")->GetId());
  // Three names that yield nothing: the attachments of an activity that is no e-mail, a list this
  // activity does not offer, and an empty name. Each still gets a success with an empty array
  // under the name asked for, so a caller can go through it without a check.
  for (const char* name : {"email_attachment_files", "todos", ""}) {
    const std::string data = std::string(R"({"property":")") + name + "\"}";
    EXPECT_EQ(Call("RETRIEVE_LIST", data), QV_RESULT_ANSWERED) << name;
    EXPECT_EQ(Last()["code"].asString(), "RESPONSE_SUCCESS") << name;
    EXPECT_TRUE(Last()["data"][name].isArray()) << name;
    EXPECT_EQ(Last()["data"][name].size(), 0u) << name;
  }
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

TEST_F(CQVFeedRequests, ReadStatusPerMember) {
  // T = 100. U1 read before and after: exact. U2's first read is already
  // later: that time, not exact. U3 never read after T but entered the board
  // after it. U4 nothing: one mark deleted, one the server has not taken
  // yet (no sequence). A team and a member without user id are skipped.
  const std::string content = R"(
    id: "B1"
    users { sequence: 71 status: BOARD_MEMBER user { id: "U1" } }
    users { sequence: 72 status: BOARD_MEMBER user { id: "U2" } }
    users { sequence: 73 status: BOARD_MEMBER user { id: "U3" } accessed_time: 150 }
    users { sequence: 74 status: BOARD_MEMBER user { id: "U4" } accessed_time: 50 }
    users { sequence: 75 status: BOARD_MEMBER group { id: "G1" type: GROUP_TYPE_TEAM } user { id: "T1" } }
    users { sequence: 76 status: BOARD_MEMBER }
    user_activities { sequence: 1 timestamp: 90 actor { user { id: "U1" } } }
    user_activities { sequence: 2 timestamp: 120 actor { user { id: "U1" } } }
    user_activities { sequence: 3 timestamp: 130 actor { user { id: "U2" } } }
    user_activities { sequence: 4 timestamp: 140 actor { user { id: "U2" } } }
    user_activities { sequence: 5 timestamp: 10 actor { user { id: "U3" } } }
    user_activities { sequence: 6 timestamp: 200 actor { user { id: "U4" } } is_deleted: true }
    user_activities { timestamp: 110 actor { user { id: "U4" } } }
    feeds { sequence: 500 type: FEED_PAGES_CREATE timestamp: 100 })";
  CQVBoardPtr board = MakeTestBoard(content);
  auto feed = std::make_shared<CQVFeed>(board, kFeedSequence, std::string());
  EXPECT_EQ(fake.Call(*feed, R"({"request_id":"rs","type":"FEED_GET_READ_STATUS"})"), QV_RESULT_ANSWERED);
  const Json::Value& members = Last()["data"]["members"];
  // Of the six users on the board four are listed. The loop below takes its length from the answer
  // and reads expected by the same index, so the count has to be right before it starts.
  ASSERT_EQ(members.size(), 4u) << Last();
  // Sequence, time and exactness. Member 72 has reads at 130 and 140 and gets the earlier one.
  // Member 73 read at 10, before the activity's 100, so the access time 150 is taken. Member 74's
  // access time 50 is also before 100 and does not count, which leaves 0.
  const std::tuple<uint64_t, uint64_t, bool> expected[] = {{71, 120, true}, {72, 130, false}, {73, 150, false},
                                                           {74, 0, false}};
  for (Json::ArrayIndex i = 0; i < members.size(); ++i) {
    const auto& [sequence, time, exact] = expected[i];
    EXPECT_EQ(members[i]["boarduser_id"].asString(), board->GetBoardUserBySequence(sequence)->GetId()) << i;
    EXPECT_EQ(members[i]["timestamp"].asUInt64(), time) << i;
    EXPECT_EQ(members[i]["is_exact_time"].asBool(), exact) << i;
  }
  EXPECT_EQ(Last()["code"].asString(), "RESPONSE_SUCCESS");

  // A board whose one member is a team, so nobody is left to list.
  Fixture nobody("type: FEED_PAGES_CREATE", R"(id: "B1" users { sequence: 75 status: BOARD_MEMBER
      group { id: "G1" type: GROUP_TYPE_TEAM } user { id: "T1" } })");
  fake.Call(*nobody.feed, R"({"request_id":"rn","type":"FEED_GET_READ_STATUS"})");
  // With nobody to list, members is null and not an empty array, so readers of this answer must
  // allow for both forms.
  EXPECT_TRUE(Last()["data"]["members"].isNull());
  // Reading a key that does not exist gives null as well, so the line above cannot tell the two
  // apart. This one makes sure that the key is in the answer.
  EXPECT_TRUE(Last()["data"].isMember("members"));
}

}  // namespace
