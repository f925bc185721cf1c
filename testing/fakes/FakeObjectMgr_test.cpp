// The fake's answer check catches both faults it exists for.
#include "testing/fakes/FakeObjectMgr.h"

#include <gtest/gtest.h>

#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"

namespace {

// Answers the way the request's type says, right or wrong.
class Sloppy : public QVObject {
 public:
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override {
    if (params.type == "TWICE") {
      QVJsonUtility::SetSuccessResponse(request, response);
      // The second answer needs a value of its own, as writing it into response would replace the
      // success. It is posted during the call and so is listed before the success that Call
      // records on return; both are final, which gives the count of 2.
      JsonValuePtr again = std::make_shared<Json::Value>();
      QVJsonUtility::SetFailedResponse(request, again, 500, "again");
      QVCoreServices::Poster()->PostSdkResponse(again);
      return QV_RESULT_ANSWERED;
    }
    if (params.type == "PENDING_ONLY") {
      // Call records this answer too, but its code is not a final one, so the count stays 0.
      QVJsonUtility::SetPendingResponse(request, response);
      return QV_RESULT_PENDING;
    }
    // Any other type, such as SILENT, leaves response null, and Call then records nothing.
    if (params.type == "ONCE") QVJsonUtility::SetSuccessResponse(request, response);
    return QV_RESULT_ANSWERED;
  }
  long HandleRetrieveObjectListRequest(JsonRequestParameters, JsonValuePtr&, JsonValuePtr&) override { return 0; }
  CQVVariant GetProperty(const std::string&, const std::string&, const std::string&, const std::string&,
                         long&) override {
    return CQVVariant();
  }
  void UpdateCurrentObject() override {}
  void OnClientResponse(ClientResponsePtr&, ClientRequestPtr&, CQVResponseTagPtr&) override {}
};

TEST(FakeObjectMgr, FlagsRequestsAnsweredTwiceOrNever) {
  qvtest::FakeObjectMgr fake;
  Sloppy sloppy;
  fake.Call(sloppy, R"({"request_id":"ok","type":"ONCE"})");
  fake.Call(sloppy, R"({"request_id":"two","type":"TWICE"})");
  fake.Call(sloppy, R"({"request_id":"none","type":"SILENT"})");
  fake.Call(sloppy, R"({"request_id":"wait","type":"PENDING_ONLY"})");
  // Problems come in the order of the calls; "ok" is absent because it has exactly one final
  // answer.
  EXPECT_EQ(fake.AnswerProblems(),
            (std::vector<std::string>{"two: 2 final answers", "none: 0 final answers", "wait: 0 final answers"}));
}

}  // namespace
