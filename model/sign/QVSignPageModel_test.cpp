// The signature page model against a FakeCoreApi: assignments, the field
// update chains (upload first; signing in progress, preparing otherwise),
// the creation of a field and its flag, and deletion; each answered once.
#include "model/sign/QVSignPageModel.h"

#include <gtest/gtest.h>
#include <json/writer.h>

#include <string>
#include <vector>

#include "model/file/QVPage.h"
#include "model/member/QVBaseMember.h"
#include "model/sign/QVSignFile.h"
#include "model/sign/QVSignPageElement.h"
#include "model/sign/QVSigneeMember.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::HeardWithText;
using qvtest::kPending;
using qvtest::kSuccess;

// The one object id used here: the page, the fields, the members and the properties set through
// Set are all under it, so a handle made with an item id finds what was scripted for that item.
constexpr char kBinder[] = "B1";
// Completions given this answer report its detail_code and description, so the tests below expect
// "error 413 too big"; the outer code only marks the failure.
constexpr char kFailed[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":413,"description":"too big"}})";

// Keeps the uuids of the fields it was told of, in order and across calls, so a missing or doubled
// notice shows in the list.
struct ElementRecorder : QVPageModelDelegate {
  void pageModelDidUpdateElements(QVPageModel&, const Elements& elements) override {
    for (const auto& element : elements) told.push_back(element->uuid());
  }
  std::vector<std::string> told;
};

class SignPageModelTest : public ::testing::Test {
 protected:
  // The order matters: initWithPage subscribes at once, so the subscription's answer and the
  // page's properties must be in place before it. The requests are cleared last, so that a test's
  // request list starts with its own first call.
  void SetUp() override {
    core().Script("SUBSCRIBE_BOARD_PAGE", {10001, kPending, {}, {}});
    Set("P1", "is_signature", true);
    // The page's file is S1, so a status set on S1 by a test is what updateElement goes by when it
    // chooses between signing locally and updating on the server.
    Set("P1", "file", "S1");
    page = std::make_shared<QVPage>("P1", kBinder);
    pageModel = QVSignPageModel::initWithPage(page, delegate);
    core().ClearRequests();
  }
  FakeCoreApi& core() { return model.core(); }
  void Set(const std::string& item, const std::string& name, Json::Value value) {
    core().SetProperty(kBinder, item, name, std::move(value));
  }
  // Adds one text per answer and never clears the list, so a completion called twice or not at all
  // changes its length. The closure holds the fixture's address and must not run after the test.
  QVEntryBase::Completion Record() {
    return [this](const QVErrorOpt& error) { heard.push_back(HeardWithText(error)); };
  }
  // The types of the requests sent since the last ClearRequests, in sending order; comparing the
  // whole list also catches a request that should not have gone.
  std::vector<std::string> Types() {
    std::vector<std::string> types;
    for (const auto& request : model.sent()) types.push_back(request["type"].asString());
    return types;
  }
  std::shared_ptr<QVSignPageElement> Field(const std::string& id) {
    return std::make_shared<QVSignPageElement>(id, kBinder);
  }

  // Declared first and so destroyed last: the page and its model are released while the fake core
  // still exists.
  FakeModelCore model;
  std::shared_ptr<ElementRecorder> delegate = std::make_shared<ElementRecorder>();
  std::shared_ptr<QVPage> page;
  std::shared_ptr<QVSignPageModel> pageModel;
  std::vector<std::string> heard;
};

TEST_F(SignPageModelTest, TheBinderMakesTheSignatureModelForASignaturePage) {
  // A signature page's model hands back itself, not a second model, hence the comparison of
  // pointers.
  EXPECT_EQ(pageModel->signPageModel(), pageModel);
  EXPECT_TRUE(std::dynamic_pointer_cast<QVSignFile>(page->file()));
}

TEST_F(SignPageModelTest, AnUpdateWithoutAFieldIsRefused) {
  Set("S1", "status", QVSignFile::kStatusPreparing);
  // The missing field is refused before the resources are looked at, and the answer comes during
  // the call. The text is updateElement's own; signElement refuses a null field with a different
  // one.
  pageModel->updateElement(nullptr, "<svg/>", std::nullopt, {}, Record());
  EXPECT_EQ(heard, std::vector<std::string>{"error 400 element is nil"});
  EXPECT_TRUE(model.sent().empty());
}

TEST_F(SignPageModelTest, PreparingUploadsTheFirstResourceThenSendsAllNamesAndPaths) {
  Set("S1", "status", QVSignFile::kStatusPreparing);
  const auto field = Field("X1");
  // This flag on the field is what goes out as is_signed. Fields on which it is not set are sent
  // with false, as in the signing test below.
  field->setNeedSignComplete(true);
  pageModel->updateElement(field, "<svg/>", std::vector<std::string>{"a.png", "b.png"}, {"/tmp/a.png", "/tmp/b.png"},
                           Record());
  // Requests without a script are answered with success at once in the fake, so the upload's
  // answer has already started the update when updateElement returns.
  EXPECT_EQ(Types(), (std::vector<std::string>{"UPLOAD_PAGE_SIGNATURE_ELEMENT_RESOURCE", "UPDATE_PAGE_SIGNATURE_ELEMENT"}));
  const auto sent = model.sent();
  EXPECT_EQ(sent[0]["item_id"].asString(), "P1");
  // Of the two resources only a.png is uploaded, yet the update that follows carries both names
  // and both paths.
  EXPECT_EQ(sent[0]["data"]["resource_name"].asString(), "a.png");
  EXPECT_EQ(sent[1]["item_id"].asString(), "X1");
  EXPECT_EQ(sent[1]["data"]["resource_names"].size(), 2u);
  EXPECT_EQ(sent[1]["data"]["resource_paths"].size(), 2u);
  EXPECT_TRUE(sent[1]["data"]["is_signed"].asBool());
  EXPECT_EQ(heard, std::vector<std::string>{"ok"});
  // A failed upload stops the update.
  core().ClearRequests();
  // Code 10000 comes with the final answer, here a failure, so no later answer has to be played.
  // The upload's own error is what the caller's completion receives.
  core().Script("UPLOAD_PAGE_SIGNATURE_ELEMENT_RESOURCE", {10000, kFailed, {}, {}});
  pageModel->updateElement(field, "<svg/>", std::vector<std::string>{"a.png"}, {"/tmp/a.png"}, Record());
  EXPECT_EQ(Types(), std::vector<std::string>{"UPLOAD_PAGE_SIGNATURE_ELEMENT_RESOURCE"});
  EXPECT_EQ(heard.back(), "error 413 too big");
}

TEST_F(SignPageModelTest, InProgressSignsLocallyWithTheFirstResourceOnly) {
  Set("S1", "status", QVSignFile::kStatusInProgress);
  pageModel->updateElement(Field("X1"), "<svg/>", std::vector<std::string>{"a.png", "b.png"},
                           {"/tmp/a.png", "/tmp/b.png"}, Record());
  auto sent = model.sent();
  ASSERT_EQ(Types(), (std::vector<std::string>{"UPLOAD_PAGE_SIGNATURE_ELEMENT_RESOURCE", "LOCAL_UPDATE_SIGNATURE_ELEMENT"}));
  Json::FastWriter writer;
  // FastWriter writes the keys in sorted order and ends with a newline, so one string checks the
  // whole data: b.png is gone, and an additional key would fail the comparison.
  EXPECT_EQ(writer.write(sent[1]["data"]),
            R"({"is_signed":false,"resource_name":"a.png","resource_path":"/tmp/a.png","svg_tag":"<svg/>"})" "\n");
  // Without a resource name nothing is uploaded and no resource keys go.
  core().ClearRequests();
  // The empty SVG text is left out of the data as well, while a path given without a name still
  // goes along in the request.
  pageModel->signElement(Field("X1"), "", "", "/tmp/a.png", Record());
  sent = model.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(writer.write(sent[0]["data"]), R"({"is_signed":false,"resource_path":"/tmp/a.png"})" "\n");
  // A pending local update is followed to its end.
  core().Script("LOCAL_UPDATE_SIGNATURE_ELEMENT", {10001, kPending, {}, {kPending, kSuccess}});
  pageModel->signElement(Field("X1"), "<svg/>", "", "", Record());
  // The count is still two, from the calls before: a pending answer does not complete the call.
  // PlayLater then gives another pending answer and the success, and only the success adds the
  // third "ok".
  EXPECT_EQ(heard.size(), 2u);
  core().PlayLater();
  EXPECT_EQ(heard, (std::vector<std::string>{"ok", "ok", "ok"}));
  pageModel->signElement(nullptr, "<svg/>", "", "", Record());
  EXPECT_EQ(heard.back(), "error 400 sign element failed because some params is nil");
}

TEST_F(SignPageModelTest, ACreatedFieldIsFilledWithItsFlagWhichIsThenReset) {
  Set("S1", "status", QVSignFile::kStatusPreparing);
  // The core's text for X5 differs on purpose from the "<svg/>" passed in: the update must send
  // the new field's text as the core holds it.
  Set("X5", "svg_tag", "<svg id='5'/>");
  core().Script("CREATE_PAGE_SIGNATURE_ELEMENT",
                {10001, kPending, {}, {R"({"code":"RESPONSE_SUCCESS","data":{"element_id":"X5"}})"}});
  std::shared_ptr<QVSignPageElement> made;
  std::vector<std::string> results;
  // The creation is pending until PlayLater brings the id X5. Passing true for needComplete makes
  // the update that fills the field go out with is_signed true.
  pageModel->createSignElementWithSvg("<svg/>", 60, {}, {}, true,
                                      [&](const QVErrorOpt& error, const std::shared_ptr<QVSignPageElement>& element) {
                                        results.push_back(HeardWithText(error));
                                        made = element;
                                      });
  core().PlayLater();
  ASSERT_TRUE(made);
  EXPECT_EQ(made->uuid(), "X5");
  // The flag served that one update only. Left set, it would send a later update of the same field
  // as signed too.
  EXPECT_FALSE(made->needSignComplete());
  const auto update = core().RequestsOf("UPDATE_PAGE_SIGNATURE_ELEMENT");
  ASSERT_EQ(update.size(), 1u);
  EXPECT_TRUE(update[0]["data"]["is_signed"].asBool());
  EXPECT_EQ(update[0]["data"]["svg_tag"].asString(), "<svg id='5'/>");
  EXPECT_EQ(core().RequestsOf("CREATE_PAGE_SIGNATURE_ELEMENT")[0]["data"]["type"].asUInt(), 60u);
  // A creation answered without an element id updates nothing.
  core().ClearRequests();
  // Dropped so that the field of the first creation cannot be taken for the result of the second.
  made.reset();
  // A success without data gives no field. The null field goes on to updateElement, which refuses
  // it, so the caller hears "element is nil" although the creation itself succeeded.
  core().Script("CREATE_PAGE_SIGNATURE_ELEMENT", {10000, kSuccess, {}, {}});
  pageModel->createSignElementWithSvg("<svg/>", 60, {}, {}, false,
                                      [&](const QVErrorOpt& error, const std::shared_ptr<QVSignPageElement>& element) {
                                        results.push_back(HeardWithText(error));
                                        made = element;
                                      });
  EXPECT_FALSE(made);
  EXPECT_EQ(Types(), std::vector<std::string>{"CREATE_PAGE_SIGNATURE_ELEMENT"});
  pageModel->createSignElementWithSvg(std::nullopt, 60, {}, {}, false,
                                      [&](const QVErrorOpt& error, const std::shared_ptr<QVSignPageElement>&) {
                                        results.push_back(HeardWithText(error));
                                      });
  EXPECT_EQ(results, (std::vector<std::string>{"ok", "error 400 element is nil", "error 400 svg can't be nil"}));
}

// Three changes give four requests: X1 one unassignment, X2 a lookup and an assignment, X3 an
// assignment alone. The null member is written with its type because a bare nullptr would fit both
// overloads of modifyElementSignee.
TEST_F(SignPageModelTest, ChangingAFieldsSigneeTellsTheDelegateAfterTheCompletion) {
  // No member: the field is unassigned.
  pageModel->modifyElementSignee(Field("X1"), std::shared_ptr<QVBaseMember>(), Record());
  // A member who is a signee already: assigned without a creation.
  core().Script("GET_SIGNEE", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"signee_id":"A"}})", {}, {}});
  // The lookup turns member M1 into signee A, and the assignment is sent with that signee id, not
  // with the member's.
  pageModel->modifyElementSignee(Field("X2"), std::make_shared<QVBaseMember>("M1", kBinder), Record());
  // A failed assignment is told too.
  core().Script("ASSIGN_PAGE_SIGNATURE_ELEMENT", {10002, kFailed, {}, {}});
  // A signee passed directly takes the other overload, so no GET_SIGNEE is sent for X3.
  pageModel->modifyElementSignee(Field("X3"), std::make_shared<QVSigneeMember>("A", kBinder), Record());
  EXPECT_EQ(heard, (std::vector<std::string>{"ok", "ok", "error 413 too big"}));
  EXPECT_EQ(delegate->told, (std::vector<std::string>{"X1", "X2", "X3"}));
  EXPECT_EQ(Types(), (std::vector<std::string>{"UNASSIGN_PAGE_SIGNATURE_ELEMENT", "GET_SIGNEE",
                                               "ASSIGN_PAGE_SIGNATURE_ELEMENT", "ASSIGN_PAGE_SIGNATURE_ELEMENT"}));
  EXPECT_EQ(model.sent()[2]["data"]["signee_id"].asString(), "A");
  // Both calls are refused on their arguments and answered during the call, which is why heard[3]
  // and heard[4] can be read right after.
  pageModel->assignElement(nullptr, nullptr, Record());
  pageModel->deleteSignees({}, Record());
  EXPECT_EQ(heard[3], "error 400 element and signee can't be nil");
  EXPECT_EQ(heard[4], "error 400 signees' count should bigger than 0");
}

TEST_F(SignPageModelTest, DeletingFieldsUnassignsEachFirst) {
  // An empty list is the core's to answer: sent, with nothing to unassign.
  EXPECT_TRUE(pageModel->deleteElements({}, Record()));
  // Each field has its own unassignment, X1 then X2, followed by a single deletion that names both
  // in the order given.
  EXPECT_TRUE(pageModel->deleteElements({Field("X1"), Field("X2")}, Record()));
  EXPECT_EQ(Types(), (std::vector<std::string>{"DELETE_PAGE_SIGNATURE_ELEMENT", "UNASSIGN_PAGE_SIGNATURE_ELEMENT",
                                               "UNASSIGN_PAGE_SIGNATURE_ELEMENT", "DELETE_PAGE_SIGNATURE_ELEMENT"}));
  // The key must be there with an empty array; a missing key would read as null, which is not
  // equal to it.
  EXPECT_EQ(model.sent()[0]["data"]["elements"], Json::Value(Json::arrayValue));
  EXPECT_EQ(model.sent()[3]["data"]["elements"][1].asString(), "X2");
  core().Script("DELETE_PAGE_SIGNATURE_ELEMENT", {10000, kFailed, {}, {}});
  // A refusal at once reaches the caller twice: as the false returned and as the error in the
  // completion.
  EXPECT_FALSE(pageModel->deleteElements({Field("X1")}, Record()));
  EXPECT_EQ(heard, (std::vector<std::string>{"ok", "ok", "error 413 too big"}));
}

TEST_F(SignPageModelTest, ListedSignatureFieldsAreSignatureElementsThatCanBeSigned) {
  // The types sit on both sides of the limits: 60 and 100 are the first and last that count as
  // signature fields, 59 and 101 fall just outside.
  const std::vector<std::pair<std::string, unsigned>> rows = {{"E59", 59}, {"E60", 60}, {"E100", 100}, {"E101", 101}};
  Json::Value listed(Json::objectValue);
  listed["code"] = "RESPONSE_SUCCESS";
  for (const auto& [id, type] : rows) {
    // The list names only the ids. The type is a property of each element, and the class of the
    // listed object follows from it.
    Set(id, "svg_tag_type", type);
    Json::Value item(Json::objectValue);
    item["id"] = id;
    listed["data"]["elements"].append(item);
  }
  core().Script("RETRIEVE_LIST", {10000, Json::FastWriter().write(listed), {}, {}});
  // The page model's subscribed list and the page's one-shot list alike.
  for (const auto& elements : {pageModel->elements(), page->elements()}) {
    ASSERT_EQ(elements.size(), rows.size());
    for (size_t n = 0; n < rows.size(); ++n) {
      const bool field = rows[n].second >= 60 && rows[n].second <= 100;
      // Elements keep the order of the rows, so index n pairs each with its type; E59 and E101
      // must be listed too, but not as QVSignPageElement.
      EXPECT_EQ(std::dynamic_pointer_cast<QVSignPageElement>(elements[n]) != nullptr, field) << rows[n].first;
    }
  }
  // A listed field is signed while the document is in progress.
  Set("S1", "status", QVSignFile::kStatusInProgress);
  core().ClearRequests();
  // Index 1 is E60. It arrives as a plain page element, and with no resource names nothing is
  // uploaded, so the local update is the only request.
  pageModel->updateElement(pageModel->elements()[1], "<svg/>", std::nullopt, {}, Record());
  EXPECT_EQ(heard, std::vector<std::string>{"ok"});
  ASSERT_EQ(Types(), std::vector<std::string>{"LOCAL_UPDATE_SIGNATURE_ELEMENT"});
  EXPECT_EQ(model.sent()[0]["item_id"].asString(), "E60");
}

}  // namespace
