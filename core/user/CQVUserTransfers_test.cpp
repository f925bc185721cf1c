// The signed-in user's own profile changes: shown at once, queued and sent,
// and completed by the outcome of their picture upload.
#include <gtest/gtest.h>

#include "core/request/CQVResponseTag.h"
#include "core/request/RequestQueueItem.h"
#include "core/user/CQVUser.h"
#include "testing/fakes/UserTestSupport.h"

namespace {

using qvusertest::ParseText;
using qvusertest::UserFixture;

// Applying the change and sending it are two separate steps: the first makes the new name readable
// on the user, the second builds the request that carries it to the server.
TEST(CQVUserTransfers, LocalChangeShowsAtOnceAndItsRequestIsQueuedAndSent) {
  UserFixture f;
  f.Make(R"(id: "U1" name: "server")");
  const auto change = ParseText<User>(R"(name: "local")");
  CacheObjectPtr applied = CQVUser::ApplyLocalUserChange(change, f.user, "r1");
  EXPECT_EQ(applied->user().name(), "local");
  EXPECT_EQ(f.user->GetName(), "local");
  // Without an owner nothing is recorded.
  CQVUser::ApplyLocalUserChange(ParseText<User>(R"(name: "nobody")"), nullptr, "r2");
  EXPECT_EQ(f.user->GetName(), "local");

  JsonValuePtr request = std::make_shared<Json::Value>();
  QVJsonUtility::ParseJson(R"({"request_id":"r1","type":"UPDATE_ME","data":{"name":"local"}})", *request);
  JsonValuePtr response = std::make_shared<Json::Value>();
  RequestQueueItem item = qvkit::MakeQueueItem(*f.user);
  ClientRequestPtr sent = f.user->QueueUserRequest(USER_REQUEST_UPDATE, change, nullptr, request, response, item);
  ASSERT_NE(sent, nullptr);
  ASSERT_EQ(f.fake.sent().size(), 1u);
  EXPECT_EQ(f.fake.sent()[0].request->type(), USER_REQUEST_UPDATE);
  EXPECT_EQ(f.fake.sent()[0].request->object().user().name(), "local");
  EXPECT_EQ(f.fake.sent()[0].request->sequence().size(), 36u);
  // The JSON request travels as text in the note of the sent request, so its id can be found
  // there.
  EXPECT_NE(f.fake.sent()[0].request->note().find("\"request_id\":\"r1\""), std::string::npos);
  // Sending does not take the item off the queue; it waits there for an outcome, which the next
  // test plays through.
  EXPECT_EQ(f.user->GetRequestQueue().size(), 1u);
}

// Both cases queue the same change and report the same successful upload, so the request type
// alone decides whether the item leaves the queue.
TEST(CQVUserTransfers, OnlyProfileUploadsCompleteTheQueuedRequest) {
  struct Case {
    const char* type;
    bool completes;
  } const cases[] = {{"UPDATE_ME", false}, {"UPDATE_ME_UPDATE_THUMBNAIL", true}};
  for (const Case& c : cases) {
    UserFixture f;
    f.Make(R"(id: "U1" name: "server")");
    JsonValuePtr request = std::make_shared<Json::Value>();
    QVJsonUtility::ParseJson(std::string(R"({"request_id":"r1","type":")") + c.type + R"("})", *request);
    JsonValuePtr response = std::make_shared<Json::Value>();
    auto tag = std::make_shared<CQVResponseTag>();
    // The tag repeats the type given in the request's JSON, so the two agree on what was asked
    // for.
    tag->request_type = c.type;
    RequestQueueItem item = qvkit::MakeQueueItem(*f.user, tag);
    ClientRequestPtr sent = f.user->QueueUserRequest(USER_REQUEST_UPDATE, ParseText<User>(R"(name: "local")"),
                                                     nullptr, request, response, item);
    // Without this check, a queue that had not held the item at all would pass as completed below.
    ASSERT_EQ(f.user->GetRequestQueue().size(), 1u);
    auto answer = std::make_shared<ClientResponse>();
    answer->set_code(RESPONSE_SUCCESS);
    f.user->OnResourceUploadReady("key", "/path", sent, answer, tag);
    // UPDATE_ME still has its one item waiting, while UPDATE_ME_UPDATE_THUMBNAIL ends with none.
    EXPECT_EQ(f.user->GetRequestQueue().size(), c.completes ? 0u : 1u) << c.type;
  }
}

}  // namespace
