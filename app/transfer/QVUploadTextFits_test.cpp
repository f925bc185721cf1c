// test-label: gui
// test-scales: 1 2
// Every text of the upload windows fits the room its layout gives it, in the
// states a user meets: the progress card preparing, with a long file name and
// failed with its offers; the upload file window's binder page with the
// picker over short and long binder names, a search typed and the new-binder
// window. Run at normal and at double scale (QT_SCALE_FACTOR=2), where the
// fonts' measures round differently.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/record/QVMoviePlayer.h"
#include "app/transfer/QVNewBinderWindowController.h"
#include "app/transfer/QVTopicSelectionViewController.h"
#include "app/transfer/QVUploadFileWindowController.h"
#include "app/transfer/QVUploadProgressWindowController.h"
#include "app/uikit/QVSearchField.h"
#include "app/uikit/QVTailTruncatedLabel.h"
#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderListModelImp.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/WidgetTextFits.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/FixedTopicSelectionSource.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVUploadTextFits_test"));

// The scale the texts were measured at, for the failure messages.
std::string Scale() {
  return "at scale " + std::to_string(qApp->devicePixelRatio());
}

// The window's texts once its layouts have run; a label that elides while
// painting is measured by what it paints.
std::vector<std::string> CutTextsOf(QWidget& window) {
  QApplication::processEvents();
  return qvtest::CutTexts(window, [](const QLabel& label) {
    const auto* eliding = dynamic_cast<const QVTailTruncatedLabel*>(&label);
    return eliding ? eliding->displayedText() : label.text();
  });
}

TEST(UploadProgressTextFits, PreparingLongNameAndFailed) {
  QVUploadProgressWindowController window({}, "Preparing to upload...");
  window.show();
  ASSERT_TRUE(qvtest::QtWaitForExposed(&window));
  EXPECT_EQ(CutTextsOf(window), std::vector<std::string>()) << Scale();
  window.setTitle("Quarterly report for the board of directors, final version with appendices (2).pdf");
  EXPECT_EQ(CutTextsOf(window), std::vector<std::string>()) << Scale();
  // As the task shows a failure: the bar gives way to the two offers.
  window.setTitle("Upload failed");
  window.progressBar()->hide();
  window.tryAgainButton()->show();
  window.saveLocolButton()->show();
  EXPECT_EQ(CutTextsOf(window), std::vector<std::string>()) << Scale();
}

class UploadPickerTextFits : public ::testing::Test {
 protected:
  UploadPickerTextFits() { core_.signIn("U1"); }
  ~UploadPickerTextFits() override { QVBinderListModelImp::releaseSharedInstance(); }

  std::shared_ptr<QVBinder> Binder(const std::string& name) {
    const std::string id = std::to_string(++made_);
    const std::string item = "UB" + id;
    core_.core().SetProperty("U1", item, "board_id", "B" + id);
    core_.core().SetProperty("U1", item, "inner_board_id", "I" + id);
    core_.core().SetProperty("U1", item, "name", name);
    core_.core().SetProperty("U1", item, "last_feed_timestamp", Json::UInt64(1000 - made_));
    core_.core().SetProperty("U1", item, "access_type", 200);
    return std::make_shared<QVBinder>(item, "U1");
  }
  // The upload file window of a screenshot, on its binder page.
  std::unique_ptr<QVUploadFileWindowController> WindowOnTheBinderPage(
      QVTopicSelectionSource::Binders binders) {
    QVUploadFileWindowController::Services services;
    services.makePicker = [this, binders] {
      auto made = std::make_unique<QVTopicSelectionViewController>(
          std::make_unique<qvtest::FixedTopicSelectionSource>(binders));
      picker_ = made.get();
      return made;
    };
    services.makePlayer = [](QWidget*) -> std::unique_ptr<QVMoviePlayer> { return nullptr; };
    services.slideMilliseconds = 1;
    services.pushMilliseconds = 1;
    QImage screenshot(640, 400, QImage::Format_RGB32);
    screenshot.fill(Qt::darkCyan);
    auto window = QVUploadFileWindowController::initWithImage(screenshot, services);
    window->show();
    window->actionButton()->click();
    QTest::qWait(50);
    return window;
  }

  qvtest::FakeModelCore core_;
  int made_ = 0;
  QVTopicSelectionViewController* picker_ = nullptr;
};

TEST_F(UploadPickerTextFits, ShortAndLongNamesSearchAndNewBinder) {
  auto window = WindowOnTheBinderPage(
      {Binder("Design reviews"), Binder("Été 2027 offsite"),
       Binder("Quarterly planning of the northern region's sales, marketing and support teams, 2027"),
       Binder("Q")});
  ASSERT_NE(picker_, nullptr);
  ASSERT_TRUE(picker_->isVisibleTo(window.get()));
  EXPECT_EQ(CutTextsOf(*window), std::vector<std::string>()) << Scale();
  QTest::keyClicks(picker_->searchField(), "quarterly");
  picker_->startNewSearchQuery();
  EXPECT_EQ(CutTextsOf(*window), std::vector<std::string>()) << Scale();
  picker_->createNewTopic();
  QVNewBinderWindowController* binderWindow = picker_->binderNewWindowController();
  ASSERT_NE(binderWindow, nullptr);
  ASSERT_TRUE(qvtest::QtWaitForExposed(binderWindow));
  EXPECT_EQ(CutTextsOf(*binderWindow), std::vector<std::string>()) << Scale();
  binderWindow->close();
}

}  // namespace
