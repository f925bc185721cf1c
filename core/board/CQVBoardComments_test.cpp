// Board comments changed and deleted on this client: the link a change
// carries with its parent object, the request type it chooses, the
// activities told at once, and the flows told without new ones made.
#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <json/json.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/object/PBObject.h"
#include "core/util/CCacheUtil.h"
#include "core/workflow/CQVBoardFlowHandler.h"
#include "core/workflow/CQVFlow.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/MakeTestBoard.h"

namespace {

// Builds the id the board gives an item by its sequence, padded to twelve digits: 21 becomes
// 00000000-0000-0000-0000-000000000021. A sequence of more than twelve digits would make the
// padding length wrap around.
std::string Id(uint64_t sequence) {
  const std::string digits = std::to_string(sequence);
  return "00000000-0000-0000-0000-" + std::string(12 - digits.size(), '0') + digits;
}

// Comments 23, 25 and 27 carry two links each so that the order of choice shows. File 40 lies two
// folders deep and file 41 at the top. Feed 51 is the creation of comment 21, and feed 52 that of
// its reply 22.
const char kContent[] = R"(id: "B1" revision: 5
  folders { sequence: 30 client_uuid: "D30" folders { sequence: 31 client_uuid: "D31"
            files { sequence: 40 client_uuid: "F40" } } }
  page_groups { sequence: 41 client_uuid: "F41" }
  transactions { sequence: 80 }
  comments { sequence: 21 text: "root" }
  comments { sequence: 22 original_comment: 21 text: "reply" }
  comments { sequence: 23 original_page_group: "F40" original_transaction: 80 text: "deep file" }
  comments { sequence: 24 original_page_group: "F41" text: "top file" }
  comments { sequence: 25 original_session: 7 original_transaction: 80 text: "session" }
  comments { sequence: 26 original_transaction: 80 text: "transaction" }
  comments { sequence: 27 original_signature: 90 original_session: 7 text: "signature" }
  feeds { sequence: 51 type: FEED_BOARD_COMMENT board { comments { sequence: 21 } } }
  feeds { sequence: 52 type: FEED_BOARD_COMMENT board { comments { sequence: 22 original_comment: 21 } } })";

class CQVBoardComments : public testing::Test {
 protected:
  // Also called by hand inside loops to start over with a fresh board. The fake is not renewed, so
  // its sent requests and answers keep growing over a test.
  void SetUp() override {
    board = MakeTestBoard(kContent);
    board->Reset();
  }
  // The data is pasted in as raw JSON and must be a complete value. The result is the handler's
  // return code, so a queued change gives QV_RESULT_PENDING.
  long Call(const std::string& id, const std::string& type, const std::string& data) {
    return fake.Call(*board, R"({"request_id":")" + id + R"(","type":")" + type + R"(","object_id":"B1","data":)" +
                                 data + "}");
  }
  void Subscribe(const std::string& list) {
    // The number of answers so far makes the id differ between rounds of a loop, so that Heard
    // does not mix in what an earlier round's subscriber was told.
    subscription = "sub-" + list + std::to_string(fake.answers().size());
    fake.Call(*board, R"({"request_id":")" + subscription + R"(","type":"RETRIEVE_LIST","object_id":"B1",)"
                      R"("data":{"property":")" + list + R"("},"options":{"is_subscribe":true}})");
  }
  // The operations the list's subscriber heard, as "id:OP", in order.
  std::vector<std::string> Heard(const std::string& list) {
    std::vector<std::string> heard;
    for (const JsonValuePtr& answer : fake.AnswersOf(subscription)) {
      const Json::Value& entries = (*answer)["data"][list];
      // Answers without this list, and entries without an operation, are skipped; what remains are
      // the changes told to the subscriber.
      if (!entries.isArray()) continue;
      for (const Json::Value& entry : entries) {
        if (entry.isObject() && entry.isMember("operation")) {
          heard.push_back(entry["id"].asString() + ":" + entry["operation"].asString());
        }
      }
    }
    return heard;
  }
  // Counts the flows the handler already has. The tests rely on the count itself making none.
  size_t FlowCount() {
    std::list<CQVFlowPtr> flows;
    board->GetFlowHandler()->GetFlows(flows);
    return flows.size();
  }

  qvtest::FakeObjectMgr fake;
  CQVBoardPtr board;
  // Holds the latest subscription only; a second Subscribe makes Heard read the new one.
  std::string subscription;
};

// What an edit and a deletion of a linked comment send: one link, the first
// set of page group, signature, session, reply, transaction; a file's page
// group inside its folder chain; the transaction's record.
TEST_F(CQVBoardComments, AChangedCommentKeepsItsOneLinkAndItsParent) {
  // Each row gives the request types, the one link expected to survive and the parent records. For
  // 25 and 27 the parent is empty, since a session or signature link is copied without a record of
  // its own.
  struct Row {
    uint64_t comment;
    ClientRequestType update;
    ClientRequestType remove;
    const char* link;    // the link fields of the sent comment
    const char* parent;  // the rest of the sent board
  } const rows[] = {
      {23, FILE_FLOW_REQUEST_COMMENT_UPDATE, FILE_FLOW_REQUEST_COMMENT_DELETE, R"(original_page_group: "F40")",
       R"(folders { sequence: 30 folders { sequence: 31 files { sequence: 40 client_uuid: "F40" } } })"},
      {24, FILE_FLOW_REQUEST_COMMENT_UPDATE, FILE_FLOW_REQUEST_COMMENT_DELETE, R"(original_page_group: "F41")",
       R"(page_groups { sequence: 41 client_uuid: "F41" })"},
      {25, SESSION_FLOW_REQUEST_COMMENT_UPDATE, SESSION_FLOW_REQUEST_COMMENT_DELETE, "original_session: 7", ""},
      {26, BOARD_REQUEST_TRANSACTION_COMMENT_UPDATE, BOARD_REQUEST_TRANSACTION_COMMENT_DELETE,
       "original_transaction: 80", "transactions { sequence: 80 }"},
      {27, SIGN_FLOW_REQUEST_COMMENT_UPDATE, SIGN_FLOW_REQUEST_COMMENT_DELETE, "original_signature: 90", ""},
      {22, BOARD_REQUEST_UPDATE_COMMENT, BOARD_REQUEST_DELETE_COMMENT, "original_comment: 21", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    const Board expected_parent = ParseTestBoard(std::string(R"(id: "B1" )") + row.parent);
    for (const char* type : {"UPDATE_COMMENT", "DELETE_COMMENT"}) {
      SCOPED_TRACE(type);
      // A fresh board for each request, so that the deletion does not meet a comment the update
      // has already changed.
      SetUp();
      // The fake still holds the requests of earlier rounds, so the new one is found by position,
      // and exactly one may be added.
      const size_t index = fake.sent().size();
      ASSERT_EQ(Call(type, type, R"({"comment_id":")" + Id(row.comment) + R"(","text":"new"})"), QV_RESULT_PENDING);
      ASSERT_EQ(fake.sent().size(), index + 1);
      const ClientRequest& sent = *fake.sent()[index].request;
      EXPECT_EQ(sent.type(), std::string(type) == "UPDATE_COMMENT" ? row.update : row.remove);
      Board parent = sent.object().board();
      ASSERT_EQ(parent.comments_size(), 1);
      const BoardComment& comment = parent.comments(0);
      // Gathers every link field that is present, so a second link left in the sent comment would
      // make the comparison fail.
      BoardComment sent_link;
      if (comment.has_original_comment()) sent_link.set_original_comment(comment.original_comment());
      if (comment.has_original_page_group()) sent_link.set_original_page_group(comment.original_page_group());
      if (comment.has_original_signature()) sent_link.set_original_signature(comment.original_signature());
      if (comment.has_original_session()) sent_link.set_original_session(comment.original_session());
      if (comment.has_original_transaction()) sent_link.set_original_transaction(comment.original_transaction());
      BoardComment expected_link;
      ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(row.link, &expected_link));
      EXPECT_EQ(sent_link.ShortDebugString(), expected_link.ShortDebugString());
      // Without its comments the board must equal the id plus the expected parents; any stray
      // record shows up here.
      parent.clear_comments();
      EXPECT_EQ(parent.DebugString(), expected_parent.DebugString());
    }
  }
}

// A local edit or deletion tells the comment's activities (its replies' and
// its creation's) at once, as the server's change would.
TEST_F(CQVBoardComments, AnEditOrADeletionTellsTheCommentsActivitiesAtOnce) {
  const std::pair<const char*, const char*> cases[] = {{"UPDATE_COMMENT", "UPDATE"}, {"DELETE_COMMENT", "DELETE"}};
  for (const auto& [type, operation] : cases) {
    SCOPED_TRACE(type);
    SetUp();
    // Activities and the comment are loaded before subscribing, so that they exist as objects when
    // the change comes and their loading is not part of what is heard.
    for (uint64_t sequence : {51, 52}) board->GetFeed(sequence, "", true);
    ASSERT_NE(board->GetComment(21, ""), nullptr);
    Subscribe("feeds");
    ASSERT_EQ(Call("c", type, R"({"comment_id":")" + Id(21) + R"(","text":"new"})"), QV_RESULT_PENDING);
    const std::string op = operation;
    // The order is part of the check: the reply's activity 52 comes before 51, the creation of the
    // comment itself.
    EXPECT_EQ(Heard("feeds"), (std::vector<std::string>{Id(52) + ":" + op, Id(51) + ":" + op}));
  }
}

// A refused deletion brings the comment's activities back with it.
TEST_F(CQVBoardComments, ARefusedDeletionBringsTheActivitiesBack) {
  for (uint64_t sequence : {51, 52}) board->GetFeed(sequence, "", true);
  ASSERT_NE(board->GetComment(21, ""), nullptr);
  Subscribe("feeds");
  ASSERT_EQ(Call("d", "DELETE_COMMENT", R"({"comment_id":")" + Id(21) + R"("})"), QV_RESULT_PENDING);
  // Answers the last request sent, the deletion, with an error, which sets off the way back.
  fake.Respond(fake.sent().size() - 1, "code: RESPONSE_ERROR_NOT_FOUND");
  const std::vector<std::string> heard = Heard("feeds");
  for (uint64_t sequence : {51, 52}) {
    // Counts one operation for one activity. Exactly one DELETE and one ADD are wanted, so both a
    // missing and a doubled notice fail.
    const auto told = [&](const char* operation) {
      return std::count(heard.begin(), heard.end(), Id(sequence) + ":" + operation);
    };
    EXPECT_EQ(told("DELETE"), 1) << sequence;
    EXPECT_EQ(told("ADD"), 1) << sequence;
  }
  // The comment must be found again by its sequence, not merely be told to subscribers.
  EXPECT_NE(board->GetComment(21, ""), nullptr);
}

// Edits, local or the server's, tell a flow that exists and make none.
TEST_F(CQVBoardComments, EditsMakeNoFlow) {
  // Loads the reply and its activity first, then makes sure that loading alone has made no flow;
  // otherwise the later counts would prove nothing.
  board->GetFeed(52, "", true);
  ASSERT_NE(board->GetComment(22, ""), nullptr);
  ASSERT_EQ(FlowCount(), 0u);
  for (int i = 0; i < 3; ++i) {
    // Request ids e0, e1 and e2 keep the three edits apart.
    ASSERT_EQ(Call("e" + std::to_string(i), "UPDATE_COMMENT", R"({"comment_id":")" + Id(22) + R"(","text":"x"})"),
              QV_RESULT_PENDING);
  }
  // The same kind of edit, now arriving as a server update through OnObjectUpdate instead of a
  // request.
  CacheObject pushed;
  *pushed.mutable_board() = ParseTestBoard(R"(id: "B1" comments { sequence: 22 text: "y" })");
  QVJsonRequestMap subscribers;
  board->OnObjectUpdate(pushed, subscribers);
  EXPECT_EQ(FlowCount(), 0u);

  // The flow of the replied-to comment, once made and built, hears of the edit.
  CQVFlowPtr flow = board->GetFlowHandler()->GetOrCreateFlowForItemObject(board->GetComment(21, ""));
  ASSERT_TRUE(flow);
  std::vector<CQVFeedPtr> activities;
  // Building the activities ties feed 52 to the flow of comment 21, because comment 22 replies to
  // it. The check below asks for the existing flow, so it would not hide a missing tie by making
  // one.
  flow->GetActivities(activities, false);
  ASSERT_EQ(board->GetFeed(52, "", false)->GetExistingFlow(), flow);
  // The reply shares the flow of the comment it answers, so the total is one.
  EXPECT_EQ(FlowCount(), 1u);
}

// An uploaded voice comment shows with a comment activity until the server's
// own arrives.
TEST_F(CQVBoardComments, AnUploadedCommentsLocalActivityIsAComment) {
  // Puts the id into feed form first; the upload handler refuses an id that does not survive the
  // conversion to a comment uuid and back.
  const std::string upload_id = CCacheUtil::ChangeObjectIdType("11111111-2222-3333-4444-555555555555",
                                                               CCacheUtil::kFeedIdType);
  ASSERT_EQ(Call("up", "UPLOAD_COMMENT",
                 R"({"upload_id":")" + upload_id + R"(","path":"/tmp/voice.m4a","duration":12})"),
            QV_RESULT_PENDING);
  // The lookup uses the upload id, although the comment was stored under the uuid derived from it.
  // Finding a feed shows that the two ids belong together.
  auto feed = std::dynamic_pointer_cast<CQVFeed>(board->GetItemObject(upload_id));
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->GetFeedType(), FEED_BOARD_COMMENT);
}

}  // namespace
