// The board's answers posted at once: a property's value and a failure that
// carries only its detail code.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "core/board/CQVBoard.h"
#include "core/json/QVJsonUtility.h"
#include "testing/fakes/FakeObjectMgr.h"

namespace {

// Posts one property value and one bare failure through the board's two static methods, then reads
// both back from the fake by request id and checks a few members. Request supplies the id by which
// each answer is found again.
JsonValuePtr Request(const std::string& id) {
  auto request = std::make_shared<Json::Value>();
  (*request)["request_id"] = id;
  return request;
}

TEST(BoardDirectAnswers, AValueAndAFailureArePostedOnce) {
  qvtest::FakeObjectMgr fake;
  CQVBoard::PostPropertyValueResponse("file_id", "F1", Request("v1"), std::make_shared<Json::Value>());
  CQVBoard::PostFailedCodeResponse(406, Request("f1"), std::make_shared<Json::Value>());
  struct Case {
    const char* request_id;
    const char* code;
    const char* path;  // member names down to the value
    const char* value;
  } cases[] = {
      {"v1", "RESPONSE_SUCCESS", "data.properties.file_id", "F1"},
      {"f1", "RESPONSE_FAILED", "error.detail_code", "406"},
      {"f1", "RESPONSE_FAILED", "error.description", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.request_id) + " " + c.path);
    const auto answers = fake.AnswersOf(c.request_id);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ((*answers[0])["code"].asString(), c.code);
    Json::Value at = *answers[0];
    std::string path = c.path;
    // Goes down one member per dot: for data.properties.file_id it enters data, then properties,
    // and leaves file_id for the lookup after the loop.
    for (size_t dot; (dot = path.find('.')) != std::string::npos; path.erase(0, dot + 1)) {
      // The child lives inside at, so it is copied before at is overwritten.
      at = Json::Value(at[path.substr(0, dot)]);
    }
    EXPECT_EQ(at[path].asString(), c.value);
  }
}

}  // namespace
