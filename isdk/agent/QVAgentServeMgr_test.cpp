/*
 * Checks the agent's item objects and the agent server without a network. Records are filled in by
 * hand, objects are built from them, and JSON requests of an unknown type are passed in to see the
 * failure written to the response. The item objects refuse such a type with 400, the server with
 * 404.
 */
#include "agent/QVAgentServeMgr.h"

#include <gtest/gtest.h>


#include "agent/CQVAgent.h"
#include "agent/CQVAgentEntry.h"
#include "boarddef.pb.h"
#include "json/QVJsonUtility.h"

namespace {

JsonValuePtr Json(const std::string& text) {
  auto value = std::make_shared<Json::Value>();
  QVJsonUtility::ParseJson(text, *value);
  return value;
}

// Checks the whole failure shape: the code at the top level, the detail code and text under
// "error".
void ExpectFailed(const JsonValuePtr& response, int detail_code, const char* description) {
  EXPECT_EQ((*response)["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ((*response)["error"]["detail_code"].asInt(), detail_code);
  EXPECT_EQ((*response)["error"]["description"].asString(), description);
}

TEST(AgentObjects, ItemsTakeTheirIdentityFromTheirRecordAndRefuseUnknownTypes) {
  UserAgent record;
  record.set_sequence(7);
  record.set_revision(3);
  record.set_client_uuid("u-7");
  record.mutable_agent()->set_name("desk");
  auto agent = std::make_shared<CQVAgent>(record);
  Entry entry;
  entry.set_sequence(9);
  entry.set_client_uuid("e-9");
  entry.set_parent_path("C:\\docs");
  entry.set_name("a.txt");
  auto item = std::make_shared<CQVAgentEntry>(entry, agent);

  // Both objects are called through their common base, so the overrides are what is tested.
  struct Case {
    QVItemObject* item;
    const char* class_name;
    uint64_t sequence;
    const char* client_uuid;
  } cases[] = {{agent.get(), "CQVAgent", 7, "u-7"}, {item.get(), "CQVAgentEntry", 9, "e-9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_name);
    EXPECT_STREQ(c.item->GetClassName(), c.class_name);
    EXPECT_EQ(c.item->GetSequence(), c.sequence);
    EXPECT_EQ(c.item->GetClientUuid(), c.client_uuid);
    // Fresh documents for each object, so an answer left by the first cannot pass for the
    // second's.
    JsonValuePtr request = Json(R"({"request_id":"r1","type":"NO_SUCH_TYPE"})");
    JsonValuePtr response = std::make_shared<Json::Value>();
    EXPECT_EQ(c.item->HandleSdkRequest(JsonRequestParameters(request), request, response), QV_RESULT_FAILED);
    ExpectFailed(response, 400, "unsupported request type");
  }
  // The path is the parent path, a backslash and the name: "C:\docs" and "a.txt" give
  // "C:\docs\a.txt".
  EXPECT_EQ(item->GetPath(), "C:\\docs\\a.txt");
  EXPECT_EQ(item->GetOwner(), agent);

  // The agent keeps its own copy of the record.
  record.set_revision(4);
  // Still 3 although the caller's record now says 4; only SetUserAgent brings the new value in.
  EXPECT_EQ(agent->GetRevision(), 3u);
  agent->SetUserAgent(record);
  EXPECT_EQ(agent->GetRevision(), 4u);
}

TEST(QVAgentServeMgr, AnswersUnknownTypesNotSupported) {
  QVAgentServeMgr server;
  EXPECT_STREQ(server.GetClassName(), "CQVAgentServe");
  JsonValuePtr request = Json(R"({"request_id":"r1","type":"NO_SUCH_TYPE"})");
  JsonValuePtr response = std::make_shared<Json::Value>();
  EXPECT_EQ(server.HandleSdkRequest(request, response), QV_RESULT_FAILED);
  ExpectFailed(response, 404, "not support current agent serve request type");
  JsonValuePtr none;
  // A new Json::Value is null, so isNull() afterwards proves that nothing was written.
  JsonValuePtr untouched = std::make_shared<Json::Value>();
  EXPECT_EQ(server.HandleSdkRequest(none, untouched), QV_RESULT_FAILED);
  EXPECT_TRUE(untouched->isNull());
}

}  // namespace
