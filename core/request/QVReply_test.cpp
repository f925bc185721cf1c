// A reply answers once: in the call's own response while its handler runs,
// posted once deferred, and by itself with a failure when it is dropped.
#include "core/request/QVReply.h"

#include <gtest/gtest.h>

#include "core/json/QVJsonUtility.h"
#include "core/request/QVPendingReplies.h"

namespace {

// Keeps posted documents in order, so a test can tell an answer that was posted from one written
// into the call's own response: an empty list means nothing was posted.
class Posted : public IQVResponsePoster {
 public:
  void PostSdkResponse(JsonValuePtr response) override { answers.push_back(response); }
  std::vector<JsonValuePtr> answers;
};

JsonValuePtr Request(const std::string& id) {
  auto request = std::make_shared<Json::Value>();
  (*request)["request_id"] = id;
  (*request)["type"] = "T";
  return request;
}

class Reply : public ::testing::Test {
 protected:
  // Replies made in one test share one response document and one poster, so posted answers are
  // told apart by their order and request id.
  QVReply Make(const std::string& id) { return QVReply(Request(id), response, &poster); }
  JsonValuePtr response = std::make_shared<Json::Value>();
  Posted poster;
};

TEST_F(Reply, AnAnswerWhileTheHandlerRunsGoesIntoTheCallsResponse) {
  QVReply reply = Make("a");
  EXPECT_EQ(reply.Succeed(), QV_RESULT_ANSWERED);
  EXPECT_EQ((*response)["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ((*response)["request_id"].asString(), "a");
  EXPECT_FALSE(reply.IsOpen());
  // A second final answer changes nothing.
  EXPECT_EQ(reply.Fail(500, "late"), QV_RESULT_FAILED);
  EXPECT_EQ((*response)["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_TRUE(poster.answers.empty());
}

TEST_F(Reply, ADeferredReplyPostsItsFinalAnswerOnce) {
  QVReply reply = Make("d");
  EXPECT_EQ(reply.Pending(), QV_RESULT_PENDING);
  EXPECT_EQ((*response)["code"].asString(), "RESPONSE_PENDING");
  // The pending answer has used up the call's response, so this failure has to be posted. The
  // Succeed after it comes too late and must add no second post.
  reply.Fail(403, "no");
  reply.Succeed();
  ASSERT_EQ(poster.answers.size(), 1u);
  EXPECT_EQ((*poster.answers[0])["error"]["detail_code"].asInt(), 403);
  EXPECT_EQ((*response)["code"].asString(), "RESPONSE_PENDING");
}

TEST_F(Reply, DroppedRepliesAnswerAFailureThemselves) {
  { QVReply reply = Make("sync"); }
  // The reply left its scope open and not deferred, so its destructor wrote the failure into the
  // call's response.
  EXPECT_EQ((*response)["error"]["detail_code"].asInt(), 500);

  {
    QVReply reply = Make("late");
    reply.Defer();
  }
  ASSERT_EQ(poster.answers.size(), 1u);
  EXPECT_EQ((*poster.answers[0])["request_id"].asString(), "late");
  EXPECT_EQ((*poster.answers[0])["code"].asString(), "RESPONSE_FAILED");

  // Assigning over an open reply answers the one it replaces.
  QVReply first = Make("first");
  first.Defer();
  first = Make("second");
  // "late" was the first post and the replaced "first" is the second. "second" is not deferred, so
  // its success below goes into the response and leaves the count alone.
  ASSERT_EQ(poster.answers.size(), 2u);
  EXPECT_EQ((*poster.answers[1])["request_id"].asString(), "first");
  first.Succeed();
}

TEST_F(Reply, AMovedReplyOwesNothing) {
  QVReply from = Make("m");
  QVReply to(std::move(from));
  // The moved-from reply is read on purpose: if it stayed open, its destructor would answer the
  // same request again.
  EXPECT_FALSE(from.IsOpen());
  EXPECT_TRUE(to.IsOpen());
  to.Succeed();
  EXPECT_TRUE(poster.answers.empty());
}

TEST_F(Reply, PendingTableRefusesDuplicatesAndAnswersWhatItDrops) {
  {
    QVPendingReplies pending;
    QVReply one = Make("x");
    one.Defer();
    EXPECT_TRUE(pending.Add(std::move(one)));
    QVReply two = Make("x");
    two.Defer();
    EXPECT_FALSE(pending.Add(std::move(two)));
    // Counted while "two" is still in scope, which shows that the refused Add gave the answer and
    // not the end of the block.
    ASSERT_EQ(poster.answers.size(), 1u);  // the duplicate, refused
    EXPECT_FALSE(pending.Take("nope").has_value());
    EXPECT_EQ(pending.size(), 1u);
  }
  // The table went with the waiting reply: answered.
  ASSERT_EQ(poster.answers.size(), 2u);
  EXPECT_EQ((*poster.answers[1])["code"].asString(), "RESPONSE_FAILED");
}

}  // namespace
