// test-label: gui
// The local file upload window under Qt Test: the size limit (its message in
// whole megabytes, a file exactly at the limit accepted, one byte more
// refused and the chooser back after OK; before the server names the user's
// limit, the application's default), the chooser opening in the user's
// home, a cancelled chooser closing the window, Save without a binder, and six uploads for two binders and three
// files, binder by binder.
#include "app/transfer/QVUploadLocalWindowController.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/config/QVAgentInformation.h"
#include "app/transfer/QVUploadSendSteps.h"
#include "model/binder/QVBinder.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/QvPeerProcess.h"

namespace {

// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it.
const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVUploadLocalWindowController_test"));

using Files = QVUploadLocalWindowController::Files;

TEST(UploadLocalChooser, OpensInTheUsersHome) {
  QWidget window;
  window.show();
  // The standard chooser returns as soon as the dialog is open, without waiting for an answer, so
  // the dialog can be looked up as a child of the window right away.
  QVUploadLocalWindowController::Services::standard().chooseFiles(&window, [](const std::optional<Files>&) {});
  auto* dialog = window.findChild<QFileDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->directory().absolutePath(), QDir::homePath());
  dialog->reject();
}

TEST(UploadLocalLimit, MessagesAndTheFirstFileTooLarge) {
  // The rows cover rounding down (95.37 to 95), zero, one byte short of a whole megabyte, and 5120
  // * 1048576, which does not fit in 32 bits and would show a narrowing of the limit.
  const std::pair<uint64_t, const char*> messages[] = {
      {100000000, "You have exceeded the limit on file size, maxsize is 95 MB"},
      {0, "You have exceeded the limit on file size, maxsize is 0 MB"},
      {1048575, "You have exceeded the limit on file size, maxsize is 0 MB"},
      {5368709120ULL, "You have exceeded the limit on file size, maxsize is 5120 MB"},
  };
  for (const auto& [limit, text] : messages) EXPECT_EQ(QVUploadLocalWindowController::limitMessage(limit), text);
  using Sizes = std::vector<uint64_t>;
  EXPECT_EQ(QVUploadLocalWindowController::firstOverLimit(Sizes{100, 100}, 100), std::nullopt);
  // Two sizes are over the limit here; the index must be that of the earlier one.
  EXPECT_EQ(QVUploadLocalWindowController::firstOverLimit(Sizes{100, 101, 500}, 100), 1u);
  EXPECT_EQ(QVUploadLocalWindowController::firstOverLimit(Sizes{1}, 0), 0u);  // no limit known yet
  EXPECT_EQ(QVUploadLocalWindowController::firstOverLimit(Sizes{0}, 0), std::nullopt);
}

// A picker without a user: a test writes its selection straight into selected. uploadFile() calls
// deselectAll(), which empties it, so a test has to fill selected after opening the window.
class FixedPicker final : public QVBinderPicker {
 public:
  QWidget* view() override { return &widget; }
  std::vector<std::shared_ptr<QVBinder>> selectedBinder() override { return selected; }
  void deselectAll() override { selected.clear(); }
  void createNewTopic() override { ++newTopics; }
  // The window's layout makes this widget a child of the window, though the picker holds it by
  // value. The window destroys its picker before the QWidget base deletes children, so the widget
  // has left the child list by then and is not deleted twice.
  QWidget widget;
  std::vector<std::shared_ptr<QVBinder>> selected;
  int newTopics = 0;
};

// Gives the window services that stay in the test's hands: the chooser only stores its callback,
// the limit is a plain field, and uploads are written down instead of sent. A test plays the user
// by calling choose() after uploadFile().
class UploadLocalWindow : public ::testing::Test {
 protected:
  UploadLocalWindow() : window(services()) {}
  QVUploadLocalWindowController::Services services() {
    QVUploadLocalWindowController::Services services;
    services.makePicker = [this] {
      auto made = std::make_unique<FixedPicker>();
      // The window owns the picker; this plain pointer is valid only while the window made from it
      // lives.
      picker = made.get();
      return made;
    };
    services.userCap = [this] { return limit; };
    services.chooseFiles = [this](QWidget*, std::function<void(const std::optional<Files>&)> chosen) {
      ++chooserOpenings;
      // Nothing is answered here. The callback is kept so that a test decides when and with what
      // the chooser ends; each opening replaces the one before.
      choose = std::move(chosen);
    };
    services.uploadFiles = [this](const Files& files, const QVUploadLocalWindowController::Binders& binders) {
      // One entry is written per call, holding the first binder and the first file. The order of
      // the entries therefore shows the order of the calls, and at() throws if a list arrives
      // empty.
      uploads.push_back(binders.at(0)->uuid() + " " + files.at(0));
    };
    services.slideMilliseconds = 5;
    return services;
  }
  std::string file(const char* name, size_t size) {
    const std::string path = folder + "/" + name;
    std::ofstream(path) << std::string(size, 'x');
    return path;
  }
  QMessageBox* alert() { return window.findChild<QMessageBox*>(); }

  std::string folder = qvtest::MakeTempDir("upload-local");
  uint64_t limit = 1000;
  FixedPicker* picker = nullptr;
  int chooserOpenings = 0;
  std::function<void(const std::optional<Files>&)> choose;
  std::vector<std::string> uploads;
  // Must stay the last member. Its construction calls makePicker, which writes picker; were picker
  // declared later, its own initialiser would set it back to null. Being last, it is also
  // destroyed first, while the fields its callbacks use still exist.
  QVUploadLocalWindowController window;
};

TEST_F(UploadLocalWindow, AFileAtTheLimitIsTakenOneByteMoreIsRefused) {
  window.uploadFile();
  EXPECT_EQ(window.windowTitle(), "Upload File");
  EXPECT_EQ(chooserOpenings, 1);
  const std::string fits = file("fits.bin", 1000);
  choose(Files{fits});
  EXPECT_EQ(window.filesArray(), Files{fits});
  window.uploadFile();
  // The small file would fit alone, but the choice is taken or refused as a whole.
  choose(Files{file("small.txt", 10), file("big.bin", 1001)});
  ASSERT_NE(alert(), nullptr);
  EXPECT_EQ(alert()->text(), "You have exceeded the limit on file size, maxsize is 0 MB");
  EXPECT_EQ(window.filesArray(), Files{fits});  // the earlier choice stays
  alert()->buttons().front()->click();
  // The first two openings came from uploadFile(). The third is started by a timer after OK, so
  // the event loop has to run before it can be counted.
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return chooserOpenings == 3; }));
}

TEST_F(UploadLocalWindow, AFolderCountsWhatLiesBelowIt) {
  const std::string inner = folder + "/set";
  std::filesystem::create_directories(inner + "/deeper");
  // Two files of 600 bytes each fit under the limit of 1000, but together they make 1200. The
  // refusal thus proves that the deeper level is counted too.
  std::ofstream(inner + "/a") << std::string(600, 'a');
  std::ofstream(inner + "/deeper/b") << std::string(600, 'b');
  window.uploadFile();
  choose(Files{inner});
  EXPECT_NE(alert(), nullptr);
  EXPECT_TRUE(window.filesArray().empty());
}

TEST_F(UploadLocalWindow, ACancelledChooserClosesTheWindow) {
  window.uploadFile();
  EXPECT_TRUE(window.isVisible());
  choose(std::nullopt);
  EXPECT_FALSE(window.isVisible());
}

TEST_F(UploadLocalWindow, SaveQueuesEachFileForEachBinderInTurn) {
  window.uploadFile();
  choose(Files{file("1", 1), file("2", 1), file("3", 1)});
  // No binder is ticked yet, so this Save must only raise the alert; the window and the chosen
  // files stay for the second Save.
  window.saveButton()->click();
  ASSERT_NE(alert(), nullptr);
  EXPECT_EQ(alert()->text().toStdString(), QVUploadSendSteps::selectBinderMessage().toStdString());
  alert()->buttons().front()->click();
  EXPECT_TRUE(window.isVisible());
  picker->selected = {std::make_shared<QVBinder>("A", "user"), std::make_shared<QVBinder>("B", "user")};
  window.saveButton()->click();
  // Waiting for the first entry is enough, because one callback queues all six in a single loop.
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !uploads.empty(); }));
  EXPECT_FALSE(window.isVisible());
  const std::string f = folder + "/";
  EXPECT_EQ(uploads, (std::vector<std::string>{"A " + f + "1", "A " + f + "2", "A " + f + "3", "B " + f + "1",
                                               "B " + f + "2", "B " + f + "3"}));
  window.topicNewButton()->click();
  EXPECT_EQ(picker->newTopics, 1);
}

// The application's own limit: right after sign-in, before the server has
// named the user's, a megabyte is taken; the limit it names holds from then on.
TEST_F(UploadLocalWindow, BeforeTheServerNamesALimitAMegabyteIsTaken) {
  // This object is shared by the whole process, so the test sets the cap to 0 at its start and
  // puts it back at its end.
  QVAgentInformation& information = QVAgentInformation::sharedInfomation();
  information.setUserCap(0);
  QVUploadLocalWindowController::Services withLimit = services();
  withLimit.userCap = QVUploadLocalWindowController::Services::standard().userCap;
  // Building a second window calls makePicker again, so picker now points to this window's picker.
  // choose likewise belongs to this window, as the fixture's own one is never opened here.
  QVUploadLocalWindowController standard(std::move(withLimit));
  standard.uploadFile();
  const std::string megabyte = file("megabyte.bin", 1000000);
  choose(Files{megabyte});
  EXPECT_EQ(standard.filesArray(), Files{megabyte});
  // One byte below the size of the next file, so the same size that was taken before is now
  // refused.
  information.setUserCap(999999);
  standard.uploadFile();
  choose(Files{file("other.bin", 1000000)});
  EXPECT_NE(standard.findChild<QMessageBox*>(), nullptr);
  EXPECT_EQ(standard.filesArray(), Files{megabyte});
  information.setUserCap(0);
}

}  // namespace
