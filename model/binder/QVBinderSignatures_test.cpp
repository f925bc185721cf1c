// A binder's signature documents against a FakeCoreApi: the list read once
// and merged from pushes, told to every handle's delegate in order; a failed
// list asked again; and the signature commands, each answered once with its
// request row.
#include "model/binder/QVBinderSignatures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/binder/QVBinderModel.h"
#include "model/file/QVFile.h"
#include "model/file/QVFolder.h"
#include "model/member/QVBaseMember.h"
#include "model/sign/QVSignFile.h"
#include "model/sign/QVSigneeMember.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/HandleRecorder.h"
#include "testing/fakes/ModelAnswers.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::HeardWithText;
using qvtest::kPending;
using qvtest::kSuccess;

// Runs a binder's signature list and commands against scripted core answers. SetUp opens two
// handles on one binder and takes the signature object from the first, so a push played into it
// must show up at both delegates. A test scripts the answer, makes the call, plays any later
// answers, then compares three records: the requests sent, `told` for the delegates and `heard`
// for the completions. The script has to come before the call that uses it, and a push can be
// played only once the list was read, because its request id comes from that read.
constexpr char kBinder[] = "B1";
constexpr char kFailed[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":403,"description":"no"}})";
// Holds an entry with an empty id and S1 twice, so four entries must come out as the two documents
// S1 and S2.
constexpr char kFirst[] =
    R"({"code":"RESPONSE_SUCCESS","data":{"signatures":[{"id":"S1"},{"id":""},{"id":"S2"},{"id":"S1"}]}})";

// Keeps the order of the list, so a comparison with "S1,S2" checks the order as well as the
// content; an empty list gives "".
std::string Ids(const std::vector<std::shared_ptr<QVSignFile>>& files) {
  std::string ids;
  for (const auto& file : files) ids += (ids.empty() ? "" : ",") + file->uuid();
  return ids;
}

// What a handle's delegate hears, as "<who> <what> <ids>".
struct SignRecorder : qvtest::HandleRecorder {
  using HandleRecorder::HandleRecorder;
  // An order event without a folder reads "first order", one with folder D1 reads "first order of
  // D1".
  void binderModelFilesOrderDidUpdateInFolder(QVBinderModel& h, const std::shared_ptr<QVFolder>& f) override {
    Tell(h, f ? "order of " + f->uuid() : "order");
  }
  void binderModelDidCreateSignFiles(QVBinderModel& h, const SignFiles& f) override { Tell(h, "created " + Ids(f)); }
  void binderModelDidUpdateSignFiles(QVBinderModel& h, const SignFiles& f) override { Tell(h, "updated " + Ids(f)); }
  void binderModelDidDeleteSignFiles(QVBinderModel& h, const SignFiles& f) override { Tell(h, "deleted " + Ids(f)); }
};

// The core and the record vectors are declared before the handles, so they are destroyed after
// them.
class BinderSignaturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Released here and again in TearDown, so that a test does not start on a binder left over
    // from the one before.
    QVBinderModelImp::releaseAllInstance();
    qvtest::ScriptPendingBinder(core());
    // The default answer for the list; a test that needs another scripts the same request type
    // again, which takes this one's place.
    core().Script("RETRIEVE_LIST", {10000, kFirst, {}, {}});
    first = Open("first");
    second = Open("second");
    // A plain pointer into the first handle's implementation: it owns nothing and must not be used
    // after TearDown has released the binders.
    signatures = &first->binderModelImp()->binderSignatures();
    // Drops what opening the two handles sent, so the request counts in the tests cover only their
    // own calls.
    core().ClearRequests();
  }
  void TearDown() override { QVBinderModelImp::releaseAllInstance(); }
  std::shared_ptr<QVBinderModel> Open(const std::string& who) { return qvtest::OpenRecorded(kBinder, who, &told, recorders); }
  FakeCoreApi& core() { return model.core(); }
  // Reads through signFiles(), so it sends a new request when the list was dropped. A missing list
  // and an empty one both give "".
  std::string ListIds() { return Ids(signatures->signFiles().value_or(QVEntityList<QVSignFile>())); }
  // Adds one line per call, so a completion that ran twice would show as an extra entry in
  // `heard`.
  QVEntryBase::Completion Record() {
    return [this](const QVErrorOpt& error) { heard.push_back(HeardWithText(error)); };
  }
  // Makes a fresh object with only the ids; a command can be tested with it without reading the
  // list.
  std::shared_ptr<QVSignFile> Document(const std::string& id) { return std::make_shared<QVSignFile>(id, kBinder); }

  FakeModelCore model;
  std::vector<std::string> told;
  std::vector<std::string> heard;
  std::vector<std::shared_ptr<SignRecorder>> recorders;
  std::shared_ptr<QVBinderModel> first;
  std::shared_ptr<QVBinderModel> second;
  QVBinderSignatures* signatures = nullptr;
};

TEST_F(BinderSignaturesTest, TheListIsReadOnceWithOneObjectPerId) {
  const auto files = signatures->signFiles().value();
  EXPECT_EQ(Ids(files), "S1,S2");
  const auto again = signatures->signFiles().value();
  // Compares the pointers, not the ids: a second read must hand out the same object for S1.
  EXPECT_EQ(again[0], files[0]);
  const auto lists = core().RequestsOf("RETRIEVE_LIST");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0]["data"]["property"].asString(), "signatures");
  EXPECT_TRUE(lists[0]["options"]["is_subscribe"].asBool());
  // The signature object has an empty item id, and the request then leaves the field out.
  EXPECT_FALSE(lists[0].isMember("item_id"));
  // The first answer goes to the caller as the return value; delegates hear only of later changes.
  EXPECT_TRUE(told.empty());
}

TEST_F(BinderSignaturesTest, PushesAreMergedAndToldToEveryHandleInOrder) {
  // This read makes the subscription that the push below answers.
  signatures->signFiles();
  const std::string requestId = core().RequestsOf("RETRIEVE_LIST")[0]["request_id"].asString();
  core().Play(requestId, R"({"code":"RESPONSE_SUCCESS","data":{"signatures":[)"
                         R"({"id":"S3","operation":"ADD"},{"id":"S1","operation":"ADD"},{"id":"","operation":"ADD"},)"
                         R"({"id":"S2","operation":"UPDATE"},{"id":"S9","operation":"UPDATE"},)"
                         R"({"id":"S1","operation":"DELETE"},{"id":"S8","operation":"DELETE"},{"id":"S2"}],)"
                         R"("event":[{"name":"FILE_ORDER_UPDATED"},{"name":"OTHER"},{"name":"FILE_ORDER_UPDATED"}]}})");
  // Each handle hears everything before the next one does: order events first, then created,
  // updated and deleted. Both FILE_ORDER_UPDATED events are told, OTHER is not. S1 is already
  // listed, so its ADD creates nothing; S9 and S8 are unknown, so their UPDATE and DELETE are
  // passed over, as are the empty id and the S2 entry without an operation.
  EXPECT_EQ(told, (std::vector<std::string>{"first order", "first order", "first created S3", "first updated S2",
                                            "first deleted S1", "second order", "second order",
                                            "second created S3", "second updated S2", "second deleted S1"}));
  // From S1,S2 the push adds S3 at the end and takes S1 out.
  EXPECT_EQ(ListIds(), "S2,S3");
}

TEST_F(BinderSignaturesTest, AnOrderEventNamesTheBindersCurrentFileFolder) {
  // The binder chooses no folder, so its order events name none.
  EXPECT_EQ(first->binderModelImp()->currentFileFolder(), nullptr);
  // Whatever folder the binder names is the one every order event carries.
  const auto folder = std::make_shared<QVFolder>("D1", kBinder);
  auto* delegate = recorders[0].get();
  // A second signature object with its own fan-out, which calls only the first handle, so one
  // event gives one line in `told`. Its lambdas capture locals by reference; those are declared
  // earlier and so outlive it.
  const auto named = std::make_shared<QVBinderSignatures>(
      kBinder, [&](const auto& tell) { tell(*first, *delegate); }, [&] { return folder; });
  named->signFiles();
  const auto lists = core().RequestsOf("RETRIEVE_LIST");
  // The binder's own signature object is not read in this test, so the one request is that of
  // `named`.
  ASSERT_EQ(lists.size(), 1u);
  core().Play(lists[0]["request_id"].asString(),
              R"({"code":"RESPONSE_SUCCESS","data":{"event":[{"name":"FILE_ORDER_UPDATED"}]}})");
  EXPECT_EQ(told, std::vector<std::string>{"first order of D1"});
}

TEST_F(BinderSignaturesTest, AFailedListIsAskedForAgain) {
  core().Script("RETRIEVE_LIST", {10000, kFailed, {}, {}});
  // The failed answer leaves no list behind, which ListIds() shows as "".
  EXPECT_EQ(ListIds(), "");
  core().Script("RETRIEVE_LIST", {10000, kFirst, {}, {}});
  EXPECT_EQ(ListIds(), "S1,S2");
  // A list that fails later is dropped too, and read anew.
  const std::string requestId = core().RequestsOf("RETRIEVE_LIST")[1]["request_id"].asString();
  // Request 0 failed and request 1 brought S1,S2, so index 1 is the live subscription. Failing it
  // drops the list, and the next read sends a third request.
  core().Play(requestId, kFailed);
  core().Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"signatures":[{"id":"S7"}]}})", {}, {}});
  // Only S7: nothing of the dropped S1,S2 is carried over into the new list.
  EXPECT_EQ(ListIds(), "S7");
}

// The first two replies are final at once, so PlayLater has nothing to add. In the third, a
// repeated pending answer does not complete the command, the failure after it does. In the fourth,
// success comes first and the failure that follows is ignored.
TEST_F(BinderSignaturesTest, ACommandCompletesOnceWhetherAnsweredAtOnceOrLater) {
  const struct {
    FakeCoreApi::Reply reply;
    const char* heard;
  } cases[] = {
      {{10000, kSuccess, {}, {}}, "ok"},
      {{10002, kFailed, {}, {}}, "error 403 no"},
      {{10001, kPending, {}, {kPending, kFailed}}, "error 403 no"},
      {{10001, kPending, {}, {kSuccess, kFailed}}, "ok"},
  };
  for (const auto& c : cases) {
    heard.clear();
    core().Script("START_SIGNATURE", c.reply);
    signatures->finalizeSignFile(Document("S1"), Record());
    core().PlayLater();
    EXPECT_EQ(heard, std::vector<std::string>{c.heard});
  }
}

TEST_F(BinderSignaturesTest, ADocumentIsMadeFromAFileAndNamedByTheAnswer) {
  std::vector<std::string> made;
  const auto record = [&](const QVErrorOpt& error, const std::shared_ptr<QVSignFile>& file) {
    // Adds the id only when a document came along, so "ok S5" shows both the success and its
    // document.
    made.push_back(HeardWithText(error) + (file ? " " + file->uuid() : ""));
  };
  core().Script("CREATE_BOARD_SIGNATURE", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"signature_id":"S5"}})", {}, {}});
  signatures->createSignFileWithOriginalFile(std::make_shared<QVFile>("F1", kBinder), true, record);
  // A success that names no document made none.
  core().Script("CREATE_BOARD_SIGNATURE", {10001, kPending, {}, {kSuccess}});
  signatures->createSignFileWithOriginalFile(nullptr, false, record);
  core().PlayLater();
  // The second answer is a success without a signature_id, and the completion gets error 500
  // rather than a success with no document.
  EXPECT_EQ(made, (std::vector<std::string>{"ok S5", "error 500 A network error occurred."}));
  const auto sent = core().RequestsOf("CREATE_BOARD_SIGNATURE");
  EXPECT_EQ(sent[0]["data"]["original_file"].asString(), "F1");
  EXPECT_TRUE(sent[0]["data"]["copy_annotations"].asBool());
  // Without a source file the field is absent, not sent as an empty string.
  EXPECT_FALSE(sent[1]["data"].isMember("original_file"));
}

// Seven calls give seven answers in call order: the five refused ones get error 400 and the two
// complete ones "ok".
TEST_F(BinderSignaturesTest, RequestRowsAndRefusals) {
  const auto file = Document("S1");
  signatures->orderSignees({}, file, Record());
  signatures->orderSignees({std::make_shared<QVSigneeMember>("A", kBinder)}, nullptr, Record());
  // B is passed before A, and the request must keep that order, since the order of the ids is the
  // new signing order.
  signatures->orderSignees({std::make_shared<QVSigneeMember>("B", kBinder), std::make_shared<QVSigneeMember>("A", kBinder)},
                           file, Record());
  signatures->updateSignFile(file, "Lease", std::nullopt, Record());
  signatures->declineSignFile(nullptr, "no", Record());
  signatures->submitSignFile(nullptr, Record());
  // Without a document nothing happens but the answer.
  signatures->createSignee(std::make_shared<QVBaseMember>("M1", kBinder), nullptr, Record());
  EXPECT_EQ(heard, (std::vector<std::string>{"error 400 signees or signfile can't be nil",
                                             "error 400 signees or signfile can't be nil", "ok", "ok",
                                             "error 400 sign file can't be nil", "error 400 sign file can't be nil",
                                             "error 400 sign file can't be nil"}));
  const auto order = core().RequestsOf("REORDER_SIGNATURE_SIGNEE");
  ASSERT_EQ(order.size(), 1u);
  EXPECT_EQ(order[0]["item_id"].asString(), "S1");
  EXPECT_EQ(order[0]["data"]["signees"][0].asString(), "B");
  EXPECT_EQ(order[0]["data"]["signees"][1].asString(), "A");
  const auto update = core().RequestsOf("UPDATE_BOARD_SIGNATURE");
  ASSERT_EQ(update.size(), 1u);
  // The order number was not given, so "name" is the only field in the data.
  EXPECT_EQ(update[0]["data"].getMemberNames(), std::vector<std::string>{"name"});
  // Only the reorder and the rename reached the core. The refused decline did not even subscribe
  // the list.
  EXPECT_EQ(core().requests().size(), 2u);
}

TEST_F(BinderSignaturesTest, DecliningSubscribesTheListFirst) {
  signatures->declineSignFile(Document("S1"), "wrong amount", Record());
  const auto sent = model.sent();
  // The list was not read before, so the decline causes two requests, and the subscription must be
  // the earlier one.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["type"].asString(), "RETRIEVE_LIST");
  EXPECT_EQ(sent[1]["type"].asString(), "DECLINE_SIGNATURE_ELEMENTS");
  EXPECT_EQ(sent[1]["data"]["message"].asString(), "wrong amount");
  EXPECT_EQ(sent[1]["item_id"].asString(), "S1");
}

}  // namespace
