// A signed-in core for the fuzz harnesses of the core: a real core over a fake
// connection (CoreHost.h) started on a fresh cache folder, the user cached with
// two binders whose content is cached too (or on whatever the folder holds),
// subscribed to the user, its state and the first binder as the model layer
// is after sign-in. What the server sends is routed as the web socket routes
// it (pushes, the connection's own answers, answers to the requests that
// wait), and the requests of the model layer are asked through the core's
// JSON interface with ids the core itself gave out. A harness that gives the
// core connections of its own answers through them instead.
//
// Every field of a request or of what the server sends that carries a
// password, a token or a session id holds one of the harness's secrets
// (QvFuzzSecrets.h), which the harness then looks for in the log.
//
// Finish() destroys the core and checks the promise of the interface: every
// request it accepted, subscriptions aside, has exactly one final answer;
// a broken promise stops the program, so that the fuzzer keeps the input.
// Header-only; main thread only; one at a time.
#pragma once

#include <json/json.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/agent/QVAgentAuthorization.h"
#include "core/net/HttpConnectionMgr.h"
#include "core/object/Singleton.h"
#include "fuzz/common/QvFuzzSecrets.h"
#include "fuzz/core/CoreHost.h"
#include "fuzz/core/FakeTransport.h"
#include "platform/PlainMainLoop.h"
#include "testing/fakes/SettledCore.h"

namespace qvfuzz {

class FuzzedCore {
 public:
  // Where the core starts: on the signed-in user with the two binders, or on
  // what the cache folder holds.
  enum class Start { kSignedIn, kFromCache };

  // Requests of the model layer whose answers come from the server ("$1", "$2":
  // the binders, "$4" the team).
  static constexpr const char* kServerRequests[] = {
      R"({"type":"SUBSCRIBE_BOARD","object_id":"$2"})",
      R"({"type":"CREATE_BOARD","data":{"name":"Fresh","is_restricted":false}})",
      R"({"type":"CREATE_PERSONAL_ROOM","data":{"topic":"Room"}})",
      R"({"type":"READ_APP_CONFIG","data":{"client_id":"x"}})",
      R"({"type":"GROUP_ADD_MEMBER","object_id":"$4","data":{"emails":["b@x.test"]}})",
      R"({"type":"BOARD_CREATE_TAG","object_id":"$1","data":{"tags":[{"key":"k","value":"v"}]}})",
      R"({"type":"MUTE_BOARD","object_id":"$1"})",
      R"({"type":"READ_BOARD_BY_ACCESS_TOKEN","data":{"access_token":"vt-shared"}})",
      R"({"type":"DELETE_TEAM","data":{"object_id":"$4"}})",
      R"({"type":"LOGOUT"})",
  };

  // factory: the server connections (fake ones, which the harness answers
  // through Answer and Receive, unless given).
  explicit FuzzedCore(Start start = Start::kSignedIn, CoreHost::ConnectionFactory factory = nullptr) {
    MainLoop::Install(loop_);
    // The core keeps an HTTP connection manager that is there before it
    // starts: its exchanges go to the harness's transports.
    quorvel::Singleton<quorvel::internal_sdk_core::HttpConnectionMgr>::Create(&FakeTransportLoader());
    if (start == Start::kSignedIn) CoreHost::CacheSignedInUser(kUser, {kFirstBinder, kSecondBinder});
    factory_given_ = factory != nullptr;
    core_ = std::make_unique<CoreHost>(std::move(factory));
    // "$0" .. "$4" in the requests, as long as no answer taught other ids.
    for (const char* id : {"U0000000000000000000001", "B0000000000000000000001", "B0000000000000000000002", "G_ORG",
                           "T1"}) {
      Learn(id);
    }
    // As the model layer does after sign-in; a connection not yet open opens.
    Ask(R"({"type":"SUBSCIBE_NETWORK_STATE"})");
    Ask(R"({"type":"SUBSCRIBE_USER_STATE"})");
    Ask(R"({"type":"SUBSCRIBE_USER","object_id":"$0"})");
    Ask(R"({"type":"SUBSCRIBE_BOARD","object_id":"$1"})");
    Drain();
    // Online, as over a real connection: the connect's answer signs the user
    // in, and what the core then asks the server is answered with the
    // content it has, so that the requests of the input find loaded objects.
    if (start == Start::kSignedIn && !factory_given_) GoOnline();
  }
  ~FuzzedCore() { MainLoop::Install(nullptr); }
  FuzzedCore(const FuzzedCore&) = delete;
  FuzzedCore& operator=(const FuzzedCore&) = delete;

  // One request of the model layer under a request id of its own; strings
  // "$0" .. "$99" anywhere in it become ids the core gave out (by index,
  // modulo their number), "$-1" .. "$-9" the ids learnt last (the items of
  // the list read last). Nothing once the core is gone.
  void Ask(const std::string& text) {
    if (!core_) return;
    Json::Value request;
    if (!QVJsonUtility::ParseJson(text, request) || !request.isObject()) return;
    Substitute(request);
    PutSecrets(request);
    const std::string request_id = "r" + std::to_string(asked_.size());
    request["request_id"] = request_id;
    std::string response;
    core_->Core().HandleSdkRequest(QVJsonUtility::WriteJson(request), request_id, response);
    const Json::Value answer = qvtest::JsonOf(response);
    asked_[request_id] = {answer};
    if (IsSubscription(request)) subscriptions_.insert(request_id);
    LearnIds(answer);
    Drain();
  }

  // Bytes from the server as the connection hands them on.
  void Receive(const ClientResponse& message) {
    if (!core_) return;
    auto response = std::make_shared<ClientResponse>(message);
    PutSecrets(*response);
    auto& core = core_->Core();
    core.OnSyncClockFromServer(response->timestamp());
    if (response->code() == RESPONSE_SUBSCRIPTION_DATA) {
      core.OnSubscriptionData(response);
    } else if (response->type() == CLIENT_REQUEST_CONNECT) {
      core.OnConnectAuthenticateResponse(response);
    } else {
      core.OnCommandResponse(response);
      AnswerWaiting(response);
    }
    Drain();
  }
  // The same as the answer to the request waiting at index (modulo their
  // number): its type and sequence are the request's.
  void Answer(size_t index, ClientResponse message) {
    auto& waiting = Waiting();
    if (!core_ || waiting.empty()) return;
    const FakeConnection::Sent& sent = waiting[index % waiting.size()];
    message.set_type(sent.request->type());
    message.set_sequence(sent.request->sequence());
    if (message.code() == RESPONSE_SUBSCRIPTION_DATA) message.set_code(RESPONSE_SUCCESS);
    Receive(message);
  }
  // What the server sent: the answer to the first waiting request of its
  // type when one waits (its sequence then the request's), else a push of
  // its content (the connect's answer as it is).
  void Reply(ClientResponse message) {
    if (!core_) return;
    auto& waiting = Waiting();
    for (size_t i = 0; i < waiting.size(); ++i) {
      if (waiting[i].request->type() == message.type()) return Answer(i, std::move(message));
    }
    if (message.type() != CLIENT_REQUEST_CONNECT) message.set_code(RESPONSE_SUBSCRIPTION_DATA);
    Receive(message);
  }
  // Another device's request to this computer's agent, pushed as the server
  // pushes it: stamped with the server's time and signed with the access code
  // the harness puts into the requests (the password secret).
  void PushToAgent(Entry entry) {
    if (!core_) return;
    const uint64_t now = core_->Manager().GetServerTime();
    qvagent::Sign(entry, kSecretPassword, qvagent::KindName(entry.request_type()), now);
    ClientResponse push;
    push.set_code(RESPONSE_SUBSCRIPTION_DATA);
    push.set_timestamp(now);
    *push.mutable_client_message()->mutable_entry() = std::move(entry);
    Receive(push);
  }
  // The connection goes down: whatever waits is failed as disconnected.
  void Disconnect() {
    if (!core_) return;
    std::vector<FakeConnection::Sent> waiting;
    waiting.swap(Waiting());
    core_->Connection().state = FakeConnection::kStateDisconnected;
    core_->Core().OnWebSocketDisConnected(0, 0);
    for (const auto& sent : waiting) {
      auto response = std::make_shared<ClientResponse>();
      response->set_code(RESPONSE_ERROR_DISCONNECTED);
      response->set_sequence(sent.request->sequence());
      ClientRequestPtr request = sent.request;
      CQVResponseTagPtr tag = sent.tag;
      if (auto delegate = sent.delegate.lock()) delegate->OnClientResponse(response, request, tag);
    }
    Drain();
  }
  void Reconnect() {
    if (!core_) return;
    core_->Connection().state = FakeConnection::kStateAuthenticated;
    core_->Core().OnWebSocketConnected();
    Drain();
  }
  void LogOut() {
    if (!core_) return;
    core_->Core().Logout();
    Drain();
  }

  // Runs the work posted so far (and what it posts); timers and delayed work
  // wait and go with the loop.
  void Drain() {
    loop_->Post([this] { loop_->Quit(); });
    loop_->Run();
    if (!core_) return;
    for (; seen_ < core_->Sink().answers.size(); ++seen_) LearnIds(core_->Sink().answers[seen_].second);
  }

  // Every field of the message that carries a password, a token or a session
  // id gets one of the harness's secrets.
  static void PutSecrets(google::protobuf::Message& message) {
    using google::protobuf::FieldDescriptor;
    const google::protobuf::Reflection* reflection = message.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    reflection->ListFields(message, &fields);
    for (const FieldDescriptor* field : fields) {
      const bool repeated = field->is_repeated();
      const int count = repeated ? reflection->FieldSize(message, field) : 1;
      if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        for (int i = 0; i < count; ++i) {
          PutSecrets(repeated ? *reflection->MutableRepeatedMessage(&message, field, i)
                              : *reflection->MutableMessage(&message, field));
        }
      } else if (const char* secret = SecretFor(field->name());
                 secret && field->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
        for (int i = 0; i < count; ++i) {
          if (repeated) {
            reflection->SetRepeatedString(&message, field, i, secret);
          } else {
            reflection->SetString(&message, field, secret);
          }
        }
      }
    }
  }

  // The core's host, for what a harness checks of the core itself.
  CoreHost& Host() { return *core_; }
  // Whether the core is there still (it goes in Finish).
  bool Alive() const { return core_ != nullptr; }
  // The network becomes unreachable (0) or reachable again.
  void SetReachability(int status) {
    if (!core_) return;
    core_->Core().SetReachabilityNetworkStatus(status, nullptr);
    Drain();
  }

  // Destroys the core and stops the program when a request it accepted has no
  // final answer or more than one.
  void Finish() {
    core_->DestroyCore();
    Drain();
    std::string broken;
    for (const auto& [request_id, immediate] : asked_) {
      if (subscriptions_.count(request_id)) continue;
      int finals = qvtest::IsFinalAnswer(immediate) ? 1 : 0;
      for (const Json::Value& answer : core_->Sink().To(request_id)) finals += qvtest::IsFinalAnswer(answer) ? 1 : 0;
      if (finals != 1) broken += request_id + " has " + std::to_string(finals) + " final answers\n";
    }
    if (!broken.empty()) {
      std::fprintf(stderr, "%s", broken.c_str());
      for (const auto& [request_id, answer] : core_->Sink().answers) {
        std::fprintf(stderr, "  posted to %s: %s", request_id.c_str(), QVJsonUtility::WriteJson(answer).c_str());
      }
      std::abort();
    }
    core_.reset();
  }

 private:
  using FakeConnection = qvtest::FakeConnection;

  // The test server's account (so that its recorded traffic fits), member of
  // the organisation G_ORG and the team T1, of two binders and a scheduled
  // meeting (session key K_OWN), with a personal room (PR1) and this
  // computer's file agent (A1, unique id "desk-1").
  static constexpr const char* kUser = R"(user { id: 'U0000000000000000000001' email: 'ada@example.test' revision: 3 tokens: 'tok'
    email_verified: true
    agents { agent { id: 'A1' unique_id: 'desk-1' name: 'Desk' type: USER_TYPE_AGENT os_type: OS_TYPE_MAC } sequence: 8 }
    groups { group { id: 'G_ORG' type: GROUP_TYPE_ORG name: 'Org' plan_code: 'pro' } status: GROUP_MEMBER
             sequence: 1 revision: 3 }
    groups { group { id: 'T1' type: GROUP_TYPE_TEAM } status: GROUP_MEMBER sequence: 2 revision: 3 }
    boards { board { id: 'B0000000000000000000001' name: 'Engine' } status: BOARD_MEMBER type: BOARD_OWNER sequence: 3 revision: 3 }
    boards { board { id: 'B0000000000000000000002' name: 'Travel' } status: BOARD_MEMBER type: BOARD_READ_WRITE sequence: 4
             revision: 3 }
    boards { board { id: 'B0000000000000000000006' name: 'Weekly' islive: true
                     users { user { id: 'U0000000000000000000001' } type: BOARD_OWNER sequence: 1 }
                     sessions { sequence: 3 session { session_key: 'K_OWN' board_id: 'B0000000000000000000006'
                                                      session_status: SESSION_SCHEDULED topic: 'Weekly' } } }
             status: BOARD_MEMBER type: BOARD_OWNER sequence: 6 revision: 3 }
    personal_rooms { board { id: 'B0000000000000000000005' islive: true
                             sessions { sequence: 7 session { session_key: 'PR1' board_id: 'B0000000000000000000005' } } }
                     sequence: 5 } })";
  // A binder with one of each kind of item.
  static constexpr const char* kFirstBinder = R"(board { id: 'B0000000000000000000001' name: 'Engine' revision: 9 total_pages: 2
    users { user { id: 'U0000000000000000000001' name: 'Ada' } status: BOARD_MEMBER type: BOARD_OWNER sequence: 1 revision: 1 }
    users { user { id: 'U2' name: 'Bob' } status: BOARD_MEMBER type: BOARD_READ_WRITE sequence: 2 revision: 1 }
    pages { name: 'Mill' page_type: PAGE_TYPE_WHITEBOARD sequence: 10 revision: 2
            resources { name: 'mill.svg' content_type: 'image/svg+xml' content_length: 6 sequence: 11 revision: 2
                        hash: '677433a0892aaed7b7d2628c313c9775' } }
    pages { name: 'Store' page_type: PAGE_TYPE_IMAGE sequence: 20 revision: 4 page_group: 'PG30' }
    page_groups { name: 'Plans' sequence: 30 revision: 4 client_uuid: 'PG30' }
    folders { name: 'Drafts' sequence: 40 revision: 4
              files { name: 'Sketch' sequence: 41 revision: 4 } }
    todos { name: 'Oil the gears' sequence: 50 revision: 5 assignee_sequence: 2
            comments { text: 'soon' sequence: 51 revision: 5 } }
    comments { text: 'Hello' sequence: 60 revision: 6 }
    feeds { type: FEED_BOARD_CREATE sequence: 70 revision: 7 }
    signatures { name: 'Contract' sequence: 80 revision: 8
                 signees { sequence: 81 actor { user { id: 'U2' } } } }
    tags { name: 'colour' string_value: 'red' sequence: 90 revision: 8 }
    thumbnail: 95
    resources { name: 'cover.png' content_type: 'image/png' content_length: 5 sequence: 95 revision: 8
                hash: '41d0e299ca1abeb2094852da042165c7' } })";
  static constexpr const char* kSecondBinder = "board { id: 'B0000000000000000000002' revision: 3 name: 'Travel' }";

  static bool IsSubscription(const Json::Value& request) {
    const std::string type = request["type"].isString() ? request["type"].asString() : std::string();
    // Some subscription types are spelt "SUBSCIBE_...".
    return type.rfind("SUBSC", 0) == 0 || type.rfind("UNSUBSC", 0) == 0 ||
           (request["options"].isObject() && request["options"]["is_subscribe"].asBool());
  }

  void Learn(const std::string& id) {
    if (!id.empty() && id.size() < 64 && known_.insert(id).second) ids_.push_back(id);
  }
  // Remembers the ids in an answer, as the model layer keeps them to ask with:
  // ids, "..._id" members (and events' "..._ID" properties), and the texts of
  // lists.
  void LearnIds(const Json::Value& value) {
    if (value.isObject()) {
      for (const std::string& key : value.getMemberNames()) {
        const Json::Value& member = value[key];
        // Request ids are the harness's own.
        if (member.isString() && key != "request_id" &&
            (key == "id" || (key.size() > 3 && (key.compare(key.size() - 3, 3, "_id") == 0 ||
                                                key.compare(key.size() - 3, 3, "_ID") == 0)))) {
          Learn(member.asString());
        }
        LearnIds(member);
      }
    } else if (value.isArray()) {
      // A list answers with its items' ids.
      for (const Json::Value& member : value) {
        if (member.isString() && member.asString().find_first_of(" \t\n") == std::string::npos) {
          Learn(member.asString());
        } else {
          LearnIds(member);
        }
      }
    }
  }
  void Substitute(Json::Value& value) const {
    if (value.isString()) {
      const std::string text = value.asString();
      if (text.size() >= 2 && text.size() <= 3 && text[0] == '$' && std::isdigit(static_cast<unsigned char>(text[1])) &&
          (text.size() == 2 || std::isdigit(static_cast<unsigned char>(text[2])))) {
        value = ids_[std::stoul(text.substr(1)) % ids_.size()];
      } else if (text.size() == 3 && text[0] == '$' && text[1] == '-' && text[2] >= '1' && text[2] <= '9') {
        // Counted back from the id learnt last.
        value = ids_[(ids_.size() - static_cast<size_t>(text[2] - '0') % ids_.size()) % ids_.size()];
      }
    } else if (value.isObject() || value.isArray()) {
      for (Json::Value& member : value) Substitute(member);
    }
  }

  static void PutSecrets(Json::Value& value) {
    if (value.isObject()) {
      for (const std::string& key : value.getMemberNames()) {
        if (const char* secret = SecretFor(key); secret && !value[key].isObject() && !value[key].isArray()) {
          value[key] = secret;
        } else {
          PutSecrets(value[key]);
        }
      }
    } else if (value.isArray()) {
      for (Json::Value& member : value) PutSecrets(member);
    }
  }
  std::vector<FakeConnection::Sent>& Waiting() { return core_->Connection().sent; }
  // As the connection does: the waiting request of the sequence is taken out
  // before its delegate runs.
  void AnswerWaiting(ClientResponsePtr& response) {
    auto& waiting = Waiting();
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
      if (it->request->sequence() != response->sequence()) continue;
      const FakeConnection::Sent sent = *it;
      waiting.erase(it);
      ClientRequestPtr request = sent.request;
      CQVResponseTagPtr tag = sent.tag;
      if (QVObjectMgr* manager = &core_->Manager()) manager->OnClientResponseForAudit(response, request, tag);
      if (auto delegate = sent.delegate.lock()) delegate->OnClientResponse(response, request, tag);
      return;
    }
  }
  // The connect's answer as the server gives it, then the answers of the
  // requests that wait: a subscription's with the object's content (the
  // user, the binders), any other a bare success. Answers may bring more
  // requests: a few rounds.
  void GoOnline() {
    ClientResponse connect;
    connect.set_type(CLIENT_REQUEST_CONNECT);
    connect.set_code(RESPONSE_CONNECTION_TOKEN_VERIFIED);
    connect.set_sequence("session-1");
    *connect.mutable_object()->mutable_user() = qvtest::ParseText<CacheObject>(kUser).user();
    Receive(connect);
    std::map<std::string, CacheObject> contents;
    for (const char* text : {kUser, kFirstBinder, kSecondBinder}) {
      const CacheObject object = qvtest::ParseText<CacheObject>(text);
      contents[PBObjectMgr::GetCacheObjectKey(object)] = object;
    }
    for (int round = 0; round < 4 && core_ && !Waiting().empty(); ++round) {
      const size_t count = Waiting().size();
      for (size_t i = 0; i < count && !Waiting().empty(); ++i) {
        ClientResponse answer;
        answer.set_code(RESPONSE_SUCCESS);
        const auto found = contents.find(PBObjectMgr::GetCacheObjectKey(Waiting().front().request->object()));
        const ClientRequestType type = Waiting().front().request->type();
        if (found != contents.end() && (type == USER_REQUEST_SUBSCRIBE || type == BOARD_REQUEST_SUBSCRIBE)) {
          *answer.mutable_object() = found->second;
        }
        Answer(0, answer);
      }
    }
  }

  bool factory_given_ = false;
  std::shared_ptr<PlainMainLoop> loop_ = std::make_shared<PlainMainLoop>();
  std::unique_ptr<CoreHost> core_;
  std::map<std::string, Json::Value> asked_;  // request id -> immediate answer
  std::set<std::string> subscriptions_;
  std::vector<std::string> ids_;
  std::set<std::string> known_;
  size_t seen_ = 0;  // answers of the sink whose ids are learnt
};

}  // namespace qvfuzz
