// test-label: gui
// The downloads popup under Qt Test: its height and size texts, rows of
// earlier downloads read from a list file (a hostile name kept inside the
// Downloads folder), reveal, Clear All, the Delete key, and the rows of a
// failed and of a running download (retry, cancel).
#include "app/transfer/QVDownloadFileListViewController.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/transfer/QVDownLoadTaskCell.h"
#include "app/transfer/QVDownloadQueue.h"
#include "app/transfer/QVPlistFileManager.h"
#include "app/uikit/QVMouseActionTableView.h"
#include "testing/QtWaitFor.h"
#include "testing/QvPeerProcess.h"
#include "testing/WidgetLooks.h"
#include "testing/WidgetTextFits.h"

namespace {

namespace fs = std::filesystem;

// Creates the one QApplication the widget tests share, before the first test runs.
class PopupApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    // Static because QApplication keeps a reference to argc and uses argv for as long as it lives.
    static int argc = 1;
    static char name[] = "QVDownloadFileListViewController_test";
    static char* argv[] = {name, nullptr};
    // Must be set before the application is constructed, which is when Qt picks its platform
    // plugin.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
  }
};
// Registered during static initialization, ahead of the test run. GoogleTest takes ownership of
// the environment, so it is not deleted here.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new PopupApplication);

// Keeps the height of each size report in order and counts the reports of an emptied list, so
// tests can tell a missing call from a repeated one.
class RecordingPopover final : public QVDownloadFileListViewControllerDelegate {
 public:
  void downloadFileListViewControllerDidUpdateSize(QSize size) override { sizes.push_back(size.height()); }
  void downloadFileListViewControllerDidRemoveAllList() override { ++removedAll; }
  std::vector<int> sizes;
  int removedAll = 0;
};

TEST(QVDownloadFileListSizes, HeightFollowsTheRows) {
  // Both sides of the cap: 8 rows make 440 by the 55 px measure and 9 make 495, so 59 n + 46 still
  // applies; 10 make 550 and get 500.
  const std::pair<size_t, int> cases[] = {{0, 101}, {1, 105}, {8, 518}, {9, 577}, {10, 500}, {1000, 500}};
  for (const auto& [rows, height] : cases) EXPECT_EQ(QVDownloadFileListViewController::contentHeight(rows), height) << rows;
}

TEST(QVDownloadFileListSizes, SizeTexts) {
  // Kilobytes are cut, not rounded: 1232895 / 1024 is 1203.999 and shows 1203. One byte more is
  // exactly 1204 KB and switches to megabytes, 1.1758 rounded to 1.18.
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 Bytes"},           {1023, "1023 Bytes"},     {1024, "1 KB"},
      {1232895, "1203 KB"},     {1232896, "1.18 MB"},     {5368709120ULL, "5120.00 MB"},  // past 32 bits
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(QVDownLoadTaskCell::sizeText(bytes), text) << bytes;
}

// Gives each test its own temporary folder, list file and queue. Member order matters: downloads_
// is built from root_, and queue_ from downloads_ and list_. Tests fill list_ before they create
// the popup, because the popup reads it only in its constructor.
class QVDownloadFileListPopup : public ::testing::Test {
 protected:
  // The temporary stream closes at the end of the statement, so the bytes are on disk before a row
  // asks for the size.
  void Write(const std::string& name, size_t bytes) { std::ofstream(downloads_ + "/" + name) << std::string(bytes, 'x'); }

  QVDownloadFileListViewController::Services services() {
    QVDownloadFileListViewController::Services services;
    services.queue = &queue_;
    services.list = &list_;
    services.downloadsFolder = downloads_;
    services.reveal = [this](const std::string& path) { revealed_.push_back(path); };
    services.showMessage = [this](const QString& message) { messages_.push_back(message); };
    return services;
  }
  // The cell belongs to the row widgets that reloadData replaces, so fetch it again after a row
  // was deleted or cancelled. Null when the row has no widget.
  static QVDownLoadTaskCell* Cell(QVDownloadFileListViewController& popup, int row) {
    QWidget* rowView = popup.tableView()->indexWidget(popup.tableView()->model()->index(row, 0));
    return rowView ? rowView->findChild<QVDownLoadTaskCell*>() : nullptr;
  }

  std::string root_ = qvtest::MakeTempDir("popup");
  // The comma expression creates the folder first and then yields its path, so it exists before
  // the queue is built.
  std::string downloads_ = (fs::create_directory(root_ + "/Downloads"), root_ + "/Downloads");
  QVPlistFileManager list_{root_ + "/data/Plist/DownloadFileList.plist"};
  QVDownloadQueue queue_{downloads_, list_};
  RecordingPopover delegate_;
  std::vector<std::string> revealed_;
  std::vector<QString> messages_;
};

TEST_F(QVDownloadFileListPopup, EmptyListSaysSo) {
  QVDownloadFileListViewController popup(&delegate_, services());
  // isHidden reads the label's own flag. isVisible would be false here in any case, as the popup
  // is not shown.
  EXPECT_FALSE(popup.emptyLabel()->isHidden());
  EXPECT_EQ(popup.emptyLabel()->text(), "No DownloadFiles!");
  EXPECT_EQ(popup.height(), 101);
}

// Laid out, every text of the popup fits its row: a long name is elided with
// "…", sizes and the header whole.
TEST_F(QVDownloadFileListPopup, TextsFitTheirRows) {
  Write("Quarterly report with every appendix of the planning year.pdf", 1232896);
  Write("notes.txt", 900);
  // The list returns the newest name first, so gone.zip, which has no file, is row 0 and the long
  // name row 1.
  for (const char* name : {"notes.txt", "Quarterly report with every appendix of the planning year.pdf", "gone.zip"})
    list_.addToFileListWithFileName(name);
  QVDownloadFileListViewController popup(&delegate_, services());
  popup.show();
  // Elision depends on the laid-out widths, so the texts are checked only once the window is
  // exposed and pending events are handled.
  ASSERT_TRUE(qvtest::QtWaitForExposed(&popup));
  QApplication::processEvents();
  EXPECT_EQ(qvtest::CutTexts(popup), std::vector<std::string>());
  QVDownLoadTaskCell* longName = Cell(popup, 1);
  ASSERT_NE(longName, nullptr);
  EXPECT_TRUE(longName->titleTextField()->text().endsWith(QChar(0x2026))) << longName->titleTextField()->text().toStdString();
}

// A selected row's name and size read on its fill, and the others on the
// list's ground, as drawn at 1x and at 2x; a screen reader hears each row's
// name.
TEST_F(QVDownloadFileListPopup, RowTextsAreReadableSelectedOrNotAndNamed) {
  // 299000 / 1024 is 291.99, shown as 291 KB. The name is added last and so takes row 0, the row
  // selected below.
  Write("report.pdf", 299'000);
  Write("notes.txt", 900);
  for (const char* name : {"notes.txt", "report.pdf"}) list_.addToFileListWithFileName(name);
  QVDownloadFileListViewController popup(&delegate_, services());
  popup.show();
  ASSERT_TRUE(qvtest::QtWaitForExposed(&popup));
  // Selected before the events are processed, so that the picture has one row on the selection
  // fill and one on the plain ground.
  popup.tableView()->selectRow(0);
  QApplication::processEvents();
  for (const qreal scale : {1.0, 2.0}) {
    const QImage drawn = qvtest::Drawn(popup, scale);
    for (const int row : {0, 1}) {
      QVDownLoadTaskCell* cell = Cell(popup, row);
      ASSERT_NE(cell, nullptr);
      SCOPED_TRACE("row " + std::to_string(row) + " at " + std::to_string(scale) + "x");
      EXPECT_EQ(cell->sizeField()->text(), row == 0 ? "291 KB" : "900 Bytes");
      EXPECT_GE(qvtest::TextContrast(drawn, qvtest::PartOf(popup, *cell->sizeField())), 4.5) << "the size";
      EXPECT_GE(qvtest::TextContrast(drawn, qvtest::PartOf(popup, *cell->titleTextField())), 4.5) << "the name";
    }
  }
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(popup.tableView());
  ASSERT_NE(table, nullptr);
  std::vector<QString> names;
  for (int child = 0; child < table->childCount(); ++child) {
    // Only children with the Cell role count, so a header would not add a name. The text is what
    // titleChanged stored in the model under AccessibleTextRole.
    if (table->child(child)->role() == QAccessible::Cell) names.push_back(table->child(child)->text(QAccessible::Name));
  }
  EXPECT_EQ(names, (std::vector<QString>{"report.pdf", "notes.txt"}));
}

TEST_F(QVDownloadFileListPopup, EarlierDownloadsRevealAndClear) {
  Write("big.bin", 1232896);
  Write("small.txt", 10);
  fs::create_directory(root_ + "/secret");
  // A real file outside the folder, so following the listed name as it stands would find something
  // to reveal.
  std::ofstream(root_ + "/secret/key") << "k";
  for (const char* name : {"small.txt", "big.bin", "gone.pdf", "../secret/key"}) list_.addToFileListWithFileName(name);
  QVDownloadFileListViewController popup(&delegate_, services());
  ASSERT_EQ(popup.downloadTaskList().size(), 4u);
  EXPECT_TRUE(popup.emptyLabel()->isHidden());
  // 59 * 4 + 46 = 282.
  EXPECT_EQ(popup.height(), 59 * 4 + 46);
  QVDownLoadTaskCell* big = Cell(popup, 2);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->titleTextField()->text(), "big.bin");
  EXPECT_EQ(big->sizeField()->text(), "1.18 MB");
  EXPECT_TRUE(big->cancelButton()->isHidden());
  EXPECT_FALSE(big->searchButton()->isHidden());

  // Row 0 is the name added last, "../secret/key"; just its last part is used, inside the
  // Downloads folder.
  EXPECT_EQ(popup.getFilePathWithIndex(0), downloads_ + "/key") << "a listed name never leaves the folder";
  popup.revealRow(0);
  popup.mouseActionTableViewDoubleClickAtRow(*popup.tableView(), 1);
  QTest::mouseClick(big->searchButton(), Qt::LeftButton);
  popup.mouseActionTableViewDoubleClickAtRow(*popup.tableView(), 7);
  // Of the four actions, rows 0 and 1 have no file and give one message each, the button on row 2
  // reveals big.bin, and row 7 is past the end and does nothing.
  EXPECT_EQ(revealed_, (std::vector<std::string>{downloads_ + "/big.bin"}));
  EXPECT_EQ(messages_, (std::vector<QString>{"The file does not exist.", "The file does not exist."}));

  // The Delete key takes the selected finished rows out of the list, not the files.
  popup.tableView()->selectRow(3);
  // Row 3 is small.txt, the first name added.
  QTest::keyClick(&popup, Qt::Key_Delete);
  EXPECT_EQ(list_.fileNames(), (std::vector<std::string>{"../secret/key", "gone.pdf", "big.bin"}));
  EXPECT_TRUE(fs::exists(downloads_ + "/small.txt"));
  // One report for the one deletion: 59 * 3 + 46 = 223.
  EXPECT_EQ(delegate_.sizes, std::vector<int>{59 * 3 + 46});

  // Started before the click, so the time measured can't come out shorter than the delay itself.
  QElapsedTimer sinceClearAll;
  sinceClearAll.start();
  QTest::mouseClick(popup.clearAllButton(), Qt::LeftButton);
  EXPECT_EQ(list_.fileNames(), std::vector<std::string>{});
  // The click has already emptied the list file, while the report still waits for the timer.
  EXPECT_EQ(delegate_.removedAll, 0) << "half a second later";
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return delegate_.removedAll > 0; }));
  EXPECT_GE(sinceClearAll.elapsed(), QVDownloadFileListViewController::kRemovedAllDelayMs);
  EXPECT_EQ(delegate_.removedAll, 1);
}

TEST_F(QVDownloadFileListPopup, FailedDownloadRetriesAndRunningOneCancels) {
  // Nothing listens on port 1: the transfer fails at once.
  queue_.downloadFileWithURLRequest("http://127.0.0.1:1/refused.bin");
  const std::shared_ptr<QVDownloadTask> failed = queue_.tasks().front();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return failed->taskFailed(); }, 10000));
  // A finished entry next to the failed one, so that Clear All has something to remove and
  // something to leave. Queue tasks come first, which makes the failed download row 0.
  list_.addToFileListWithFileName("kept.txt");
  QVDownloadFileListViewController popup(&delegate_, services());
  ASSERT_EQ(popup.downloadTaskList().size(), 2u);
  QVDownLoadTaskCell* row = Cell(popup, 0);
  ASSERT_NE(row, nullptr);
  // The connection was refused before a file name was known, so the row still has its placeholder
  // title.
  EXPECT_EQ(row->titleTextField()->text(), "Preparing to download...");
  EXPECT_EQ(row->cancelButtonImage(), QVDownLoadTaskCell::kRetryImage);
  EXPECT_FALSE(row->cancelButton()->isHidden());
  EXPECT_TRUE(row->searchButton()->isHidden());

  // In the failed state this button retries. That runs the same task without reloadData, so row
  // stays valid for the checks after it.
  QTest::mouseClick(row->cancelButton(), Qt::LeftButton);
  EXPECT_EQ(row->cancelButtonImage(), QVDownLoadTaskCell::kCancelImage);
  EXPECT_TRUE(failed->isRunning()) << "retried";
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !failed->isRunning(); }, 10000));
  EXPECT_EQ(row->cancelButtonImage(), QVDownLoadTaskCell::kRetryImage) << "failed again";

  // Clear All leaves downloads that did not finish.
  QTest::mouseClick(popup.clearAllButton(), Qt::LeftButton);
  // Clear All rebuilt the rows here, so row must not be used from now on.
  ASSERT_EQ(popup.downloadTaskList().size(), 1u);
  EXPECT_EQ(popup.downloadTaskList().front(), failed);
  // Its cancel (once it runs again) takes the last row: the popup closes at once.
  failed->run();
  // The cell is fetched anew, and the task runs again, because on a failed task the same button
  // would retry instead of cancel.
  QTest::mouseClick(Cell(popup, 0)->cancelButton(), Qt::LeftButton);
  // Checked without waiting: cancelTask reports an emptied list directly, not through the timer.
  EXPECT_EQ(delegate_.removedAll, 1);
  // Cancelling also took the task out of the queue, not just out of the popup.
  EXPECT_TRUE(queue_.tasks().empty());
  EXPECT_FALSE(queue_.isRunning());
}

}  // namespace
