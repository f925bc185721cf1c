// test-label: e2e
// test-timeout: 300
// Signature documents over the whole core against the protocol test server:
// a document made from a file (its completion once, every handle's delegate
// told), the sign folder listing the documents not in preparation, a
// document deleted alone and never together with a file; a prepared document
// given a new signee with a field, reordered, started and signed with an
// image by its first signee, whose turn then passes to the next; and a
// started document declined by a signee, whose reason reaches the document
// and whose decline leaves the others state 5.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "model/binder/QVBinderFiles.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderSignatures.h"
#include "model/binder/QVSignFolder.h"
#include "model/file/QVFile.h"
#include "model/member/QVBaseMember.h"
#include "model/member/QVBinderMember.h"
#include "model/page/QVPageElement.h"
#include "model/sign/QVSignFile.h"
#include "model/sign/QVSignPageElement.h"
#include "model/sign/QVSignPageModel.h"
#include "model/sign/QVSigneeMember.h"
#include "testing/fakes/HandleRecorder.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/ModelScenarioServer.h"

namespace {

using qvtest::Heard;

constexpr char kSigning[] = "BSIGN00000000000000001";
constexpr char kCarol[] = "00000000-0021-0000-0000-000000000062";
constexpr char kAda[] = "00000000-0021-0000-0000-000000000066";
constexpr char kBob[] = "00000000-0021-0000-0000-000000000061";

struct SignListener : qvtest::HandleRecorder {
  using HandleRecorder::HandleRecorder;
  void binderModelDidCreateSignFiles(QVBinderModel& h, const SignFiles& f) override {
    for (const auto& file : f) Tell(h, "created " + file->uuid());
  }
};

class SignaturesScenario : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scenario_.Start("signatures.textproto"));
    ASSERT_TRUE(scenario_.SignIn("ada@example.test", "lovelace-1815"));
    first_ = qvtest::OpenRecorded(kSigning, "first", &told_, listeners_);
    second_ = qvtest::OpenRecorded(kSigning, "second", &told_, listeners_);
    ASSERT_TRUE(Wait([&] { return first_->isUptoDate(); }));
    signatures_ = &(*first_)->binderSignatures();
  }
  bool Wait(const std::function<bool()>& done) { return scenario_.loop.RunUntil(done); }
  bool Told(const std::string& call) const { return std::find(told_.begin(), told_.end(), call) != told_.end(); }
  QVEntryBase::Completion Record() {
    return [this](const QVErrorOpt& error) { heard_.push_back(Heard(error)); };
  }
  std::shared_ptr<QVSignFile> Contract() {
    for (const auto& file : signatures_->signFiles().value_or(QVEntityList<QVSignFile>())) {
      if (file->name() == "Contract") return file;
    }
    return nullptr;
  }
  std::shared_ptr<QVBinderMember> Member(const std::string& userId) {
    for (const auto& member : (*first_)->members().value_or(QVEntityList<QVBinderMember>())) {
      if (member->userId() == userId) return member;
    }
    return nullptr;
  }
  static std::vector<std::string> Actors(const QVEntityList<QVSigneeMember>& signees) {
    std::vector<std::string> actors;
    for (const auto& signee : signees) actors.push_back(signee && signee->actor() ? signee->actor()->uuid() : "-");
    return actors;
  }

  qvtest::ModelScenarioServer scenario_;
  std::vector<std::string> told_;
  std::vector<std::string> heard_;
  std::vector<std::shared_ptr<SignListener>> listeners_;
  std::shared_ptr<QVBinderModel> first_;
  std::shared_ptr<QVBinderModel> second_;
  QVBinderSignatures* signatures_ = nullptr;
};

TEST_F(SignaturesScenario, ADocumentMadeFromAFileIsHeardByEveryHandle) {
  ASSERT_EQ(signatures_->signFiles().value_or(QVEntityList<QVSignFile>()).size(), 1u);
  const auto notes = first_->filesInFolder(nullptr);
  ASSERT_FALSE(notes.empty());
  std::vector<std::shared_ptr<QVSignFile>> made;
  signatures_->createSignFileWithOriginalFile(notes[0], true,
                                              [&](const QVErrorOpt& error, const std::shared_ptr<QVSignFile>& file) {
                                                heard_.push_back(Heard(error));
                                                made.push_back(file);
                                              });
  ASSERT_TRUE(Wait([&] { return heard_.size() == 1 && made[0] && Told("second created " + made[0]->uuid()); }));
  EXPECT_EQ(heard_, std::vector<std::string>{"ok"});
  EXPECT_TRUE(Told("first created " + made[0]->uuid()));
  EXPECT_EQ(signatures_->signFiles()->size(), 2u);

  // The sign folder lists the documents not in preparation: the new one,
  // which the server made without a status, and the contract once started.
  const auto signFolder = std::make_shared<QVSignFolder>(first_);
  const auto listed = first_->filesInFolder(signFolder);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]->uuid(), made[0]->uuid());
  signatures_->finalizeSignFile(Contract(), Record());
  ASSERT_TRUE(Wait([&] { return heard_.size() == 2 && first_->filesInFolder(signFolder).size() == 2; }));
  EXPECT_EQ(first_->filesInFolder(signFolder)[0]->name(), "Contract");

  // A document goes alone; with a file nothing is sent.
  QVBinderFiles& files = (*first_)->binderFiles();
  files.deleteFiles(QVEntityList<QVFile>{made[0], notes[0]}, Record());
  files.deleteFiles(QVEntityList<QVFile>{made[0]}, Record());
  ASSERT_TRUE(Wait([&] { return heard_.size() == 4; }));
  EXPECT_EQ(heard_, (std::vector<std::string>{"ok", "ok", "error 400", "ok"}));
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_DELETE_SIGNATURE").size(), 1u);
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_DELETE_PAGE_GROUP").size(), 0u);
}

TEST_F(SignaturesScenario, ANewSigneeIsGivenAFieldAndTheFirstInOrderSignsWithAnImage) {
  const auto contract = Contract();
  ASSERT_TRUE(contract);
  const auto bob = Member("U0000000000000000000002");
  const auto grace = Member("U0000000000000000000006");
  ASSERT_TRUE(bob && grace);

  // Bob signs already: answered without a request. Grace becomes a signee.
  signatures_->createSignee(bob, contract, Record());
  signatures_->createSignee(grace, contract, Record());
  ASSERT_TRUE(Wait([&] { return heard_.size() == 2; }));
  EXPECT_EQ(heard_, (std::vector<std::string>{"ok", "ok"}));
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_ADD_SIGNATURE_SIGNEE").size(), 1u);
  std::shared_ptr<QVSigneeMember> graceSignee;
  ASSERT_TRUE(Wait([&] { return (graceSignee = contract->getSigneeWithBaseMemeber(grace)) != nullptr; }));

  // A field made on the last page and given to her: she now signs in order.
  // The core names a new field only once the server's push has brought it.
  ASSERT_EQ(scenario_.Control("POST", "/signatures", R"({"push_first":true})"), 200);
  const auto pages = contract->pages();
  ASSERT_EQ(pages.size(), 2u);
  const auto model = QVSignPageModel::initWithPage(pages[1], nullptr);
  std::shared_ptr<QVSignPageElement> field;
  model->createSignElementWithSvg(std::string("<field name='grace'/>"), 20, {}, {}, false,
                                  [&](const QVErrorOpt& error, const std::shared_ptr<QVSignPageElement>& made) {
                                    heard_.push_back(Heard(error));
                                    field = made;
                                  });
  ASSERT_TRUE(Wait([&] { return heard_.size() == 3; }));
  ASSERT_TRUE(field) << heard_.back();
  model->modifyElementSignee(field, graceSignee, Record());
  ASSERT_TRUE(Wait([&] { return heard_.size() == 4 && contract->orderedSignees().size() == 4; }));
  EXPECT_EQ(heard_.back(), "ok");
  ASSERT_TRUE(field->signee());
  EXPECT_EQ(field->signee()->uuid(), graceSignee->uuid());

  // Ada first, then the order the document had.
  QVEntityList<QVSigneeMember> reordered;
  for (const auto& signee : contract->orderedSignees()) {
    if (signee->actor() && signee->actor()->uuid() == kAda) reordered.insert(reordered.begin(), signee);
    else reordered.push_back(signee);
  }
  signatures_->orderSignees(reordered, contract, Record());
  const std::vector<std::string> ordered{kAda, kCarol, kBob, graceSignee->actor()->uuid()};
  ASSERT_TRUE(Wait([&] { return heard_.size() == 5 && Actors(contract->orderedSignees()) == ordered; }));
  EXPECT_EQ(heard_.back(), "ok");

  signatures_->finalizeSignFile(contract, Record());
  ASSERT_TRUE(Wait([&] { return heard_.size() == 6 && contract->state() == QVSignFile::kStatusInProgress; }));
  ASSERT_EQ(Actors({contract->currentSignee()}), std::vector<std::string>{kAda});
  EXPECT_FALSE(contract->canSignByMe());
  contract->setStartToSign(true);
  ASSERT_TRUE(Wait([&] { return contract->canSignByMe(); }));

  // Her two fields signed, the first with an image that goes up first.
  const std::string folder = qvtest::FreshTestFolder("signature-scenario-image");
  std::filesystem::create_directories(folder);
  const std::string image = folder + "/signature.png";
  std::ofstream(image, std::ios::binary) << "\x89PNG\r\n\x1a\nsigned by Ada";
  const auto mine = contract->unfinishedSignToMeElements();
  ASSERT_EQ(mine.size(), 2u);
  for (const auto& field : mine) field->setNeedSignComplete(true);
  model->signElement(mine[0], "<signed/>", "signature.png", image, Record());
  model->signElement(mine[1], "<dated/>", "", "", Record());
  ASSERT_TRUE(Wait([&] { return heard_.size() == 8; }));
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_UPLOAD_SIGNATURE_RESOURCE").size(), 1u);
  EXPECT_TRUE(contract->allSignToMeElementHasCompleted());

  signatures_->submitSignFile(contract, Record());
  ASSERT_TRUE(Wait([&] {
    const auto current = contract->currentSignee();
    return heard_.size() == 9 && current && Actors({current}) == std::vector<std::string>{kCarol};
  }));
  EXPECT_EQ(heard_, std::vector<std::string>(9, "ok"));
  EXPECT_EQ(contract->orderedSignees()[0]->state(), QVSigneeMember::kStateSigned);
  EXPECT_FALSE(contract->canSignByMe());
  const Json::Value submitted = scenario_.Arrived("BOARD_REQUEST_SUBMIT_SIGNATURE");
  ASSERT_EQ(submitted.size(), 1u);
}

TEST_F(SignaturesScenario, AStartedDocumentIsSignedInOrderAndDeclined) {
  const auto contract = Contract();
  ASSERT_TRUE(contract);
  EXPECT_EQ(contract->state(), QVSignFile::kStatusPreparing);
  EXPECT_FALSE(contract->currentSignee());
  // Signees with fields, in signing order (Carol, Bob, Ada); Ada's removed
  // entry is not one. The core names an actor by its signee's record.
  const std::vector<std::string> ordered{kCarol, kBob, kAda};
  EXPECT_EQ(Actors(contract->orderedSignees()), ordered);

  signatures_->finalizeSignFile(contract, Record());
  ASSERT_TRUE(Wait([&] { return heard_.size() == 1 && contract->state() == QVSignFile::kStatusInProgress; }));
  const auto current = contract->currentSignee();
  ASSERT_TRUE(current && current->actor());
  EXPECT_EQ(current->actor()->uuid(), kCarol);
  EXPECT_EQ(current->state(), QVSigneeMember::kStateSigning);
  EXPECT_FALSE(contract->canSignByMe());

  signatures_->declineSignFile(contract, "wrong amount", Record());
  ASSERT_TRUE(Wait([&] { return heard_.size() == 2 && contract->state() == QVSignFile::kStatusDeclined; }));
  EXPECT_EQ(heard_, (std::vector<std::string>{"ok", "ok"}));
  std::vector<int> states;
  for (const auto& signee : contract->orderedSignees()) states.push_back(signee->state());
  EXPECT_EQ(states, (std::vector<int>{QVSigneeMember::kStateFileDeclined, QVSigneeMember::kStateFileDeclined,
                                      QVSigneeMember::kStateDeclined}));
  EXPECT_EQ(contract->declineReason().value_or("-"), "wrong amount");
  EXPECT_GT(contract->declineTime(), 0u);
}

// A signature field made in the server's usual order (answered, then pushed)
// is listed by its page's model as a signature field, which is assigned,
// signed through the page model and submitted: the server keeps what it was
// signed with.
TEST_F(SignaturesScenario, AListedFieldIsAssignedSignedAndSubmitted) {
  const auto contract = Contract();
  ASSERT_TRUE(contract);
  std::shared_ptr<QVSigneeMember> ada;
  for (const auto& signee : contract->orderedSignees()) {
    if (signee->actor() && signee->actor()->uuid() == kAda) ada = signee;
  }
  ASSERT_TRUE(ada);
  const auto pages = contract->pages();
  ASSERT_EQ(pages.size(), 2u);
  const auto model = QVSignPageModel::initWithPage(pages[1], nullptr);
  std::shared_ptr<QVSignPageElement> made;
  model->createSignElementWithSvg(std::string("<field name='ada'/>"), QVPageElement::kFirstSignatureType, {}, {},
                                  false, [&](const QVErrorOpt& error, const std::shared_ptr<QVSignPageElement>& field) {
                                    heard_.push_back(Heard(error));
                                    made = field;
                                  });
  ASSERT_TRUE(Wait([&] { return heard_.size() == 1; }));
  ASSERT_TRUE(made) << heard_.back();

  std::shared_ptr<QVSignPageElement> listed;
  ASSERT_TRUE(Wait([&] {
    for (const auto& element : model->elements()) {
      if (element->uuid() == made->uuid()) listed = std::dynamic_pointer_cast<QVSignPageElement>(element);
    }
    return listed != nullptr;
  }));
  model->modifyElementSignee(listed, ada, Record());
  ASSERT_TRUE(Wait([&] { return heard_.size() == 2 && listed->signee(); }));
  EXPECT_EQ(listed->signee()->uuid(), ada->uuid());

  // Ada signs first.
  QVEntityList<QVSigneeMember> reordered{ada};
  for (const auto& signee : contract->orderedSignees()) {
    if (signee->uuid() != ada->uuid()) reordered.push_back(signee);
  }
  signatures_->orderSignees(reordered, contract, Record());
  signatures_->finalizeSignFile(contract, Record());
  ASSERT_TRUE(Wait([&] { return heard_.size() == 4 && contract->state() == QVSignFile::kStatusInProgress; }));
  contract->setStartToSign(true);
  ASSERT_TRUE(Wait([&] { return contract->canSignByMe(); }));
  EXPECT_TRUE(listed->isAssignToMe());

  // The listed field through the page model's update, her others as before.
  const auto mine = contract->unfinishedSignToMeElements();
  ASSERT_EQ(mine.size(), 3u);
  for (const auto& field : mine) field->setNeedSignComplete(true);
  listed->setNeedSignComplete(true);
  model->updateElement(listed, "<signed by='ada' listed='yes'/>", std::nullopt, {}, Record());
  for (const auto& field : mine) {
    if (field->uuid() != listed->uuid()) model->signElement(field, "<signed/>", "", "", Record());
  }
  ASSERT_TRUE(Wait([&] { return heard_.size() == 7 && contract->allSignToMeElementHasCompleted(); }));
  signatures_->submitSignFile(contract, Record());
  ASSERT_TRUE(Wait([&] { return heard_.size() == 8; }));
  EXPECT_EQ(heard_, std::vector<std::string>(8, "ok"));
  const Json::Value submitted = scenario_.Arrived("BOARD_REQUEST_SUBMIT_SIGNATURE");
  ASSERT_EQ(submitted.size(), 1u);
  EXPECT_NE(submitted[0]["json"].toStyledString().find("listed='yes'"), std::string::npos) << submitted[0].toStyledString();
}

}  // namespace
