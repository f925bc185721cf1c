// A binder's comments against a FakeCoreApi: the request each command sends,
// the refusals before sending, each completion called once with the final
// answer, and the live comment list told to every handle.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/binder/QVMeetBinder.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVTransaction.h"
#include "model/member/QVBinderMember.h"
#include "model/sign/QVSignFile.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/HandleRecorder.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::HeardWithText;
using qvtest::JsonOf;
using qvtest::kPending;
using qvtest::kSuccess;

constexpr char kBinder[] = "B1";
// Heard through Record(), this answer reads "error 403 denied": the detail code and the
// description, not the outer code.
constexpr char kFailed[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":403,"description":"denied"}})";

// Wraps items, the JSON objects of the comments separated by commas, in a successful list answer.
// The same shape serves as the first answer to a list read and as a later change played to its
// subscription, where an entry may carry an "operation".
std::string CommentList(const std::string& items) {
  return R"({"code":"RESPONSE_SUCCESS","data":{"comments":[)" + items + "]}}";
}

// Turns each comment callback into one line of text, such as "first created C4": the handle's
// name, the kind of change and the ids. Every recorder is given the same log, so the tests also
// check the order in which the handles are told.
struct CommentRecorder : qvtest::HandleRecorder {
  using HandleRecorder::HandleRecorder;
  void Add(const char* what, QVBinderModel& handle, const Comments& comments) {
    // The ids of one callback share a line, so two comments told together give one entry and two
    // separate callbacks give two.
    std::string text = what;
    for (const auto& comment : comments) text += " " + comment->uuid();
    Tell(handle, text);
  }
  void binderModelDidCreateComments(QVBinderModel& h, const Comments& c) override { Add("created", h, c); }
  void binderModelDidUpdateComments(QVBinderModel& h, const Comments& c) override { Add("updated", h, c); }
  void binderModelDidDeleteComments(QVBinderModel& h, const Comments& c) override { Add("deleted", h, c); }
};

// Opens one recorded handle on kBinder over a fake core. A test scripts the core's answers first,
// then calls the binder, then plays later answers, and compares the requests sent, heard_ and
// calls_.
class BinderCommentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Instances are held statically, so one left by an earlier test could bring its comment list
    // along. They are released before the sign-in and again in TearDown.
    QVBinderModelImp::releaseAllInstance();
    model_.signIn("U1");
    // The answers for opening a binder must be scripted before OpenRecorded asks for them.
    qvtest::ScriptPendingBinder(core());
    handle_ = qvtest::OpenRecorded(kBinder, "first", &calls_, recorders_);
    // Drops the requests made by opening, so that a test counts only what its own calls send.
    core().ClearRequests();
  }
  void TearDown() override {
    // The handle is given up before the instances are released, so the test no longer holds one at
    // that point.
    handle_.reset();
    QVBinderModelImp::releaseAllInstance();
  }

  FakeCoreApi& core() { return model_.core(); }
  QVBinderModelImp& binder() { return *handle_->binderModelImp(); }
  // A completion that appends "ok" when there is no error, else "error", the code and the
  // description. It appends at every call, so a completion called twice shows as two entries.
  QVEntryBase::Completion Record() {
    return [this](const QVErrorOpt& error) { heard_.push_back(HeardWithText(error)); };
  }
  // The request id of the first subscribed read of the comments, to which Play addresses later
  // changes; empty when there was none. It searches the recorded requests, so it finds nothing if
  // ClearRequests ran after the list was read.
  std::string ListId() {
    for (const Json::Value& sent : core().RequestsOf("RETRIEVE_LIST")) {
      if (sent["data"]["property"] == "comments" && sent["options"]["is_subscribe"].asBool()) {
        return sent["request_id"].asString();
      }
    }
    return std::string();
  }
  // Counts the reads of the comments, subscribed or not; each comparison adds 1 or 0.
  size_t ListReads() {
    size_t reads = 0;
    for (const Json::Value& sent : core().RequestsOf("RETRIEVE_LIST")) reads += sent["data"]["property"] == "comments";
    return reads;
  }
  // Keeps the list's order, so comparing the ids checks the order too.
  static std::vector<std::string> Ids(const QVEntityList<QVComment>& comments) {
    std::vector<std::string> ids;
    for (const auto& comment : comments) ids.push_back(comment->uuid());
    return ids;
  }

  // Members are destroyed in reverse order: handle_ and the recorders go before calls_, whose
  // address the recorders were given, and the fake core goes last. Keep that order when adding
  // fields.
  FakeModelCore model_;
  std::vector<std::string> calls_;
  std::vector<std::string> heard_;
  std::vector<std::shared_ptr<CommentRecorder>> recorders_;
  std::shared_ptr<QVBinderModel> handle_;
};

TEST_F(BinderCommentsTest, EachCommandSendsItsTypeObjectAndDataAndSilenceWhenMuted) {
  // With notifications off for the binder, the three commands that create a comment must be
  // silent, while the update, the deletion and the call log stay as they are.
  model_.wrapper->setSendNotificationOff(true, kBinder);
  auto target = std::make_shared<QVBinder>("UB2", "U1");
  // The copy's to_board_id is the target's board id, B2, read from its entry, and not the entry's
  // own id UB2.
  core().SetProperty("U1", "UB2", "board_id", "B2");
  auto caller = std::make_shared<QVBinderMember>("M1", kBinder);
  auto called = std::make_shared<QVBinderMember>("M2", kBinder);
  // The call log names users, not members: M1 and M2 are resolved to U1 and U2 through these
  // values.
  core().SetProperty(kBinder, "M1", "user_id", "U1");
  core().SetProperty(kBinder, "M2", "user_id", "U2");
  struct Row {
    const char* type;
    std::function<void()> send;
    const char* objectId;
    const char* data;
    bool silent;
  };
  // An empty object id goes with the commands that name the binder in to_board_id instead. No row
  // passes a completion, so each command must also work without one.
  const std::vector<Row> rows = {
      {"CREATE_COMMENT", [&] { binder().createCommentOffline(std::nullopt, "[b]hi[/b]", {}, nullptr, nullptr); },
       kBinder, R"({"rich_text":"[b]hi[/b]"})", true},
      {"CREATE_INSTANT_COMMENT", [&] { binder().createInstantComment("hi", nullptr); }, "",
       R"({"to_board_id":"B1","text":"hi"})", true},
      {"CREATE_COMMENT_TO_BOARD", [&] { binder().copyComment("hi", "[i]hi[/i]", target, nullptr); }, "",
       R"({"text":"hi","rich_text":"[i]hi[/i]","to_board_id":"B2"})", true},
      {"UPDATE_COMMENT", [&] { binder().updateComment("C1", "new", std::nullopt, {"U2"}, nullptr); }, kBinder,
       R"({"comment_id":"C1","text":"new","is_modified":true,"mentioned_user_ids":["U2"]})", false},
      {"DELETE_COMMENT", [&] { binder().deleteComment("C1", nullptr); }, kBinder, R"({"comment_id":"C1"})", false},
      // The call log goes to the user's object, naming the binder.
      {"USER_CREATE_BOARD_CALL_LOG", [&] { binder().createUCCall(caller, called, 10, 20, 3, nullptr); }, "U1",
       R"({"board_id":"B1","from_user_id":"U1","to_user_id":"U2","start_time":10,"end_time":20,"status":3})", false},
  };
  for (const Row& row : rows) {
    core().ClearRequests();
    row.send();
    const auto sent = core().RequestsOf(row.type);
    ASSERT_EQ(sent.size(), 1u) << row.type;
    EXPECT_EQ(sent[0]["object_id"].asString(), row.objectId) << row.type;
    // The whole data object is compared, so an extra member fails as well: a comment with rich
    // text alone must not send an empty "text".
    EXPECT_EQ(sent[0]["data"], JsonOf(row.data)) << row.type;
    EXPECT_EQ(sent[0]["options"]["silent"].asBool(), row.silent) << row.type;
  }
}

TEST_F(BinderCommentsTest, TheRepliedObjectIsNamedByItsMostSpecificKind) {
  struct Row {
    std::shared_ptr<QVEntryBase> object;
    const char* key;
    const char* value;
  };
  // A meeting is named by its board id, so the row expects MEET1 and not the entry's id MB1.
  core().SetProperty("U1", "MB1", "board_id", "MEET1");
  const std::vector<Row> rows = {{std::make_shared<QVSignFile>("S1", kBinder), "original_signature", "S1"},
                                 {std::make_shared<QVFile>("F1", kBinder), "original_file", "F1"},
                                 {std::make_shared<QVComment>("C1", kBinder), "original_comment", "C1"},
                                 {std::make_shared<QVTransaction>("X1", kBinder), "original_transaction", "X1"},
                                 {std::make_shared<QVMeetBinder>("MB1", "U1"), "original_session", "MEET1"},
                                 {std::make_shared<QVBinderMember>("M1", kBinder), nullptr, nullptr}};
  for (const Row& row : rows) {
    core().ClearRequests();
    binder().createCommentOffline("hi", std::nullopt, {}, row.object, nullptr);
    // at(0) throws when nothing was sent, so the member row also shows that an object of no known
    // kind leaves the comment to be sent, just without a reference.
    const Json::Value data = core().RequestsOf("CREATE_COMMENT").at(0)["data"];
    for (const char* key :
         {"original_signature", "original_file", "original_comment", "original_session", "original_transaction"}) {
      // The null check comes first because comparing a std::string with a null pointer is
      // undefined.
      if (row.key && std::string(key) == row.key) {
        EXPECT_EQ(data[key], row.value) << key;
      } else {
        EXPECT_FALSE(data.isMember(key)) << key << " for " << row.object->uuid();
      }
    }
  }
}

TEST_F(BinderCommentsTest, RefusedArgumentsSendNothing) {
  struct Row {
    std::function<void(QVEntryBase::Completion)> send;
    const char* heard;
  };
  // A refusal without a description still ends in the blank after the code. The copy row gives
  // rich text but neither text nor target, so rich text alone is not enough there.
  const std::vector<Row> rows = {
      {[&](auto done) { binder().createCommentOffline(std::nullopt, std::nullopt, {}, nullptr, done); }, "error 400 "},
      {[&](auto done) { binder().createVoiceComment("", 5, "note", nullptr, done); }, "error 400 file path can't be nil"},
      {[&](auto done) { binder().createInstantComment(std::nullopt, done); }, "error 400 "},
      {[&](auto done) { binder().copyComment(std::nullopt, "x", nullptr, done); }, "error 400 "},
      {[&](auto done) { binder().updateComment("", "x", std::nullopt, {}, done); }, "error 400 comment id is nil"},
      {[&](auto done) { binder().deleteComment("", done); }, "error 400 comment id can't be nil"},
  };
  for (const Row& row : rows) {
    heard_.clear();
    core().ClearRequests();
    row.send(Record());
    // Nothing is played before this check, so the refusal must reach the completion during the
    // call itself.
    EXPECT_EQ(heard_, std::vector<std::string>{row.heard});
    EXPECT_TRUE(core().requests().empty()) << row.heard;
  }
}

TEST_F(BinderCommentsTest, ACommentCompletesOnceWithItsFinalAnswer) {
  // result and now are what the core gives back at once; later holds the answers PlayLater
  // delivers afterwards, in order.
  struct Row {
    long result;
    std::string now;
    std::vector<std::string> later;
    std::vector<std::string> heard;
    bool returnsComment;
  };
  const std::string pendingWithId = R"({"code":"RESPONSE_PENDING","data":{"comment_id":"C7"}})";
  // In the second row two pending answers pass unheard and only the success after them completes
  // the command, giving a single "ok".
  const std::vector<Row> rows = {
      // A failure ends the command: a later success is not heard again.
      {10001, pendingWithId, {kFailed, kSuccess}, {"error 403 denied"}, true},
      {10001, pendingWithId, {kPending, kSuccess}, {"ok"}, true},
      // An immediate success is the final answer and is heard.
      {10000, kSuccess, {}, {"ok"}, false},
      {10002, kFailed, {}, {"error 403 denied"}, false},
  };
  for (const Row& row : rows) {
    heard_.clear();
    core().Script("CREATE_COMMENT", {row.result, row.now, {}, row.later});
    const auto comment = binder().createCommentOffline("hi", std::nullopt, {}, nullptr, Record());
    core().PlayLater();
    EXPECT_EQ(heard_, row.heard) << row.now;
    // The comment is returned at once in the rows whose immediate answer is pending and names C7,
    // even where the command fails later. The other two rows return null.
    EXPECT_EQ(comment != nullptr, row.returnsComment) << row.now;
    if (comment) {
      EXPECT_EQ(comment->uuid(), "C7");
    }
  }
  // A call log's success names no comment.
  heard_.clear();
  // Both members are null here and the log is still sent; the result is null although the
  // completion hears "ok".
  core().Script("USER_CREATE_BOARD_CALL_LOG", {10001, kPending, {}, {kSuccess}});
  EXPECT_EQ(binder().createUCCall(nullptr, nullptr, 1, 2, 0, Record()), nullptr);
  core().PlayLater();
  EXPECT_EQ(heard_, std::vector<std::string>{"ok"});
}

TEST_F(BinderCommentsTest, TheListChangesStrictlyByOperationAndTellsEveryHandle) {
  // The entry with an empty id is left out of the list, so four entries give three comments.
  core().Script("RETRIEVE_LIST", {10000, CommentList(R"({"id":"C1"},{"id":""},{"id":"C2"},{"id":"C3"})"), {}, {}});
  const auto other = qvtest::OpenRecorded(kBinder, "second", &calls_, recorders_);
  EXPECT_EQ(Ids(binder().allComments()), (std::vector<std::string>{"C1", "C2", "C3"}));
  EXPECT_EQ(Ids(other->binderModelImp()->allComments()), (std::vector<std::string>{"C1", "C2", "C3"}));
  // Two handles have asked, but the core was read once: the list belongs to the binder, not to the
  // handle.
  EXPECT_EQ(ListReads(), 1u);
  // An entry without operation, a known ADD, an unknown UPDATE and an
  // unknown DELETE change nothing.
  core().Play(ListId(), CommentList(R"({"id":"C2"},{"id":"C1","operation":"ADD"},{"id":"C8","operation":"UPDATE"},)"
                                    R"({"id":"C9","operation":"DELETE"},{"id":"C4","operation":"ADD"},)"
                                    R"({"id":"C1","operation":"UPDATE"},{"id":"C3","operation":"DELETE"})"));
  // Seven entries lead to three changes. The first handle hears all three before the second hears
  // one.
  EXPECT_EQ(calls_, (std::vector<std::string>{"first created C4", "first updated C1", "first deleted C3",
                                               "second created C4", "second updated C1", "second deleted C3"}));
  // C1 keeps its place after the update, C3 is gone and C4 stands at the end.
  EXPECT_EQ(Ids(binder().allComments()), (std::vector<std::string>{"C1", "C2", "C4"}));
  // A pending create names the listed comment.
  core().Script("CREATE_COMMENT", {10001, R"({"code":"RESPONSE_PENDING","data":{"comment_id":"C4"}})", {}, {}});
  // This compares pointers: the caller gets the very entity the list holds, not a second one with
  // the same id.
  EXPECT_EQ(binder().createCommentOffline("hi", std::nullopt, {}, nullptr, nullptr), binder().allComments()[2]);
}

// An empty list that comes from a refusal must not be kept as the answer, or the comments would
// stay missing; the next call reads again.
TEST_F(BinderCommentsTest, ARefusedListIsAskedForAgain) {
  core().Script("RETRIEVE_LIST", {10002, kFailed, {}, {}});
  EXPECT_TRUE(binder().allComments().empty());
  core().Script("RETRIEVE_LIST", {10000, CommentList(R"({"id":"C1"})"), {}, {}});
  EXPECT_EQ(Ids(binder().allComments()), std::vector<std::string>{"C1"});
  EXPECT_EQ(ListReads(), 2u);
}

TEST_F(BinderCommentsTest, AMeetingsFirstListIsInOrderOfCreationWithTiesFixed) {
  // These two values make the binder a meeting: its user board is UB1, and that entry reads
  // is_meet as true.
  core().SetProperty(kBinder, "", "user_board", "UB1");
  core().SetProperty("U1", "UB1", "is_meet", true);
  struct Time {
    const char* id;
    uint64_t created, sequence;
  };
  // Sorted by time, then sequence: C2 and C4 at 10, C5 at 20, then C3 (sequence 0) before C1
  // (sequence 1) at 30. C2 and C4 tie on both values, and C2 comes first although the answer lists
  // C4 before it.
  for (const Time& time : {Time{"C1", 30, 1}, Time{"C2", 10, 9}, Time{"C3", 30, 0}, Time{"C4", 10, 9},
                           Time{"C5", 20, 4}}) {
    core().SetProperty(kBinder, time.id, "created_time", Json::UInt64(time.created));
    core().SetProperty(kBinder, time.id, "sequence", Json::UInt64(time.sequence));
  }
  core().Script("RETRIEVE_LIST",
                {10000, CommentList(R"({"id":"C4"},{"id":"C1"},{"id":"C3"},{"id":"C5"},{"id":"C2"})"), {}, {}});
  EXPECT_EQ(Ids(binder().allComments()), (std::vector<std::string>{"C2", "C4", "C5", "C3", "C1"}));
  // A later comment is appended, whatever its time.
  core().Play(ListId(), CommentList(R"({"id":"C0","operation":"ADD"})"));
  // C0 would sort ahead of the others by id, yet it stays last: the order is made for the first
  // list and not again for an addition.
  EXPECT_EQ(Ids(binder().allComments()).back(), "C0");
}

}  // namespace
