// The temporary binder model against a FakeCoreApi: the outcome of the
// creation told to a completion set before or after it, every unusable
// answer a failed creation, an implementation of its own, and the binder
// deleted once when the model goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/binder/QVBinderModelImp.h"
#include "model/binder/QVTempBinderModel.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/file/QVFile.h"
#include "model/file/QVPage.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/HandleRecorder.h"
#include "testing/fakes/ModelAnswers.h"

namespace {

using qvtest::FakeCoreApi;

// The implementations are shared static state, so they are released before and after each test.
// The signed-in user U1 is the owner that a new model starts from.
class TempBinderModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QVBinderModelImp::releaseAllInstance();
    qvtest::ScriptPendingBinder(core());
    QVModelWrapper::sharedInstance()->setCurrentUserId("U1");
  }
  void TearDown() override { QVBinderModelImp::releaseAllInstance(); }
  FakeCoreApi& core() { return fake_.core(); }
  // Use it only when the creation has ended: the completion then runs inside setCreateCompletion.
  // Otherwise the model would keep a callback that refers to the local heard after this method has
  // returned.
  std::string Outcome(QVTempBinderModel& model) {
    std::string heard = "none";
    model.setCreateCompletion([&](const QVErrorOpt& error) { heard = qvtest::HeardWithText(error); });
    return heard;
  }

  qvtest::FakeModelCore fake_;
};

TEST_F(TempBinderModelTest, CreationOutcomes) {
  // outcome is "ok" or "error", the code and the text, so "error 400 " with its trailing space is
  // an error without a text.
  struct Case {
    const char* name;
    std::optional<std::string> binderName;
    FakeCoreApi::Reply reply;
    const char* outcome;
  };
  // The two cases without a name need no reply, as they fail before a request is sent. A refusal
  // keeps the core's code and text. Both last cases give 500, but only the missing answer has a
  // text, since that error comes from the command sender and the other from the model.
  const std::vector<Case> cases{
      {"made", "Scratch", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"id":"TMP1"}})", {}, {}}, "ok"},
      {"no name", std::nullopt, {}, "error 400 "},
      {"empty name", std::string(), {}, "error 400 "},
      {"refused", "Scratch",
       {10002, R"({"code":"RESPONSE_FAILED","error":{"detail_code":409,"description":"taken"}})", {}, {}},
       "error 409 taken"},
      {"a success without an id", "Scratch", {10000, R"({"code":"RESPONSE_SUCCESS","data":{}})", {}, {}},
       "error 500 "},
      {"no answer", "Scratch", {10000, "", {}, {}}, "error 500 A network error occurred."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core().Script("CREATE_TEMP_BOARD", c.reply);
    const auto model = QVTempBinderModel::initWithBinderName(c.binderName, nullptr);
    const bool made = std::string(c.outcome) == "ok";
    // Both flags are checked, so that exactly one of them is set whatever the outcome.
    EXPECT_EQ(model->createdBinderSuccess(), made);
    EXPECT_EQ(model->createdBinderFailed(), !made);
    EXPECT_EQ(Outcome(*model), c.outcome);
  }
}

// A plain handle on TMP1 gets another implementation than the model, although the id is the same.
// It stays alive during the reset and must neither hold back the deletion nor add a second one.
TEST_F(TempBinderModelTest, OwnImplementationAndOneDeletion) {
  core().Script("CREATE_TEMP_BOARD", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"id":"TMP1"}})", {}, {}});
  auto model = QVTempBinderModel::initWithBinderName("Scratch", nullptr);
  EXPECT_EQ(model->objectId(), "TMP1");
  ASSERT_TRUE(model->binderModelImp());
  EXPECT_EQ(model->binderModelImp()->binderId(), "TMP1");
  const auto plain = QVBinderModel::initWithBinderID("TMP1", nullptr);
  EXPECT_NE(plain->binderModelImp(), model->binderModelImp());
  EXPECT_FALSE(model->copyTempPage(std::make_shared<QVPage>("P1", "TMP1"), plain));
  EXPECT_EQ(model->myPrivilege(), 65535u);

  // Clears the log so that what follows holds only what the destructor sends.
  core().ClearRequests();
  model.reset();
  const std::vector<Json::Value> deleted = core().RequestsOf("DELETE_TEMP_BOARD");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0]["data"]["object_id"], "TMP1");

  // A failed creation deletes nothing.
  core().ClearRequests();
  // The returned pointer is the only owner, so reset() destroys the model here, with its success
  // flag never set.
  QVTempBinderModel::initWithBinderName(std::string(), nullptr).reset();
  EXPECT_TRUE(core().RequestsOf("DELETE_TEMP_BOARD").empty());
}

// Compares the file returned by the call with the one told to completion. They differ for a
// creation refused later: D1 is returned at once, but the completion gets the error and no file.
TEST_F(TempBinderModelTest, AFileCreatedHereIsToldOnceWhenTheCreationEnds) {
  core().Script("CREATE_TEMP_BOARD", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"id":"TMP1"}})", {}, {}});
  const auto model = QVTempBinderModel::initWithBinderName("Scratch", nullptr);
  constexpr char kPendingFile[] = R"({"code":"RESPONSE_PENDING","data":{"file_id":"D1"}})";
  struct Case {
    const char* name;
    FakeCoreApi::Reply reply;
    const char* returned;  // the file returned at once, "" for none
    const char* heard;     // "<outcome> <file>"
  };
  // A pending answer gives file_id as a plain text, the success at once as a list of items. Of D2
  // and P2 the first is taken as the file.
  const std::vector<Case> cases{
      {"made", {10001, kPendingFile, {}, {R"({"code":"RESPONSE_SUCCESS","data":{}})"}}, "D1", "ok D1"},
      // As a temporary binder's files are made: at once.
      {"made at once",
       {10000, R"({"code":"RESPONSE_SUCCESS","data":{"file_id":[{"item_id":"D2"},{"item_id":"P2"}]}})", {}, {}},
       "D2",
       "ok D2"},
      // Named by its pending answer, then refused: the caller hears the refusal.
      {"refused later",
       {10001, kPendingFile, {}, {R"({"code":"RESPONSE_FAILED","error":{"detail_code":507,"description":"full"}})"}},
       "D1",
       "error 507 full none"},
      {"refused at once",
       {10002, R"({"code":"RESPONSE_FAILED","error":{"detail_code":400,"description":"bad"}})", {}, {}},
       "",
       "error 400 bad none"},
      {"no answer", {10000, "", {}, {}}, "", "error 500 A network error occurred. none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core().Script("CREATE_FILE", c.reply);
    // A new request for each case, since createPageWithRequest takes it over by move.
    QVISDKRequest create = model->entityRequest("CREATE_FILE", false);
    std::vector<std::string> heard;
    const std::shared_ptr<QVFile> file =
        model->createPageWithRequest(std::move(create), [&](const QVErrorOpt& error, const std::shared_ptr<QVFile>& made) {
          heard.push_back(qvtest::HeardWithText(error) + " " + (made ? made->uuid() : std::string("none")));
        });
    // Checked before the later answers are played, so this is what the caller holds while a
    // creation is still pending.
    EXPECT_EQ(file ? file->uuid() : std::string(), c.returned);
    if (file) {
      EXPECT_EQ(file->objectId(), "TMP1");
    }
    // Delivers the later answers of the pending cases. Comparing the whole vector afterwards also
    // proves that the completion ran exactly once, including where it ran during the call.
    core().PlayLater();
    EXPECT_EQ(heard, std::vector<std::string>{c.heard});
  }
}

}  // namespace
