// A test fixture running the whole core (real transport, SDK core, object
// manager) against the protocol test server: start the server on a fixture,
// start a core on a fresh cache (signed in by token, or offline), ask it JSON
// requests and look at what reached the model layer and the server.
#pragma once

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "boarddef.pb.h"
#include "core/net/TransportWrapper.h"
#include "core/object/Singleton.h"
#include "core/objects/QVObjectMgr.h"
#include "core/sdk/CQVSDKCore.h"
#include "testing/QvTracerTesting.h"
#include "testing/fakes/RecordingCoreSink.h"
#include "testing/fakes/ScenarioCoreConfig.h"
#include "testing/fakes/SettledCore.h"
#include "testing/server/QvTestLoop.h"
#include "testing/server/QvTestServer.h"

namespace qvtest {

// Runs a test of this program in a child whose state, cache and test home
// lie in a fresh folder of that name below the test home, and checks that
// it passes, writes logs, and that no log holds any of the secrets.
inline void ExpectChildLogsHoldNone(const std::string& test, const std::string& folder,
                                    const std::vector<std::string>& secrets) {
  const std::string home = std::string(std::getenv("QV_TEST_HOME")) + "/" + folder;
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  const ChildResult child = RunChildTest(
      test, {{"XDG_STATE_HOME", home + "/state"}, {"XDG_CACHE_HOME", home + "/cache"}, {"QV_TEST_HOME", home}});
  ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << test << " failed";
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home + "/state")) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string text = ReadFile(entry.path().string());
    for (const std::string& secret : secrets) {
      EXPECT_EQ(text.find(secret), std::string::npos) << entry.path() << " holds " << secret;
    }
  }
  EXPECT_GT(files, 0u) << "no log file was written";
}

class ScenarioCore : public testing::Test {
 protected:
  // Every scenario ends settled: its requests answered, nothing left waiting.
  void TearDown() override {
    ExpectSettled();
    StopCore();
  }

  // Waits until every request asked so far has its final answer and the
  // loaded objects hold nothing that waits, then checks both (the first
  // alone once the core is gone): each ask answered once, a second final
  // answer failing too.
  void ExpectSettled() {
    const auto waiting = [&] { return core_ ? WaitingInObjects(Manager()) : std::vector<std::string>{}; };
    loop_.RunUntil([&] { return UnansweredRequests(asked_, sink_, at_least_once_).empty() && waiting().empty(); },
                   std::chrono::seconds(10));
    EXPECT_EQ(UnansweredRequests(asked_, sink_, at_least_once_), std::vector<std::string>{})
        << "requests without exactly one final answer";
    EXPECT_EQ(waiting(), std::vector<std::string>{}) << "left waiting in the core";
  }

  // The server on testing/server/fixtures/<fixture> (the default fixture when
  // empty) with the further arguments, and a fresh cache folder named cache_name.
  void StartServer(const std::string& fixture, const std::string& cache_name,
                   const std::vector<std::string>& extra = {}) {
    ASSERT_TRUE(server_.Start(
        fixture.empty() ? std::string() : std::string(QV_SOURCE_DIR) + "/testing/server/fixtures/" + fixture, extra));
    cache_ = FreshTestFolder(cache_name);
  }

  // A core on the cache, subscribed to the user state under "state"; signed
  // in with token and online when a token is given, else left offline.
  void StartCore(const std::string& token) {
    StartCore(token, ScenarioCoreConfig(server_, cache_));
  }
  void StartCore(const std::string& token, const SDKCoreConfig& config) {
    // What an earlier core was asked, this one may answer again.
    for (const auto& [request_id, immediate] : asked_) at_least_once_.insert(request_id);
    core_ = CreateSDKCore(config, &sink_);
    AllowPlainHttpTransfers();
    Ask(R"({"type":"SUBSCRIBE_USER_STATE","request_id":"state"})");
    if (token.empty()) return;
    core_->ReConnect(token);
    ASSERT_TRUE(loop_.RunUntil([&] { return LastState() == "USER_STATE_ONLINE"; }));
  }
  // Subscribes the core to a board and waits until it is up to date.
  void SubscribeBoard(const std::string& board) {
    On(board, "sub-" + board, "SUBSCRIBE_BOARD");
    ASSERT_TRUE(loop_.RunUntil([&] { return Seen("sub-" + board, "BOARD_STATE_UPTODATE"); }));
  }
  // A file of the test's own under the test home, with these bytes; its path.
  static std::string WriteTestFile(const std::string& name, const std::string& bytes) {
    const std::string path = std::string(std::getenv("QV_TEST_HOME")) + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The body of a GET of the URL through Python's urllib; empty when the
  // server refused it.
  static std::string FetchUrl(const std::string& url) {
    const std::string command =
        "/usr/bin/python3 -c 'import sys, urllib.request; "
        "sys.stdout.buffer.write(urllib.request.urlopen(sys.argv[1]).read())' '" +
        url + "' 2>/dev/null";
    std::string body;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) body.append(buffer, n);
      pclose(pipe);
    }
    return body;
  }
  // The core quits. The transport library stays loaded with the network
  // status the core last gave it, and drops a status equal to its last one;
  // a new process's library starts reachable, and so does the next core here,
  // so that its first loss of the network is one.
  void StopCore() {
    if (core_) DestroySDKCore(core_);
    core_ = nullptr;
    if (auto* transport = quorvel::internal_sdk_core::TransportWrapper::GetInstance()) {
      transport->SetReachabilityNetworkStatus(1);
    }
  }

  // The network lost, or back, as the platform reports it; waits for the
  // user state to follow.
  void Offline() {
    core_->SetReachabilityNetworkStatus(0, nullptr);
    ASSERT_TRUE(loop_.RunUntil([&] { return LastState() == "USER_STATE_OFFLINE"; }));
  }
  void Online() {
    core_->SetReachabilityNetworkStatus(1, nullptr);
    ASSERT_TRUE(loop_.RunUntil([&] { return LastState() == "USER_STATE_ONLINE"; }));
  }

  QVObjectMgr& Manager() { return *quorvel::Singleton<QVObjectMgr>::Instance(); }

  // The immediate answer to a request; its result code in *result when given.
  Json::Value Ask(const std::string& request, long* result = nullptr) {
    std::string response;
    const Json::Value asked = JsonOf(request);
    const std::string request_id = asked["request_id"].asString();
    const long code = core_->HandleSdkRequest(request, request_id, response);
    if (result) *result = code;
    Json::Value answer = JsonOf(response);
    if (!request_id.empty()) asked_[request_id].push_back(answer);
    if (IsSubscription(asked)) at_least_once_.insert(request_id);
    return answer;
  }
  // The result code and the immediate answer of a request.
  std::pair<long, Json::Value> Call(const std::string& request) {
    long result = 0;
    Json::Value answer = Ask(request, &result);
    return {result, answer};
  }
  // A request of type to the object, with "data" and further members (each
  // text a JSON value or members, without the outer braces for rest).
  Json::Value On(const std::string& object_id, const std::string& request_id, const std::string& type,
                 const std::string& data = "{}", const std::string& rest = "", long* result = nullptr) {
    return Ask(R"({"request_id":")" + request_id + R"(","type":")" + type + R"(","object_id":")" + object_id +
                   R"(","data":)" + data + (rest.empty() ? "" : "," + rest) + "}",
               result);
  }
  Json::Value List(const std::string& object_id, const std::string& request_id, const std::string& list,
                   bool subscribe = false) {
    return On(object_id, request_id, "RETRIEVE_LIST", R"({"property":")" + list + "\"}",
              subscribe ? R"("options":{"is_subscribe":true})" : "");
  }
  // The "properties" of a property read of names.
  Json::Value Properties(const std::string& object_id, const std::vector<std::string>& names) {
    Json::Value data;
    for (const std::string& name : names) data["properties"].append(name);
    return On(object_id, "p", "RETRIEVE_PROPERTY", Json::writeString(Json::StreamWriterBuilder(), data))["data"]
        ["properties"];
  }

  // The same of an item of the object.
  Json::Value Properties(const std::string& object_id, const std::string& item_id,
                         const std::vector<std::string>& names) {
    Json::Value data;
    for (const std::string& name : names) data["properties"].append(name);
    return On(object_id, "p", "RETRIEVE_PROPERTY", Json::writeString(Json::StreamWriterBuilder(), data),
              R"("item_id":")" + item_id + "\"")["data"]["properties"];
  }

  std::string LastState() const {
    const std::vector<Json::Value> states = sink_.To("state");
    return states.empty() ? std::string() : states.back()["data"]["state"].asString();
  }
  // Whether a state or an event of that name reached the request id.
  bool Seen(const std::string& request_id, const std::string& name) const {
    for (const Json::Value& answer : sink_.To(request_id)) {
      if (answer["data"]["state"].asString() == name) return true;
      for (const Json::Value& event : answer["data"]["event"]) {
        if (event["name"].asString() == name) return true;
      }
    }
    return false;
  }
  // Whether the list subscription under request_id was told of that
  // operation ("ADD", "UPDATE", "DELETE") on the item.
  bool Told(const std::string& request_id, const std::string& list, const std::string& operation,
            const std::string& item) const {
    for (const Json::Value& answer : sink_.To(request_id)) {
      for (const Json::Value& step : answer["data"][list]) {
        if (step["operation"].asString() == operation && step["id"].asString() == item) return true;
      }
    }
    return false;
  }
  // The answers to the request id from the index-th answer of the sink on.
  std::vector<Json::Value> Since(size_t first, const std::string& request_id) const {
    std::vector<Json::Value> found;
    for (size_t i = first; i < sink_.answers.size(); ++i) {
      if (sink_.answers[i].first == request_id) found.push_back(sink_.answers[i].second);
    }
    return found;
  }
  // The final answers to the request id (a "code" other than
  // "RESPONSE_PENDING"; events and upload progress, which come under a
  // request's id too, are none), oldest first.
  std::vector<Json::Value> Finals(const std::string& request_id) const {
    std::vector<Json::Value> finals;
    for (const Json::Value& answer : sink_.To(request_id)) {
      const bool report = answer["data"].isMember("event") || answer["data"]["upload_status"] == "UPLOADING";
      if (!report && answer.isMember("code") && answer["code"].asString() != "RESPONSE_PENDING") {
        finals.push_back(answer);
      }
    }
    return finals;
  }
  // Waits for the first final answer to the request id; null when none came.
  Json::Value WaitFinal(const std::string& request_id) {
    loop_.RunUntil([&] { return !Finals(request_id).empty(); });
    const std::vector<Json::Value> finals = Finals(request_id);
    return finals.empty() ? Json::Value() : finals.front();
  }

  int Control(const std::string& method, const std::string& path, const std::string& json = {},
              std::string* body = nullptr) {
    return server_.Control(method, path, json, body);
  }
  // The request (a `ClientRequest` in text format) served by the server as
  // sent by another participant, of that user; the server's answer.
  ClientResponse ServedAs(const std::string& user_id, const std::string& request) {
    Json::Value body;
    body["user_id"] = user_id;
    body["request"] = request;
    std::string reply;
    EXPECT_EQ(Control("POST", "/live/act", Json::writeString(Json::StreamWriterBuilder(), body), &reply), 200);
    ClientResponse response;
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(JsonOf(reply)["response"].asString(), &response))
        << reply;
    return response;
  }
  // Starts a meeting under the request id, on the board when one is named,
  // else an instant one, and waits for the answer: the meeting's board and
  // key, both empty when it did not start.
  std::pair<std::string, std::string> StartMeeting(const std::string& request_id, const std::string& board = {}) {
    Ask(R"({"type":"START_MEET","request_id":")" + request_id + R"(","data":{)" +
        (board.empty() ? "" : R"("board_id":")" + board + "\"") + "}}");
    loop_.RunUntil([&] { return !Finals(request_id).empty(); });
    const std::vector<Json::Value> finals = Finals(request_id);
    EXPECT_FALSE(finals.empty()) << request_id << " not answered";
    if (finals.empty() || finals.front()["code"].asString() != "RESPONSE_SUCCESS") return {};
    return {finals.front()["data"]["board_id"].asString(), finals.front()["data"]["meet_key"].asString()};
  }
  // Another participant, the user of that id, starts a meeting on the board,
  // and this core's user joins it under the request id, as from the
  // invitation: the meeting's key, empty when the start or the join failed.
  std::string JoinMeetingOf(const std::string& user_id, const std::string& board, const std::string& request_id) {
    const ClientResponse started =
        ServedAs(user_id, "type: SESSION_REQUEST_START object { session { board_id: '" + board + "' } }");
    const std::string key = started.object().session().session_key();
    EXPECT_FALSE(key.empty()) << started.DebugString();
    if (key.empty()) return key;
    Ask(R"({"type":"JOIN_MEET","request_id":")" + request_id + R"(","data":{"meet_key":")" + key + "\"}}");
    const Json::Value joined = WaitFinal(request_id);
    EXPECT_EQ(joined["code"].asString(), "RESPONSE_SUCCESS") << joined;
    return joined["code"].asString() == "RESPONSE_SUCCESS" ? key : std::string();
  }
  // Pushes an object (`ClientResponse` "object" as protobuf text) to the core.
  int Push(const std::string& object) {
    Json::Value body;
    body["object"] = object;
    return Control("POST", "/push", Json::writeString(Json::StreamWriterBuilder(), body));
  }
  // The requests of that type (all when empty) that reached the server, as the
  // server recorded them.
  Json::Value Arrived(const std::string& type = {}) {
    std::string body;
    Control("GET", type.empty() ? "/requests" : "/requests?type=" + type, {}, &body);
    return JsonOf(body)["requests"];
  }

  // Request id -> the immediate answers of every request asked under it.
  std::map<std::string, std::vector<Json::Value>> asked_;
  // The request ids with one final answer at least: subscriptions, and
  // requests asked of an earlier core.
  std::set<std::string> at_least_once_;
  QvTestLoop loop_;
  QvTestServer server_;
  RecordingCoreSink sink_;
  std::string cache_;
  quorvel::internal_sdk_core::CQVSDKCore* core_ = nullptr;
};

}  // namespace qvtest
