// Test support for the signed-in user: a stand-in for what the object manager
// offers the user, and a user over a real cache holder whose pushes are
// merged as the disk cache merges them.
#pragma once

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoardMaker.h"
#include "core/board/CQVInnerBoard.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/PBObject.h"
#include "core/reflection/CCacheProto.h"
#include "core/user/CQVUser.h"
#include "core/user/IQVUserHost.h"
#include "core/user/IQVUserLookup.h"
#include "testing/fakes/FakeObjectMgr.h"

namespace qvusertest {

// Compact JSON without the final line break.
inline std::string Compact(const Json::Value& value) {
  std::string text = QVJsonUtility::WriteJson(value);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

template <class T>
T ParseText(const std::string& text) {
  T message;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &message)) << text;
  return message;
}

// While it lives it is IQVUserHost::Current(); it installs the boards' maker
// of inner boards, as the object manager does.
class FakeUserHost : public IQVUserHost {
 public:
  struct Download {
    std::string key;
    std::string url;
  };

  FakeUserHost() {
    Install(this);
    IQVBoardMaker::Install(&CQVBoardMaker::Instance());
  }
  ~FakeUserHost() { Install(nullptr); }

  std::string GetOrgId() override { return org_id; }
  std::string GetOrgMemberAlias() override { return org_alias; }
  void SetOrgMemberAlias(const std::string& alias) override { org_alias = alias; }
  void SetOrgGroupSequence(uint64_t sequence) override { org_group_sequence = sequence; }
  std::shared_ptr<CQVGroup> GetOrgGroup() override { return org_group; }
  bool IsOrgSubscribed() override { return org_subscribed; }
  bool IsUserOnline() override { return online; }
  uint64_t GetServerTime() override { return server_time; }
  void GetSubscribers(const std::string& object_id, QVJsonRequestMap& out) override {
    if (object_id == subscribed_object) out = user_subscribers;
  }
  void AddInnerBoard(const std::shared_ptr<IQVEntryBoard>& board) override {
    std::shared_ptr<CQVInnerBoard> inner = std::dynamic_pointer_cast<CQVInnerBoard>(board);
    if (inner) inner_boards[inner->GetObjectId()] = inner;
  }
  void RemoveInnerBoard(const std::string& id) override { inner_boards.erase(id); }
  std::shared_ptr<IQVEntryBoard> GetLoadedBoard(const std::string& id) override {
    auto it = boards.find(id);
    return it == boards.end() ? nullptr : it->second;
  }
  long DownloadResource(const std::string& key, const std::string& url, std::string& path,
                        quorvel::internal_sdk_core::IResourcesManagerDelegateWeakPtr) override {
    downloads.push_back({key, url});
    if (download_result == QV_RESULT_ANSWERED) path = cached_path;
    return download_result;
  }

  // Subscribes a request ("SUBSCRIBE_USER") to the events of the object id.
  void SubscribeUser(const std::string& object_id, const std::string& request_id) {
    subscribed_object = object_id;
    auto request = std::make_shared<Json::Value>();
    (*request)["request_id"] = request_id;
    (*request)["type"] = "SUBSCRIBE_USER";
    user_subscribers[request_id] = {request, std::make_shared<Json::Value>()};
  }

  std::string org_id;
  std::string org_alias;
  uint64_t org_group_sequence = 0;
  std::shared_ptr<CQVGroup> org_group;
  bool org_subscribed = false;
  bool online = true;
  uint64_t server_time = 0;
  std::string subscribed_object;
  QVJsonRequestMap user_subscribers;
  std::vector<Download> downloads;
  std::map<std::string, std::shared_ptr<CQVInnerBoard>> inner_boards;
  std::map<std::string, std::shared_ptr<CQVBoard>> boards;
  long download_result = QV_RESULT_PENDING;
  std::string cached_path;
};

// While it lives, its user is the signed-in user (IQVSignedInUser::Current()),
// as the object manager's would be; afterwards nobody is, until an object
// manager installs its own look-up again.
class ScopedSignedInUser final : public IQVUserLookup {
 public:
  explicit ScopedSignedInUser(std::shared_ptr<CQVUser> user) : user_(std::move(user)) {
    current_ = this;
    InstallLookup([]() -> IQVUserLookup* { return current_; });
  }
  ~ScopedSignedInUser() { current_ = nullptr; }
  ScopedSignedInUser(const ScopedSignedInUser&) = delete;
  ScopedSignedInUser& operator=(const ScopedSignedInUser&) = delete;

  const std::shared_ptr<CQVUser>& GetCurrentUser() const override { return user_; }

 private:
  static inline ScopedSignedInUser* current_ = nullptr;
  std::shared_ptr<CQVUser> user_;
};

// A signed-in user over a cache holder, with the fakes of its surroundings.
struct UserFixture {
  void Make(const std::string& user_text, bool initialize = true) {
    holder = std::make_shared<PBObject>("user");
    CacheObject object;
    *object.mutable_user() = ParseText<User>(user_text);
    holder->SetObject(object, true);
    user = std::make_shared<CQVUser>(holder, nullptr);
    if (initialize) user->Initialize();
  }

  // The server's partial User: merged into the holder by revision, as the
  // disk cache does, then handed to the user.
  void Push(const std::string& user_text) {
    CacheObject push;
    *push.mutable_user() = ParseText<User>(user_text);
    CacheObject merged = holder->GetObject();
    CCacheProto::ForceMergeRevisionedData(&push, &merged);
    holder->SetObject(merged, true);
    user->OnObjectUpdate(push);
  }

  // Makes the user the signed-in user for the rest of the fixture's life.
  void SignIn() { signed_in = std::make_unique<ScopedSignedInUser>(user); }

  long Call(const std::string& json) { return fake.Call(*user, json); }

  // The answers carrying that request id, as compact JSON texts.
  std::vector<std::string> AnswerTexts(const std::string& request_id) const {
    std::vector<std::string> texts;
    for (const JsonValuePtr& answer : fake.AnswersOf(request_id)) texts.push_back(Compact(*answer));
    return texts;
  }

  // The "data" of the last answer to the request id, as compact JSON.
  std::string LastData(const std::string& request_id) const {
    std::vector<JsonValuePtr> answers = fake.AnswersOf(request_id);
    return answers.empty() ? "<none>" : Compact((*answers.back())["data"]);
  }

  qvtest::FakeObjectMgr fake;
  FakeUserHost host;
  std::shared_ptr<PBObject> holder;
  std::shared_ptr<CQVUser> user;
  std::unique_ptr<ScopedSignedInUser> signed_in;
};

}  // namespace qvusertest
