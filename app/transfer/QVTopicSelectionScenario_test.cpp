// test-label: e2e
// The binder picker over the model layer against the protocol test server:
// it offers the signed-in user's binder, and a binder made through its
// new-binder window reaches the server and comes back first and chosen.
#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/transfer/QVNewBinderWindowController.h"
#include "app/transfer/QVSelectionTopicCellView.h"
#include "app/transfer/QVTopicSelectionViewController.h"
#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderListModelImp.h"
#include "model/binder/QVBinderModelImp.h"
#include "testing/QtTestApplication.h"
#include "testing/fakes/ModelScenarioServer.h"

namespace {

// Registered while statics are initialised, before the tests run. GoogleTest takes ownership of
// the environment, so nothing here deletes it.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(
    new qvtest::QtTestApplication<QApplication>("QVTopicSelectionScenario_test"));

class TopicPickerScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    QVBinderModelImp::releaseAllInstance();
    ASSERT_TRUE(scenario.Start("files.textproto"));
    ASSERT_TRUE(scenario.SignIn("ada@example.test", "lovelace-1815"));
  }
  void TearDown() override { QVBinderListModelImp::releaseSharedInstance(); }
  bool Until(const std::function<bool()>& done) {
    // Qt's events are processed at each check, so the picker's timers, clicks and queued calls go
    // on while the scenario loop waits, for up to 60 seconds.
    return scenario.loop.RunUntil(
        [&] {
          QCoreApplication::processEvents();
          return done();
        },
        std::chrono::seconds(60));
  }
  static std::vector<std::string> Rows(const QVTopicSelectionViewController& picker) {
    std::vector<std::string> rows;
    // cellView() gives null past the last row, which ends the loop.
    for (int row = 0; picker.cellView(row); ++row)
      rows.push_back(picker.cellView(row)->textField()->text().toStdString());
    return rows;
  }

  qvtest::ModelScenarioServer scenario;
};

TEST_F(TopicPickerScenario, ABinderMadeInThePickerComesBackFirstAndChosen) {
  QVTopicSelectionViewController picker;
  picker.show();
  // The picker may start out empty and fill through its hooks, so the test waits for the row. On
  // failure the number of rows is printed.
  ASSERT_TRUE(Until([&] { return Rows(picker) == std::vector<std::string>{"Files"}; })) << Rows(picker).size();
  picker.createNewTopic();
  // createNewTopic() returns while the window is still open, so the test can type into it and
  // press its button.
  QTest::keyClicks(picker.binderNewWindowController()->titleTextField(), "Blueprints");
  picker.binderNewWindowController()->doneButton()->click();
  // No row is added on the click itself; the name appears once the created binder is reported
  // back.
  ASSERT_TRUE(Until([&] { return Rows(picker) == std::vector<std::string>{"Blueprints", "Files"}; }))
      << Rows(picker).size();
  EXPECT_EQ(picker.cellView(0)->checkImageName(), "member_check_on");
  EXPECT_EQ(picker.cellView(1)->checkImageName(), "member_check_off");
  // Files was offered unchosen and never clicked, so only the new binder counts.
  const auto chosen = picker.selectedBinder();
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0]->name(), "Blueprints");
}

}  // namespace
