/*
 * Builds the popup from one vector, downloadTaskList_, filled once in the constructor with the
 * queue's tasks and then the list file's records. Row n of the table shows element n, so code that
 * changes the vector must rebuild the rows with reloadData and then call updateContentSize. Clicks
 * in a cell come back through callbacks that find the task again, and double clicks and keys
 * arrive with row numbers. Cancelling and deleting both shrink the vector and then report to the
 * delegate, at once or after a delay.
 */
#include "app/transfer/QVDownloadFileListViewController.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "app/transfer/QVDownLoadTaskCell.h"
#include "app/transfer/QVDownloadFileName.h"
#include "app/transfer/QVDownloadQueue.h"
#include "app/transfer/QVFileManagerReveal.h"
#include "app/transfer/QVPlistFileManager.h"
#include "app/uikit/QVAlertBlocks.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVFontExtension.h"
#include "app/uikit/QVMouseActionTableView.h"
#include "app/uikit/QVTableRowView.h"

namespace {

constexpr int kEmptyHeight = 101;
constexpr int kMaxHeight = 500;
constexpr int kHeightPerRow = 59;
// Fixed part of the height, added once however many rows there are: one row gives 59 + 46 = 105.
constexpr int kHeightAroundRows = 46;

}  // namespace

// Resizes the popup with the list and hands its emptying on.
class QVDownloadFileListViewController::PopoverDelegate final : public QVDownloadFileListViewControllerDelegate {
 public:
  PopoverDelegate(QWidget* popover, std::function<void()> didRemoveAllList)
      : popover_(popover), didRemoveAllList_(std::move(didRemoveAllList)) {}
  void downloadFileListViewControllerDidUpdateSize(QSize) override {
    if (popover_) popover_->adjustSize();
  }
  void downloadFileListViewControllerDidRemoveAllList() override {
    if (didRemoveAllList_) didRemoveAllList_();
  }

 private:
  // Turns null when the popover widget is destroyed, so a late size report is skipped.
  QPointer<QWidget> popover_;
  std::function<void()> didRemoveAllList_;
};

QWidget* QVDownloadFileListViewController::makeForPopover(QWidget* parent, std::function<void()> didRemoveAllList) {
  QVDownloadQueue& queue = QVDownloadQueue::sharedInstance();
  Services services;
  services.queue = &queue;
  services.list = &queue.fileList();
  services.downloadsFolder = queue.downloadsFolder();
  services.reveal = &QVFileManagerReveal::reveal;
  services.showMessage = [](const QString& message) { QVAlertBlocks::showModleMessage(message, QString()); };
  auto* controller = new QVDownloadFileListViewController(nullptr, std::move(services), parent);
  // The controller owns this delegate, and delegate_ is only a plain pointer to it. The
  // constructor therefore gets null and both are set here; it makes no delegate calls itself, so
  // none is lost.
  controller->ownDelegate_ = std::make_unique<PopoverDelegate>(parent, std::move(didRemoveAllList));
  controller->delegate_ = controller->ownDelegate_.get();
  return controller;
}

QVDownloadFileListViewController::QVDownloadFileListViewController(QVDownloadFileListViewControllerDelegate* delegate,
                                                                   Services services, QWidget* parent)
    : QWidget(parent), delegate_(delegate), services_(std::move(services)) {
  if (services_.queue) downloadTaskList_ = services_.queue->tasks();
  if (services_.list) {
    // A list that can't be fetched counts as empty. value_or returns its own vector, which lives
    // as long as the loop, so moving the records out is fine.
    for (auto& record : services_.list->fetchFileList().value_or(std::vector<std::shared_ptr<QVDownloadTask>>{})) {
      downloadTaskList_.push_back(std::move(record));
    }
  }
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(250, 250, 250));
  setPalette(palette);
  titleLabel_ = new QLabel(tr("Download Files"), this);
  QFont bold = titleLabel_->font();
  bold.setBold(true);
  titleLabel_->setFont(bold);
  clearAllButton_ = new QPushButton(tr("Clear All"), this);
  clearAllButton_->setFlat(true);
  connect(clearAllButton_, &QPushButton::clicked, this, [this] { clearAllButtonClicked(); });
  tableView_ = new QVMouseActionTableView(this);
  model_ = new QStandardItemModel(this);
  tableView_->setModel(model_);
  tableView_->horizontalHeader()->hide();
  tableView_->verticalHeader()->hide();
  tableView_->horizontalHeader()->setStretchLastSection(true);
  tableView_->verticalHeader()->setDefaultSectionSize(kRowHeight);
  tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tableView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tableView_->setFrameShape(QFrame::NoFrame);
  tableView_->setMouseDelegate(this);
  emptyLabel_ = new QLabel(tr("No DownloadFiles!"), this);
  emptyLabel_->setAlignment(Qt::AlignCenter);
  emptyLabel_->setStyleSheet("color: gray;");
  emptyLabel_->setFont(QVFontExtension::operationTextLabelFont());
  auto* header = new QHBoxLayout;
  header->addWidget(titleLabel_);
  header->addStretch();
  header->addWidget(clearAllButton_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 6, 0, 0);
  layout->setSpacing(0);
  header->setContentsMargins(12, 0, 6, 6);
  layout->addLayout(header);
  layout->addWidget(tableView_, 1);
  // Placed by hand and kept out of the layout, so it lies over the table: 20 px from each side,
  // 360 - 40 = 320 wide. updateContentSize raises it above the table.
  emptyLabel_->setGeometry(20, 63, kWidth - 40, 20);
  reloadData();
  updateContentSize();
}

// The table is a child widget, destroyed by the QWidget base after this class's own part is gone.
// Unhooking it here keeps it from calling a delegate that no longer exists.
QVDownloadFileListViewController::~QVDownloadFileListViewController() { tableView_->setMouseDelegate(nullptr); }

// The cap is tested with kRowHeight (55) but the height is reckoned with kHeightPerRow (59). Nine
// rows make 495, not above 500, and give 59 * 9 + 46 = 577; ten make 550 and give 500.
int QVDownloadFileListViewController::contentHeight(size_t rows) {
  if (rows * kRowHeight > static_cast<size_t>(kMaxHeight)) return kMaxHeight;
  if (rows > 0) return kHeightPerRow * static_cast<int>(rows) + kHeightAroundRows;
  return kEmptyHeight;
}

// Expects downloadTaskList_ to be up to date. It does not tell the delegate; callers pass the
// returned size on.
QSize QVDownloadFileListViewController::updateContentSize() {
  emptyLabel_->setVisible(downloadTaskList_.empty());
  emptyLabel_->raise();
  const QSize size(kWidth, contentHeight(downloadTaskList_.size()));
  setFixedSize(size);
  return size;
}

// Throws all rows away and builds them anew, so cell pointers and model indexes taken before the
// call must not be used after it. The row count is set before the loop because setIndexWidget and
// titleChanged both need an existing index.
void QVDownloadFileListViewController::reloadData() {
  model_->clear();
  model_->setColumnCount(1);
  model_->setRowCount(static_cast<int>(downloadTaskList_.size()));
  for (size_t row = 0; row < downloadTaskList_.size(); ++row) {
    auto* rowView = new QVTableRowView;
    rowView->setSecondarySelectedControlColor(QVColorExtension::quorvelBrandingColor());
    auto* cell = new QVDownLoadTaskCell(services_.downloadsFolder);
    const std::shared_ptr<QVDownloadTask> task = downloadTaskList_[row];
    std::weak_ptr<QVDownloadTask> weak = task;
    // Finds the row by task at click time instead of keeping its number. When deleteFiles empties
    // the list it leaves the old cells standing for a while; a click there finds nothing and is
    // ignored.
    cell->searchButtonClicked = [this, weak] {
      const auto held = weak.lock();
      const auto found = std::find(downloadTaskList_.begin(), downloadTaskList_.end(), held);
      if (found != downloadTaskList_.end()) revealRow(static_cast<size_t>(found - downloadTaskList_.begin()));
    };
    cell->cancelButtonClicked = [this, weak] {
      if (const auto held = weak.lock()) cancelTask(held);
    };
    cell->retryButtonClicked = [weak] {
      if (const auto held = weak.lock()) held->run();
    };
    // The table's cell is what a screen reader reads of the row: the name.
    cell->titleChanged = [this, weak](const QString& title) {
      const auto found = std::find(downloadTaskList_.begin(), downloadTaskList_.end(), weak.lock());
      if (found == downloadTaskList_.end()) return;
      model_->setData(model_->index(static_cast<int>(found - downloadTaskList_.begin()), 0), title,
                      Qt::AccessibleTextRole);
    };
    // Comes after the callbacks are set, so that a title reported while the task is first shown
    // reaches the model.
    cell->setDownloadTask(task);
    rowView->setContentView(cell);
    tableView_->setIndexWidget(model_->index(static_cast<int>(row), 0), rowView);
  }
}

std::string QVDownloadFileListViewController::getFilePathWithIndex(size_t row) const {
  if (row >= downloadTaskList_.size()) return {};
  return QVDownloadFileName::pathInFolder(services_.downloadsFolder, downloadTaskList_[row]->fileName()).value_or("");
}

// Checks the disk at each call, since a file may have gone after its row was built. A row past the
// end or a name with no path in the folder gives an empty path and ends in the same message.
void QVDownloadFileListViewController::revealRow(size_t row) {
  const std::string path = getFilePathWithIndex(row);
  if (!path.empty() && std::filesystem::exists(path)) {
    if (services_.reveal) services_.reveal(path);
    return;
  }
  if (services_.showMessage) services_.showMessage(tr("The file does not exist."));
}

void QVDownloadFileListViewController::mouseActionTableViewDoubleClickAtRow(QVMouseActionTableView&, int64_t row) {
  // The sign is tested before the cast, because -1 as size_t would be a huge number.
  if (row < 0 || static_cast<size_t>(row) >= downloadTaskList_.size()) return;
  if (!downloadTaskList_[static_cast<size_t>(row)]->taskCompleted()) return;
  revealRow(static_cast<size_t>(row));
}

// The task must not be a reference into downloadTaskList_, since std::erase shifts the elements
// while still comparing with it; the cell's callback passes its own copy. When the last row goes,
// the delegate first hears the empty height, 101, and then that the list is empty, without the
// delay of deleteFiles.
void QVDownloadFileListViewController::cancelTask(const std::shared_ptr<QVDownloadTask>& task) {
  task->cancel();
  std::erase(downloadTaskList_, task);
  reloadData();
  const QSize size = updateContentSize();
  if (delegate_) delegate_->downloadFileListViewControllerDidUpdateSize(size);
  if (downloadTaskList_.empty() && delegate_) delegate_->downloadFileListViewControllerDidRemoveAllList();
}

void QVDownloadFileListViewController::clearAllButtonClicked() {
  std::vector<std::shared_ptr<QVDownloadTask>> finished;
  // Collects first and deletes afterwards, as deleteFiles erases from the vector walked here.
  for (const auto& task : downloadTaskList_) {
    if (!task->isRunning() && task->taskCompleted()) finished.push_back(task);
  }
  deleteFiles(finished);
}

void QVDownloadFileListViewController::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Delete && event->key() != Qt::Key_Backspace) {
    QWidget::keyPressEvent(event);
    return;
  }
  std::vector<std::shared_ptr<QVDownloadTask>> chosen;
  for (const QModelIndex& index : tableView_->selectionModel()->selectedRows()) {
    const auto row = static_cast<size_t>(index.row());
    // Selected rows that have not completed are passed over, so the key does not cancel a
    // download.
    if (row < downloadTaskList_.size() && downloadTaskList_[row]->taskCompleted()) {
      chosen.push_back(downloadTaskList_[row]);
    }
  }
  deleteFiles(chosen);
}

// Takes entries out of the list file and the vector; it removes no file from the disk. As in
// cancelTask, tasks must not be downloadTaskList_ itself. Nothing to delete means no delegate
// call.
void QVDownloadFileListViewController::deleteFiles(const std::vector<std::shared_ptr<QVDownloadTask>>& tasks) {
  if (tasks.empty()) return;
  for (const auto& task : tasks) {
    if (services_.list) services_.list->deleteFromFileListWithFileName(task->fileName());
    std::erase(downloadTaskList_, task);
  }
  if (!downloadTaskList_.empty()) {
    reloadData();
    const QSize size = updateContentSize();
    if (delegate_) delegate_->downloadFileListViewControllerDidUpdateSize(size);
    return;
  }
  QPointer<QVDownloadFileListViewController> held(this);
  // Reached only with an empty list; rows and size stay as they are until the delegate acts. The
  // timer is bound to this, so it is dropped if the popup is destroyed first.
  QTimer::singleShot(kRemovedAllDelayMs, this, [held] {
    if (held && held->delegate_) held->delegate_->downloadFileListViewControllerDidRemoveAllList();
  });
}
