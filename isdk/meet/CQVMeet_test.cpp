#include "meet/CQVMeet.h"

#include <gtest/gtest.h>

#include "boarddef.pb.h"
#include "json/QVJsonUtility.h"
#include "meet/QVMeetLogMgr.h"

namespace {

JsonValuePtr Json(const std::string& text) {
  auto value = std::make_shared<Json::Value>();
  QVJsonUtility::ParseJson(text, *value);
  return value;
}

TEST(CQVMeet, IsAMeetingBoardThatForgetsItsSessionOnClear) {
  auto meet = std::make_shared<CQVMeet>(nullptr);
  EXPECT_TRUE(meet->IsMeet());
  EXPECT_TRUE(meet->IsBoard());
  EXPECT_EQ(meet->GetMyAccessType(), BOARD_READ_WRITE);
  EXPECT_EQ(meet->GetMeetPtr(), meet);
  // No object manager: no roster of this connection.
  EXPECT_EQ(meet->GetMyRosterId(), "");

  ActionObject session;
  session.set_session_key("K1");
  session.set_topic("weekly");
  meet->SetLeaving(true);
  meet->SetMeetContent(session);
  EXPECT_EQ(meet->GetMeetContent().topic(), "weekly");
  EXPECT_FALSE(meet->IsLeaving());
  meet->Clear();
  EXPECT_FALSE(meet->GetMeetContent().has_topic());
}

TEST(CQVMeetRoster, TakesItsIdentityFromItsRosterAndRefusesUnknownTypes) {
  auto meet = std::make_shared<CQVMeet>(nullptr);
  ActionUserRoster record;
  record.set_id("R1");
  record.set_sequence(12);
  record.set_revision(5);
  auto roster = std::make_shared<CQVMeetRoster>(meet, record, "B1", "K1");
  EXPECT_STREQ(roster->GetClassName(), "CQVMeetRoster");
  EXPECT_EQ(roster->GetClientUuid(), "R1");
  EXPECT_EQ(roster->GetSequence(), 12u);
  EXPECT_EQ(roster->GetRevision(), 5u);
  EXPECT_EQ(roster->GetInviteResponse(), 2);

  for (const char* type : {"NO_SUCH_TYPE", "RETRIEVE_LIST"}) {
    SCOPED_TRACE(type);
    JsonValuePtr request = Json(std::string(R"({"request_id":"r1","type":")") + type + "\"}");
    JsonValuePtr response = std::make_shared<Json::Value>();
    EXPECT_EQ(roster->HandleSdkRequest(JsonRequestParameters(request), request, response), QV_RESULT_FAILED);
    EXPECT_EQ((*response)["error"]["detail_code"].asInt(), 400);
    EXPECT_EQ((*response)["error"]["description"].asString(), "unsupported request type");
  }
}

TEST(QVMeetLogMgr, AnswersUnknownTypesObjectNotFound) {
  QVMeetLogMgr logs;
  JsonValuePtr request = Json(R"({"request_id":"r1","type":"NO_SUCH_TYPE"})");
  JsonValuePtr response = std::make_shared<Json::Value>();
  EXPECT_EQ(logs.HandleSdkRequest(request, response), QV_RESULT_FAILED);
  EXPECT_EQ((*response)["error"]["detail_code"].asInt(), 404);
  EXPECT_EQ((*response)["error"]["description"].asString(), "object not found");
}

}  // namespace
