// test-label: e2e
// test-timeout: 300
// A binder's folders over the whole core against the protocol test server:
// two handles each with a list of the top-level folders, a folder created,
// renamed and deleted with one answer each and heard by both, and a handle
// that has gone hearing nothing more.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "model/binder/QVBinderFolders.h"
#include "model/binder/QVBinderModel.h"
#include "model/file/QVFolder.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/ModelScenarioServer.h"

namespace {

using qvtest::Heard;

using namespace std::chrono_literals;

constexpr char kFiles[] = "BFILES00000000000000001";

// What a handle's delegate hears of its folder lists.
// What a handle's delegate hears of its folder lists; a call that names
// another handle than the listener's own is marked.
struct FolderListener : QVBinderModelDelegate {
  FolderListener(std::vector<std::string>* told, std::string who) : told(told), who(std::move(who)) {}
  std::string Who(const QVBinderModel& handle) const { return &handle == owner ? who : who + " (another handle)"; }
  void binderModelDidCreateFolders(QVBinderModel& h, const Folders& f) override {
    for (const auto& folder : f) told->push_back(Who(h) + " created " + folder->name());
  }
  void binderModelDidUpdateFolders(QVBinderModel& h, const Folders& f) override {
    for (const auto& folder : f) told->push_back(Who(h) + " updated " + folder->name());
  }
  void binderModelDidDeleteFolders(QVBinderModel& h, const Folders& f) override {
    for (const auto& folder : f) told->push_back(Who(h) + " deleted " + folder->uuid());
  }
  std::vector<std::string>* told;
  std::string who;
  const QVBinderModel* owner = nullptr;
};

class BinderFoldersScenario : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scenario_.Start("files.textproto"));
    ASSERT_TRUE(scenario_.SignIn("ada@example.test", "lovelace-1815"));
    first_ = QVBinderModel::initWithBinderID(kFiles, firstListener_);
    second_ = QVBinderModel::initWithBinderID(kFiles, secondListener_);
    firstListener_->owner = first_.get();
    secondListener_->owner = second_.get();
    ASSERT_TRUE(Wait([&] { return first_->isUptoDate(); }));
    folders_ = &first_->binderModelImp()->binderFolders();
  }
  bool Wait(const std::function<bool()>& done) { return scenario_.loop.RunUntil(done); }
  bool Told(const std::string& call) const { return std::find(told_.begin(), told_.end(), call) != told_.end(); }

  qvtest::ModelScenarioServer scenario_;
  std::vector<std::string> told_;
  std::shared_ptr<FolderListener> firstListener_ = std::make_shared<FolderListener>(&told_, "first");
  std::shared_ptr<FolderListener> secondListener_ = std::make_shared<FolderListener>(&told_, "second");
  std::shared_ptr<QVBinderModel> first_;
  std::shared_ptr<QVBinderModel> second_;
  QVBinderFolders* folders_ = nullptr;
};

TEST_F(BinderFoldersScenario, FoldersMadeRenamedAndDeletedReachEveryHandlesList) {
  const auto top = first_->subFolders(nullptr);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0]->name(), "A");
  EXPECT_EQ(folders_->subFolders(nullptr, second_).size(), 1u);
  EXPECT_EQ(folders_->subscribedSenders(), 2u);
  // The sub-folders of a folder are a list of their own.
  EXPECT_EQ(QVBinderModel::initWithBinderID(kFiles, nullptr)->subFolders(top[0]).size(), 1u);

  std::vector<std::string> heard;
  std::shared_ptr<QVFolder> made;
  folders_->createFolderWithName(std::string("Plans"), nullptr, [&](const QVErrorOpt& error, const std::shared_ptr<QVFolder>& f) {
    heard.push_back(Heard(error));
    made = f;
  });
  ASSERT_TRUE(Wait([&] { return !heard.empty() && Told("first created Plans") && Told("second created Plans"); }));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->name(), "Plans");

  folders_->updateFolder(made, std::string("Plans 2"), [&](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
  ASSERT_TRUE(Wait([&] { return heard.size() == 2 && Told("first updated Plans 2") && Told("second updated Plans 2"); }));
  folders_->deleteFolder(made, true, [&](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
  ASSERT_TRUE(Wait([&] {
    return heard.size() == 3 && Told("first deleted " + made->uuid()) && Told("second deleted " + made->uuid());
  }));
  scenario_.loop.RunFor(300ms);
  EXPECT_EQ(heard, (std::vector<std::string>{"ok", "ok", "ok"}));
  EXPECT_EQ(folders_->subFolders(nullptr, first_).size(), 1u);

  // A handle that has gone hears nothing of the next folder.
  first_.reset();
  told_.clear();
  folders_->createFolderWithName(std::string("Later"), nullptr, [&](const QVErrorOpt& error, const std::shared_ptr<QVFolder>&) {
    heard.push_back(Heard(error));
  });
  ASSERT_TRUE(Wait([&] { return heard.size() == 4 && Told("second created Later"); }));
  scenario_.loop.RunFor(300ms);
  EXPECT_EQ(told_, (std::vector<std::string>{"second created Later"}));
  // The lists of the handles that have gone have ended.
  EXPECT_EQ(folders_->subscribedSenders(), 1u);
}

}  // namespace
