// test-label: e2e
// test-timeout: 300
// The whole core against the protocol test server, signed in with the
// fixture's token, on a binder of two members: member properties, a new
// access type that reaches the server and comes back in its push, and an
// access type the server could not take, refused before anything is sent;
// a file deleted through the board's queue, answered once; files moved to
// another binder (copied there, then deleted here), resources opened (their
// content and a PDF export, by a member and through a view token), copied and
// deleted, public links of a selection, the flow of a file, the file a
// to-do refers to, and the flow of a meeting started from the binder; the
// binder closed after copies, flows and activities were read is freed with
// every item it made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/QvTracerTesting.h"
#include "testing/fakes/ScenarioCore.h"
#include "testing/fakes/WeakContainer.h"

namespace {

constexpr char kToken[] = "fixture-token-ada-0001";
constexpr char kBoard[] = "BSHARING000000000000001";
constexpr char kTarget[] = "BSHARING000000000000002";
constexpr char kViewed[] = "BSHARING000000000000003";
constexpr char kViewToken[] = "vt-sharing-viewed";

std::string Text(const Json::Value& value) { return Json::writeString(Json::StreamWriterBuilder(), value); }
// A list entry: an id, or an object with its "id".
std::string IdOf(const Json::Value& entry) { return entry.isObject() ? entry["id"].asString() : entry.asString(); }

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
  // The item id of the folder of that name among the board's top-level folders.
  std::string Folder(const std::string& board, const std::string& name) {
    const Json::Value list = List(board, "fl", "folders");
    std::string seen;
    for (const Json::Value& entry : list["data"]) {
      const std::string id = IdOf(entry);
      const Json::Value read = On(board, "fn", "RETRIEVE_PROPERTY", R"({"properties":["name"]})",
                                  R"("item_id":")" + id + "\"");
      if (read["data"]["properties"]["name"].asString() == name) return id;
      seen += Text(read);
    }
    ADD_FAILURE() << "no folder " << name << " in " << Text(list) << seen;
    return {};
  }
  // The file ids of a folder (the top level for none).
  Json::Value Files(const std::string& board, const std::string& folder = {}) {
    const std::string rest = folder.empty() ? "" : R"("item_id":")" + folder + "\"";
    return On(board, "ff", "RETRIEVE_LIST", R"({"property":"files"})", rest)["data"];
  }
  std::string Name(const std::string& item) { return Property(kBoard, item, "name").asString(); }
  Json::Value Property(const std::string& board, const std::string& item, const std::string& name) {
    return On(board, "pr", "RETRIEVE_PROPERTY", R"({"properties":[")" + name + "\"]}", R"("item_id":")" + item + "\"")
        ["data"]["properties"][name];
  }
  // The item id of a file's original resource.
  std::string OriginalOf(const std::string& board, const std::string& file) {
    const std::string resource = IdOf(Property(board, file, "original_resource"));
    EXPECT_FALSE(resource.empty()) << file;
    return resource;
  }
  // A path property of a resource, once the download it may wait for is done.
  std::string PathOf(const std::string& board, const std::string& resource, const std::string& id,
                     const std::string& name) {
    const Json::Value first = On(board, id, "RETRIEVE_PROPERTY", R"({"properties":[")" + name + "\"]}",
                                 R"("item_id":")" + resource + "\"");
    const Json::Value answer = first["code"].asString() == "RESPONSE_PENDING" ? WaitFinal(id) : first;
    EXPECT_EQ(answer["code"].asString(), "RESPONSE_SUCCESS") << name << ": " << Text(answer);
    return answer["data"]["properties"][name].asString();
  }
  // The loose page's file among the top-level files.
  std::string SinglePageFile() {
    for (const Json::Value& entry : Files(kBoard)) {
      if (Name(IdOf(entry)) != "top.doc") return IdOf(entry);
    }
    ADD_FAILURE() << "no single-page file";
    return {};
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

TEST_F(BoardSharingScenario, MoveToAnotherBinderDeletesOnlyWhatWasCopied) {
  On(kTarget, "sub2", "SUBSCRIBE_BOARD");
  ASSERT_TRUE(loop_.RunUntil([&] { return Seen("sub2", "BOARD_STATE_UPTODATE"); }));
  const std::string inbox = Folder(kTarget, "Inbox");
  const std::string a = IdOf(Files(kBoard, Folder(kBoard, "A"))[0]);
  const std::string c = IdOf(Files(kBoard, Folder(kBoard, "C"))[0]);
  const std::string single = SinglePageFile();
  const std::string files = "[\"" + a + "\",\"" + c + "\",\"" + single + "\"]";

  // A refused copy deletes nothing.
  ASSERT_EQ(Control("POST", "/rules", R"({"type":"BOARD_REQUEST_COPY_PAGE_GROUP","code":403,"message":"no","times":1})"),
            200);
  On(kBoard, "mv0", "BOARD_MOVE_FILE", R"({"files":)" + files + R"(,"to_board_id":")" + kTarget + "\"}");
  EXPECT_EQ(WaitFinal("mv0")["error"]["detail_code"].asInt(), 403) << Text(WaitFinal("mv0"));
  EXPECT_EQ(Arrived("BOARD_REQUEST_DELETE_PAGE_GROUP").size(), 0u);

  On(kBoard, "mv", "BOARD_MOVE_FILE",
     R"({"files":)" + files + R"(,"to_board_id":")" + kTarget + R"(","to_folder_id":")" + inbox + "\"}");
  EXPECT_EQ(WaitFinal("mv")["code"].asString(), "RESPONSE_SUCCESS") << Text(WaitFinal("mv"));
  const Json::Value copies = Arrived("BOARD_REQUEST_COPY_PAGE_GROUP");
  ASSERT_EQ(copies.size(), 2u);
  const Json::Value& object = copies[1]["json"]["object"];
  EXPECT_EQ(object["board"]["folders"][0]["sequence"].asString(), "80") << Text(object);
  const Json::Value& source = object["user"]["boards"][0]["board"];
  ASSERT_EQ(source["folders"].size(), 2u) << Text(source);
  EXPECT_EQ(source["folders"][0]["files"][0]["sequence"].asString(), "61");
  EXPECT_EQ(source["folders"][1]["sequence"].asString(), "52");
  EXPECT_EQ(source["folders"][1]["files"][0]["sequence"].asString(), "63");
  EXPECT_FALSE(source.isMember("pages")) << "a single page is not moved";
  // Exactly the copied files are deleted here; the single page stays.
  const Json::Value deletions = Arrived("BOARD_REQUEST_DELETE_PAGE_GROUP");
  ASSERT_EQ(deletions.size(), 1u);
  const Json::Value& deleted = deletions[0]["json"]["object"]["board"];
  ASSERT_EQ(deleted["folders"].size(), 2u) << Text(deleted);
  EXPECT_EQ(deleted["folders"][0]["files"][0]["sequence"].asString(), "61");
  EXPECT_EQ(deleted["folders"][1]["files"][0]["sequence"].asString(), "63");
  EXPECT_EQ(Arrived("BOARD_REQUEST_DELETE_PAGE").size(), 0u);
  // The copies reach the other binder's folder through its push.
  ASSERT_TRUE(loop_.RunUntil([&] { return Files(kTarget, inbox).size() == 2; })) << Text(Files(kTarget, inbox));
  loop_.RunUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(Finals("mv").size(), 1u);
}

TEST_F(BoardSharingScenario, ResourceContentAndPdfExportOfAMemberAndThroughAViewToken) {
  std::string report;
  for (const Json::Value& file : Files(kBoard, Folder(kBoard, "D"))) {
    if (Name(IdOf(file)) == "report.pdf") report = IdOf(file);
  }
  const std::string resource = OriginalOf(kBoard, report);
  const std::string url = Property(kBoard, resource, "url").asString();
  EXPECT_NE(url.find("/board/" + std::string(kBoard) + "/90?c_user="), std::string::npos) << url;
  EXPECT_EQ(url.find("t="), std::string::npos) << url;
  EXPECT_EQ(FetchUrl(url), "the report");
  EXPECT_EQ(qvtest::ReadFile(PathOf(kBoard, resource, "content", "content_path")), "the report");
  // The live pages in the file's order; a PDF keeps its name.
  EXPECT_EQ(qvtest::ReadFile(PathOf(kBoard, resource, "pdf", "resource_with_annotation_path")),
            "PDF export of report.pdf with pages [74,72]");

  // The same through the view token of a binder whose downloads need it.
  Ask(R"({"type":"READ_BOARD_BY_ACCESS_TOKEN","request_id":"open","data":{"access_token":")" +
      std::string(kViewToken) + "\"}}");
  const std::string viewed = WaitFinal("open")["data"]["access_board_id"].asString();
  ASSERT_EQ(viewed, "access_" + std::string(kViewed)) << Text(WaitFinal("open"));
  const Json::Value files = Files(viewed);
  ASSERT_EQ(files.size(), 1u) << Text(files);
  const std::string notes = OriginalOf(viewed, IdOf(files[0]));
  const std::string shared = Property(viewed, notes, "url").asString();
  EXPECT_NE(shared.find("/board/" + std::string(kViewed) + "/92?"), std::string::npos) << shared;
  EXPECT_EQ(shared.substr(shared.rfind('&')), "&t=" + std::string(kViewToken)) << shared;
  EXPECT_EQ(FetchUrl(shared), "the notes");
  EXPECT_EQ(FetchUrl(shared.substr(0, shared.rfind('&'))), "") << "the server insists on the token";
  EXPECT_EQ(qvtest::ReadFile(PathOf(viewed, notes, "notes", "content_path")), "the notes");
  EXPECT_EQ(qvtest::ReadFile(PathOf(viewed, notes, "notes-pdf", "resource_with_annotation_path")),
            "PDF export of notes & plans.docx.pdf with pages [75]");
}

TEST_F(BoardSharingScenario, ResourceCopyAndDeletionOfAnActivity) {
  const std::string report = IdOf(Files(kBoard, Folder(kBoard, "D"))[0]);
  const std::string resource = OriginalOf(kBoard, report);
  ASSERT_FALSE(resource.empty());

  On(kBoard, "cp", "BOARD_COPY_RESOURCE",
     R"({"resource_id":")" + resource + R"(","to_board_id":")" + kTarget + "\"}");
  EXPECT_EQ(WaitFinal("cp")["code"].asString(), "RESPONSE_SUCCESS") << Text(WaitFinal("cp"));
  const Json::Value copies = Arrived("BOARD_REQUEST_COPY_RESOURCES");
  ASSERT_EQ(copies.size(), 1u);
  const Json::Value& copied = copies[0]["json"]["object"];
  EXPECT_EQ(copied["board"]["id"].asString(), kTarget);
  EXPECT_FALSE(copied["board"]["isconversation"].asBool());
  EXPECT_EQ(copied["user"]["boards"][0]["board"]["id"].asString(), kBoard);
  EXPECT_EQ(copied["user"]["boards"][0]["board"]["resources"][0]["sequence"].asString(), "90");

  // Nothing named: refused here, never sent.
  const Json::Value refused = On(kBoard, "none", "BOARD_DELETE_RESOURCE", R"({"feed_id":"nobody"})");
  EXPECT_EQ(refused["error"]["detail_code"].asInt(), 406) << Text(refused);
  const Json::Value feeds =
      On(kBoard, "feeds", "GET_FEEDS_BY_PAGINATION", R"({"prev_count":10,"next_count":10})")["data"]["feeds"];
  ASSERT_GE(feeds.size(), 1u) << Text(feeds);
  On(kBoard, "del", "BOARD_DELETE_RESOURCE", R"({"feed_id":")" + IdOf(feeds[0]) + "\"}");
  EXPECT_EQ(WaitFinal("del")["code"].asString(), "RESPONSE_SUCCESS") << Text(WaitFinal("del"));
  const Json::Value deletions = Arrived("BOARD_REQUEST_DELETE_RESOURCE");
  ASSERT_EQ(deletions.size(), 1u);
  const Json::Value& deleted = deletions[0]["json"]["object"]["board"]["resources"][0];
  EXPECT_EQ(deleted["sequence"].asString(), "90");
  EXPECT_TRUE(deleted["is_deleted"].asBool());
}

TEST_F(BoardSharingScenario, PublicLinksOfASelection) {
  const std::string c = IdOf(Files(kBoard, Folder(kBoard, "C"))[0]);
  On(kBoard, "link", "GET_PAGES_FILES_FOLDERS_PUBLIC_URL", R"({"files":[")" + c + "\"]}");
  const Json::Value link = WaitFinal("link");
  EXPECT_NE(link["data"]["url"].asString().find("/v/vt-"), std::string::npos) << Text(link);
  EXPECT_NE(link["data"]["picture_url"].asString().find("/t/th-"), std::string::npos) << Text(link);
  On(kBoard, "mail", "EMAIL_PAGES_FILES_FOLDERS_PUBLIC_URL",
     R"({"files":[")" + c + R"("],"emails":["carol@example.test"]})");
  EXPECT_EQ(WaitFinal("mail")["code"].asString(), "RESPONSE_SUCCESS") << Text(WaitFinal("mail"));
  const Json::Value mails = Arrived("BOARD_REQUEST_EMAIL_VIEW_TOKEN");
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0]["json"]["object"]["board"]["folders"][0]["files"][0]["sequence"].asString(), "63")
      << Text(mails[0]);
  // A selection of nothing would be a token of the whole binder.
  const Json::Value empty = On(kBoard, "empty", "GET_PAGES_FILES_FOLDERS_PUBLIC_URL", R"({"files":["nobody"]})");
  EXPECT_EQ(empty["error"]["detail_code"].asInt(), 406) << Text(empty);
  EXPECT_EQ(Arrived("BOARD_REQUEST_CREATE_VIEW_TOKEN").size(), 1u);
}

TEST_F(BoardSharingScenario, FlowOfAConvertedFileButNotOfAConvertingOneAndAToDosReferencedFile) {
  const Json::Value files = Files(kBoard, Folder(kBoard, "D"));
  ASSERT_EQ(files.size(), 2u);
  for (const Json::Value& file : files) {
    const bool converted = Name(IdOf(file)) == "report.pdf";
    const std::string id = "flow" + IdOf(file);
    const Json::Value answer =
        On(kBoard, id, "GET_FLOW_FROM_ITEMOBJECT", R"({"item_id":")" + IdOf(file) + "\"}");
    SCOPED_TRACE(Text(answer));
    EXPECT_EQ(answer["data"].isMember("flow_id"), converted);
    if (!converted) {
      EXPECT_EQ(answer["error"]["detail_code"].asInt(), 406);
    }
  }

  // The to-do's reference names the converted file.
  const Json::Value todos = List(kBoard, "todos", "todos")["data"];
  ASSERT_EQ(todos.size(), 1u) << Text(todos);
  const std::string todo = IdOf(todos[0]);
  const Json::Value references = On(kBoard, "refs", "RETRIEVE_LIST", R"({"property":"todo_references"})",
                                    R"("item_id":")" + todo + "\"")["data"]["todo_references"];
  ASSERT_FALSE(references.empty()) << Text(references);
  const Json::Value listed = On(kBoard, "reffiles", "RETRIEVE_LIST", R"({"property":"reference_files"})",
                                R"("item_id":")" + IdOf(references[0]) + "\"");
  const Json::Value& entries = listed["data"]["reference_files"];
  ASSERT_EQ(entries.size(), 1u) << Text(listed);
  EXPECT_EQ(entries[0]["type"].asString(), "FILE");
  EXPECT_EQ(Name(entries[0]["id"].asString()), "report.pdf");
}

// A meeting started from the binder is recorded there as a session with its
// start activity, whose flow is the session's. When the meeting ends, the
// server's change of that session finds the flow again by the session's
// sequence, and the flow's activity is told as changed.
TEST_F(BoardSharingScenario, SessionFlowIsFoundByTheSessionsSequenceWhenTheMeetingEnds) {
  List(kBoard, "feeds", "feeds", true);
  Ask(std::string(
          R"({"type":"START_MEET","request_id":"start","data":{"topic":"Review","original_board_id":")") +
      kBoard + "\"}}");
  const Json::Value started = WaitFinal("start");
  ASSERT_EQ(started["code"].asString(), "RESPONSE_SUCCESS") << Text(started);
  std::string activity;
  ASSERT_TRUE(loop_.RunUntil([&] {
    for (const Json::Value& answer : sink_.To("feeds")) {
      for (const Json::Value& step : answer["data"]["feeds"]) {
        if (step["operation"].asString() == "ADD") activity = step["id"].asString();
      }
    }
    return !activity.empty();
  }));
  const std::string flow = Property(kBoard, activity, "flow").asString();
  ASSERT_FALSE(flow.empty()) << "the start activity has no flow";
  EXPECT_FALSE(Told("feeds", "feeds", "UPDATE", activity));

  Ask(R"({"type":"END_MEET","request_id":"end","data":{"meet_key":")" +
      started["data"]["meet_key"].asString() + R"("}})");
  EXPECT_EQ(WaitFinal("end")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_TRUE(loop_.RunUntil([&] { return Told("feeds", "feeds", "UPDATE", activity); }));
  EXPECT_EQ(Property(kBoard, activity, "flow").asString(), flow);
}

// Resource addresses carry the user's token and a binder's view token in
// their queries: the log of opening them holds neither.
TEST(SharingLogs, HoldNoTokenOfAResourceAddress) {
  qvtest::ExpectChildLogsHoldNone(
      "BoardSharingScenario.ResourceContentAndPdfExportOfAMemberAndThroughAViewToken", "sharing-logs",
      {kToken, kViewToken});
}

// Files copied out of the binder, the flows and activities of its files, its
// feeds' properties, its to-do's references and the files they name: closed
// then, the binder and every item it made are freed, though files, folders,
// feeds, flows and to-dos hold each other while it is loaded.
TEST_F(BoardSharingScenario, ABinderClosedAfterItsCopiesFlowsAndActivitiesIsFreedWithItsItems) {
  const Json::Value d = Files(kBoard, Folder(kBoard, "D"));
  ASSERT_EQ(d.size(), 2u);
  const std::string a = IdOf(Files(kBoard, Folder(kBoard, "A"))[0]);
  On(kBoard, "copy", "BOARD_COPY_FILE", R"({"files":[")" + a + R"("],"to_board_id":")" + kTarget + "\"}");
  EXPECT_EQ(WaitFinal("copy")["code"].asString(), "RESPONSE_SUCCESS") << Text(WaitFinal("copy"));
  for (const Json::Value& file : d) {
    const std::string id = IdOf(file);
    On(kBoard, "fa" + id, "RETRIEVE_LIST", R"({"property":"file_activities"})", R"("item_id":")" + id + "\"");
    const std::string flow =
        On(kBoard, "flow" + id, "GET_FLOW_FROM_ITEMOBJECT", R"({"item_id":")" + id + "\"}")["data"]["flow_id"]
            .asString();
    if (flow.empty()) continue;
    const Json::Value listed = On(kBoard, "acts" + id, "RETRIEVE_LIST", R"({"property":"activities"})",
                                  R"("item_id":")" + flow + "\"");
    EXPECT_EQ(listed["code"].asString(), "RESPONSE_SUCCESS") << Text(listed);
  }
  const Json::Value feeds =
      On(kBoard, "feeds", "GET_FEEDS_BY_PAGINATION", R"({"prev_count":10,"next_count":10})")["data"]["feeds"];
  ASSERT_GE(feeds.size(), 1u) << Text(feeds);
  for (const Json::Value& feed : feeds) {
    const Json::Value read =
        On(kBoard, "fp", "RETRIEVE_PROPERTY", R"({"properties":["file","files","flow"]})",
           R"("item_id":")" + IdOf(feed) + "\"");
    EXPECT_EQ(read["code"].asString(), "RESPONSE_SUCCESS") << Text(read);
  }
  const std::string todo = IdOf(List(kBoard, "todos", "todos")["data"][0]);
  const Json::Value references = On(kBoard, "refs", "RETRIEVE_LIST", R"({"property":"todo_references"})",
                                    R"("item_id":")" + todo + "\"")["data"]["todo_references"];
  ASSERT_FALSE(references.empty()) << Text(references);
  On(kBoard, "reffiles", "RETRIEVE_LIST", R"({"property":"reference_files"})",
     R"("item_id":")" + IdOf(references[0]) + "\"");

  const qvtest::WeakContainer held(Manager().GetObjectById(kBoard));
  ASSERT_GT(held.ItemCount(), 0u);
  EXPECT_EQ(On(kBoard, "close", "UNSUBSCRIBE_BOARD")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_TRUE(loop_.RunUntil([&] { return held.Alive().empty(); })) << ::testing::PrintToString(held.Alive());
}

}  // namespace
