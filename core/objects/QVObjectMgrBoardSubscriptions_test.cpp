/*
 * Drives the object manager through JSON board requests on a fake connection and checks the result
 * returned at once, the answers posted later and the requests sent to the server. A test plays the
 * server by calling Answer with an index into Sent(), which keeps growing, while TakePosted drains
 * what was posted so that the next check sees only newer answers. Connection state and send result
 * are set before a call, because they decide whether that call reaches the server. The tests cover
 * subscribing, ending subscriptions, refusals, late answers, reconnecting and suspension.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/board/CQVBoard.h"
#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

using qvtest::ManagerOnFakeConnection;

// The ids are pasted into the JSON without escaping, so a quote or backslash in one would break
// the request. Subscribe("s1", "B1") gives type SUBSCRIBE_BOARD, request_id s1 and object_id B1.
std::string Subscribe(const std::string& request_id, const std::string& board_id) {
  return R"({"type":"SUBSCRIBE_BOARD","request_id":")" + request_id + R"(","object_id":")" + board_id + R"("})";
}
// A plain unsubscription carries the request id of the subscription it ends, so "s1" here is the
// same "s1" given to Subscribe. A forced one ends all subscriptions of the board, whatever id it
// carries.
std::string Unsubscribe(const char* type, const std::string& request_id, const std::string& board_id) {
  // The first literal is wrapped in std::string because two C strings cannot be joined with +.
  return std::string(R"({"type":")") + type + R"(","request_id":")" + request_id + R"(","object_id":")" + board_id +
         R"("})";
}

// (request id, "data" "state") of every posted board state, in order; the
// board's own events are left out.
std::vector<std::pair<std::string, std::string>> States(
    const std::vector<std::pair<std::string, Json::Value>>& posted) {
  std::vector<std::pair<std::string, std::string>> states;
  for (const auto& [id, answer] : posted) {
    // The answers are const here, so reading a missing "data" yields a null value instead of
    // adding a member, and isMember on null is false. Plain successes and failures without a state
    // drop out this way.
    if (answer["data"].isMember("state")) states.emplace_back(id, answer["data"]["state"].asString());
  }
  return states;
}

using StateList = std::vector<std::pair<std::string, std::string>>;

class BoardSubscriptions : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each TEST_F, so subscriptions, cache and sent requests
  // never carry over from one test to another.
  ManagerOnFakeConnection m;
};

// Uses TEST under a suite name of its own, since GoogleTest does not let TEST and TEST_F share one
// suite. Each row describes the cache and the connection, then what the first subscription must
// return.
TEST(BoardSubscriptionCases, FirstSubscriptionAnswersAtOnceAndSendsOnlyWhenItCan) {
  struct Case {
    const char* name;
    bool cached;
    // In these rows 4 lets a request go out and 0 counts as offline.
    int state;        // of the connection
    // A refused send hands its own value on: -1 here comes back as detail code -1, while being
    // offline gives 3000 without a send.
    int send_result;  // of the connection
    long result;
    const char* code;
    int detail_code;
    const char* board_state;
    // Compared only in rows whose result is pending. The uncached connected row does send, with
    // revision 0, because there is no holder to take a revision from.
    uint64_t revision_sent;  // 0: nothing sent
  } cases[] = {
      {"cached, connected", true, 4, 1, QV_RESULT_PENDING, "RESPONSE_PENDING", 0, "BOARD_STATE_READY", 7},
      {"not cached, connected", false, 4, 1, QV_RESULT_PENDING, "RESPONSE_PENDING", 0, "BOARD_STATE_NONE", 0},
      {"cached, offline", true, 0, 1, QV_RESULT_FAILED, "RESPONSE_FAILED", 3000, "BOARD_STATE_READY", 0},
      {"not cached, offline", false, 0, 1, QV_RESULT_FAILED, "RESPONSE_FAILED", 3000, "", 0},
      {"send refused", true, 4, -1, QV_RESULT_FAILED, "RESPONSE_FAILED", -1, "BOARD_STATE_READY", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new manager for each row: with a shared one, the second row's subscription would no longer
    // be the first for B1.
    ManagerOnFakeConnection fresh;
    if (c.cached) fresh.AddHolder("B1", "board { id: 'B1' revision: 7 }");
    fresh.Connection().state = c.state;
    fresh.Connection().send_result = c.send_result;
    const auto [result, answer] = fresh.Call(Subscribe("s1", "B1"));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(answer["request_id"].asString(), "s1");
    EXPECT_EQ(answer["code"].asString(), c.code);
    // A missing member reads as 0, so the 0 in the pending rows is met by an answer without an
    // error. In the same way the empty board_state below matches an answer without a state.
    EXPECT_EQ(answer["error"]["detail_code"].asInt(), c.detail_code);
    EXPECT_EQ(answer["data"]["state"].asString(), c.board_state);
    // The first subscriber gets the cached state inside the returned answer; posting it as well
    // would tell the caller twice.
    EXPECT_TRUE(fresh.TakePosted().empty());
    const bool sent = c.result == QV_RESULT_PENDING;
    // ASSERT, not EXPECT, because the lines below index Sent()[0], which must exist.
    ASSERT_EQ(fresh.Sent().size(), sent ? 1u : 0u);
    if (sent) {
      const ClientRequest& request = *fresh.Sent()[0].request;
      EXPECT_EQ(request.type(), BOARD_REQUEST_SUBSCRIBE);
      EXPECT_EQ(request.object().board().id(), "B1");
      EXPECT_EQ(request.object().board().revision(), c.revision_sent);
      EXPECT_EQ(request.params_size(), 0);
      EXPECT_EQ(fresh.Sent()[0].tag->request_type, "SUBSCRIBE_BOARD");
      EXPECT_EQ(fresh.Sent()[0].tag->request_id, "s1");
      EXPECT_EQ(fresh.Sent()[0].tag->object_id, "B1");
    }
    // Whatever happened, a cached board is loaded and the subscription kept.
    EXPECT_EQ(fresh.Manager().IsBoardSubscribed("B1"), c.cached || c.state == 4);
    EXPECT_EQ(fresh.Manager().GetBoardById("B1") != nullptr, c.cached);
  }
}

// A failed send must not leave the board marked as subscribing. If it did, s2 would be taken for a
// second subscriber, be answered at once, and no request would ever reach the server.
TEST_F(BoardSubscriptions, ARefusedSendLeavesTheNextSubscriptionFreeToSend) {
  m.AddHolder("B1", "board { id: 'B1' revision: 7 }");
  m.Connection().send_result = -1;
  EXPECT_EQ(m.Call(Subscribe("s1", "B1")).first, QV_RESULT_FAILED);
  m.Connection().send_result = 1;
  const auto [result, answer] = m.Call(Subscribe("s2", "B1"));
  EXPECT_EQ(result, QV_RESULT_PENDING);
  EXPECT_EQ(answer["code"].asString(), "RESPONSE_PENDING");
  // The refused attempt is not listed in Sent(), so the single entry belongs to s2.
  ASSERT_EQ(m.Sent().size(), 1u);
  EXPECT_EQ(m.Sent()[0].tag->request_id, "s2");
}

TEST_F(BoardSubscriptions, TwoSubscriptionsShareOneServerSubscriptionAndBothHearItsAnswer) {
  m.AddHolder("B1", "board { id: 'B1' revision: 7 }");
  EXPECT_EQ(m.Call(Subscribe("s1", "B1")).first, QV_RESULT_PENDING);
  const auto [second, answer] = m.Call(Subscribe("s2", "B1"));
  // s1's request is already under way, so s2 succeeds without a send of its own. Its cached state
  // is posted separately instead of travelling in the answer.
  EXPECT_EQ(second, QV_RESULT_ANSWERED);
  EXPECT_EQ(answer["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(States(m.TakePosted()), (StateList{{"s2", "BOARD_STATE_READY"}}));
  ASSERT_EQ(m.Sent().size(), 1u);

  m.Answer(0, "code: RESPONSE_SUCCESS object { board { id: 'B1' revision: 9 name: 'Engine' } }");
  StateList uptodate = States(m.TakePosted());
  // Sorted because the order in which the subscribers are told is not part of what is checked.
  std::sort(uptodate.begin(), uptodate.end());
  EXPECT_EQ(uptodate, (StateList{{"s1", "BOARD_STATE_UPTODATE"}, {"s2", "BOARD_STATE_UPTODATE"}}));
  EXPECT_EQ(m.Cached("B1").board().revision(), 9u);
  EXPECT_EQ(m.Manager().GetSubscribedBoards(), std::set<std::string>{"B1"});
  // The server's answer has to end the subscribing phase, or the board would go on waiting for an
  // answer that has already come.
  EXPECT_FALSE(m.Manager().GetBoardById("B1")->IsSubscribing());

  // Once up to date, a further subscription hears both states at once.
  EXPECT_EQ(m.Call(Subscribe("s3", "B1")).first, QV_RESULT_ANSWERED);
  // Not sorted, unlike above: READY has to come before UPTODATE for the same subscriber.
  EXPECT_EQ(States(m.TakePosted()), (StateList{{"s3", "BOARD_STATE_READY"}, {"s3", "BOARD_STATE_UPTODATE"}}));
  EXPECT_EQ(m.Sent().size(), 1u);
}

TEST_F(BoardSubscriptions, EachUnsubscriptionIsAnsweredOnceAndTheServersAnswerToNobody) {
  m.AddHolder("B1", "board { id: 'B1' revision: 7 }");
  m.Call(Subscribe("s1", "B1"));
  m.Call(Subscribe("s2", "B1"));
  m.Answer(0, "code: RESPONSE_SUCCESS object { board { id: 'B1' revision: 8 } }");
  m.TakePosted();

  const auto [first, first_answer] = m.Call(Unsubscribe("UNSUBSCRIBE_BOARD", "s1", "B1"));
  EXPECT_EQ(first, QV_RESULT_ANSWERED);
  EXPECT_EQ(first_answer["code"].asString(), "RESPONSE_SUCCESS");
  // s2 still follows the board, so the count stays at the one subscription request and the board
  // stays loaded.
  EXPECT_EQ(m.Sent().size(), 1u);
  EXPECT_NE(m.Manager().GetBoardById("B1"), nullptr);
  EXPECT_EQ(m.Manager().FindSdkRequestById("s1"), nullptr);
  // A subscription's request stays findable after its success answer and goes only when that
  // subscription ends. This is how later board states still reach it.
  EXPECT_NE(m.Manager().FindSdkRequestById("s2"), nullptr);

  // Ending the last subscription does three things at once: it answers the caller, unloads the
  // board and sends the one unsubscription to the server.
  const auto [last, last_answer] = m.Call(Unsubscribe("UNSUBSCRIBE_BOARD", "s2", "B1"));
  EXPECT_EQ(last, QV_RESULT_ANSWERED);
  EXPECT_EQ(last_answer["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(m.Manager().FindSdkRequestById("s2"), nullptr);
  EXPECT_EQ(m.Manager().GetBoardById("B1"), nullptr);
  EXPECT_FALSE(m.Manager().IsBoardSubscribed("B1"));
  EXPECT_TRUE(m.Manager().GetSubscribedBoards().empty());
  ASSERT_EQ(m.Sent().size(), 2u);
  EXPECT_EQ(m.Sent()[1].request->type(), BOARD_REQUEST_UNSUBSCRIBE);
  EXPECT_EQ(m.Sent()[1].request->object().board().id(), "B1");
  EXPECT_EQ(m.Sent()[1].tag->request_type, "UNSUBSCRIBE_BOARD");

  // The caller was answered when it unsubscribed, so the server's confirmation has nobody left to
  // go to.
  m.Answer(1, "code: RESPONSE_SUCCESS");
  EXPECT_TRUE(m.TakePosted().empty());
}

TEST(BoardSubscriptionCases, UnsubscriptionOutcomes) {
  struct Case {
    const char* name;
    const char* type;
    const char* object_id;
    // The ids run from s0, so two subscriptions are s0 and s1.
    int subscriptions;
    // Applied after the subscriptions are made, so an offline row means the connection was lost in
    // between. Such rows still succeed, because a subscription ends locally whether or not the
    // server can be told.
    int connection_state;
    long result;
    const char* code;
    int detail_code;
    size_t sent;  // unsubscriptions sent
  } cases[] = {
      {"no board id", "UNSUBSCRIBE_BOARD", "", 1, 4, QV_RESULT_FAILED, "RESPONSE_FAILED", 406, 0},
      {"force without board id", "FORCE_UNSUBSCRIBE_BOARD", "", 1, 4, QV_RESULT_FAILED, "RESPONSE_FAILED", 406, 0},
      {"never subscribed", "UNSUBSCRIBE_BOARD", "B2", 1, 4, QV_RESULT_ANSWERED, "RESPONSE_SUCCESS", 0, 0},
      {"force, never subscribed", "FORCE_UNSUBSCRIBE_BOARD", "B2", 1, 4, QV_RESULT_ANSWERED, "RESPONSE_SUCCESS",
       0, 0},
      {"last one, offline", "UNSUBSCRIBE_BOARD", "B1", 1, 0, QV_RESULT_ANSWERED, "RESPONSE_SUCCESS", 0, 0},
      {"force of two", "FORCE_UNSUBSCRIBE_BOARD", "B1", 2, 4, QV_RESULT_ANSWERED, "RESPONSE_SUCCESS", 0, 1},
      {"force of two, offline", "FORCE_UNSUBSCRIBE_BOARD", "B1", 2, 0, QV_RESULT_ANSWERED, "RESPONSE_SUCCESS", 0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerOnFakeConnection fresh;
    fresh.AddHolder("B1", "board { id: 'B1' revision: 7 }");
    for (int i = 0; i < c.subscriptions; ++i) fresh.Call(Subscribe("s" + std::to_string(i), "B1"));
    fresh.Connection().state = c.connection_state;
    // The subscriptions have already sent a request, so only the growth from here counts. In
    // "force of two" the count goes from 1 to 2, which gives 1.
    const size_t before = fresh.Sent().size();
    fresh.TakePosted();
    // A force comes under an id of its own.
    const auto [result, answer] = fresh.Call(Unsubscribe(c.type, "s0", c.object_id));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(answer["code"].asString(), c.code);
    EXPECT_EQ(answer["error"]["detail_code"].asInt(), c.detail_code);
    EXPECT_EQ(fresh.Sent().size() - before, c.sent);
    EXPECT_TRUE(fresh.TakePosted().empty());
    // The other rows name no board or B2, and so leave B1's subscriptions alone.
    if (std::string(c.object_id) == "B1") {
      // Every ended subscription leaves nothing pending behind.
      for (int i = 0; i < c.subscriptions; ++i) {
        EXPECT_EQ(fresh.Manager().FindSdkRequestById("s" + std::to_string(i)), nullptr) << i;
      }
      EXPECT_EQ(fresh.Manager().GetBoardById("B1"), nullptr);
    }
  }
}

TEST_F(BoardSubscriptions, AForcedUnsubscriptionIsAnsweredUnderItsOwnIdAndItsServerAnswerToNobody) {
  m.AddHolder("B1", "board { id: 'B1' revision: 7 }");
  m.Call(Subscribe("s1", "B1"));
  m.Call(Subscribe("s2", "B1"));
  m.TakePosted();
  const auto [result, answer] = m.Call(Unsubscribe("FORCE_UNSUBSCRIBE_BOARD", "f1", "B1"));
  EXPECT_EQ(result, QV_RESULT_ANSWERED);
  EXPECT_EQ(answer["request_id"].asString(), "f1");
  EXPECT_EQ(answer["code"].asString(), "RESPONSE_SUCCESS");
  // Two subscriptions and one forced end make two requests in all: one shared subscribe and one
  // unsubscribe.
  ASSERT_EQ(m.Sent().size(), 2u);
  EXPECT_EQ(m.Sent()[1].tag->request_type, "FORCE_UNSUBSCRIBE_BOARD");
  // The subscription's answer and the unsubscription's arrive late: nobody is
  // answered twice, nothing stays pending.
  m.Answer(0, "code: RESPONSE_SUCCESS object { board { id: 'B1' revision: 8 } }");
  m.Answer(1, "code: RESPONSE_SUCCESS");
  EXPECT_TRUE(m.TakePosted().empty());
  EXPECT_EQ(m.Manager().FindSdkRequestById("s1"), nullptr);
  EXPECT_EQ(m.Manager().FindSdkRequestById("s2"), nullptr);
  // The late answer still updated the cache; the board is no longer followed.
  EXPECT_EQ(m.Cached("B1").board().revision(), 8u);
}

TEST_F(BoardSubscriptions, ARefusedSubscriptionIsAnsweredOnceAndALaterOneTellsEverySubscriber) {
  m.AddHolder("B1", "board { id: 'B1' revision: 7 }");
  m.Call(Subscribe("s1", "B1"));
  m.Call(Subscribe("s2", "B1"));
  m.TakePosted();
  m.Answer(0, "code: RESPONSE_ERROR_NOT_FOUND message: 'gone'");
  const auto refused = m.TakePosted();
  // Only s1 hears the refusal, since its request was the one sent and still pending. s2 already
  // had its success and must not get a second final answer.
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].first, "s1");
  EXPECT_EQ(refused[0].second["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ(refused[0].second["error"]["detail_code"].asInt(), 404);

  // The next connect subscribes again for a subscriber whose request is no
  // longer pending; its answer reaches both subscriptions.
  m.Manager().ReSubscribeBoards();
  ASSERT_EQ(m.Sent().size(), 2u);
  m.Answer(1, "code: RESPONSE_SUCCESS object { board { id: 'B1' revision: 8 } }");
  StateList states = States(m.TakePosted());
  std::sort(states.begin(), states.end());
  EXPECT_EQ(states, (StateList{{"s1", "BOARD_STATE_UPTODATE"}, {"s2", "BOARD_STATE_UPTODATE"}}));
}

// The refusal of a subscription whose own request has ended (its subscriber
// left while another stayed) still frees the board for the next one.
TEST_F(BoardSubscriptions, ARefusalForASubscriberThatLeftLetsTheNextSubscriptionSend) {
  m.AddHolder("B1", "board { id: 'B1' revision: 7 }");
  m.Call(Subscribe("s1", "B1"));
  m.Call(Subscribe("s2", "B1"));
  // s1 leaves while the request sent in its name is still unanswered; s2 keeps the board loaded.
  m.Call(Unsubscribe("UNSUBSCRIBE_BOARD", "s1", "B1"));
  ASSERT_EQ(m.Manager().FindSdkRequestById("s1"), nullptr);
  m.Answer(0, "code: RESPONSE_ERROR_NOT_FOUND message: 'gone'");
  m.TakePosted();
  // Pending proves that a new request went out. Were the board still marked as subscribing, s3
  // would be answered at once as s2 was.
  EXPECT_EQ(m.Call(Subscribe("s3", "B1")).first, QV_RESULT_PENDING);
  ASSERT_EQ(m.Sent().size(), 2u);
  EXPECT_EQ(m.Sent()[1].request->type(), BOARD_REQUEST_SUBSCRIBE);
}

TEST_F(BoardSubscriptions, AnAnswerAfterEverySubscriptionEndedUpdatesTheCacheAndTellsNobody) {
  m.Call(Subscribe("s1", "B1"));
  // Offline before the unsubscription, so the server is never told and its answer to s1 can still
  // arrive.
  m.Connection().state = 0;
  m.Call(Unsubscribe("UNSUBSCRIBE_BOARD", "s1", "B1"));
  m.TakePosted();
  m.Answer(0, "code: RESPONSE_SUCCESS object { board { id: 'B1' revision: 4 } }");
  EXPECT_TRUE(m.TakePosted().empty());
  EXPECT_EQ(m.Cached("B1").board().revision(), 4u);
  // The set holds B1 although no board object is loaded, so it cannot be read as the list of
  // boards with local subscribers.
  EXPECT_EQ(m.Manager().GetSubscribedBoards(), std::set<std::string>{"B1"});
  EXPECT_EQ(m.Manager().GetBoardById("B1"), nullptr);
}

TEST_F(BoardSubscriptions, ReconnectSubscribesEveryBoardWithItsRevisionInIdOrder) {
  // B2 is added and subscribed first, so the B1, B2 order expected below cannot come from
  // insertion order.
  m.AddHolder("B2", "board { id: 'B2' revision: 12 }");
  m.AddHolder("B1", "board { id: 'B1' revision: 7 }");
  m.Connection().state = 0;
  // B3 is neither cached nor reachable: refused, not recorded.
  for (const char* board : {"B2", "B1", "B3"}) m.Call(Subscribe(std::string("s") + board, board));
  m.Connection().state = 4;
  m.Manager().ReSubscribeBoards();
  // Nothing was sent while offline, so entries 0 and 1 are both from the reconnect.
  ASSERT_EQ(m.Sent().size(), 2u);
  const std::pair<std::string, uint64_t> expected[] = {{"B1", 7}, {"B2", 12}};
  for (size_t i = 0; i < 2; ++i) {
    const ClientRequest& request = *m.Sent()[i].request;
    EXPECT_EQ(request.type(), BOARD_REQUEST_SUBSCRIBE);
    EXPECT_EQ(request.object().board().id(), expected[i].first);
    EXPECT_EQ(request.object().board().revision(), expected[i].second);
    EXPECT_FALSE(request.has_note());
    // The request goes out again under the original subscriber's id, such as "sB1", so the
    // server's answer finds its way back to that subscriber.
    EXPECT_EQ(m.Sent()[i].tag->request_id, "s" + expected[i].first);
  }
}

TEST_F(BoardSubscriptions, WhileSuspendedASubscriptionIsRecordedButNotSent) {
  m.AddHolder("B1", "board { id: 'B1' revision: 7 }");
  m.Call(R"({"type":"RESET_IS_SUSPEND","request_id":"x","data":{"is_suspend":true}})");
  m.TakePosted();
  const auto [result, answer] = m.Call(Subscribe("s1", "B1"));
  EXPECT_EQ(result, QV_RESULT_FAILED);
  EXPECT_TRUE(m.Sent().empty());
  // Unlike the offline case, where the cached state comes inside the failed answer, here it is
  // posted on its own.
  EXPECT_EQ(States(m.TakePosted()), (StateList{{"s1", "BOARD_STATE_READY"}}));
  EXPECT_TRUE(m.Manager().IsBoardSubscribed("B1"));
}

}  // namespace
