// The board's property reads: reserved values, content fields by name, and
// the answers a read gives without content or with a cover to fetch.
#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/settings/CoreSettings.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/MakeTestBoard.h"

namespace {

const char kContent[] = R"(
  id: "B1" name: "Plans" thumbnail: 50
  resources { sequence: 50 hash: "h50" }
  users { sequence: 70 user { id: "U1" } status: BOARD_MEMBER type: BOARD_OWNER }
  users { sequence: 71 user { id: "U2" } status: BOARD_MEMBER type: BOARD_READ }
  comments { sequence: 1 } comments { sequence: 2 is_deleted: true }
  todos { sequence: 3 } todos { sequence: 4 is_completed: true } todos { sequence: 5 is_deleted: true }
  tags { name: "START_WITH_RECORDING" string_value: "0" } tags { name: "START_WITH_RECORDING" string_value: "1" }
  feeds { sequence: 8 type: FEED_BOARD_CREATE } feeds { sequence: 9 type: FEED_BOARD_CREATE }
)";

TEST(CQVBoardProperties, ReservedValuesAndContentFields) {
  CQVBoardPtr board = MakeTestBoard(kContent);
  const auto read = [&](const std::string& name) {
    long result = 0;
    CQVVariant value = board->GetProperty("r", "B1", "", name, result);
    EXPECT_EQ(result, QV_RESULT_ANSWERED) << name;
    return value;
  };
  // Before the members are built the owner and the count answer empty.
  EXPECT_EQ(read("owner").StringValue(), "");
  EXPECT_EQ(read("members_count").Int64Value(), 0);
  EXPECT_EQ(read("users").StringListValue().size(), 2u);
  EXPECT_EQ(read("members_count").Int64Value(), 2);
  EXPECT_EQ(read("owner").StringValue(), "00000000-0000-0000-0000-000000000070");
  EXPECT_EQ(read("access_type").Int32Value(), BOARD_READ_WRITE);  // nobody signed in
  EXPECT_TRUE(read("has_cover").BoolValue());
  EXPECT_EQ(read("comment_count").Int64Value(), 1);
  EXPECT_TRUE(read("auto_recording").BoolValue());
  EXPECT_EQ(read("board_total_signatures").Int64Value(), 0);
  EXPECT_EQ(read("board_total_feeds").Int64Value(), 2);
  EXPECT_EQ(read("last_feed").StringValue(), "00000000-0000-0000-0000-000000000009");
  EXPECT_FALSE(read("is_anonymous_board").BoolValue());
  EXPECT_EQ(read("name").StringValue(), "Plans");
  EXPECT_EQ(board->GetOpenTodoCount(), 1);
  // Nobody signed in, so no download: the (empty) local path answers at once.
  EXPECT_EQ(read("cover_path").StringValue(), "");
}

TEST(CQVBoardProperties, CoverWithoutHashAndBoardWithoutContentFail) {
  long result = 0;
  MakeTestBoard(R"(id: "B1" thumbnail: 50 resources { sequence: 50 })")->GetProperty("r", "B1", "", "cover_path", result);
  EXPECT_EQ(result, QV_RESULT_FAILED);
  result = 0;
  std::make_shared<CQVBoard>()->GetProperty("r", "", "", "name", result);
  EXPECT_EQ(result, QV_RESULT_FAILED);
}

TEST(CQVBoardProperties, RetrievePropertyAnswersTheNamedValues) {
  qvtest::FakeObjectMgr fake;
  CQVBoardPtr board = MakeTestBoard(kContent);
  EXPECT_EQ(fake.Call(*board, R"({"request_id":"p","type":"RETRIEVE_PROPERTY","object_id":"B1",)"
                              R"("data":{"properties":["has_cover","access_type","cover_path"]}})"),
            QV_RESULT_ANSWERED);
  const std::vector<JsonValuePtr> answers = fake.AnswersOf("p");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ((*answers[0])["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_TRUE((*answers[0])["data"]["properties"]["has_cover"].asBool());
  EXPECT_EQ((*answers[0])["data"]["properties"]["access_type"].asInt(), BOARD_READ_WRITE);
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

CQVVariant Read(const CQVBoardPtr& board, const std::string& name, const std::string& item_id = "") {
  long result = QV_RESULT_ANSWERED;
  CQVVariant value = board->GetProperty("r", "B1", item_id, name, result);
  EXPECT_EQ(result, QV_RESULT_ANSWERED) << name;
  return value;
}

// The board's own address at the configured domain, else one made of the
// owner's address (its "@" turned into "_") and the board id.
TEST(CQVBoardProperties, EmailAddress) {
  const std::string saved = g_strDomainEmail;
  g_strDomainEmail = "mail.example";
  struct Case {
    const char* content;
    const char* expected;
  };
  const Case cases[] = {
      {R"(id: "B1" email_address: "plans")", "plans@mail.example"},
      {R"(id: "B1" users { sequence: 70 user { email: "ann@corp.example" } status: BOARD_MEMBER type: BOARD_OWNER })",
       "%ann_corp.example_%B1@mail.example"},
      {R"(id: "B1" users { sequence: 70 user { id: "U1" } status: BOARD_MEMBER type: BOARD_OWNER })", ""},
      {R"(id: "B1")", ""},
  };
  for (const Case& c : cases) {
    CQVBoardPtr board = MakeTestBoard(c.content);
    board->BuildMembers();
    EXPECT_EQ(Read(board, "email_address").StringValue(), c.expected) << c.content;
  }
  g_strDomainEmail = saved;
}

// The meeting's recording: the content's resource when it holds one, else a
// record made here named after the topic; every recording resource listed.
TEST(CQVBoardProperties, MeetingRecordings) {
  CQVBoardPtr board = MakeTestBoard(R"(id: "B1" sessions { sequence: 1 session { topic: "Weekly" recording: 900 } }
                                       resources { sequence: 40 type: BOARD_RESOURCE_SESSION_AS_VIDEO }
                                       resources { sequence: 41 }
                                       resources { sequence: 42 type: BOARD_RESOURCE_SESSION_AS_VIDEO })");
  const std::string made = Read(board, "meet_record_resource").StringValue();
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(Read(board, "meet_record_resource").StringValue(), made);
  EXPECT_EQ(Read(board, "name", made).StringValue(), "Weekly.mp4");
  EXPECT_EQ(Read(board, "content_type", made).StringValue(), "video/mp4");
  EXPECT_EQ(Read(board, "meet_record_all_resources").StringListValue(),
            (std::vector<std::string>{"00000000-0000-0000-0000-000000000040", "00000000-0000-0000-0000-000000000042"}));
  EXPECT_EQ(Read(MakeTestBoard(R"(id: "B1" sessions { sequence: 1 session { topic: "Weekly" } })"),
                 "meet_record_resource").StringValue(), "");
}

// Without a signed-in user nothing is the user's own: the object answers are
// empty texts, the user board an empty value, the to-do lists empty.
TEST(CQVBoardProperties, NobodySignedIn) {
  CQVBoardPtr board = MakeTestBoard(kContent);
  board->Reset();
  EXPECT_EQ(Read(board, "self_member").StringValue(), "");
  EXPECT_EQ(Read(board, "self_board_user").StringValue(), "");
  EXPECT_EQ(Read(board, "user_board").m_nType, VARIANT_TYPE_EMPTY);
  EXPECT_TRUE(Read(board, "assign_to_me_todo").StringListValue().empty());
  EXPECT_EQ(Read(board, "assign_to_me_todo_count").Int64Value(), 0);
}

}  // namespace
