// test-label: e2e
// test-timeout: 300
// The whole core against the protocol test server, signed in as the account
// of the user-request fixture: a profile change made offline and sent once
// the connection is back, also by the next core, a signature upload
// and its refusal, a category deletion that moves its binders first,
// an e-mail look-up asked once, a new conversation answered by its
// invitation, and badge clears answered at once and resent with restraint.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "core/user/CQVUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserBoardCategory.h"
#include "testing/fakes/ScenarioCore.h"

namespace {

constexpr char kUser[] = "U0000000000000000000026";
constexpr char kToken[] = "fixture-token-iris-0026";

class UserRequestScenario : public qvtest::ScenarioCore {
 protected:
  void SetUp() override {
    StartServer("userrequests.textproto", "user-requests");
    StartCore(kToken);
    On(kUser, "sub", "SUBSCRIBE_USER");
  }

  std::shared_ptr<CQVUser> User() { return Manager().GetCurrentUser(); }
  Json::Value ToUser(const std::string& id, const std::string& type, const std::string& data = "{}",
                     long* result = nullptr) {
    return On(kUser, id, type, data, "", result);
  }
  Json::Value Final(const std::string& id) {
    const Json::Value answer = WaitFinal(id);
    EXPECT_FALSE(answer.isNull()) << id << " not answered";
    return answer;
  }
  // Rules of the test server for a request type (see its README).
  void Rule(const std::string& type, const std::string& rest) {
    ASSERT_EQ(Control("POST", "/rules", R"({"type":")" + type + "\"," + rest + "}"), 200);
  }
};

TEST_F(UserRequestScenario, ProfileChangeOfflineIsShownAtOnceAndSentOnceOnline) {
  Offline();
  long result = 0;
  const Json::Value now = ToUser("me", "UPDATE_ME", R"({"name":"Iris Offline"})", &result);
  EXPECT_EQ(result, 10001);
  EXPECT_EQ(now["code"].asString(), "RESPONSE_PENDING");
  EXPECT_TRUE(Seen("sub", "USER_LOCAL_UPDATED"));
  EXPECT_EQ(User()->GetName(), "Iris Offline");
  EXPECT_TRUE(Arrived("USER_REQUEST_UPDATE").empty());
  Online();
  EXPECT_EQ(Final("me")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Arrived("USER_REQUEST_UPDATE").size(), 1u);
  // The server's push carries the name, which stays once the change is done.
  ASSERT_TRUE(loop_.RunUntil([&] { return User()->GetName() == "Iris Offline"; }));
  const std::string confirmed = User()->GetName();

  // Refused: the request fails and the old name shows again.
  Rule("USER_REQUEST_UPDATE", R"("code":403,"message":"not yours","times":1)");
  ToUser("me2", "UPDATE_ME", R"({"name":"Iris Refused"})");
  EXPECT_EQ(User()->GetName(), "Iris Refused");
  const Json::Value refused = Final("me2");
  EXPECT_EQ(refused["error"]["detail_code"].asInt(), 403);
  EXPECT_EQ(User()->GetName(), confirmed);
}

// A change still waiting when the core goes is stored with the user: the next
// core shows it from the cache and sends it once when it connects.
TEST_F(UserRequestScenario, ProfileChangeWaitingAtExitIsSentOnceByTheNextCore) {
  Offline();
  ToUser("me", "UPDATE_ME", R"({"name":"Iris Stored"})");
  Ask(R"({"type":"SAVE_CACHE","request_id":"save"})");
  StopCore();
  StartCore("");
  ASSERT_NE(User(), nullptr);
  EXPECT_EQ(User()->GetName(), "Iris Stored");
  EXPECT_TRUE(Arrived("USER_REQUEST_UPDATE").empty());
  core_->ReConnect(kToken);
  ASSERT_TRUE(loop_.RunUntil([&] { return Arrived("USER_REQUEST_UPDATE").size() == 1u; }));
  ASSERT_TRUE(loop_.RunUntil([&] { return User()->GetName() == "Iris Stored"; }));
  // Nothing more goes out for it.
  loop_.RunUntil([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_EQ(Arrived("USER_REQUEST_UPDATE").size(), 1u);
}

TEST_F(UserRequestScenario, SignatureUploadNamesItsFileAndARefusalFailsWithItsDetailCode) {
  const std::string path = cache_ + "/my sig.png";
  std::ofstream(path, std::ios::binary) << "\x89PNG signature bytes";
  const std::string data = R"({"signature":")" + path + R"("})";
  ToUser("sig", "UPDATE_ME_UPDATE_SIGNATURE", data);
  EXPECT_EQ(Final("sig")["code"].asString(), "RESPONSE_SUCCESS");
  std::string body;
  ASSERT_EQ(Control("GET", "/uploads", {}, &body), 200);
  const Json::Value uploads = qvtest::JsonOf(body)["uploads"];
  ASSERT_EQ(uploads.size(), 1u) << body;
  EXPECT_EQ(uploads[0]["path"].asString(), "/user/upload");
  // The server reads the name back with its space: it travelled escaped.
  EXPECT_EQ(uploads[0]["query"].asString(), "name=my sig.png&type=signature");
  EXPECT_EQ(uploads[0]["length"].asInt(), 20);

  ASSERT_EQ(Control("POST", "/user-uploads/refuse", R"({"code":400,"detail_code":2040})"), 200);
  ToUser("sig2", "UPDATE_ME_UPDATE_SIGNATURE", data);
  const Json::Value refused = Final("sig2");
  EXPECT_EQ(refused["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ(refused["error"]["detail_code"].asInt(), 2040);
}

TEST_F(UserRequestScenario, CategoryDeletionMovesItsBindersThenAnswersOnce) {
  const std::string category = User()->GetUserBoardCategory(21)->GetId();
  ToUser("del", "DELETE_CATEGORY", R"({"category_id":")" + category + R"("})");
  EXPECT_EQ(Final("del")["code"].asString(), "RESPONSE_SUCCESS");
  ASSERT_EQ(Arrived("USER_REQUEST_CATEGORY_DELETE").size(), 1u);
  const Json::Value assigned = Arrived("USER_REQUEST_CATEGORY_ASSIGN");
  ASSERT_EQ(assigned.size(), 1u);
  EXPECT_NE(assigned[0]["text"].asString().find("category: 0"), std::string::npos) << assigned[0]["text"];
  ASSERT_TRUE(loop_.RunUntil([&] { return User()->GetUserBoardBySequence(1)->GetCategory() == 0; }));
  EXPECT_EQ(User()->GetUserBoardBySequence(2)->GetCategory(), 0u);
  EXPECT_EQ(Finals("del").size(), 1u);
}

TEST_F(UserRequestScenario, LookupOfAContactWithoutUserAsksOnceThenAnswersLocally) {
  ToUser("look1", "LOOKUP_EMAIL_REGISTER_STATUS", R"({"email":"nomad@example.test"})");
  const Json::Value first = Final("look1");
  EXPECT_EQ(first["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(first["data"]["register_status"].asInt(), 400);
  long result = 0;
  const Json::Value second =
      ToUser("look2", "LOOKUP_EMAIL_REGISTER_STATUS", R"({"email":"nomad@example.test"})", &result);
  EXPECT_EQ(result, 10000);
  EXPECT_EQ(second["data"]["register_status"].asInt(), 400);
  ToUser("look3", "LOOKUP_EMAIL", R"({"email":"JON@example.test"})");
  EXPECT_EQ(Final("look3")["data"]["register_status"].asInt(), 300);
  EXPECT_EQ(Arrived("USER_REQUEST_EMAIL_LOOKUP").size(), 2u);
}

TEST_F(UserRequestScenario, ConversationIsCreatedThenInvitedAndARefusalDeletesIt) {
  ToUser("conv", "CREATE_CONVERSATION", R"({"emails":["jon@example.test"]})");
  const Json::Value made = Final("conv");
  ASSERT_EQ(made["code"].asString(), "RESPONSE_SUCCESS") << made;
  EXPECT_TRUE(made["data"].isMember("id"));
  EXPECT_TRUE(made["data"].isMember("board_id"));
  ASSERT_EQ(Arrived("BOARD_REQUEST_CREATE").size(), 1u);
  ASSERT_EQ(Arrived("BOARD_REQUEST_INVITE").size(), 1u);

  Rule("BOARD_REQUEST_INVITE", R"("code":403,"message":"refused","times":1)");
  ToUser("conv2", "CREATE_CONVERSATION", R"({"emails":["jon@example.test"]})");
  EXPECT_EQ(Final("conv2")["code"].asString(), "RESPONSE_FAILED");
  ASSERT_TRUE(loop_.RunUntil([&] { return Arrived("BOARD_REQUEST_DELETE").size() == 1u; }));
}

TEST_F(UserRequestScenario, BadgeClearIsAnsweredAtOnceAndARefusingServerSeesFewResends) {
  const std::string board = User()->GetUserBoardBySequence(1)->GetId();
  Rule("USER_REQUEST_UPDATE_USER_BOARD_ENTER", R"("code":403)");
  long result = 0;
  const auto asked = std::chrono::steady_clock::now();
  const Json::Value answer =
      ToUser("badge", "USER_CLEAR_USERBOARD_UNREAD_BADGE", R"({"userboard_id":")" + board + R"("})", &result);
  EXPECT_EQ(result, 10000);
  EXPECT_EQ(answer["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(User()->GetUserBoardBySequence(1)->GetFeedUnreadCount(), 0u);
  // Each refusal is resent after a wait twice the last one, from 0.5 s: the
  // third send comes 1.5 s after the first at the soonest.
  ASSERT_TRUE(loop_.RunUntil([&] { return Arrived("USER_REQUEST_UPDATE_USER_BOARD_ENTER").size() >= 3; }))
      << Arrived("USER_REQUEST_UPDATE_USER_BOARD_ENTER").size() << " sends";
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1500));
  ASSERT_EQ(Control("DELETE", "/rules"), 200);
}

}  // namespace
