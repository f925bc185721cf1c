// One row of the downloads popup: a download's icon, name, progress or size,
// and its buttons (reveal a saved file; cancel a running download, retry a
// failed one). While it shows a task it is the task's UI delegate. Main thread.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/transfer/QVDownloadTask.h"
#include "app/uikit/QVTableCellBackground.h"

class QLabel;
class QProgressBar;
class QToolButton;

class QVDownLoadTaskCell final : public QWidget, public QVDownloadTaskUIDelegate, public QVTableCellBackground {
 public:
  // The images of the cancel button.
  static constexpr char kCancelImage[] = "download_cancel";
  static constexpr char kRetryImage[] = "download_continue";

  // Files are looked up in downloadsFolder.
  QVDownLoadTaskCell(std::string downloadsFolder, QWidget* parent = nullptr);
  ~QVDownLoadTaskCell() override;

  // Shows task and becomes its UI delegate.
  void setDownloadTask(std::shared_ptr<QVDownloadTask> task);
  const std::shared_ptr<QVDownloadTask>& downloadTask() const { return downloadTask_; }
  void updateContents();

  std::function<void()> searchButtonClicked;
  std::function<void()> cancelButtonClicked;
  std::function<void()> retryButtonClicked;
  // The whole name the row shows now (its label may cut it).
  std::function<void(const QString& title)> titleChanged;

  // "1023 Bytes", "1203 KB", "1.18 MB": MB from 1,232,896 bytes on.
  static QString sizeText(uint64_t bytes);
  QString fetchSizeWithFilePath(const std::string& path) const;

  // QVTableCellBackground: on a selected row's fill the name and the size
  // take the text colour that reads on it.
  void setBackgroundStyle(const std::optional<QColor>& selectionFill) override;

  // QVDownloadTaskUIDelegate
  void downloadTaskDownloadProgress(QVDownloadTask& task, double progress) override;
  void downloadTaskUpdateFileName(QVDownloadTask& task, const std::string& name) override;
  void downloadTaskDestination(const std::string& path) override;
  void downloadTaskFialed() override;

  QLabel* titleTextField() const { return titleTextField_; }
  QLabel* sizeField() const { return sizeField_; }
  QProgressBar* progressIndicator() const { return progressIndicator_; }
  QToolButton* searchButton() const { return searchButton_; }
  QToolButton* cancelButton() const { return cancelButton_; }
  // The image the cancel button shows: kCancelImage or kRetryImage.
  QString cancelButtonImage() const { return cancelImage_; }

 private:
  void setCancelImage(const char* image);
  void setTitle(const QString& title);
  void cancelButtonPressed();

  std::string downloadsFolder_;
  std::shared_ptr<QVDownloadTask> downloadTask_;
  QLabel* iconImageView_;
  QLabel* titleTextField_;
  QProgressBar* progressIndicator_;
  QLabel* sizeField_;
  QToolButton* searchButton_;
  QToolButton* cancelButton_;
  QString cancelImage_;
};
