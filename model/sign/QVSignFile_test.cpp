// Signature documents, signees, signature fields and the sign folder against
// a FakeCoreApi: the states derived from the core at every call, who may sign,
// the checks over the fields, the signee look-up and creation (each answered
// once), and identity by ids.
#include "model/sign/QVSignFile.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "model/binder/QVSignFolder.h"
#include "model/common/QVNotificationCenter.h"
#include "model/file/QVPage.h"
#include "model/member/QVBaseMember.h"
#include "model/sign/QVSignPageElement.h"
#include "model/sign/QVSigneeMember.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::HeardWithText;
using qvtest::kPending;

// Object id of all the fake's entries here; documents, signees, members, pages and fields differ
// only by item id within it.
constexpr char kBinder[] = "B1";
constexpr char kFile[] = "S1";

// One list answer that serves every list read: each read takes its property.
std::string Lists(const std::string& signees, const std::string& pages = "",
                  const std::string& elements = "") {
  // The arguments are pasted in unescaped: objects of JSON joined by commas, or "" for an empty
  // array.
  return R"({"code":"RESPONSE_SUCCESS","data":{"signee":[)" + signees + R"(],"pages":[)" + pages +
         R"(],"elements":[)" + elements + R"(],"submitted_elements":[]}})";
}

class SignEntities : public ::testing::Test {
 protected:
  FakeCoreApi& core() { return model.core(); }
  // A second Set of the same name replaces the first value, which the loops below use to move one
  // document through its statuses.
  void Set(const std::string& item, const std::string& name, Json::Value value) {
    core().SetProperty(kBinder, item, name, std::move(value));
  }
  // A signee of the document with fields, submitted or not.
  void Signee(const std::string& id, const std::string& actor, bool submitted, int submittedCount) {
    Set(id, "current_signature", kFile);
    Set(id, "actor", actor);
    // Signees get two fields by default, because one without fields is left out of the signing
    // order.
    Set(id, "elements_count", 2);
    Set(id, "is_submitted", submitted);
    // Set apart from is_submitted, since the pair decides the outcome: submitted with 2 means
    // signed, submitted with 0 means declined.
    Set(id, "submitted_elements_count", submittedCount);
  }
  std::shared_ptr<QVSigneeMember> SigneeOf(const std::string& id) { return std::make_shared<QVSigneeMember>(id, kBinder); }
  // The types of all requests in the order sent, so that a comparison also catches a request
  // nobody expected.
  std::vector<std::string> RequestTypes() {
    std::vector<std::string> types;
    for (const auto& request : model.sent()) types.push_back(request["type"].asString());
    return types;
  }

  // Must stay declared before file: members are built in this order, and the document reads its
  // creator from the core while it is constructed.
  FakeModelCore model;
  std::shared_ptr<QVSignFile> file = std::make_shared<QVSignFile>(kFile, kBinder);
};

TEST_F(SignEntities, SigneeStatesFollowTheDocumentAndTheSigningOrder) {
  // Ada signed, Bo declined, Cy waits, Di waits behind Cy; Ed has no fields.
  Signee("A", "ada", true, 2);
  Signee("B", "bo", true, 0);
  Signee("C", "cy", false, 0);
  Signee("D", "di", false, 0);
  Signee("E", "ed", false, 0);
  // Overrides the 2 that Signee() has just set.
  Set("E", "elements_count", 0);
  Set("B", "msg", "not mine");
  Set("B", "updated_time", Json::UInt64(1700));
  // The entry with an empty id sits between B and C to show that it is skipped and does not end
  // the list or take a turn.
  core().Script("RETRIEVE_LIST", {10000, Lists(R"({"id":"A"},{"id":"B"},{"id":""},{"id":"C"},{"id":"D"},{"id":"E"})"), {}, {}});
  struct Case {
    int status;
    std::vector<int> states;  // of A, B, C, D, E
    const char* current;
  };
  // Read by column: A (4) and B (3) have submitted, and E (0) has no fields, so the status leaves
  // them alone. C is 1 in preparation, 2 when its turn comes and 5 once the document is declined;
  // D stays at 1 behind C until the decline makes it 5 too.
  const Case cases[] = {
      {QVSignFile::kStatusPreparing, {4, 3, 1, 1, 0}, ""},
      {QVSignFile::kStatusInProgress, {4, 3, 2, 1, 0}, "C"},
      {QVSignFile::kStatusDeclined, {4, 3, 5, 5, 0}, ""},
  };
  for (const Case& c : cases) {
    Set(kFile, "status", c.status);
    std::vector<int> states;
    // New signee objects in each round, while file is the same object throughout: its changing
    // answers show that nothing of the status is kept.
    for (const char* id : {"A", "B", "C", "D", "E"}) states.push_back(SigneeOf(id)->state());
    EXPECT_EQ(states, c.states) << "status " << c.status;
    const auto current = file->currentSignee();
    EXPECT_EQ(current ? current->uuid() : "", c.current) << "status " << c.status;
  }
  // Six entries in the list, less the one without an id and less E without fields.
  EXPECT_EQ(file->orderedSignees().size(), 4u);
  // Reason and time are both B's, the only signee submitted with no submitted elements.
  EXPECT_EQ(file->declineReason().value_or("none"), "not mine");
  EXPECT_EQ(file->declineTime(), 1700u);
  // Everybody submitted: nobody's turn.
  Set("C", "is_submitted", true);
  Set("D", "is_submitted", true);
  // The loop left the document declined, where nobody is current anyway; only in progress does the
  // next check depend on the submissions.
  Set(kFile, "status", QVSignFile::kStatusInProgress);
  EXPECT_FALSE(file->currentSignee());
  // No declined signee: no reason, no time.
  for (const char* id : {"B", "C", "D"}) Set(id, "submitted_elements_count", 1);
  // B now counts 1 submitted element, so it no longer passes for declined; C and D were given 1 as
  // well because they are submitted by now.
  EXPECT_FALSE(file->declineReason());
  EXPECT_EQ(file->declineTime(), 0u);
}

TEST_F(SignEntities, WhoMaySignNow) {
  Signee("A", "ada", false, 0);
  // Ada is the only signee and has not submitted, so she is the current one whenever the document
  // is in progress. The cases then turn on the signing mode and on who she is.
  core().Script("RETRIEVE_LIST", {10000, Lists(R"({"id":"A"})"), {}, {}});
  struct Case {
    int status;
    bool signing;
    bool adaIsMe;
    bool anonymousIsAda;
    bool may;
  };
  const Case cases[] = {
      // In preparation with signing mode on anyone may: the server decides.
      {QVSignFile::kStatusPreparing, true, false, false, true},
      {QVSignFile::kStatusPreparing, false, true, false, false},
      {QVSignFile::kStatusInProgress, false, true, false, false},
      {QVSignFile::kStatusInProgress, true, true, false, true},
      {QVSignFile::kStatusInProgress, true, false, false, false},
      {QVSignFile::kStatusInProgress, true, false, true, true},
      {QVSignFile::kStatusDeclined, true, true, false, false},
  };
  for (const Case& c : cases) {
    // A new document for each case, because the anonymous signer is kept in the object and would
    // carry over. The three properties live in the fake and are rewritten every round.
    const auto document = std::make_shared<QVSignFile>(kFile, kBinder);
    Set(kFile, "status", c.status);
    Set(kFile, "is_signing", c.signing);
    Set("ada", "is_myself", c.adaIsMe);
    // A member object made here, so the case holds only if the signer is matched by ids and not by
    // pointer.
    if (c.anonymousIsAda) document->setAnonymousSigner(std::make_shared<QVBaseMember>("ada", kBinder));
    EXPECT_EQ(document->canSignByMe(), c.may) << c.status << " " << c.signing << " " << c.adaIsMe;
  }
}

TEST_F(SignEntities, EveryFieldOfTheSignaturePagesNeedsASigneeWithAMember) {
  // Without pages, and with pages that are no signature pages: yes.
  core().Script("RETRIEVE_LIST", {10000, Lists("", ""), {}, {}});
  EXPECT_TRUE(file->allSignElementHasSignee());
  Set("P1", "is_signature", true);
  Set("P1", "elements_count", 2);
  // X1 is the one to count as a signature field. X2 never gets a signee, so the final yes also
  // proves that it was passed over.
  Set("X1", "svg_tag_type", 60);
  Set("X2", "svg_tag_type", 10);
  Set("X1", "element_signature_signee", "A");
  core().Script("RETRIEVE_LIST", {10000, Lists("", R"({"id":"P1"})", R"({"id":"X1"},{"id":"X2"})"), {}, {}});
  // Left pending with no later answer, so both results must come from the list answer alone.
  core().Script("SUBSCRIBE_BOARD_PAGE", {10001, kPending, {}, {}});
  // The signature field's signee has no member; the plain element does not count.
  EXPECT_FALSE(file->allSignElementHasSignee());
  // Signee A is so far just an id named by X1; the actor gives it a member, and nothing else
  // changes between the two checks.
  Set("A", "actor", "ada");
  EXPECT_TRUE(file->allSignElementHasSignee());
}

TEST_F(SignEntities, TheUsersUnfinishedFields) {
  // No my_signee is set yet, so there are no fields to finish, and that counts as completed.
  EXPECT_TRUE(file->allSignToMeElementHasCompleted());
  EXPECT_TRUE(file->unfinishedSignToMeElements().empty());
  Set(kFile, "my_signee", "A");
  Set("X2", "is_signed", true);
  core().Script("RETRIEVE_LIST", {10000, Lists("", "", R"({"id":"X1"},{"id":"X2"},{"id":"X3"})"), {}, {}});
  std::string ids;
  for (const auto& element : file->unfinishedSignToMeElements()) ids += element->uuid();
  // X3 has no is_signed at all and counts as unsigned. Joining the ids checks the core's order
  // together with the selection.
  EXPECT_EQ(ids, "X1X3");
  EXPECT_FALSE(file->allSignToMeElementHasCompleted());
}

TEST_F(SignEntities, ASigneeIsLookedUpFirstAndMadeOnlyWhenMissing) {
  const auto member = std::make_shared<QVBaseMember>("M1", kBinder);
  Set("M1", "email", "ada@example.com");
  // Collects the outcomes of the whole test, so a completion called twice or not at all shifts the
  // final comparison.
  std::vector<std::string> heard;
  const auto record = [&](const QVErrorOpt& error, const std::shared_ptr<QVSigneeMember>& signee) {
    heard.push_back(HeardWithText(error) + (signee ? " " + signee->uuid() : ""));
  };
  // Already a signee: no creation.
  core().Script("GET_SIGNEE", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"signee_id":"A"}})", {}, {}});
  file->createSigneeWithUser(member, record);
  EXPECT_EQ(RequestTypes(), std::vector<std::string>{"GET_SIGNEE"});
  // M1 has no user id, so the look-up falls back to the address.
  EXPECT_EQ(model.sent()[0]["data"]["email"].asString(), "ada@example.com");

  // By user id only when the member has one; the new signee from the answer.
  core().ClearRequests();
  Set("M2", "user_id", "U2");
  Set("M2", "email", "bo@example.com");
  // A successful answer without signee_id means that the core knows no such signee, which is what
  // leads on to the creation.
  core().Script("GET_SIGNEE", {10000, R"({"code":"RESPONSE_SUCCESS","data":{}})", {}, {}});
  core().Script("CREATE_SIGNATURE_SIGNEE",
                {10001, kPending, {}, {R"({"code":"RESPONSE_SUCCESS","data":{"signee_id":"N1"}})"}});
  file->createSigneeWithUser(std::make_shared<QVBaseMember>("M2", kBinder), record);
  // Delivers the answer held back above; until then the creation is pending and record has not
  // been called for M2.
  core().PlayLater();
  const auto created = core().RequestsOf("CREATE_SIGNATURE_SIGNEE");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0]["data"]["user_id"].asString(), "U2");
  EXPECT_FALSE(created[0]["data"].isMember("email"));

  // A success that names no signee made none: an error, not a signee of no id.
  core().Script("CREATE_SIGNATURE_SIGNEE", {10000, qvtest::kSuccess, {}, {}});
  file->createSigneeWithEmail("cy@example.com", record);
  file->createSigneeWithUser(nullptr, record);
  file->createSigneeWithEmail("", record);
  // Five calls, five entries, in the order of the calls; the last two are refusals for a null
  // member and an empty address.
  EXPECT_EQ(heard, (std::vector<std::string>{"ok A", "ok N1", "error 500 A network error occurred.", "error 400 member can't be nil",
                                             "error 400 email can't be nil"}));
}

TEST_F(SignEntities, SigningModeIsSentAndAnnouncedEitherWay) {
  int posted = 0;
  const auto observer = QVNotificationCenter::defaultCenter().addObserver(
      QVSignFile::kCancelSignNotification, [&](const std::any&) { ++posted; });
  file->setStartToSign(true);
  file->setStartToSign(false);
  // The centre is shared and outlives the test, while the observer refers to the local counter.
  QVNotificationCenter::defaultCenter().removeObserver(observer);
  EXPECT_EQ(posted, 2);
  const auto sent = core().RequestsOf("SIGNATURE_SET_SIGNING");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0]["data"]["is_signing"].asBool());
  EXPECT_FALSE(sent[1]["data"]["is_signing"].asBool());
  EXPECT_EQ(sent[0]["item_id"].asString(), kFile);
}

TEST_F(SignEntities, AFieldIsResetLocallyOnlyWhileTheDocumentIsInProgress) {
  // The local request needs both a document in progress and a page that leads to it; lacking
  // either, the field is reset on the server.
  const struct {
    int status;
    bool hasPage;
    const char* type;
  } cases[] = {
      {QVSignFile::kStatusInProgress, true, "LOCAL_UPDATE_SIGNATURE_ELEMENT"},
      {QVSignFile::kStatusPreparing, true, "UPDATE_PAGE_SIGNATURE_ELEMENT"},
      {QVSignFile::kStatusInProgress, false, "UPDATE_PAGE_SIGNATURE_ELEMENT"},
  };
  Set("P1", "is_signature", true);
  // reset() goes from the field to its page and from there to the file, so P1 has to name S1.
  Set("P1", "file", kFile);
  for (const auto& c : cases) {
    core().ClearRequests();
    Set(kFile, "status", c.status);
    Set("X1", "element_current_signature_page", c.hasPage ? "P1" : "");
    // A new element each round, as it keeps its page once found: a reused one would still hold P1
    // in the third case, which wants none.
    std::make_shared<QVSignPageElement>("X1", kBinder)->reset();
    const auto sent = core().RequestsOf(c.type);
    ASSERT_EQ(sent.size(), 1u) << c.type;
    EXPECT_FALSE(sent[0]["data"]["is_signed"].asBool());
    EXPECT_EQ(sent[0]["item_id"].asString(), "X1");
  }
}

TEST_F(SignEntities, DocumentsAreIdentifiedByIdsAndSignFoldersAreAllOne) {
  // Two documents made from the same original, and two without one, are
  // different documents.
  Set("S2", "original_signature", "F1");
  Set("S3", "original_signature", "F1");
  const auto second = std::make_shared<QVSignFile>("S2", kBinder);
  EXPECT_FALSE(second->isEqualToEntry(QVSignFile("S3", kBinder)));
  EXPECT_FALSE(file->isEqualToEntry(QVSignFile("S4", kBinder)));
  EXPECT_TRUE(second->isEqualToEntry(QVSignFile("S2", kBinder)));
  // Equal entries have to hash alike, or hashed containers would hold the same document twice.
  EXPECT_EQ(second->hash(), QVSignFile("S2", kBinder).hash());
  // The document has no name of a page to fall back on.
  Set("S2", "first_page", "P1");
  Set("P1", "name", "page");
  EXPECT_EQ(second->name(), "");
  EXPECT_TRUE(second->isSignFile());
  EXPECT_EQ(second->getStateForAssignee(nullptr), 1);

  QVSignFolder one(nullptr);
  const QVSignFolder other(nullptr);
  EXPECT_EQ(one.uuid(), "QVSignFolder");
  // Two separate folder objects, equal because their uuid is fixed and does not depend on what
  // they were made from.
  EXPECT_TRUE(one.isEqualToEntry(other));
  EXPECT_EQ(one.hash(), other.hash());
  EXPECT_FALSE(one.parent());
  EXPECT_EQ(one.updatedTime(), 0u);
}

}  // namespace
