// test-label: e2e
// test-timeout: 300
// The whole core against the protocol test server, signed in with the
// fixture's token, making files of a binder: a file of a local image in a
// folder, originals uploaded with progress, a refused upload, uploads
// cancelled while they stall or wait, folders made, renamed and deleted
// while an upload runs, pushes into nested folders, and renames and reorders
// made offline; each request answered once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/resource/CResourcesMgr.h"
#include "core/util/CCacheUtil.h"
#include "testing/fakes/ScenarioCore.h"

namespace {

constexpr char kToken[] = "fixture-token-ada-0001";
constexpr char kBoard[] = "BFILES00000000000000001";

class FileScenario : public qvtest::ScenarioCore {
 protected:
  void SetUp() override {
    StartServer("files.textproto", "files");
    StartCore(kToken);
    // The network as the platform reports it is the transport's, the whole
    // process's: an earlier test may have left it lost.
    Online();
    ToBoard("SUBSCRIBE_BOARD", "sub");
    ASSERT_TRUE(loop_.RunUntil([&] { return Seen("sub", "BOARD_STATE_UPTODATE"); }));
    Subscribe("top", "");
  }

  Json::Value ToBoard(const std::string& type, const std::string& id, const std::string& data = "{}",
                      const std::string& rest = R"("options":{})") {
    return On(kBoard, id, type, data, rest);
  }
  // The file list of the folder (the top level for ""), subscribed under id.
  Json::Value Subscribe(const std::string& id, const std::string& folder) {
    return ToBoard("RETRIEVE_LIST", id, R"({"property":"files"})",
                   R"("item_id":")" + folder + R"(","options":{"is_subscribe":true})");
  }
  std::string Folder(uint64_t sequence) { return CCacheUtil::MakeSequenceObjectId(sequence, 0); }
  Json::Value Final(const std::string& id) {
    const Json::Value answer = WaitFinal(id);
    EXPECT_FALSE(answer.isNull()) << id << " not answered";
    return answer;
  }
  // Each entry the list's subscriber heard about the id: operation, and the
  // upload status of an event.
  std::vector<std::string> Heard(const std::string& subscriber, const std::string& id) {
    std::vector<std::string> heard;
    for (const Json::Value& answer : sink_.To(subscriber)) {
      for (const Json::Value& entry : answer["data"]["files"]) {
        if (entry["id"].asString() != id) continue;
        const std::string status = entry["event"]["upload_status"].asString();
        if (!heard.empty() && status == "UPLOADING" && heard.back() == "UPDATE UPLOADING") continue;
        heard.push_back(entry["operation"].asString() + (status.empty() ? "" : " " + status));
      }
    }
    return heard;
  }
  // A local file of that many bytes.
  std::string LocalFile(const std::string& name, size_t bytes) {
    const std::string path = cache_ + "/" + name;
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'q');
    return path;
  }
  // An upload of the file with a pair the board handed out; its file id.
  std::string Upload(const std::string& id, const std::string& path) {
    const Json::Value pair = ToBoard("GET_UPLOAD_FEED_ID", id + "-ids")["data"];
    const std::string file_id = pair["upload_file_id"].asString();
    const Json::Value pending = ToBoard("UPLOAD_ORIGINAL_FILE", id,
                                        R"({"upload_id":")" + pair["upload_feed_id"].asString() +
                                            R"(","upload_file_id":")" + file_id + R"(","path":")" + path + R"("})");
    EXPECT_EQ(pending["code"].asString(), "RESPONSE_PENDING") << pending;
    EXPECT_EQ(pending["data"]["file_id"].asString(), file_id);
    return file_id;
  }
  Json::Value Uploads() {
    std::string body;
    Control("GET", "/uploads", {}, &body);
    return qvtest::JsonOf(body)["uploads"];
  }
  // What the list's subscriber was told from its answer `from` on: each
  // file entry as "<operation> <id>" (with its event's name), each object
  // event by its name, in order.
  std::vector<std::string> Told(const std::string& subscriber, size_t from) {
    std::vector<std::string> told;
    const std::vector<Json::Value> answers = sink_.To(subscriber);
    for (size_t i = from; i < answers.size(); ++i) {
      const Json::Value& data = answers[i]["data"];
      for (const Json::Value& entry : data["files"]) {
        std::string line = entry["operation"].asString() + " " + entry["id"].asString();
        if (entry.isMember("event")) line += " " + entry["event"]["name"].asString();
        told.push_back(line);
      }
      for (const Json::Value& event : data["event"]) told.push_back(event["name"].asString());
    }
    return told;
  }
  // The server's change of the board, pushed; waits until the subscriber
  // heard `count` more answers.
  void PushBoard(const std::string& records, const std::string& subscriber, size_t count) {
    const size_t before = sink_.To(subscriber).size();
    ASSERT_EQ(Push(std::string(R"(board { id: ")") + kBoard + R"(" )" + records + " }"), 200);
    ASSERT_TRUE(loop_.RunUntil([&] { return sink_.To(subscriber).size() >= before + count; }));
  }
  // The ids of the board's top-level files, in list order.
  std::vector<std::string> TopFiles() {
    const Json::Value answer = List(kBoard, "top-files", "files");
    std::vector<std::string> ids;
    for (const Json::Value& id : answer["data"]) ids.push_back(id.asString());
    return ids;
  }
  std::string FileName(const std::string& file) {
    return Properties(kBoard, file, {"name"})["name"].asString();
  }
  void Rule(const std::string& type, const std::string& rest) {
    ASSERT_EQ(Control("POST", "/rules", R"({"type":")" + type + "\"," + rest + "}"), 200);
  }
  // Lets late answers arrive, then checks each request has one final answer.
  void ExpectAnsweredOnce(const std::vector<std::string>& ids) {
    loop_.RunFor(std::chrono::milliseconds(300));
    for (const std::string& id : ids) EXPECT_EQ(Finals(id).size(), 1u) << id;
  }
};

TEST_F(FileScenario, AnImageInAFolderIsAnsweredOnceWithItsIdsAfterTheServerMadeIt) {
  Subscribe("inner", Folder(50));
  const std::string image = LocalFile("photo.png", 2048);
  const Json::Value pending = ToBoard("CREATE_FILE", "cf", R"({"type":"image","path":")" + image + R"("})",
                                      R"("item_id":")" + Folder(50) + R"(","options":{})");
  ASSERT_EQ(pending["code"].asString(), "RESPONSE_PENDING") << pending;
  EXPECT_EQ(Heard("inner", "cf_FILE"), std::vector<std::string>{"ADD"});
  const Json::Value done = Final("cf");
  EXPECT_EQ(done["code"].asString(), "RESPONSE_SUCCESS") << done;
  // The page's file went as a multipart body whose "request" the server read.
  const Json::Value arrived = Arrived("BOARD_REQUEST_UPLOAD_PAGE");
  ASSERT_EQ(arrived.size(), 1u);
  const Json::Value folder = arrived[0]["json"]["object"]["board"]["folders"][0];
  EXPECT_EQ(folder["client_uuid"].asString(), "folder-a");
  EXPECT_EQ(folder["files"][0]["client_uuid"].asString(), "cf");
  bool multipart = false;
  for (const Json::Value& upload : Uploads()) multipart = multipart || upload.isMember("parts");
  EXPECT_TRUE(multipart);
  ExpectAnsweredOnce({"cf"});
}

TEST_F(FileScenario, AnOriginalReportsItsProgressAndARefusedOneLeavesWithOneFailure) {
  const std::string big = LocalFile("big.bin", 20u << 20);
  const std::string file_id = Upload("u1", big);
  const Json::Value done = Final("u1");
  EXPECT_EQ(done["code"].asString(), "RESPONSE_SUCCESS") << done;
  EXPECT_EQ(done["data"]["file_id"].asString(), file_id);
  EXPECT_EQ(done["data"]["feed_id"].asString(), CCacheUtil::ChangeObjectIdType(file_id, 1));
  const std::vector<std::string> heard = Heard("top", file_id);
  // The server's push of the new file may come before the end or after it.
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ(heard.front(), "ADD");
  EXPECT_NE(std::find(heard.begin(), heard.end(), "UPDATE DONE"), heard.end());
  EXPECT_EQ(std::find(heard.begin(), heard.end(), "DELETE"), heard.end());
  for (const Json::Value& answer : sink_.To("top")) {
    for (const Json::Value& entry : answer["data"]["files"]) {
      if (entry["event"]["upload_status"] != "UPLOADING") continue;
      EXPECT_GE(entry["event"]["progress"].asDouble(), 0.0);
      EXPECT_LE(entry["event"]["progress"].asDouble(), 1.0);
    }
  }
  const Json::Value uploads = Uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0]["path"].asString(), std::string("/board/") + kBoard + "/big.bin");
  EXPECT_EQ(uploads[0]["query"].asString(), "type=original&newfile=" + file_id + "&name=big.bin");
  EXPECT_EQ(uploads[0]["length"].asUInt64(), 20u << 20);

  // Refused with an HTTP status: the file leaves with the error, and the next
  // upload goes on.
  ASSERT_EQ(Control("POST", "/transfers", R"({"status":413,"times":1})"), 200);
  const std::string refused = Upload("u2", LocalFile("refused.bin", 100));
  const std::string next = Upload("u3", LocalFile("next.bin", 100));
  EXPECT_EQ(Final("u2")["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ(Final("u3")["code"].asString(), "RESPONSE_SUCCESS");
  const std::vector<std::string> gone = Heard("top", refused);
  ASSERT_GE(gone.size(), 2u);
  EXPECT_EQ(gone.front(), "ADD");
  EXPECT_EQ(gone.back(), "DELETE ERROR");
  const std::vector<std::string> went = Heard("top", next);
  EXPECT_NE(std::find(went.begin(), went.end(), "UPDATE DONE"), went.end());
  ExpectAnsweredOnce({"u1", "u2", "u3"});
}

TEST_F(FileScenario, CancelsOfAStalledAndAWaitingUploadAreAnsweredOnce) {
  ASSERT_EQ(Control("POST", "/transfers", R"({"mode":"stall","times":1})"), 200);
  const std::string stalled = Upload("u1", LocalFile("stalled.bin", 1000));
  const std::string waiting = Upload("u2", LocalFile("waiting.bin", 1000));
  // The first on its way (and held there), the second waiting behind it.
  const auto* resources = quorvel::Singleton<quorvel::internal_sdk_core::CResourcesMgr>::Instance();
  ASSERT_TRUE(loop_.RunUntil([&] { return resources->UploadsInFlight() == 1; }));
  EXPECT_EQ(ToBoard("CANCEL_UPLOAD_FILE", "k1", R"({"files":[")" + waiting + R"("]})")["code"].asString(),
            "RESPONSE_SUCCESS");
  EXPECT_EQ(ToBoard("CANCEL_UPLOAD_FILE", "k2", R"({"files":[")" + stalled + R"(","nowhere"]})")["code"].asString(),
            "RESPONSE_PENDING");
  EXPECT_EQ(Final("k2")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Final("u1")["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ(Final("u2")["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ(Heard("top", waiting), (std::vector<std::string>{"ADD", "DELETE"}));
  EXPECT_EQ(Heard("top", stalled).back(), "DELETE");
  ExpectAnsweredOnce({"k2", "u1", "u2"});
  // Answered in its call, never again.
  EXPECT_TRUE(Finals("k1").empty());
}

TEST_F(FileScenario, FoldersMadeRenamedAndDeletedTwoDeepWhileAnUploadRuns) {
  Upload("u1", LocalFile("during.bin", 4u << 20));
  const std::string in = R"("item_id":")" + Folder(51) + R"(","options":{})";
  // Sent at once: the answer comes with the server's.
  ToBoard("CREATE_FOLDER", "f1", R"({"name":"Deep"})", in);
  const std::string folder = Final("f1")["data"]["folder_id"].asString();
  ASSERT_FALSE(folder.empty());
  // The server's answer names the folder before its push makes the object.
  ASSERT_TRUE(loop_.RunUntil([&] {
    return On(kBoard, "name", "RETRIEVE_PROPERTY", R"({"properties":["name"]})",
              R"("item_id":")" + folder + "\"")["code"] == "RESPONSE_SUCCESS";
  }));
  ToBoard("UPDATE_FOLDER", "f2", R"({"name":"Deeper"})", R"("item_id":")" + folder + R"(","options":{})");
  EXPECT_EQ(Final("f2")["data"]["folder_id"].asString(), folder);
  ToBoard("DELETE_FOLDER", "f3", R"({"folder_id":")" + folder + R"("})");
  EXPECT_EQ(Final("f3")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Final("u1")["code"].asString(), "RESPONSE_SUCCESS");
  // Each level of the path by its sequence, top first.
  const Json::Value made = Arrived("BOARD_REQUEST_CREATE_FOLDER");
  ASSERT_EQ(made.size(), 1u);
  const Json::Value outer = made[0]["json"]["object"]["board"]["folders"][0];
  EXPECT_EQ(outer["sequence"].asString(), "50");
  EXPECT_EQ(outer["folders"][0]["sequence"].asString(), "51");
  EXPECT_EQ(outer["folders"][0]["folders"][0]["name"].asString(), "Deep");
  EXPECT_EQ(Arrived("BOARD_REQUEST_DELETE_FOLDER").size(), 1u);
  EXPECT_EQ(Uploads().size(), 1u);
  ExpectAnsweredOnce({"f1", "f2", "f3", "u1"});
}

TEST_F(FileScenario, PushesIntoNestedFoldersReachTheirListsInMergeOrder) {
  Subscribe("inner", Folder(51));
  const size_t inner = sink_.To("inner").size();
  const size_t top = sink_.To("top").size();
  const std::string added = Folder(66);
  const std::string changed = Folder(62);
  // A new converted file two folders deep with its page, and a reordered one.
  // Records carry their revisions as the server's do: the client takes a
  // record only when it is newer than its own.
  PushBoard(R"(revision: 6
      resources { sequence: 90 client_uuid: "res-90" name: "c.pdf" status: BOARD_RESOURCE_STATUS_CONVERTING
                  revision: 20 }
      folders { sequence: 50 client_uuid: "folder-a" revision: 20
        folders { sequence: 51 client_uuid: "folder-b" revision: 20
          files { sequence: 62 client_uuid: "file-62" name: "b.doc" order_number: "300" revision: 20 local_revision: 20 }
          files { sequence: 66 client_uuid: "file-66" name: "c.pdf" order_number: "200" original: 90
                  revision: 20 local_revision: 20 } } }
      pages { sequence: 73 client_uuid: "page-73" page_group: "file-66" page_number: "1" revision: 20 local_revision: 20 })",
            "top", 1);
  ASSERT_TRUE(loop_.RunUntil([&] { return Told("inner", inner).size() >= 3; }));
  loop_.RunFor(std::chrono::milliseconds(200));
  EXPECT_EQ(Told("inner", inner), (std::vector<std::string>{"ADD " + added, "UPDATE " + changed, "FILE_ORDER_UPDATED"}));
  const std::vector<std::string> created = Told("top", top);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0], "PAGE_CREATE " + added);
  EXPECT_EQ(sink_.To("top").back()["data"]["files"][0]["page_id"].asString(), Folder(73));

  // The original's status: the file's list hears it as its event.
  const size_t converted = sink_.To("inner").size();
  PushBoard(R"(revision: 7
      resources { sequence: 90 client_uuid: "res-90" name: "c.pdf" status: BOARD_RESOURCE_STATUS_CONVERTED revision: 21 })",
            "inner", 1);
  EXPECT_EQ(Told("inner", converted), std::vector<std::string>{"UPDATE " + added + " FILE_CONVERT_STATUS_CHANGED"});
  EXPECT_EQ(sink_.To("inner").back()["data"]["files"][0]["event"]["file_convert_status"].asInt(),
            BOARD_RESOURCE_STATUS_CONVERTED);

  // Deletions: the file from its folder's list, the page as a page event.
  const size_t deleted = sink_.To("inner").size();
  const size_t page_gone = sink_.To("top").size();
  PushBoard(R"(revision: 8
      folders { sequence: 50 client_uuid: "folder-a" revision: 22
        folders { sequence: 51 client_uuid: "folder-b" revision: 22
          files { sequence: 62 client_uuid: "file-62" is_deleted: true revision: 22 local_revision: 22 } } }
      pages { sequence: 73 client_uuid: "page-73" page_group: "file-66" is_deleted: true revision: 22 local_revision: 22 })",
            "inner", 1);
  const auto page_deleted = [&] {
    const std::vector<std::string> pages = Told("top", page_gone);
    return std::find(pages.begin(), pages.end(), "PAGE_DELETE " + added) != pages.end();
  };
  EXPECT_TRUE(loop_.RunUntil(page_deleted));
  loop_.RunFor(std::chrono::milliseconds(200));
  EXPECT_EQ(Told("inner", deleted), std::vector<std::string>{"DELETE " + changed});
}

TEST_F(FileScenario, RenameAndReorderMadeOfflineAreSentAndAnsweredOnceAndARefusedRenameShowsTheOldName) {
  const std::string first = Folder(64);
  const std::string second = Folder(65);
  Offline();
  EXPECT_EQ(ToBoard("FILE_PAGE", "r1", R"({"new_name":"renamed.doc"})",
                    R"("item_id":")" + first + R"(","options":{})")["code"].asString(),
            "RESPONSE_PENDING");
  EXPECT_EQ(ToBoard("BOARD_REORDER_FILE", "o1", R"({"src_file":")" + second + R"(","before_file":")" + first + R"("})")
                ["code"].asString(),
            "RESPONSE_PENDING");
  EXPECT_EQ(FileName(first), "renamed.doc");
  EXPECT_TRUE(Arrived("BOARD_REQUEST_UPDATE_PAGE_GROUP").empty());
  Online();
  EXPECT_EQ(Final("r1")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Final("o1")["code"].asString(), "RESPONSE_SUCCESS");
  ExpectAnsweredOnce({"r1", "o1"});
  EXPECT_EQ(Arrived("BOARD_REQUEST_UPDATE_PAGE_GROUP").size(), 2u);
  ASSERT_TRUE(loop_.RunUntil([&] { return FileName(first) == "renamed.doc"; }));

  // Refused: the request fails and the name the server has shows again.
  Rule("BOARD_REQUEST_UPDATE_PAGE_GROUP", R"("code":403,"message":"not yours","times":1)");
  ToBoard("FILE_PAGE", "r2", R"({"new_name":"refused.doc"})", R"("item_id":")" + first + R"(","options":{})");
  EXPECT_EQ(Final("r2")["error"]["detail_code"].asInt(), 403);
  EXPECT_EQ(FileName(first), "renamed.doc");
  ExpectAnsweredOnce({"r2"});
}

// A rename and a reorder still waiting when the core goes are stored with
// the board: the next core shows them from the cache before any list named
// the files, and sends each once when it connects.
TEST_F(FileScenario, ARenameAndAReorderWaitingAtExitAreSentOnceByTheNextCore) {
  const std::string first = Folder(64);
  const std::string second = Folder(65);
  Offline();
  ToBoard("FILE_PAGE", "r1", R"({"new_name":"stored.doc"})", R"("item_id":")" + first + R"(","options":{})");
  ToBoard("BOARD_REORDER_FILE", "o1", R"({"src_file":")" + second + R"(","before_file":")" + first + R"("})");
  Ask(R"({"type":"SAVE_CACHE","request_id":"save"})");
  StopCore();
  StartCore("");
  ToBoard("SUBSCRIBE_BOARD", "sub-again");
  EXPECT_EQ(FileName(first), "stored.doc");
  const std::vector<std::string> reordered{second, first};
  EXPECT_EQ(TopFiles(), reordered);
  core_->ReConnect(kToken);
  ASSERT_TRUE(loop_.RunUntil([&] { return Arrived("BOARD_REQUEST_UPDATE_PAGE_GROUP").size() == 2u; }));
  loop_.RunFor(std::chrono::milliseconds(500));
  EXPECT_EQ(Arrived("BOARD_REQUEST_UPDATE_PAGE_GROUP").size(), 2u);
  ASSERT_TRUE(loop_.RunUntil([&] { return FileName(first) == "stored.doc"; }));
  EXPECT_EQ(TopFiles(), reordered);
}

// The copy a file was queued as, named with letters beyond ASCII after its
// last dot, stays in the user's temporary folder through a restart and is
// sent by the next core.
TEST_F(FileScenario, AQueuedCopyNamedBeyondAsciiOutlivesARestartAndIsSent) {
  Offline();
  const std::string folder =
      quorvel::Singleton<quorvel::internal_sdk_core::CResourcesMgr>::Instance()->GetTempFolder();
  const std::string copy = folder + "/6B2E91D0-5C4A-4F7E-9C1D-2A3B4C5D6E7F.текст";
  std::ofstream(copy, std::ios::binary) << std::string(1000, 'q');
  Upload("queued", copy);
  Ask(R"({"type":"SAVE_CACHE","request_id":"save"})");
  StopCore();
  StartCore("");
  EXPECT_TRUE(std::filesystem::exists(copy));
  core_->ReConnect(kToken);
  ASSERT_TRUE(loop_.RunUntil([&] { return Uploads().size() == 1u; }));
  EXPECT_EQ(Uploads()[0]["length"].asUInt64(), 1000u);
}

}  // namespace
