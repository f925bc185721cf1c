// A fixture for tests of what a board holds (signatures, pages, page
// elements): the board "B1" with its content parsed from protobuf text, on a
// fake object manager that records the answers. Every request a test makes
// must end in exactly one final answer; subscriptions (request ids that start
// with "sub") are answered again with every change and are left out.
#pragma once

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/util/CCacheUtil.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/MakeTestBoard.h"

namespace qvtest {

class BoardItemTest : public ::testing::Test {
 protected:
  // content_text: the board's content; it must parse.
  explicit BoardItemTest(const char* content_text) {
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(content_text, &content));
    board->SetContent(&content);
  }
  ~BoardItemTest() override {
    std::vector<std::string> problems;
    for (const std::string& problem : fake.AnswerProblems()) {
      if (problem.rfind("sub", 0) != 0) problems.push_back(problem);
    }
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  }

  // A request to the item of board B1, as the model sends it.
  static std::string Request(const std::string& id, const std::string& type, const std::string& item,
                             const std::string& data = "null", const std::string& extra = "") {
    return R"({"request_id":")" + id + R"(","type":")" + type + R"(","object_id":"B1","item_id":")" + item + "\"" +
           extra + R"(,"data":)" + data + "}";
  }
  static std::string Compact(const Json::Value& value) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
  }
  // Board text in protobuf's own short form, to compare with a sent change.
  static std::string Canonical(const std::string& board_text) {
    Board parsed;
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(board_text, &parsed)) << board_text;
    return parsed.ShortDebugString();
  }
  static std::string Id(uint64_t sequence) { return CCacheUtil::MakeSequenceObjectId(sequence, 0); }

  // The answer to the request id when it got exactly one, else null.
  Json::Value Only(const std::string& id) {
    std::vector<JsonValuePtr> answers = fake.AnswersOf(id);
    return answers.size() == 1 ? *answers.back() : Json::Value();
  }
  // Its last answer; null when none came.
  Json::Value Last(const std::string& id) {
    std::vector<JsonValuePtr> answers = fake.AnswersOf(id);
    return answers.empty() ? Json::Value() : *answers.back();
  }

  FakeObjectMgr fake;
  Board content;
  CQVBoardPtr board = MakeTestBoard("id: \"B1\"");
};

}  // namespace qvtest
