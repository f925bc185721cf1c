// The agent server model against a FakeCoreApi: the texts of its eight
// requests, the start's answers (requests of other devices to the delegate in
// order, completions only for answers without them, unknown events skipped),
// plain commands answered once, and file answers that end only with the
// core's "DONE" or "ERROR" report.
#include "model/agent/QVTarnelServerModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/agent/QVEntry.h"
#include "model/agent/QVTarnelServerModelDelegate.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;

// A success with neither data nor events. To a start it is one more completion; to a plain command
// it is the final answer.
constexpr char kSuccess[] = R"({"code":"RESPONSE_SUCCESS"})";

// Flattens an outcome to text so whole sequences compare as vectors. A missing description becomes
// an empty string, so the trailing space stays: code 500 without one gives "error 500 ".
std::string Heard(const QVErrorOpt& error) {
  return error ? "error " + std::to_string(error->code) + " " + error->description.value_or("") : "ok";
}

// The argument is pasted in as raw JSON, not quoted: "[]" gives "data":{"event":[]}. Callers pass
// a complete array.
std::string Events(const std::string& events) {
  return R"({"code":"RESPONSE_SUCCESS","data":{"event":)" + events + "}}";
}

// more goes in right after the closing quote of upload_status, so it has to begin with a comma, as
// in ,"progress":0.25, or the text is no longer JSON.
std::string Report(const std::string& code, const std::string& status, const std::string& more = "") {
  return R"({"code":")" + code + R"(","type":"SEND_FILE_RESPONSE","data":{"upload_status":")" + status + "\"" + more +
         "}}";
}

// Writes every kind of request into one vector, so a test can check the order across kinds and not
// just the count of each.
struct Listener : QVTarnelServerModelDelegate {
  // Records the entry's item id and object id together: "list I1@U1" shows that the entry was made
  // from the event's item id and the signed-in user's id.
  void Add(const std::string& what, const std::shared_ptr<QVEntry>& entry) {
    heard.push_back(what + " " + entry->uuid() + "@" + entry->objectId());
  }
  void tarnelServerModelDidAgentServeListFolder(QVTarnelServerModel&, const std::shared_ptr<QVEntry>& e) override {
    Add("list", e);
  }
  void tarnelServerModelDidAgentServeDownloadFile(QVTarnelServerModel&, const std::shared_ptr<QVEntry>& e) override {
    Add("download", e);
  }
  void tarnelServerModelDidAgentServePreviewFile(QVTarnelServerModel&, const std::shared_ptr<QVEntry>& e) override {
    Add("preview", e);
  }
  void tarnelServerModelDidAgentServeUploadResource(QVTarnelServerModel&, const std::shared_ptr<QVEntry>& e,
                                                    const std::optional<std::string>& binder) override {
    // An absent binder id prints as "(none)", which keeps it apart from a binder id that is
    // present but empty.
    Add("upload " + binder.value_or("(none)"), e);
  }
  void tarnelServerModelDidAgentServeQueryUploadProgress(QVTarnelServerModel&,
                                                         const std::shared_ptr<QVEntry>& e) override {
    Add("progress", e);
  }
  void tarnelServerModelDidAgentServeUserStateChange(QVTarnelServerModel&) override { heard.push_back("state"); }
  std::vector<std::string> heard;
};

// Tests the model through the fake core: commands go out as recorded requests, and answers come
// back when a test plays them under the request id.
class TarnelServerModelTest : public ::testing::Test {
 protected:
  TarnelServerModelTest() {
    // Signing in comes before init() because the model takes the user's id as its object id when
    // it is made. Clearing afterwards lets each test count only its own requests.
    core_.signIn("U1");
    core().ClearRequests();
    model_ = QVTarnelServerModel::init();
    model_->setDelegate(listener_);
  }
  FakeCoreApi& core() { return core_.core(); }
  // Starts and returns the start's request id.
  std::string Start(std::vector<std::string>* heard, const std::optional<std::string>& code = "1234") {
    // The completion keeps the bare pointer, so the vector must still be alive whenever an answer
    // to this start is played.
    model_->startAgentServerWithUqinueID("KOAGENT0123456789AB", "lab", 100, code,
                                         [heard](const QVErrorOpt& error) { heard->push_back(Heard(error)); });
    // Recorded requests pile up until ClearRequests, so the newest one is this start's, even when
    // the test has started before.
    return core().RequestsOf("START_AGENT_SERVE").back()["request_id"].asString();
  }

  // The order of these members matters: they are destroyed from the last to the first, so the
  // model ends, and sends its unsubscribe, while the core still exists. The listener needs its own
  // shared pointer because the model holds its delegate only weakly.
  FakeModelCore core_;
  std::shared_ptr<Listener> listener_ = std::make_shared<Listener>();
  std::shared_ptr<QVTarnelServerModel> model_;
};

TEST_F(TarnelServerModelTest, RequestTexts) {
  struct Case {
    const char* type;
    std::function<void(QVTarnelServerModel&)> send;
    const char* data;  // compact JSON of "data", "" for none
  };
  // Empty texts and an absent access code leave their keys out, while numbers are sent whatever
  // their value: the second start sends just os_type -1, and a response code of 0 still appears.
  // The binder id travels as "board_id".
  const Case cases[] = {
      {"START_AGENT_SERVE",
       [](QVTarnelServerModel& m) { m.startAgentServerWithUqinueID("KOAGENTA", "lab", 100, "1234", nullptr); },
       R"({"name":"lab","os_type":100,"pass_code":"1234","unique_id":"KOAGENTA"})"},
      {"START_AGENT_SERVE",
       [](QVTarnelServerModel& m) { m.startAgentServerWithUqinueID("", "", -1, std::nullopt, nullptr); },
       R"({"os_type":-1})"},
      {"STOP_AGENT_SERVE", [](QVTarnelServerModel& m) { m.stopAgentServerWithCompletionHandler(nullptr); }, ""},
      {"REGISTER_AGENT", [](QVTarnelServerModel& m) { m.registerAgentWithCompletionHandler(nullptr); }, ""},
      {"UNREGISTER_AGENT", [](QVTarnelServerModel& m) { m.unRegisterAgentWithCompletionHandler(nullptr); }, ""},
      {"UPDATE_AGENT", [](QVTarnelServerModel& m) { m.updateAgentWithCompletionHandler(nullptr); }, ""},
      {"SEND_RESPONSE", [](QVTarnelServerModel& m) { m.sendResponseWithEntryID("E1", 0, "completion", nullptr); },
       R"({"code":0,"entry_id":"E1","message":"completion"})"},
      {"SEND_RESPONSE", [](QVTarnelServerModel& m) { m.sendResponseWithEntryID("", 7, "", nullptr); },
       R"({"code":7})"},
      {"RESOURCE_UPLOAD_RESPONSE",
       [](QVTarnelServerModel& m) { m.sendUploadResourceResponseWithEntryID("E1", "u", "", nullptr); },
       R"({"entry_id":"E1","url":"u"})"},
      {"SEND_FILE_RESPONSE",
       [](QVTarnelServerModel& m) { m.sendFileResponseWithEntryID("E1", "/t/a.png", "a.png", "B1", nullptr, nullptr); },
       R"({"board_id":"B1","entry_id":"E1","file_name":"a.png","file_path":"/t/a.png"})"},
      {"SEND_FILE_RESPONSE",
       [](QVTarnelServerModel& m) { m.sendFileResponseWithEntryID("E1", "/t/a.png", "a.png", "", nullptr, nullptr); },
       R"({"entry_id":"E1","file_name":"a.png","file_path":"/t/a.png"})"},
  };
  for (const Case& c : cases) {
    // Several cases share a type and all use one model, so without clearing, the count of one
    // below would include earlier sends.
    core().ClearRequests();
    c.send(*model_);
    const std::vector<Json::Value> sent = core().RequestsOf(c.type);
    // An assertion that stops the test, since the lines below index sent[0].
    ASSERT_EQ(sent.size(), 1u) << c.type;
    EXPECT_FALSE(sent[0]["request_id"].asString().empty()) << c.type;
    EXPECT_FALSE(sent[0].isMember("object_id")) << c.type;
    EXPECT_FALSE(sent[0].isMember("item_id")) << c.type;
    if (*c.data) {
      // Both sides are compared as parsed JSON, so the order of keys in the text does not matter.
      EXPECT_EQ(qvtest::JsonOf(c.data), sent[0]["data"]) << c.type;
    } else {
      EXPECT_TRUE(sent[0]["data"].empty()) << c.type;
    }
  }
}

TEST_F(TarnelServerModelTest, StartAnswersReachTheCompletionAndEventsTheDelegateInOrder) {
  std::vector<std::string> heard;
  core().Script("START_AGENT_SERVE", {10001, "", {}, {}});
  const std::string id = Start(&heard);
  EXPECT_TRUE(heard.empty());
  // An empty event list counts as an answer without requests, so it goes to the completion and not
  // to the delegate.
  core().Play(id, Events("[]"));
  EXPECT_EQ(heard, std::vector<std::string>{"ok"});
  // The unknown kind stands between two known ones to show that skipping it does not lose the
  // upload request behind it.
  core().Play(id, Events(R"([{"name":"AGENTSERVE_LIST_FOLDER","AGENTSERVE_ITEM_ID":"I1"},{"name":"NEW_KIND"},)"
                         R"({"name":"AGENTSERVE_UPLOAD_RESOURCE","AGENTSERVE_ITEM_ID":"I2","AGENTSERVE_BOARD_ID":"B1"}])"));
  core().Play(id, Events(R"([{"name":"AGENTSERVE_UPLOAD_RESOURCE","AGENTSERVE_ITEM_ID":"I3"},)"
                         R"({"name":"AGENTSERVE_DOWNLOAD_FILE","AGENTSERVE_ITEM_ID":"I4"},)"
                         R"({"name":"AGENTSERVE_PREVIEW_FILE","AGENTSERVE_ITEM_ID":"I5"},)"
                         R"({"name":"AGENTSERVE_QUERY_UPLOAD_PROGRESS","AGENTSERVE_ITEM_ID":"I6"},)"
                         R"({"name":"AGENTSERVE_USER_STATE_CHANGE"}])"));
  // Two known events from the first batch and five from the second make seven entries, in the
  // order they were played.
  EXPECT_EQ(listener_->heard, (std::vector<std::string>{"list I1@U1", "upload B1 I2@U1", "upload (none) I3@U1",
                                                        "download I4@U1", "preview I5@U1", "progress I6@U1", "state"}));
  // Still the single "ok" from the empty list: answers that carried requests did not call the
  // completion.
  EXPECT_EQ(heard, std::vector<std::string>{"ok"});
  // A later success without events is another completion; a failure one too;
  // texts that do not parse and other codes are nothing.
  core().Play(id, kSuccess);
  core().Play(id, "not json");
  core().Play(id, R"({"code":"RESPONSE_PENDING"})");
  core().Play(id, R"({"code":"RESPONSE_FAILED","error":{"detail_code":400,"description":"current user not online"}})");
  EXPECT_EQ(heard, (std::vector<std::string>{"ok", "ok", "error 400 current user not online"}));
}

TEST_F(TarnelServerModelTest, ANewStartAndTheModelsEndEndTheStartSubscription) {
  std::vector<std::string> heard;
  core().Script("START_AGENT_SERVE", {10001, "", {}, {}});
  const std::string first = Start(&heard);
  const std::string second = Start(&heard, std::nullopt);
  EXPECT_NE(first, second);
  // Without an access code the key is missing altogether, not sent as null or as an empty text.
  EXPECT_FALSE(core().RequestsOf("START_AGENT_SERVE").back()["data"].isMember("pass_code"));
  std::vector<Json::Value> ended = core().RequestsOf("UNSUBSCRIBE_AGENTSERVE");
  ASSERT_EQ(ended.size(), 1u);
  // The unsubscribe carries the request id of the start it ends, which is how the core can tell
  // which subscription is meant.
  EXPECT_EQ(ended[0]["request_id"].asString(), first);
  // A late answer to the replaced start must reach nobody. Both starts write to the same vector,
  // so a leftover handler would show up here as "ok".
  core().Play(first, kSuccess);
  EXPECT_TRUE(heard.empty());
  EXPECT_EQ(model_->startRequestId(), second);

  // The fixture holds the model's shared pointer, so this runs the destructor. The requests were
  // not cleared, so its unsubscribe is the second in the list.
  model_.reset();
  ended = core().RequestsOf("UNSUBSCRIBE_AGENTSERVE");
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended[1]["request_id"].asString(), second);
  EXPECT_FALSE(core_.wrapper->hasUpdatesHandler(second));
}

TEST_F(TarnelServerModelTest, PlainCommandsAreAnsweredOnce) {
  struct Case {
    FakeCoreApi::Reply reply;
    std::vector<std::string> later;  // played after the send
    std::string heard;
  };
  const std::string failed = R"({"code":"RESPONSE_FAILED","error":{"detail_code":404,"description":"gone"}})";
  // Each case plays at least one answer after the deciding one, to show that it is ignored. A
  // pending answer decides nothing, whether it comes at once or later: in the third case the
  // failure after it is heard and the success after that is not.
  const Case cases[] = {
      {{10000, kSuccess, {}, {}}, {kSuccess}, "ok"},
      {{10002, failed, {}, {}}, {kSuccess}, "error 404 gone"},
      {{10001, R"({"code":"RESPONSE_PENDING"})", {}, {}}, {failed, kSuccess}, "error 404 gone"},
      {{10001, "", {}, {}}, {R"({"code":"RESPONSE_PENDING"})", kSuccess, failed}, "ok"},
  };
  for (const Case& c : cases) {
    core().Script("UNREGISTER_AGENT", c.reply);
    core().ClearRequests();
    std::vector<std::string> heard;
    model_->unRegisterAgentWithCompletionHandler([&heard](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
    const std::string id = core().RequestsOf("UNREGISTER_AGENT")[0]["request_id"].asString();
    for (const std::string& answer : c.later) core().Play(id, answer);
    // Comparing with a one-element vector checks the outcome and that it was heard exactly once.
    EXPECT_EQ(heard, std::vector<std::string>{c.heard}) << c.reply.now;
    EXPECT_FALSE(core_.wrapper->hasUpdatesHandler(id));
  }
}

TEST_F(TarnelServerModelTest, AFileAnswerEndsWithTheCoresDoneOrErrorReport) {
  struct Case {
    const char* name;
    std::vector<std::string> reports;
    std::vector<std::string> heard;
  };
  // Progress is given in hundredths, so 0.25 is heard as 25/100. A DONE report brings only the
  // completion, even when it carries a progress of 1.0, and a second DONE is ignored. The ERROR
  // report has no error object, which is heard as code 500 without a description.
  const Case cases[] = {
      {"binder upload",
       {Report("RESPONSE_SUCCESS", "UPLOADING", R"(,"progress":0.25)"),
        Report("RESPONSE_SUCCESS", "UPLOADING", R"(,"progress":0.5)"), Report("RESPONSE_SUCCESS", "DONE", R"(,"progress":1.0)"),
        Report("RESPONSE_SUCCESS", "DONE")},
       {"progress 25/100", "progress 50/100", "ok"}},
      {"preview", {Report("RESPONSE_SUCCESS", "DONE", R"(,"progress":1.0)")}, {"ok"}},
      {"refused", {Report("RESPONSE_SUCCESS", "UPLOADING", R"(,"progress":0.1)"), Report("RESPONSE_FAILED", "ERROR")},
       {"progress 10/100", "error 500 "}},
  };
  core().Script("SEND_FILE_RESPONSE", {10001, "", {}, {}});
  for (const Case& c : cases) {
    core().ClearRequests();
    std::vector<std::string> heard;
    model_->sendFileResponseWithEntryID(
        "E1", "/t/a.png", "a.png", "B1",
        [&heard](uint64_t done, uint64_t total) {
          heard.push_back("progress " + std::to_string(done) + "/" + std::to_string(total));
        },
        [&heard](const QVErrorOpt& error, const std::shared_ptr<QVFile>& file) {
          // No expected text contains " with a file", so this also checks that the file handed
          // over is null.
          heard.push_back(Heard(error) + (file ? " with a file" : ""));
        });
    const std::string id = core().RequestsOf("SEND_FILE_RESPONSE")[0]["request_id"].asString();
    // The handler has to outlast the send, because the outcome comes only with later reports;
    // after the final one it must be gone.
    EXPECT_TRUE(core_.wrapper->hasUpdatesHandler(id)) << c.name;
    for (const std::string& report : c.reports) core().Play(id, report);
    EXPECT_EQ(heard, c.heard) << c.name;
    EXPECT_FALSE(core_.wrapper->hasUpdatesHandler(id)) << c.name;
  }
  // Refused at once: the core's failure, once.
  core().Script("SEND_FILE_RESPONSE",
                {10002, R"({"code":"RESPONSE_FAILED","error":{"detail_code":400,"description":"no agent entry exist"}})",
                 {}, {}});
  std::vector<std::string> heard;
  // Here the failure is the immediate reply to the send, with no report played, and the completion
  // must still hear it once.
  model_->sendFileResponseWithEntryID("E9", "/t/a.png", "a.png", "", nullptr,
                                      [&heard](const QVErrorOpt& error, const std::shared_ptr<QVFile>&) {
                                        heard.push_back(Heard(error));
                                      });
  EXPECT_EQ(heard, std::vector<std::string>{"error 400 no agent entry exist"});
}

}  // namespace
