// The download control of a web window's toolbar: hidden until a page starts
// a download (unless files are listed or downloads run), busy with a small
// progress bar while the download manager runs, and a popover with the
// downloaded-file list on each click. Main thread; the services must outlive
// the control.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QToolButton>
#include <vector>

#include "app/web/QVWebServices.h"

class QLabel;
class QProgressBar;

class QVDownloadControl final : public QToolButton {
 public:
  QVDownloadControl(const QVWebServices& services, QWidget* parent);
  ~QVDownloadControl() override;

  // Downloaded over total of the unfinished tasks; 0 when that total is 0.
  static double progressOf(const std::vector<QVDownloadTaskState>& tasks);

  void refreshDownloadToolBarItemViewWithProcessView(bool busy);
  void showDownloadFileListSegmentedControl();
  void hideDownloadFileListSegmentedControl();
  // What the download manager announced (its kStatus... values).
  void downLoadManagerChanged(int status);
  bool isBusy() const { return busy_; }
  double progressValue() const;
  QFrame* popover() const { return popover_; }
  // The control shows itself only through its toolbar item.
  std::function<void(bool)> setItemVisible;

 private:
  void downloadFileListSegmentedControlClicked();
  void setShown(bool shown);

  QVWebServices services_;
  QLabel* downloadSmallImageView_ = nullptr;
  QProgressBar* downloadProgressIndicator_ = nullptr;
  QPointer<QFrame> popover_;
  bool busy_ = false;
  bool isCalculateDownloadProcess_ = false;
  uint64_t observer_ = 0;
};
