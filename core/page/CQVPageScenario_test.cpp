// test-label: e2e
// test-timeout: 300
// The whole core against the protocol test server, signed in with the
// fixture's token: opening a page's files, commenting on a page, and the
// page's own changes, with the server's answers and pushes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/board/CQVBoard.h"
#include "testing/QvTracerTesting.h"
#include "testing/fakes/ScenarioCore.h"

namespace {

constexpr char kToken[] = "fixture-token-ada-0001";
constexpr char kBoard[] = "BPAGES0000000000000001";
constexpr char kViewed[] = "BPAGES0000000000000002";
constexpr char kViewToken[] = "vt-pages-viewed";

class PageScenario : public qvtest::ScenarioCore {
 protected:
  // A file of the test's own, with these bytes.
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = std::string(std::getenv("QV_TEST_HOME")) + "/page-scenario-" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  void SetUp() override {
    StartServer("pages.textproto", "page-scenario");
    StartCore(kToken);
    Subscribe(kBoard);
  }

  void Subscribe(const std::string& board) {
    On(board, "sub-" + board, "SUBSCRIBE_BOARD");
    ASSERT_TRUE(loop_.RunUntil([&] { return Seen("sub-" + board, "BOARD_STATE_UPTODATE"); }));
  }
  // The page's item id, from its sequence.
  std::string PageId(const std::string& board, int sequence) {
    const Json::Value answer =
        On(board, "page-" + std::to_string(sequence), "QUERY_OBJECT_BY_SEQUENCE",
           R"({"type":"page","sequence":)" + std::to_string(sequence) + "}");
    return answer["data"]["item_id"].asString();
  }
  // A request to an item of the board.
  Json::Value ToItem(const std::string& board, const std::string& item, const std::string& id,
                     const std::string& type, const std::string& data = "{}") {
    return On(board, id, type, data, R"("item_id":")" + item + "\"");
  }
  // The immediate answer of a property read.
  Json::Value Read(const std::string& board, const std::string& item, const std::string& id, const std::string& name) {
    return ToItem(board, item, id, "RETRIEVE_PROPERTY", R"({"properties":[")" + name + "\"]}");
  }
  // The value of a property that is answered at once.
  Json::Value Value(const std::string& board, const std::string& item, const std::string& name) {
    return Read(board, item, "now-" + name, name)["data"]["properties"][name];
  }
  // A file property: the path of the final answer (pending first when
  // `downloads`, at once otherwise).
  std::string FilePath(const std::string& board, const std::string& item, const std::string& id,
                       const std::string& name, bool downloads) {
    const Json::Value first = Read(board, item, id, name);
    if (!downloads) {
      EXPECT_EQ(first["code"].asString(), "RESPONSE_SUCCESS") << name;
      return first["data"]["properties"][name].asString();
    }
    EXPECT_EQ(first["code"].asString(), "RESPONSE_PENDING") << name;
    const Json::Value final_answer = WaitFinal(id);
    EXPECT_EQ(final_answer["code"].asString(), "RESPONSE_SUCCESS") << name;
    EXPECT_EQ(Finals(id).size(), 1u) << name << " answered more than once";
    return final_answer["data"]["properties"][name].asString();
  }
  // The ids and operations of a list's updates to its subscriber.
  std::vector<std::string> ListOperations(const std::string& request_id, const std::string& list) {
    std::vector<std::string> operations;
    for (const Json::Value& answer : sink_.To(request_id)) {
      for (const Json::Value& entry : answer["data"][list]) {
        if (entry.isMember("operation")) {
          operations.push_back(entry["operation"].asString() + " " + entry["id"].asString());
        }
      }
    }
    return operations;
  }
  bool Has(const std::vector<std::string>& operations, const std::string& wanted) {
    for (const std::string& operation : operations) {
      if (operation == wanted) return true;
    }
    return false;
  }
  std::string ServerText(const Json::Value& arrived) { return arrived["text"].asString(); }
};

TEST_F(PageScenario, APagesFilesComeFromTheServerOnceThenFromTheCache) {
  const std::string image = PageId(kBoard, 1);
  ASSERT_FALSE(image.empty());
  struct Case {
    const char* name;
    const char* content;
  };
  const Case cases[] = {
      {"vector_path", "vector of the image"},
      {"background_path", "background of the image"},
      {"thumbnail_path", "thumbnail of the image"},
      {"original_image_path", "original image"},
  };
  for (const Case& c : cases) {
    const std::string path = FilePath(kBoard, image, std::string("first-") + c.name, c.name, true);
    EXPECT_EQ(qvtest::ReadFile(path), c.content) << c.name;
    EXPECT_EQ(FilePath(kBoard, image, std::string("again-") + c.name, c.name, false), path) << c.name;
  }
  EXPECT_EQ(FetchUrl(Value(kBoard, image, "vector_url").asString()), "vector of the image");

  // A video whose vector name has no extension opens under a link named ".mp4".
  const std::string video = PageId(kBoard, 2);
  const std::string clip = FilePath(kBoard, video, "clip", "vector_path", true);
  EXPECT_EQ(clip.substr(clip.size() - 4), ".mp4");
  EXPECT_EQ(qvtest::ReadFile(clip), "video bytes");
}

// A page's download tells the reads that asked for it how far it has come
// before it answers them, and nothing to those that did not ask; one the
// server refuses fails with the transfer's status and its type.
TEST_F(PageScenario, APageDownloadReportsItsProgressAndARefusedOneFailsWithTheTransfersCode) {
  const std::string image = PageId(kBoard, 1);
  const std::string asking = R"("item_id":")" + image + R"(","options":{"report_progress":true})";
  ASSERT_EQ(On(kBoard, "told", "RETRIEVE_PROPERTY", R"({"properties":["vector_path"]})", asking)["code"].asString(),
            "RESPONSE_PENDING");
  ASSERT_EQ(Read(kBoard, image, "untold", "background_path")["code"].asString(), "RESPONSE_PENDING");
  EXPECT_EQ(WaitFinal("told")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(WaitFinal("untold")["code"].asString(), "RESPONSE_SUCCESS");
  const auto progress = [&](const std::string& id) {
    std::vector<Json::Value> told;
    for (const Json::Value& answer : sink_.To(id)) {
      if (answer["data"].isMember("total_bytes")) told.push_back(answer);
    }
    return told;
  };
  const std::vector<Json::Value> told = progress("told");
  ASSERT_FALSE(told.empty());
  for (const Json::Value& answer : told) {
    EXPECT_EQ(answer["code"].asString(), "RESPONSE_PENDING") << answer;
    EXPECT_EQ(answer["data"]["total_bytes"].asUInt64(), std::string("vector of the image").size()) << answer;
    EXPECT_LE(answer["data"]["bytes"].asUInt64(), answer["data"]["total_bytes"].asUInt64()) << answer;
    EXPECT_TRUE(answer["data"]["properties"].isMember("vector_path")) << answer;
  }
  EXPECT_EQ(sink_.To("told").back()["code"].asString(), "RESPONSE_SUCCESS") << "progress after the end";
  EXPECT_TRUE(progress("untold").empty());

  // Opened without the view token its server asks for: refused with 403.
  Subscribe(kViewed);
  const std::string viewed = PageId(kViewed, 1);
  ASSERT_EQ(Read(kViewed, viewed, "refused", "vector_path")["code"].asString(), "RESPONSE_PENDING");
  const Json::Value refused = WaitFinal("refused");
  EXPECT_EQ(refused["code"].asString(), "RESPONSE_FAILED") << refused;
  EXPECT_EQ(refused["error"]["detail_code"].asInt(), 403) << refused;
  EXPECT_EQ(refused["tp_error_type"].asUInt(), 10u) << refused;  // the transport's HTTP status failure
  EXPECT_EQ(Finals("refused").size(), 1u);
}

TEST_F(PageScenario, AViewTokenBoardsPageFilesCarryTheToken) {
  Subscribe(kViewed);
  // The board was opened through its view token.
  Manager().GetBoardById(kViewed)->SetViewToken(kViewToken);
  const std::string page = PageId(kViewed, 1);
  const std::string path = FilePath(kViewed, page, "viewed", "vector_path", true);
  EXPECT_EQ(qvtest::ReadFile(path), "viewed vector");
  const std::string url = Value(kViewed, page, "vector_url").asString();
  EXPECT_NE(url.find(std::string("&t=") + kViewToken), std::string::npos) << url;
  EXPECT_EQ(FetchUrl(url), "viewed vector");
  // The server does insist on the token.
  EXPECT_EQ(FetchUrl(url.substr(0, url.find("&t="))), "");
}

TEST_F(PageScenario, CommentsAreShownAtOnceAnsweredOnceAndNumberedByThePush) {
  const std::string page = PageId(kBoard, 3);
  ToItem(kBoard, page, "page-events", "SUBSCRIBE_BOARD_PAGE");
  const Json::Value listed = On(kBoard, "positions", "RETRIEVE_LIST", R"({"property":"page_position_comments"})",
                                R"("item_id":")" + page + R"(","options":{"is_subscribe":true})");
  // The reply to the position comment is no position comment of its own.
  ASSERT_EQ(listed["data"]["page_position_comments"].size(), 1u);
  const std::string pinned = listed["data"]["page_position_comments"][0]["id"].asString();

  const Json::Value created =
      ToItem(kBoard, page, "new-note", "CREATE_PAGE_COMMENT", R"({"text":"new note","index_x":5,"index_y":6})");
  ASSERT_EQ(created["code"].asString(), "RESPONSE_PENDING");
  const std::string note = created["data"]["comment_id"].asString();
  ASSERT_FALSE(note.empty());
  EXPECT_TRUE(Has(ListOperations("positions", "page_position_comments"), "ADD " + note));
  EXPECT_EQ(Value(kBoard, note, "text").asString(), "new note");
  const Json::Value done = WaitFinal("new-note");
  EXPECT_EQ(done["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(done["data"]["comment_id"].asString(), note);
  const Json::Value sent = Arrived("BOARD_REQUEST_CREATE_PAGE_POSITION_COMMENT");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(ServerText(sent[0]).find("client_uuid: \"new-note\""), std::string::npos);

  ToItem(kBoard, page, "reply", "CREATE_PAGE_COMMENT", R"({"text":"me too","original_comment":")" + pinned + "\"}");
  EXPECT_EQ(WaitFinal("reply")["code"].asString(), "RESPONSE_SUCCESS");
  const Json::Value replies = Arrived("BOARD_REQUEST_CREATE_PAGE_POSITION_COMMENT");
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_NE(ServerText(replies[1]).find("original_comment: 301"), std::string::npos);

  const Json::Value edited =
      ToItem(kBoard, note, "edit", "UPDATE_PAGE_COMMENT", R"({"text":"edited note","is_modified":true})");
  EXPECT_EQ(edited["data"]["item_id"].asString(), note);
  EXPECT_EQ(Value(kBoard, note, "text").asString(), "edited note");
  EXPECT_EQ(WaitFinal("edit")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Arrived("BOARD_REQUEST_UPDATE_PAGE_POSITION_COMMENT").size(), 1u);
  EXPECT_TRUE(Has(ListOperations("positions", "page_position_comments"), "UPDATE " + note));

  // The pinned comment is the server's: its deletion goes out as a position
  // comment's.
  ToItem(kBoard, page, "delete", "DELETE_PAGE_COMMENT", R"({"comment_id":")" + pinned + "\"}");
  EXPECT_TRUE(Has(ListOperations("positions", "page_position_comments"), "DELETE " + pinned));
  EXPECT_EQ(WaitFinal("delete")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Finals("delete").size(), 1u);
  const Json::Value deleted = Arrived("BOARD_REQUEST_DELETE_PAGE_POSITION_COMMENT");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_NE(ServerText(deleted[0]).find("sequence: 301"), std::string::npos);
  EXPECT_NE(ServerText(deleted[0]).find("is_deleted: true"), std::string::npos);
  for (const char* id : {"new-note", "reply", "edit"}) EXPECT_EQ(Finals(id).size(), 1u) << id;

  // The server numbered the comment in its push, after the answers: its
  // record is the server's now.
  ASSERT_TRUE(loop_.RunUntil([&] { return Value(kBoard, note, "is_server_comment").asBool(); }));
  EXPECT_TRUE(Seen("page-events", "PAGE_UPDATED"));
  const std::vector<std::string> operations = ListOperations("positions", "page_position_comments");
  EXPECT_EQ(std::count(operations.begin(), operations.end(), "ADD " + note), 1);
}

TEST_F(PageScenario, AVoiceCommentArrivesWhole) {
  const std::string page = PageId(kBoard, 3);
  const std::string upload_id = On(kBoard, "upload-id", "GET_UPLOAD_FEED_ID")["data"]["upload_feed_id"].asString();
  ASSERT_EQ(upload_id.substr(9, 4), "0001");
  std::string bytes = "voice:";
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>('a' + i % 26);
  const std::string file = WriteFile("voice.m4a", bytes);
  const Json::Value pending = ToItem(kBoard, page, "voice", "UPLOAD_PAGE_COMMENT",
                                     R"({"text":"listen","path":")" + file + R"(","duration":3,"upload_id":")" +
                                         upload_id + "\"}");
  ASSERT_EQ(pending["code"].asString(), "RESPONSE_PENDING");
  EXPECT_EQ(pending["data"]["feed_id"].asString(), upload_id);
  const std::string comment = pending["data"]["comment_id"].asString();
  const Json::Value done = WaitFinal("voice");
  EXPECT_EQ(done["code"].asString(), "RESPONSE_SUCCESS") << done;
  EXPECT_EQ(done["data"]["comment_id"].asString(), comment);
  EXPECT_EQ(done["data"]["feed_id"].asString(), upload_id);
  EXPECT_EQ(Finals("voice").size(), 1u);
  // The server's copy of the media is the file, byte for byte.
  ASSERT_TRUE(loop_.RunUntil([&] { return Value(kBoard, comment, "media_url").asString().rfind("http", 0) == 0; }));
  EXPECT_EQ(FetchUrl(Value(kBoard, comment, "media_url").asString()), bytes);
}

TEST_F(PageScenario, RefusedChangesAreUndone) {
  const std::string page = PageId(kBoard, 3);
  On(kBoard, "positions", "RETRIEVE_LIST", R"({"property":"page_position_comments"})",
     R"("item_id":")" + page + R"(","options":{"is_subscribe":true})");
  ASSERT_EQ(Control("POST", "/rules",
                    R"({"type":"BOARD_REQUEST_CREATE_PAGE_POSITION_COMMENT","code":403,"message":"no","times":1})"),
            200);
  const Json::Value created =
      ToItem(kBoard, page, "refused", "CREATE_PAGE_COMMENT", R"({"text":"not allowed","index_x":1,"index_y":2})");
  const std::string ghost = created["data"]["comment_id"].asString();
  const Json::Value refused = WaitFinal("refused");
  EXPECT_EQ(refused["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ(refused["error"]["detail_code"].asInt(), 403);
  EXPECT_TRUE(Has(ListOperations("positions", "page_position_comments"), "DELETE " + ghost));
  const Json::Value listed = On(kBoard, "after", "RETRIEVE_LIST", R"({"property":"page_position_comments"})",
                                R"("item_id":")" + page + "\"");
  EXPECT_EQ(listed["data"]["page_position_comments"].size(), 1u);

  // A refusal for a virus keeps its own detail code; the old name shows again.
  ASSERT_EQ(Control("POST", "/rules",
                    R"({"type":"BOARD_REQUEST_UPDATE_PAGE","code":400,"detail_code":2040,"message":"virus","times":1})"),
            200);
  ToItem(kBoard, page, "rename", "UPDATE_PAGE", R"({"new_name":"Renamed"})");
  EXPECT_EQ(Value(kBoard, page, "name").asString(), "Renamed");
  const Json::Value renamed = WaitFinal("rename");
  EXPECT_EQ(renamed["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ(renamed["error"]["detail_code"].asInt(), 2040);
  EXPECT_EQ(Value(kBoard, page, "name").asString(), "Site");
}

TEST_F(PageScenario, ACommentMadeOfflineStaysShownAndIsSentOnceOnline) {
  const std::string page = PageId(kBoard, 3);
  Offline();
  const Json::Value pending =
      ToItem(kBoard, page, "offline-note", "CREATE_PAGE_COMMENT", R"({"text":"written offline","index_x":7,"index_y":8})");
  ASSERT_EQ(pending["code"].asString(), "RESPONSE_PENDING");
  const std::string note = pending["data"]["comment_id"].asString();
  loop_.RunFor(std::chrono::milliseconds(500));
  EXPECT_TRUE(Finals("offline-note").empty()) << "answered while offline";
  EXPECT_EQ(Value(kBoard, note, "text").asString(), "written offline");

  Online();
  const Json::Value done = WaitFinal("offline-note");
  EXPECT_EQ(done["code"].asString(), "RESPONSE_SUCCESS") << done;
  EXPECT_EQ(done["data"]["comment_id"].asString(), note);
  const Json::Value sent = Arrived("BOARD_REQUEST_CREATE_PAGE_POSITION_COMMENT");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(ServerText(sent[0]).find("client_uuid: \"offline-note\""), std::string::npos);
  loop_.RunFor(std::chrono::milliseconds(500));
  EXPECT_EQ(Finals("offline-note").size(), 1u);
  EXPECT_EQ(Value(kBoard, note, "text").asString(), "written offline");
}

// A comment still waiting when the core goes is stored with the board: the
// model of that core hears it did not end there (3000), and the next core
// shows it from the cache, sends it once when it connects and answers it once.
TEST_F(PageScenario, ACommentWaitingAtExitIsSentOnceByTheNextCore) {
  const std::string page = PageId(kBoard, 3);
  Offline();
  const Json::Value pending =
      ToItem(kBoard, page, "stored-note", "CREATE_PAGE_COMMENT", R"({"text":"kept","index_x":3,"index_y":4})");
  ASSERT_EQ(pending["code"].asString(), "RESPONSE_PENDING");
  const std::string note = pending["data"]["comment_id"].asString();
  Ask(R"({"type":"SAVE_CACHE","request_id":"save"})");
  const size_t at_exit = sink_.answers.size();
  StopCore();
  const auto finals_since = [&](size_t first) {
    std::vector<Json::Value> finals;
    for (const Json::Value& answer : Since(first, "stored-note")) {
      if (qvtest::IsFinalAnswer(answer)) finals.push_back(answer);
    }
    return finals;
  };
  const std::vector<Json::Value> exit_answers = finals_since(at_exit);
  ASSERT_EQ(exit_answers.size(), 1u);
  EXPECT_EQ(exit_answers[0]["error"]["detail_code"].asInt(), 3000);

  const size_t second_core = sink_.answers.size();
  StartCore("");
  On(kBoard, "sub-again", "SUBSCRIBE_BOARD");
  EXPECT_EQ(PageId(kBoard, 3), page);
  EXPECT_EQ(Value(kBoard, note, "text").asString(), "kept");
  EXPECT_TRUE(Arrived("BOARD_REQUEST_CREATE_PAGE_POSITION_COMMENT").empty());
  core_->ReConnect(kToken);
  ASSERT_TRUE(loop_.RunUntil([&] { return Arrived("BOARD_REQUEST_CREATE_PAGE_POSITION_COMMENT").size() == 1u; }));
  const Json::Value sent = Arrived("BOARD_REQUEST_CREATE_PAGE_POSITION_COMMENT");
  EXPECT_NE(ServerText(sent[0]).find("client_uuid: \"stored-note\""), std::string::npos);
  ASSERT_TRUE(loop_.RunUntil([&] { return Value(kBoard, note, "is_server_comment").asBool(); }));
  EXPECT_EQ(Value(kBoard, note, "text").asString(), "kept");
  // Nothing more goes out for it, and its one final answer is a success.
  loop_.RunFor(std::chrono::milliseconds(500));
  EXPECT_EQ(Arrived("BOARD_REQUEST_CREATE_PAGE_POSITION_COMMENT").size(), 1u);
  const std::vector<Json::Value> answers = finals_since(second_core);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["code"].asString(), "RESPONSE_SUCCESS");
}

TEST_F(PageScenario, RenameTurnAndEditorLock) {
  const std::string web = PageId(kBoard, 3);
  ToItem(kBoard, web, "web-events", "SUBSCRIBE_BOARD_PAGE");
  ToItem(kBoard, web, "turn", "UPDATE_PAGE", R"({"new_name":"Turned","rotate":90})");
  EXPECT_TRUE(Seen("web-events", "PAGE_UPDATED"));
  EXPECT_EQ(WaitFinal("turn")["code"].asString(), "RESPONSE_SUCCESS");
  const Json::Value turned = Arrived("BOARD_REQUEST_UPDATE_PAGE");
  ASSERT_EQ(turned.size(), 1u);
  EXPECT_NE(ServerText(turned[0]).find("rotate: 90"), std::string::npos);
  ASSERT_TRUE(loop_.RunUntil([&] { return Value(kBoard, web, "rotate").asInt() == 90; }));
  EXPECT_EQ(Value(kBoard, web, "name").asString(), "Turned");
  // The turn's own push (after the local change's event) is in before the
  // vector goes up, so what follows is the vector's alone.
  ASSERT_TRUE(loop_.RunUntil([&] { return sink_.To("web-events").size() >= 2; }));

  // A new vector goes up for the page's file in its folders. Its upload's
  // end tells it, and every later push of the page that brings the vector's
  // resource tells it again.
  const std::string upload = WriteFile("new.html", "<html>new</html>");
  ToItem(kBoard, web, "vector", "UPDATE_PAGE_VECTOR", R"({"file_path":")" + upload + "\"}");
  const Json::Value uploaded = WaitFinal("vector");
  EXPECT_EQ(uploaded["code"].asString(), "RESPONSE_SUCCESS") << uploaded;
  std::string uploads;
  Control("GET", "/uploads", {}, &uploads);
  EXPECT_NE(uploads.find("destfile=403&destfolder=101,103,107"), std::string::npos) << uploads;
  ASSERT_TRUE(loop_.RunUntil([&] { return Value(kBoard, web, "vector").asUInt64() != 31; }));
  // The uploaded file is in the cache already.
  EXPECT_EQ(qvtest::ReadFile(FilePath(kBoard, web, "new-vector", "vector_path", false)), "<html>new</html>");
  int told = 0;
  for (const Json::Value& answer : sink_.To("web-events")) {
    for (const Json::Value& event : answer["data"]["event"]) told += event["name"] == "PAGE_VECTOR_UPDATED";
  }
  EXPECT_GE(told, 1);

  ToItem(kBoard, web, "lock", "REQUEST_PAGE_EDITOR_LOCK");
  EXPECT_EQ(WaitFinal("lock")["code"].asString(), "RESPONSE_SUCCESS");
  ToItem(kBoard, web, "unlock", "REMOVE_PAGE_EDITOR_LOCK");
  EXPECT_EQ(WaitFinal("unlock")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Arrived("BOARD_REQUEST_SET_EDITOR").size(), 1u);
  EXPECT_EQ(Arrived("BOARD_REQUEST_REMOVE_EDITOR").size(), 1u);
  // An image page has no editor lock; nothing reaches the server.
  const Json::Value image_lock = ToItem(kBoard, PageId(kBoard, 1), "image-lock", "REQUEST_PAGE_EDITOR_LOCK");
  EXPECT_EQ(image_lock["error"]["detail_code"].asInt(), 400);
  EXPECT_EQ(Arrived("BOARD_REQUEST_SET_EDITOR").size(), 1u);

  // A loose page is a file of its own, through a rename and its push.
  const std::string loose = PageId(kBoard, 4);
  const std::string file = Value(kBoard, loose, "file").asString();
  ASSERT_FALSE(file.empty());
  ToItem(kBoard, loose, "loose-rename", "UPDATE_PAGE", R"({"new_name":"Still loose"})");
  EXPECT_EQ(Value(kBoard, loose, "file").asString(), file);
  EXPECT_EQ(WaitFinal("loose-rename")["code"].asString(), "RESPONSE_SUCCESS");
  ASSERT_TRUE(loop_.RunUntil([&] { return Value(kBoard, loose, "revision").asUInt64() > 3; }));
  EXPECT_EQ(Value(kBoard, loose, "name").asString(), "Still loose");
  EXPECT_EQ(Value(kBoard, loose, "file").asString(), file);
}

// Page paths and URLs carry the user's token and the board's view token in
// their queries: the log of opening them holds neither.
TEST(PageLogs, HoldNoTokenOfAPageUrl) {
  const std::string home = std::string(std::getenv("QV_TEST_HOME")) + "/page-logs";
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  const qvtest::ChildResult child = qvtest::RunChildTest(
      "PageScenario.APagesFilesComeFromTheServerOnceThenFromTheCache:PageScenario.AViewTokenBoardsPageFilesCarryTheToken",
      {{"XDG_STATE_HOME", home + "/state"}, {"XDG_CACHE_HOME", home + "/cache"}, {"QV_TEST_HOME", home}});
  ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << "the scenarios failed";
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home + "/state")) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string text = qvtest::ReadFile(entry.path().string());
    for (const char* secret : {kToken, kViewToken}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << entry.path() << " holds " << secret;
    }
  }
  EXPECT_GT(files, 0u) << "no log file was written";
}

}  // namespace
