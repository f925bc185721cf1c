// The request-handler kit on a small object: dispatch by type, properties by
// name, lists with subscriptions, and the replies a handler may forget.
#include "core/request/QVRequestTable.h"

#include <gtest/gtest.h>

#include "boarddef.pb.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/QVListTable.h"
#include "core/object/QVPropertyTable.h"
#include "testing/fakes/FakeObjectMgr.h"

namespace {

// An object with handlers for the outcomes that dispatch has to tell apart: answered, forgotten
// and left waiting. Its subscribers, record and pending table are public so that tests can set
// them up and look into them.
class Probe : public QVObject {
 public:
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override {
    // Built on the first call and shared by every Probe, which works because the rows hold member
    // pointers and the object is passed to Dispatch. "SAME" is listed twice on purpose, to show
    // that the earlier row wins.
    static const QVRequestTable<Probe> table("Unsupported request type [%s] in Probe object",
                                            {
                                                {"RETRIEVE_LIST", &Probe::HandleList},
                                                {"RETRIEVE_PROPERTY", &Probe::HandleProperties},
                                                {"SAME", &Probe::HandleFirst},
                                                {"SAME", &Probe::HandleSecond},
                                                {"FORGET", &Probe::HandleForget},
                                                {"LATER", &Probe::HandleLater},
                                            });
    return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
  }
  long HandleRetrieveObjectListRequest(JsonRequestParameters, JsonValuePtr&, JsonValuePtr&) override { return 0; }
  CQVVariant GetProperty(const std::string& request_id, const std::string&, const std::string&,
                         const std::string& name, long& result) override {
    // Names listed here are read through their getters; other names are looked up as fields of the
    // record passed to Get. A getter may take the read, as GetSlow does, or nothing, as GetName
    // does.
    static const QVPropertyTable<Probe> table({
        {"name", &Probe::GetName},
        {"slow", &Probe::GetSlow},
    });
    QVPropertyRead read{request_id, result};
    return table.Get(*this, name, &record, read);
  }
  void UpdateCurrentObject() override {}
  void OnClientResponse(ClientResponsePtr&, ClientRequestPtr&, CQVResponseTagPtr&) override {}

  long HandleList(const JsonRequestParameters& params, QVReply& reply) {
    // A row gives the requested property, the name under which its subscribers are kept, and the
    // handler. "files" and "pages" share one set of subscribers, so a subscription to either is
    // found under "files".
    static const QVListTable<Probe> lists({
        {"files", "files", &Probe::AnswerList},
        {"pages", "files", &Probe::AnswerList},
        {"counts", "", &Probe::AnswerList},
    });
    return lists.Dispatch(*this, subscribers, params, reply);
  }
  long HandleProperties(const JsonRequestParameters& params, QVReply& reply) {
    return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
  }
  long AnswerList(const JsonRequestParameters&, QVReply& reply) { return reply.Succeed(); }
  long HandleFirst(const JsonRequestParameters&, QVReply& reply) { return reply.Succeed(); }
  // Answers a failure so that a lookup that ran the second "SAME" row would show up as 500 instead
  // of a success.
  long HandleSecond(const JsonRequestParameters&, QVReply& reply) { return reply.Fail(500, "second row ran"); }
  // Claims an answer in its result but leaves the reply open, so the table has to go by the
  // reply's state and not by the returned value.
  long HandleForget(const JsonRequestParameters&, QVReply&) { return QV_RESULT_ANSWERED; }
  long HandleLater(const JsonRequestParameters&, QVReply& reply) {
    // Pending must come before the move, since afterwards this reply no longer owns the request.
    // The move also closes it, which is how the table sees that the reply was handed on and not
    // forgotten.
    const long result = reply.Pending();
    m_PendingRequests.Add(std::move(reply));
    return result;
  }

  CQVVariant GetName() { return CQVVariant(std::string("probe")); }
  CQVVariant GetSlow(QVPropertyRead& read) {
    // The pending result, not the empty value, tells the caller that the value comes later. The
    // request then waits under its id, as "s" does in the property test.
    read.result = QV_RESULT_PENDING;
    return CQVVariant();
  }

  QVListSubscribers subscribers;
  Board record;
  QVPendingReplies& pending() { return m_PendingRequests; }
};

// Adds "rest" unchanged before the closing brace, so it has to begin with a comma when it is not
// empty. Request("f", "FORGET") gives {"request_id":"f","type":"FORGET"}. Nothing is escaped, so
// ids and types must be free of quotes and backslashes.
std::string Request(const std::string& id, const std::string& type, const std::string& rest = "") {
  return R"({"request_id":")" + id + R"(","type":")" + type + "\"" + rest + "}";
}

class RequestKit : public ::testing::Test {
 protected:
  // The newest answer, be it a call's own response or a later final one. At least one answer must
  // exist, because back() on an empty container is undefined.
  const Json::Value& Last() { return *fake.answers().back(); }
  // Declared before the probe and so destroyed after it: a reply still waiting at the end of a
  // test, such as "s", is answered by the dying probe while the fake is still there.
  qvtest::FakeObjectMgr fake;
  Probe probe;
};

TEST_F(RequestKit, DispatchRunsTheFirstMatchingRowAndRefusesUnknownTypes) {
  struct Case {
    std::string type;
    long result;
    std::string code;
    int detail;
  };
  // "same" is refused although "SAME" has a row, because types are compared byte for byte. The
  // empty type takes the same path as any unknown one.
  const Case cases[] = {
      {"SAME", QV_RESULT_ANSWERED, "RESPONSE_SUCCESS", 0},
      {"same", QV_RESULT_FAILED, "RESPONSE_FAILED", 400},
      {"", QV_RESULT_FAILED, "RESPONSE_FAILED", 400},
      {"NOT_A_TYPE", QV_RESULT_FAILED, "RESPONSE_FAILED", 400},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(fake.Call(probe, Request("r" + std::to_string(n++), c.type)), c.result);
    EXPECT_EQ(Last()["code"].asString(), c.code);
    // A detail of 0 marks the success row, which has no error to compare.
    if (c.detail) {
      EXPECT_EQ(Last()["error"]["detail_code"].asInt(), c.detail);
      EXPECT_EQ(Last()["error"]["description"].asString(), "unsupported request type");
    }
  }
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

TEST_F(RequestKit, AHandlerThatForgetsToAnswerIsAnsweredWithAFailure) {
  // The handler returned QV_RESULT_ANSWERED, but the table replaces that with the result of the
  // failure it gives in the handler's place.
  EXPECT_EQ(fake.Call(probe, Request("f", "FORGET")), QV_RESULT_FAILED);
  EXPECT_EQ(Last()["error"]["detail_code"].asInt(), 500);
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

TEST_F(RequestKit, AWaitingRequestDroppedByItsObjectIsAnsweredOnce) {
  EXPECT_EQ(fake.Call(probe, Request("w", "LATER")), QV_RESULT_PENDING);
  EXPECT_EQ(Last()["code"].asString(), "RESPONSE_PENDING");
  ASSERT_EQ(probe.pending().size(), 1u);
  EXPECT_TRUE(probe.pending().Drop("w"));
  // The pending answer and the failure from Drop: two documents, of which one is final.
  ASSERT_EQ(fake.AnswersOf("w").size(), 2u);
  EXPECT_EQ(Last()["code"].asString(), "RESPONSE_FAILED");
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

TEST_F(RequestKit, ReservedPropertiesComeFromGettersOthersFromTheRecord) {
  // Differs from what GetName returns, so reading "probe" below proves that the getter goes before
  // the record's field of the same name.
  probe.record.set_name("from the record");
  probe.record.set_revision(42);
  EXPECT_EQ(fake.Call(probe, Request("p", "RETRIEVE_PROPERTY",
                                     R"(,"data":{"properties":["name","revision","no_such_field"]})")),
            QV_RESULT_ANSWERED);
  const Json::Value& properties = Last()["data"]["properties"];
  EXPECT_EQ(properties["name"].asString(), "probe");
  EXPECT_EQ(properties["revision"].asUInt64(), 42u);
  // True for a null member and for a missing one alike, so this does not tell which of the two the
  // answer holds.
  EXPECT_TRUE(properties["no_such_field"].isNull());

  EXPECT_EQ(fake.Call(probe, Request("s", "RETRIEVE_PROPERTY", R"(,"data":{"properties":["slow"]})")),
            QV_RESULT_PENDING);
  EXPECT_EQ(Last()["code"].asString(), "RESPONSE_PENDING");
  EXPECT_TRUE(probe.pending().Contains("s"));
}

TEST_F(RequestKit, ListsCheckTheNameAndKeepSubscribersUntilTheyLeave) {
  struct Case {
    std::string rest;
    int detail;  // 0: success
    std::string description;
  };
  const Case cases[] = {
      {R"(,"data":{}})", 406, "invalid property"},
      {R"(,"data":{"property":"nope"}})", 406, "unknown property type"},
      {R"(,"data":{"property":"files"}})", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    fake.Call(probe, Request("bad", "RETRIEVE_LIST", c.rest));
    // The success row passes through the same two checks: without an error, the JSON library reads
    // the missing values as 0 and an empty string.
    EXPECT_EQ(Last()["error"]["detail_code"].asInt(), c.detail);
    EXPECT_EQ(Last()["error"]["description"].asString(), c.description);
  }
  // The "files" request in the table succeeded but did not ask to subscribe, so it must leave no
  // subscriber behind.
  EXPECT_TRUE(probe.subscribers.Of("files").empty());

  fake.Call(probe, Request("a", "RETRIEVE_LIST", R"(,"data":{"property":"files"},"options":{"is_subscribe":true})"));
  fake.Call(probe, Request("b", "RETRIEVE_LIST", R"(,"data":{"property":"pages"},"options":{"is_subscribe":true})"));
  fake.Call(probe, Request("c", "RETRIEVE_LIST", R"(,"data":{"property":"counts"},"options":{"is_subscribe":true})"));
  // "a" came through "files" and "b" through "pages"; "c" asked for "counts" and is not among
  // them.
  EXPECT_EQ(probe.subscribers.Of("files").size(), 2u);
  EXPECT_TRUE(probe.subscribers.Of("").empty());

  // Leaving needs no list name.
  EXPECT_EQ(fake.Call(probe, Request("a", "RETRIEVE_LIST", R"(,"options":{"is_subscribe":false})")),
            QV_RESULT_ANSWERED);
  EXPECT_EQ(Last()["code"].asString(), "RESPONSE_SUCCESS");
  // Leaving goes by the request id: "a" is gone, while "b", kept under the same name, stays.
  EXPECT_EQ(probe.subscribers.Of("files").count("a"), 0u);
  EXPECT_EQ(probe.subscribers.Of("files").count("b"), 1u);
}

}  // namespace
