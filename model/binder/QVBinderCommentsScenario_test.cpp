// test-label: e2e
// test-timeout: 300
// A binder's comments over the whole core against the protocol test server:
// the popup's reply (an instant comment, and the plain comment it falls back
// to when the server refuses), each completion once, the comments reaching
// the list of two handles, a comment written on another device reaching them
// too, and a call log whose feed reads the call's times.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVFeed.h"
#include "model/member/QVBinderMember.h"
#include "testing/fakes/HandleRecorder.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/ModelScenarioServer.h"

namespace {

constexpr char kChanges[] = "BCHANGES000000000000001";

std::string Texts(const QVEntityList<QVComment>& comments) {
  std::vector<std::string> texts;
  for (const auto& comment : comments) texts.push_back(comment->text());
  std::sort(texts.begin(), texts.end());
  std::string joined;
  for (const auto& text : texts) joined += (joined.empty() ? "" : ",") + text;
  return joined;
}

struct CommentsListener : qvtest::HandleRecorder {
  using HandleRecorder::HandleRecorder;
  void binderModelDidCreateComments(QVBinderModel& h, const Comments& c) override { Tell(h, "created " + Texts(c)); }
  void binderModelDidUpdate(QVBinderModel& h) override { Tell(h, "updated " + h.binderModelImp()->name()); }
};

class BinderCommentsScenario : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scenario_.Start("boardchanges.textproto"));
    ASSERT_TRUE(scenario_.SignIn("ada@example.test", "lovelace-1815"));
    first_ = qvtest::OpenRecorded(kChanges, "first", &told_, listeners_);
    second_ = qvtest::OpenRecorded(kChanges, "second", &told_, listeners_);
    ASSERT_TRUE(scenario_.loop.RunUntil([&] { return first_->binderModelImp()->isUptoDate(); }));
  }
  QVBinderModelImp& binder() { return *first_->binderModelImp(); }
  // A meeting request of type with the data members (JSON, without braces)
  // sent as the application sends it; its final answer, null when none came.
  Json::Value Meeting(const std::string& type, const std::string& data) {
    const std::string id = type + "-" + std::to_string(++meetings_);
    Json::Value final;
    std::string immediate;
    scenario_.wrapper->sendRequest(
        R"({"type":")" + type + R"(","request_id":")" + id + R"(","data":{)" + data + "}}", id, &immediate,
        [&final](const std::optional<std::string>& answer) {
          const Json::Value parsed = qvtest::JsonOf(answer.value_or(std::string()));
          if (parsed["code"].asString() != "RESPONSE_PENDING") final = parsed;
        });
    scenario_.loop.RunUntil([&] { return !final.isNull(); });
    scenario_.wrapper->cancelUpdatesWithRequestId(id);
    return final;
  }
  // A comment written on the user's other device: the server pushes it here.
  void CommentElsewhere(const std::string& text) {
    ActElsewhere(std::string("type: BOARD_REQUEST_CREATE_COMMENT object { board { id: '") + kChanges +
                 "' comments { text: '" + text + "' } } }");
  }
  // A request (text format) sent from the user's other device.
  void ActElsewhere(const std::string& request) {
    Json::Value body;
    body["user_id"] = "U0000000000000000000001";
    body["request"] = request;
    std::string reply;
    ASSERT_EQ(
        scenario_.Control("POST", "/live/act", Json::writeString(Json::StreamWriterBuilder(), body), &reply),
        200);
    ASSERT_NE(reply.find("RESPONSE_SUCCESS"), std::string::npos) << reply;
  }
  bool Told(const std::string& call) const { return std::find(told_.begin(), told_.end(), call) != told_.end(); }

  qvtest::ModelScenarioServer scenario_;
  std::vector<std::string> told_;
  std::vector<std::shared_ptr<CommentsListener>> listeners_;
  std::shared_ptr<QVBinderModel> first_;
  std::shared_ptr<QVBinderModel> second_;
  int meetings_ = 0;
};

TEST_F(BinderCommentsScenario, ThePopupsRepliesReachTheListOfEveryHandle) {
  // The core lists the earlier comments of a meeting only; new ones arrive.
  EXPECT_EQ(Texts(binder().allComments()), "");
  EXPECT_EQ(scenario_.Completions([&](auto done) { binder().createInstantComment("on my way", done); }),
            std::vector<std::string>{"ok"});
  // Refused once: the popup falls back to a plain comment of the text.
  ASSERT_EQ(scenario_.Control("POST", "/rules", R"({"type":"BOARD_REQUEST_CREATE_COMMENT","code":403,"times":1})"),
            200);
  const auto refused = scenario_.Completions([&](auto done) { binder().createInstantComment("late reply", done); });
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0], "ok");
  EXPECT_EQ(scenario_.Completions([&](auto done) {
              binder().createCommentOffline("late reply", std::nullopt, {}, nullptr, done);
            }),
            std::vector<std::string>{"ok"});
  ASSERT_TRUE(scenario_.loop.RunUntil([&] {
    return Texts(second_->binderModelImp()->allComments()) == "late reply,on my way";
  }));
  // One list for the binder, told to both handles.
  EXPECT_TRUE(Told("first created on my way"));
  EXPECT_TRUE(Told("second created on my way"));
  EXPECT_TRUE(Told("second created late reply"));
}

// Heard before a meeting is started on the binder, while it runs and after
// it has ended.
TEST_F(BinderCommentsScenario, ACommentWrittenElsewhereReachesEveryHandleThroughAMeetingAndAfterIt) {
  EXPECT_EQ(Texts(binder().allComments()), "");
  const auto heard = [&](const std::string& text) {
    CommentElsewhere(text);
    return scenario_.loop.RunUntil(
        [&] { return Told("first created " + text) && Told("second created " + text); });
  };
  const auto renamed = [&](const std::string& name) {
    ActElsewhere(std::string("type: BOARD_REQUEST_UPDATE object { board { id: '") + kChanges + "' name: '" + name +
                 "' } }");
    return scenario_.loop.RunUntil(
        [&] { return Told("first updated " + name) && Told("second updated " + name); });
  };
  EXPECT_TRUE(heard("before the meeting"));
  const Json::Value started = Meeting("START_MEET", R"("board_id":")" + std::string(kChanges) + "\"");
  ASSERT_EQ(started["code"].asString(), "RESPONSE_SUCCESS") << started;
  EXPECT_TRUE(heard("during the meeting")) << "the handles stopped hearing once the meeting started";
  EXPECT_TRUE(renamed("Named during the meeting")) << "the handles' binder stopped updating once the meeting started";
  const std::string key = started["data"]["meet_key"].asString();
  ASSERT_EQ(Meeting("END_MEET", R"("meet_key":")" + key + "\"")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_TRUE(heard("after the meeting")) << "the handles stopped hearing once the meeting ended";
  EXPECT_TRUE(renamed("Named after the meeting")) << "the handles' binder stopped updating once the meeting ended";
}

TEST_F(BinderCommentsScenario, ACallLogIsKeptWithItsFeed) {
  auto caller = std::make_shared<QVBinderMember>("U0000000000000000000001", kChanges);
  auto called = std::make_shared<QVBinderMember>("U0000000000000000000002", kChanges);
  EXPECT_EQ(scenario_.Completions([&](auto done) { binder().createUCCall(caller, called, 1000, 61000, 230, done); }),
            std::vector<std::string>{"ok"});
  const Json::Value arrived = scenario_.Arrived("BOARD_REQUEST_CALL_LOG");
  ASSERT_EQ(arrived.size(), 1u);
  const std::string text = arrived[0].toStyledString();
  EXPECT_NE(text.find(kChanges), std::string::npos) << text;
  EXPECT_NE(text.find("61000"), std::string::npos) << text;
  // The server numbers the call first, then its feed.
  auto feed = std::make_shared<QVFeed>(QVEntryBase::getFeedItemIdWithSequence(100001), kChanges);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return feed->type() == 1000; }));
  EXPECT_EQ(feed->callStartTime(), 1000u);
  EXPECT_EQ(feed->callEndTime(), 61000u);
  EXPECT_EQ(feed->callStatus(), 230u);
}

}  // namespace
