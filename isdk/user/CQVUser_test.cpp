// The signed-in user and the anonymous viewer: identity, the current object
// with offline changes merged over the server object, and the answer to
// request types they do not serve.
#include "user/CQVUser.h"

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>

#include "boarddef.pb.h"
#include "cache/PBObject.h"
#include "fakes/FakeObjectMgr.h"
#include "user/CQVAnonymousUser.h"

namespace {

// A text that does not parse fails the test but does not stop it, and the caller still gets the
// User object.
User ParseUser(const std::string& text) {
  User user;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &user));
  return user;
}

// The holder is filled before the user is built, because the constructor computes the current
// object from it. The core is null, so tests using this helper must stay clear of code that needs
// one.
std::shared_ptr<CQVUser> MakeUser(const std::string& user_text) {
  auto holder = std::make_shared<PBObject>("user");
  CacheObject object;
  *object.mutable_user() = ParseUser(user_text);
  holder->SetObject(object, true);
  return std::make_shared<CQVUser>(holder, nullptr);
}

// Sets the name and nothing else, so merging it must leave the other fields as the server sent
// them.
std::shared_ptr<CacheObject> NameChange(const std::string& name) {
  auto change = std::make_shared<CacheObject>();
  change->mutable_user()->set_name(name);
  return change;
}

TEST(CQVUser, IdentityComesFromTheCurrentUserRecord) {
  auto user = MakeUser(R"(id: "U1" revision: 7)");
  EXPECT_EQ(user->GetObjectId(), "U1");
  EXPECT_EQ(user->GetUserId(), "U1");
  EXPECT_EQ(user->GetRevision(), 7u);
  EXPECT_TRUE(user->IsUser());
  EXPECT_FALSE(user->IsBoard());
  EXPECT_FALSE(user->IsGroup());
  EXPECT_NE(user->GetPBObject(), nullptr);

  // With no holder there is no current object, and reads fall back to the empty default instance.
  const CQVUser without_holder(nullptr, nullptr);
  EXPECT_EQ(without_holder.GetUserId(), "");
  EXPECT_FALSE(without_holder.GetCacheObject().has_user());
}

TEST(CQVUser, OfflineChangesAreMergedOverTheServerObjectUntilDropped) {
  auto user = MakeUser(R"(id: "U1" name: "server" contacts { sequence: 1 } contacts { sequence: 2 })");
  auto first = NameChange("first");
  // The server's record already has a contact with sequence 2. Merging by sequence must give 2
  // contacts, where plain appending would give 3.
  first->mutable_user()->add_contacts()->set_sequence(2);
  user->AddOfflineChange(first, "r1");
  user->AddOfflineChange(NameChange("second"), "r2");
  // Both changes set the name and are merged oldest first, so "second" overrides "first". Neither
  // carries an id, which is why "U1" still comes from the server's record.
  user->UpdateCurrentObject();
  EXPECT_EQ(user->GetCacheObject().user().name(), "second");
  // Lists are merged entry by entry: the changed contact is not added twice.
  EXPECT_EQ(user->GetCacheObject().user().contacts_size(), 2);
  EXPECT_EQ(user->GetUserId(), "U1");

  ASSERT_TRUE(user->RemoveOfflineChange("r1"));
  ASSERT_TRUE(user->RemoveOfflineChange("r2"));
  // With no change left, the view goes back to the server's object, which the merges must not have
  // altered.
  user->UpdateCurrentObject();
  EXPECT_EQ(user->GetCacheObject().user().name(), "server");
}

TEST(CQVAnonymousUser, AnswersFromTheViewerUnderItsOwnId) {
  CQVAnonymousUser viewer("Anonymous_user_a@example.com", ParseUser(R"(id: "A1" email: "a@example.com")"));
  EXPECT_EQ(viewer.GetObjectId(), "Anonymous_user_a@example.com");
  EXPECT_EQ(viewer.GetUserId(), "A1");

  // Replacing the viewer's record changes the user id from "A1" to "A2", but the object id was
  // fixed at construction and must not follow it.
  viewer.SetUser(ParseUser(R"(id: "A2")"));
  EXPECT_EQ(viewer.GetUserId(), "A2");
  EXPECT_EQ(viewer.GetObjectId(), "Anonymous_user_a@example.com");

  // Recomputing the current object keeps the viewer.
  EXPECT_TRUE(viewer.SetLocalOnly(true));
  EXPECT_EQ(viewer.GetUserId(), "A2");
}

TEST(CQVUser, RequestTypesNotServedAreRefused) {
  // Declared first and so destroyed last: the fake outlives both objects that answer through it.
  qvtest::FakeObjectMgr fake;
  auto user = MakeUser(R"(id: "U1")");
  CQVAnonymousUser viewer("Anonymous_user_", User());
  QVObject* const objects[] = {user.get(), &viewer};
  const char* const types[] = {"NO_SUCH_TYPE", "RETRIEVE_LIST", ""};
  int n = 0;
  for (QVObject* object : objects) {
    for (const char* type : types) {
      SCOPED_TRACE(type);
      // The counter runs on across both loops, giving r0 to r5 for two objects with three types
      // each. No id repeats, so a stale answer cannot pass for the current one.
      const std::string id = "r" + std::to_string(n++);
      // A refusal shows twice: in the returned result and in a posted answer, which must carry the
      // request's own id.
      EXPECT_EQ(fake.Call(*object, R"({"request_id":")" + id + R"(","type":")" + type + R"("})"),
                QV_RESULT_FAILED);
      const Json::Value& answer = *fake.answers().back();
      EXPECT_EQ(answer["request_id"].asString(), id);
      EXPECT_EQ(answer["code"].asString(), "RESPONSE_FAILED");
      EXPECT_EQ(answer["error"]["detail_code"].asInt(), 400);
      EXPECT_EQ(answer["error"]["description"].asString(), "unsupported request type");
    }
  }
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

}  // namespace
