// test-label: e2e
// test-timeout: 300
// The whole core against the protocol test server, signed in with the
// fixture's token, on a binder of two members: member properties, a new
// access type that reaches the server and comes back in its push, and an
// access type the server could not take, refused before anything is sent;
// a file deleted through the board's queue, answered once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/ScenarioCore.h"

namespace {

constexpr char kToken[] = "fixture-token-ada-0001";
constexpr char kBoard[] = "BSHARING000000000000001";

class BoardSharingScenario : public qvtest::ScenarioCore {
 protected:
  void SetUp() override {
    StartServer("sharing.textproto", "board-sharing");
    StartCore(kToken);
    On(kBoard, "sub", "SUBSCRIBE_BOARD");
    ASSERT_TRUE(loop_.RunUntil([&] { return Seen("sub", "BOARD_STATE_UPTODATE"); }));
  }

  // The member item ids of the board, in the board's order.
  std::vector<std::string> Members() {
    std::vector<std::string> ids;
    const Json::Value list = List(kBoard, "users", "users", true);
    for (const Json::Value& entry : list["data"]["users"]) ids.push_back(entry["id"].asString());
    EXPECT_FALSE(ids.empty()) << list;
    return ids;
  }
  Json::Value OnMember(const std::string& member, const std::string& id, const std::string& type,
                       const std::string& data) {
    return On(kBoard, id, type, data, R"("item_id":")" + member + "\"");
  }
  Json::Value Read(const std::string& member, const std::string& id, const std::string& names) {
    return OnMember(member, id, "RETRIEVE_PROPERTY", R"({"properties":)" + names + "}");
  }
};

TEST_F(BoardSharingScenario, MemberPropertiesAndAccessTypeAtTheServer) {
  const std::vector<std::string> members = Members();
  ASSERT_EQ(members.size(), 2u);
  std::string bob;
  for (const std::string& member : members) {
    const Json::Value read = Read(member, "n" + member, R"(["name","is_myself","email","access_type"])");
    const Json::Value& properties = read["data"]["properties"];
    if (!properties["is_myself"].asBool()) bob = member;
  }
  ASSERT_FALSE(bob.empty());
  const Json::Value read = Read(bob, "bob", R"(["name","email","access_type","member_type"])");
  EXPECT_EQ(read["data"]["properties"]["name"].asString(), "Bob Example");
  EXPECT_EQ(read["data"]["properties"]["email"].asString(), "bob@example.test");
  EXPECT_EQ(read["data"]["properties"]["access_type"].asInt(), 100);

  OnMember(bob, "access", "BOARD_UPDATE_USER", R"({"access_type":200})");
  EXPECT_EQ(WaitFinal("access")["code"].asString(), "RESPONSE_SUCCESS");
  ASSERT_TRUE(loop_.RunUntil([&] {
    return Read(bob, "again", R"(["access_type"])")["data"]["properties"]["access_type"].asInt() == 200;
  }));

  const Json::Value arrived = Arrived("BOARD_REQUEST_SET_ACCESS_TYPE");
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0]["json"]["object"]["board"]["users"][0]["type"].asString(), "BOARD_READ_WRITE") << arrived[0];

  // A text, even of digits, is no access type: refused here, never sent.
  const Json::Value refused = OnMember(bob, "text", "BOARD_UPDATE_USER", R"({"access_type":"200"})");
  EXPECT_EQ(refused["error"]["detail_code"].asInt(), 406);
  EXPECT_EQ(Arrived("BOARD_REQUEST_SET_ACCESS_TYPE").size(), 1u);
}

TEST_F(BoardSharingScenario, TopLevelFilesDeletedWithOneAnswer) {
  // The list's data is the array of the top-level file ids itself: the file,
  // and the loose page's file once the board has made it.
  const Json::Value files = List(kBoard, "files", "files", true)["data"];
  ASSERT_GE(files.size(), 1u);
  On(kBoard, "del", "DELETE_FILE", R"({"files":)" + Json::writeString(Json::StreamWriterBuilder(), files) + "}");
  EXPECT_EQ(WaitFinal("del")["code"].asString(), "RESPONSE_SUCCESS");
  const Json::Value groups = Arrived("BOARD_REQUEST_DELETE_PAGE_GROUP");
  ASSERT_EQ(groups.size(), 1u);
  const Json::Value& deleted = groups[0]["json"]["object"]["board"]["page_groups"][0];
  EXPECT_EQ(deleted["sequence"].asString(), "64") << groups[0];
  EXPECT_TRUE(deleted["is_deleted"].asBool());
  EXPECT_FALSE(deleted.isMember("client_uuid"));  // a numbered file goes by its sequence only
  // A loose page goes as a page deletion of its own, in the same request.
  EXPECT_EQ(Arrived("BOARD_REQUEST_DELETE_PAGE").size(), files.size() - 1);
  loop_.RunUntil([] { return false; }, std::chrono::milliseconds(500));  // no second answer comes
  EXPECT_EQ(Finals("del").size(), 1u);
}

}  // namespace
