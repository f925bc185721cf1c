// test-label: e2e
// test-timeout: 300
// Signature documents over the whole core against the protocol test server:
// a document made from a file (its completion once, every handle's delegate
// told), the sign folder listing the documents not in preparation, a
// document deleted alone and never together with a file, a prepared
// document started (its current
// signee the first in signing order) and then declined by a signee, whose
// reason reaches the document and whose decline leaves the others state 5.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "binder/QVBinderModel.h"
#include "fakes/HandleRecorder.h"
#include "fakes/ModelAnswers.h"
#include "fakes/ModelScenarioServer.h"
#include "file/QVBinderFiles.h"
#include "file/QVFile.h"
#include "file/QVSignFile.h"
#include "member/QVBaseMember.h"
#include "sign/QVBinderSignatures.h"
#include "sign/QVSignFolder.h"
#include "sign/QVSigneeMember.h"

namespace {

using qvtest::Heard;

constexpr char kSigning[] = "BSIGN00000000000000001";
constexpr char kCarol[] = "00000000-0021-0000-0000-000000000062";
constexpr char kAda[] = "00000000-0021-0000-0000-000000000066";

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
  static std::vector<std::string> Actors(const QVEntityList<QVSigneeMember>& signees) {
    std::vector<std::string> actors;
    for (const auto& signee : signees) actors.push_back(signee->actor() ? signee->actor()->uuid() : "-");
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

TEST_F(SignaturesScenario, AStartedDocumentIsSignedInOrderAndDeclined) {
  const auto contract = Contract();
  ASSERT_TRUE(contract);
  EXPECT_EQ(contract->state(), QVSignFile::kStatusPreparing);
  EXPECT_FALSE(contract->currentSignee());
  // Signees with fields, in signing order (Carol, Bob, Ada); Ada's removed
  // entry is not one. The core names an actor by its signee's record.
  const std::vector<std::string> ordered{kCarol, "00000000-0021-0000-0000-000000000061", kAda};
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

}  // namespace
