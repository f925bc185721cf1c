// Direct server requests: the waiting reply, the connection that is down or
// refuses, and the three ways a server failure becomes an answer.
#include "core/request/QVServerCall.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "boarddef.pb.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/request/QVClientFailure.h"
#include "core/request/QVDetailCodes.h"
#include "testing/fakes/FakeObjectMgr.h"

namespace {

// Sends one board request per JSON request and answers from the response.
class Caller : public QVObject, public std::enable_shared_from_this<Caller> {
 public:
  long HandleSdkRequest(JsonRequestParameters, JsonValuePtr& request, JsonValuePtr& response) override {
    // Lives only for this call. SendDirect either answers it or moves it into the pending table,
    // so nothing is left open for its destructor to answer.
    QVReply reply(request, response, QVCoreServices::Poster());
    ClientRequestPtr server_request = std::make_shared<ClientRequest>();
    server_request->set_type(BOARD_REQUEST_UPDATE);
    // weak_from_this gives an empty pointer unless a shared_ptr owns the object, so a Caller has
    // to be made with make_shared, as the fixture does. The null tag makes SendDirect create one
    // and write the request id into it.
    return qvkit::SendDirect(QVCoreServices::Sender(), weak_from_this(), server_request, nullptr, reply,
                             m_PendingRequests);
  }
  long HandleRetrieveObjectListRequest(JsonRequestParameters, JsonValuePtr&, JsonValuePtr&) override { return 0; }
  CQVVariant GetProperty(const std::string&, const std::string&, const std::string&, const std::string&,
                         long&) override {
    return CQVVariant();
  }
  void UpdateCurrentObject() override {}
  // The tag's request id is the only link back to the waiting reply. AnswerDirect takes that reply
  // out of the table, so a repeated response finds none and answers nothing.
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr&, CQVResponseTagPtr& tag) override {
    qvkit::AnswerDirect(m_PendingRequests, *tag, *response, policy,
                        [](QVReply& reply, const ClientResponse&) { reply.Succeed(); });
  }

  // Read when the response arrives, not when the request is sent, so a test must set it before it
  // responds.
  QVFailurePolicy policy = QVFailurePolicy::kDetailElseCode;
  QVPendingReplies& pending() { return m_PendingRequests; }
};

class ServerCall : public ::testing::Test {
 protected:
  const Json::Value& Last() { return *fake.answers().back(); }
  // Declared before the caller and so destroyed after it; the duplicate-id test ends with "same"
  // still waiting, and that reply is answered when the caller's table goes.
  qvtest::FakeObjectMgr fake;
  std::shared_ptr<Caller> caller = std::make_shared<Caller>();
};

TEST_F(ServerCall, TheReplyWaitsForTheResponseAndIsAnsweredOnce) {
  EXPECT_EQ(fake.Call(*caller, R"({"request_id":"r1","type":"UPDATE"})"), QV_RESULT_PENDING);
  ASSERT_EQ(fake.sent().size(), 1u);
  EXPECT_EQ(fake.sent()[0].tag->request_id, "r1");
  EXPECT_TRUE(caller->pending().Contains("r1"));
  // SendDirect was called without answer_pending, so the reply is only deferred: the call returns
  // pending but no RESPONSE_PENDING document is given.
  EXPECT_EQ(fake.answers().size(), 0u);

  fake.Respond(0, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(Last()["code"].asString(), "RESPONSE_SUCCESS");
  // A second response for the same request finds nothing to answer.
  fake.Respond(0, "code: RESPONSE_SUCCESS");
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

TEST_F(ServerCall, ADownOrRefusingConnectionAnswersAtOnceAndLeavesNothingWaiting) {
  fake.send_result = QV_RESULT_DISCONNECTED;
  EXPECT_EQ(fake.Call(*caller, R"({"request_id":"down","type":"UPDATE"})"), QV_RESULT_DISCONNECTED);
  EXPECT_EQ(Last()["error"]["detail_code"].asInt(), 3000);

  fake.send_result = QV_RESULT_FAILED;
  EXPECT_EQ(fake.Call(*caller, R"({"request_id":"refused","type":"UPDATE"})"), QV_RESULT_FAILED);
  EXPECT_EQ(Last()["code"].asString(), "RESPONSE_FAILED");

  // SendDirect files a reply only after the connection took the request, so neither failed send
  // has anything to clean up.
  EXPECT_TRUE(caller->pending().empty());
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

TEST_F(ServerCall, ARequestIdThatWaitsAlreadyIsRefusedWithoutSending) {
  fake.Call(*caller, R"({"request_id":"same","type":"UPDATE"})");
  EXPECT_EQ(fake.Call(*caller, R"({"request_id":"same","type":"UPDATE"})"), QV_RESULT_FAILED);
  // The waiting id is refused before the send, so the count stays at the one request of the first
  // call.
  EXPECT_EQ(fake.sent().size(), 1u);
}

TEST_F(ServerCall, FailurePoliciesPickTheDetailCode) {
  struct Case {
    QVFailurePolicy policy;
    std::string response;
    int detail;
  };
  // The response code has a number of its own, here 403 for permission, and the policy decides
  // whether the detail code replaces it. kDetailElseCode turns EXCEED_USER_BOARDS_MAX into 100,
  // while the upload policy does not pass it on and falls back to 400 for the invalid request. The
  // upload policy does answer the virus and file type details, with 2040 and 2050. kCodeOnly
  // ignores the virus detail and answers 404.
  const Case cases[] = {
      {QVFailurePolicy::kDetailElseCode, "code: RESPONSE_ERROR_PERMISSION detail_code: EXCEED_USER_BOARDS_MAX", 100},
      {QVFailurePolicy::kDetailElseCode, "code: RESPONSE_ERROR_PERMISSION", 403},
      {QVFailurePolicy::kUploadDetailElseCode, "code: RESPONSE_ERROR_INVALID_REQUEST detail_code: ERROR_VIRUS_DETECTED",
       2040},
      {QVFailurePolicy::kUploadDetailElseCode,
       "code: RESPONSE_ERROR_INVALID_REQUEST detail_code: ERROR_FILE_TYPE_NOT_SUPPORTED", 2050},
      {QVFailurePolicy::kUploadDetailElseCode, "code: RESPONSE_ERROR_INVALID_REQUEST detail_code: EXCEED_USER_BOARDS_MAX",
       400},
      {QVFailurePolicy::kCodeOnly, "code: RESPONSE_ERROR_NOT_FOUND detail_code: ERROR_VIRUS_DETECTED", 404},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response);
    caller->policy = c.policy;
    const std::string id = "p" + std::to_string(n);
    fake.Call(*caller, R"({"request_id":")" + id + R"(","type":"UPDATE"})");
    // n numbers both the request id and the sent request, so it goes up only after both uses: case
    // 0 sends "p0" and responds to sent request 0. This holds because each call sends exactly one
    // request.
    fake.Respond(n++, c.response + " message: \"why\"");
    EXPECT_EQ(Last()["error"]["detail_code"].asInt(), c.detail);
    EXPECT_EQ(Last()["error"]["description"].asString(), "why");
  }
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

// A failure made on this client answers its own detail code under every
// policy, also after a trip through the wire format; a server's never does.
TEST_F(ServerCall, AFailureMadeOnThisClientAnswersItsOwnDetailCode) {
  // The value has to stay outside the schema's enum, or a detail code from a server could be taken
  // for a failure made here.
  EXPECT_FALSE(ClientResponseDetailCode_IsValid(QVDetailCode::kMadeOnClient)) << "the schema lists it now";
  const QVFailurePolicy policies[] = {QVFailurePolicy::kDetailElseCode, QVFailurePolicy::kUploadDetailElseCode,
                                      QVFailurePolicy::kCodeOnly};
  int n = 0;
  for (QVFailurePolicy policy : policies) {
    caller->policy = policy;
    const std::string id = "c" + std::to_string(n);
    fake.Call(*caller, R"({"request_id":")" + id + R"(","type":"UPDATE"})");
    const auto& sent = fake.sent()[static_cast<size_t>(n++)];
    ClientResponsePtr made = qvkit::MakeClientFailure(sent.request->sequence());
    auto copied = std::make_shared<ClientResponse>();
    // Goes through the serialized bytes because the mark has to survive them; checking "made"
    // itself would not show whether it does.
    ASSERT_TRUE(copied->ParseFromString(made->SerializeAsString()));
    EXPECT_TRUE(qvkit::IsMadeOnClient(*copied));
    EXPECT_EQ(copied->code(), RESPONSE_ERROR_FAILED);
    // OnClientResponse takes non-const references to the pointers and "sent" is const, so it gets
    // local copies. It is called directly so that the parsed copy is the response being answered.
    ClientRequestPtr request = sent.request;
    CQVResponseTagPtr tag = sent.tag;
    caller->OnClientResponse(copied, request, tag);
    EXPECT_EQ(Last()["error"]["detail_code"].asInt(), QVDetailCode::kMadeOnClient);
  }
  // Has the same response code as the client's own failure, so IsMadeOnClient cannot go by the
  // code alone.
  ClientResponse server;
  server.set_code(RESPONSE_ERROR_FAILED);
  server.set_detail_code(ERROR_INVALID_BOARD_ID);
  EXPECT_FALSE(qvkit::IsMadeOnClient(server));
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

}  // namespace
