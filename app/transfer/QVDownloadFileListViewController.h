// The downloads popup's content: the queue's downloads, then the files
// downloaded earlier, one QVDownLoadTaskCell a row. Reveal a saved file,
// cancel or retry a download, remove finished entries from the list (Clear
// All, the Delete key). Its height follows its rows; it tells its delegate of
// a new size and when the list became empty. Main thread.
#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/uikit/QVMouseActionTableViewDelegate.h"

class QLabel;
class QPushButton;
class QStandardItemModel;
class QVDownloadQueue;
class QVDownloadTask;
class QVMouseActionTableView;
class QVPlistFileManager;

class QVDownloadFileListViewControllerDelegate {
 public:
  virtual ~QVDownloadFileListViewControllerDelegate() = default;
  virtual void downloadFileListViewControllerDidUpdateSize(QSize) {}
  virtual void downloadFileListViewControllerDidRemoveAllList() {}
};

class QVDownloadFileListViewController final : public QWidget, public QVMouseActionTableViewDelegate {
 public:
  static constexpr int kRowHeight = 55;
  static constexpr int kWidth = 360;
  // Clear All that emptied the list tells the delegate this much later.
  static constexpr int kRemovedAllDelayMs = 500;

  struct Services {
    QVDownloadQueue* queue = nullptr;
    QVPlistFileManager* list = nullptr;
    std::string downloadsFolder;
    // Shows the file in the desktop's file manager.
    std::function<void(const std::string& path)> reveal;
    // A modal message with one OK button.
    std::function<void(const QString& message)> showMessage;
  };

  // The delegate (may be none) must outlive the controller.
  QVDownloadFileListViewController(QVDownloadFileListViewControllerDelegate* delegate, Services services,
                                   QWidget* parent = nullptr);
  ~QVDownloadFileListViewController() override;

  // A controller on the shared queue and list for a web window's downloads
  // popup (parent), which follows its size; didRemoveAllList runs once the
  // list became empty.
  static QWidget* makeForPopover(QWidget* parent, std::function<void()> didRemoveAllList);

  // The view's height for n rows: 101 empty, 59 n + 46, at most 500 once the
  // rows' 55 pt exceed it.
  static int contentHeight(size_t rows);

  const std::vector<std::shared_ptr<QVDownloadTask>>& downloadTaskList() const { return downloadTaskList_; }
  QSize updateContentSize();
  void clearAllButtonClicked();
  void deleteFiles(const std::vector<std::shared_ptr<QVDownloadTask>>& tasks);
  std::string getFilePathWithIndex(size_t row) const;
  void revealRow(size_t row);

  QVMouseActionTableView* tableView() const { return tableView_; }
  QLabel* emptyLabel() const { return emptyLabel_; }
  QPushButton* clearAllButton() const { return clearAllButton_; }

  void mouseActionTableViewDoubleClickAtRow(QVMouseActionTableView& tableView, int64_t row) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void reloadData();
  void cancelTask(const std::shared_ptr<QVDownloadTask>& task);
  void removeAll(const std::vector<std::shared_ptr<QVDownloadTask>>& tasks);

  class PopoverDelegate;

  QVDownloadFileListViewControllerDelegate* delegate_;
  std::unique_ptr<PopoverDelegate> ownDelegate_;
  Services services_;
  std::vector<std::shared_ptr<QVDownloadTask>> downloadTaskList_;
  QLabel* titleLabel_;
  QPushButton* clearAllButton_;
  QVMouseActionTableView* tableView_;
  QStandardItemModel* model_;
  QLabel* emptyLabel_;
};
