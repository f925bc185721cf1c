// test-label: gui
// The agent set-up window on the offscreen platform: what starts disabled,
// the enable box, the folder choices reaching the settings at once (all
// folders empties the list, specific folders with none stores nothing, two
// folders added at once, removing the last folder stores none), Done with the box off and on, and the start's
// answers closing the window or showing the failure, once per Done.
#include "app/agent/QVSetUpAgentWindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include "app/agent/QVAgentManager.h"
#include "platform/services/MemorySettingsStore.h"
#include "platform/services/SecretStore.h"
#include "testing/QtTestApplication.h"
#include "testing/WidgetTexts.h"

namespace {

const auto* const kApplication = ::testing::AddGlobalTestEnvironment(
    new qvtest::QtTestApplication<QApplication>("QVSetUpAgentWindowController_test"));

using Folder = QVRemoteAgent::Folder;

class SetUpAgentWindow : public ::testing::Test {
 protected:
  std::unique_ptr<QVSetUpAgentWindowController> Make() {
    QVSetUpAgentWindowController::Parts parts;
    parts.startAgent = [this](const std::string& name, const std::string& passcode,
                              const std::weak_ptr<QVAgentManagerDelegate>& delegate) {
      starts_.push_back(name + "/" + passcode);
      delegate_ = delegate;
    };
    parts.chooseFolders = [this] { return chosen_; };
    parts.setDisableRemoteAgentWindow = [this] { ++disabled_; };
    parts.finished = [this] { ++finished_; };
    parts.loginName = "ada";
    auto window = std::make_unique<QVSetUpAgentWindowController>(agent_, parts);
    window->show();
    return window;
  }
  // The start's answer, as the agent manager gives it.
  void Answer(bool success, const std::string& message = std::string()) {
    const std::shared_ptr<QVAgentManagerDelegate> delegate = delegate_.lock();
    ASSERT_TRUE(delegate);
    if (success) {
      delegate->agentManagerStartAgentSuccess(*manager_, "lab");
    } else {
      delegate->agentManagerStartAgentFailed(*manager_, 0, message);
    }
  }

  MemorySettingsStore settings_;
  MemorySecretStore secrets_;
  QVRemoteAgent agent_{settings_, secrets_};
  std::vector<std::string> starts_;
  std::weak_ptr<QVAgentManagerDelegate> delegate_;
  std::optional<std::vector<std::string>> chosen_;
  int disabled_ = 0;
  int finished_ = 0;
  std::shared_ptr<QVAgentManager> manager_ = QVAgentManager::make(agent_, "KOAGENTTEST");
};

TEST_F(SetUpAgentWindow, StartsWithOnlyTheBoxAndDoneEnabled) {
  const auto window = Make();
  EXPECT_EQ(window->windowTitle(), "Remote Agent");
  EXPECT_EQ(window->computerNameTextField()->text(), "ada's computer");
  EXPECT_EQ(window->accessCodeTextField()->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(window->checkBox()->isEnabled() && window->doneButton()->isEnabled());
  for (QWidget* control : std::initializer_list<QWidget*>{
           window->computerNameTextField(), window->accessCodeTextField(), window->pathTableView(),
           window->pathAddButton(), window->pathRemoveButton(), window->allFoldersButtonCell()}) {
    EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();
  }
  window->checkBox()->click();
  EXPECT_TRUE(window->computerNameTextField()->isEnabled());
  EXPECT_TRUE(window->pathAddButton()->isEnabled());
  EXPECT_FALSE(window->pathRemoveButton()->isEnabled());
  window->checkBox()->click();
  EXPECT_FALSE(window->computerNameTextField()->isEnabled());
}

TEST_F(SetUpAgentWindow, StoredFoldersShowAsSpecificFolders) {
  agent_.setFolders({{"Work", "/home/ada/Work"}, {"Docs", "/home/ada/Docs"}});
  const auto window = Make();
  EXPECT_TRUE(window->specificFoldersButtonCell()->isChecked());
  ASSERT_EQ(window->pathTableView()->rowCount(), 2);
  EXPECT_EQ(window->pathTableView()->item(1, 0)->text(), "Docs");
  EXPECT_EQ(window->pathTableView()->item(1, 1)->text(), "/home/ada/Docs");
  EXPECT_TRUE(window->pathTableView()->selectedItems().isEmpty());
}

TEST_F(SetUpAgentWindow, FolderChoicesReachTheSettingsAtOnce) {
  const auto window = Make();
  window->checkBox()->click();
  // Specific folders with none: nothing stored, the flag cleared.
  agent_.setSelectedAllFolder(true);
  window->specificFoldersButtonCell()->click();
  EXPECT_FALSE(agent_.selectedAllFolder());
  EXPECT_FALSE(agent_.hasFolders());
  // Two at once, each named after its last component.
  chosen_ = std::vector<std::string>{"/home/ada/Work", "/home/ada/Photos/"};
  window->pathAddButton()->click();
  EXPECT_EQ(agent_.folders(), (std::vector<Folder>{{"Work", "/home/ada/Work"}, {"Photos", "/home/ada/Photos/"}}));
  // Removing the selected row.
  window->pathTableView()->selectRow(0);
  EXPECT_TRUE(window->pathRemoveButton()->isEnabled());
  window->pathRemoveButton()->click();
  EXPECT_EQ(agent_.folders(), (std::vector<Folder>{{"Photos", "/home/ada/Photos/"}}));
  // All folders empties the list and sets the flag.
  window->allFoldersButtonCell()->click();
  EXPECT_TRUE(agent_.selectedAllFolder());
  EXPECT_FALSE(agent_.hasFolders());
  EXPECT_EQ(window->pathTableView()->rowCount(), 0);
  EXPECT_FALSE(window->pathAddButton()->isEnabled());
}

TEST_F(SetUpAgentWindow, RemovingTheLastFolderLeavesNoneStored) {
  agent_.setFolders({{"Work", "/home/ada/Work"}});
  const auto window = Make();
  window->checkBox()->click();
  ASSERT_TRUE(window->specificFoldersButtonCell()->isChecked());
  window->pathTableView()->selectRow(0);
  window->pathRemoveButton()->click();
  EXPECT_EQ(window->pathTableView()->rowCount(), 0);
  EXPECT_FALSE(agent_.hasFolders());
  // What the next window reads from the settings.
  QVRemoteAgent reread{settings_, secrets_};
  EXPECT_FALSE(reread.hasFolders());
}

TEST_F(SetUpAgentWindow, DoneWithTheBoxOffStartsNothing) {
  const auto window = Make();
  window->doneButton()->click();
  EXPECT_TRUE(starts_.empty());
  EXPECT_EQ(disabled_, 1);
  EXPECT_EQ(finished_, 1);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(SetUpAgentWindow, DoneStartsTheAgentAndItsAnswerCloses) {
  struct Case {
    const char* name;
    const char* code;
    const char* start;
  };
  for (const Case& c : {Case{"lab", "1234", "lab/1234"}, Case{"", "", "ada's computer/"}}) {
    starts_.clear();
    const auto window = Make();
    window->checkBox()->click();
    window->computerNameTextField()->setText(c.name);
    window->accessCodeTextField()->setText(c.code);
    window->doneButton()->click();
    EXPECT_EQ(starts_, std::vector<std::string>{c.start});
    EXPECT_NE(window->progressCoverView(), nullptr);
    // Nothing chosen: "Specific folders" with none, as the settings' default.
    EXPECT_FALSE(agent_.selectedAllFolder());
    Answer(false, "the server refused");
    EXPECT_EQ(window->errorTextField()->text(), "the server refused");
    EXPECT_EQ(window->progressCoverView(), nullptr);
    EXPECT_TRUE(window->isVisible());
    const int finished = finished_;
    window->doneButton()->click();
    Answer(true);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(finished_, finished + 1);
  }
}

// Done pressed again under the cover (its Return key), and the start's
// later successes, which the agent manager passes on as well.
TEST_F(SetUpAgentWindow, ASecondDoneAndRepeatedAnswersActOnce) {
  const auto window = Make();
  window->checkBox()->click();
  window->doneButton()->click();
  window->doneButton()->click();
  EXPECT_EQ(starts_.size(), 1u);
  Answer(true);
  Answer(true);
  Answer(false, "a later failure");
  EXPECT_EQ(finished_, 1);
  EXPECT_TRUE(window->errorTextField()->text().isEmpty());
  EXPECT_FALSE(window->isVisible());
}

TEST_F(SetUpAgentWindow, AnAnswerAfterTheWindowWentIsDropped) {
  auto window = Make();
  window->checkBox()->click();
  window->doneButton()->click();
  const std::shared_ptr<QVAgentManagerDelegate> delegate = delegate_.lock();
  ASSERT_TRUE(delegate);
  window.reset();
  delegate->agentManagerStartAgentSuccess(*manager_, "lab");
  EXPECT_EQ(finished_, 0);
}

TEST_F(SetUpAgentWindow, NoTextNamesThePlatform) {
  const auto window = Make();
  // Hidden pages too: every child widget's text.
  EXPECT_EQ(qvtest::TextsNaming(*window, "Mac"), std::vector<std::string>{});
}

}  // namespace
