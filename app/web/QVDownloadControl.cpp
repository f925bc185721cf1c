/*
 * A toolbar button that reflects download activity and opens a popup with the file list. Status
 * notifications are re-posted to the main loop, where the handler switches between busy and idle
 * looks, hides the control when nothing is left to list, or computes progress and posts it to the
 * bar. Posted work and callbacks hold a guarded pointer, since the control may be destroyed before
 * they run.
 */
#include "app/web/QVDownloadControl.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <any>

#include "app/uikit/QVControlName.h"
#include "base/QvTracerClient.h"
#include "model/common/QVNotificationCenter.h"
#include "platform/MainLoop.h"

namespace {

// With these sizes the 16-pixel arrow sits at x 12, y 0, and the 35 by 5 bar at x 2, y 22, so the
// two don't overlap and one pixel stays free below the bar.
constexpr int kSegmentWidth = 40;
constexpr int kMaxHeight = 28;

// Work on the main loop for a control that may be gone by then.
void PostTo(QVDownloadControl* control, std::function<void(QVDownloadControl&)> work) {
  QPointer<QVDownloadControl> held(control);
  MainLoop::Current()->Post([held, work = std::move(work)] {
    if (held) work(*held);
  });
}

}  // namespace

QVDownloadControl::QVDownloadControl(const QVWebServices& services, QWidget* parent)
    : QToolButton(parent), services_(services) {
  QVSetControlName(*this, tr("Downloads"));
  setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
  setFixedSize(kSegmentWidth, kMaxHeight);
  downloadSmallImageView_ = new QLabel(this);
  downloadSmallImageView_->setPixmap(style()->standardIcon(QStyle::SP_ArrowDown).pixmap(16, 16));
  downloadSmallImageView_->setGeometry((kSegmentWidth - 16) / 2, 0, 16, 16);
  downloadSmallImageView_->hide();
  downloadProgressIndicator_ = new QProgressBar(this);
  // The bar counts in thousandths, so code that writes or reads its value must scale by 1000.
  downloadProgressIndicator_->setRange(0, 1000);
  downloadProgressIndicator_->setTextVisible(false);
  downloadProgressIndicator_->setGeometry((kSegmentWidth - 35) / 2, kMaxHeight - 5 - 1, 35, 5);
  downloadProgressIndicator_->hide();
  connect(this, &QToolButton::clicked, this, [this] { downloadFileListSegmentedControlClicked(); });
  QPointer<QVDownloadControl> held(this);
  observer_ = QVNotificationCenter::defaultCenter().addObserver(QVDownLoadManager::kNotification,
                                                                [held](const std::any& object) {
                                                                  // The pointer form of any_cast yields null for a
                                                                  // payload that isn't exactly an int, where the
                                                                  // reference form would throw. The number is copied
                                                                  // out because the payload is only borrowed during
                                                                  // the callback.
                                                                  const int* status = std::any_cast<int>(&object);
                                                                  if (!status) return;
                                                                  const int value = *status;
                                                                  MainLoop::Current()->Post([held, value] {
                                                                    if (held) held->downLoadManagerChanged(value);
                                                                  });
                                                                });
}

QVDownloadControl::~QVDownloadControl() { QVNotificationCenter::defaultCenter().removeObserver(observer_); }

// Weights tasks by bytes instead of averaging their fractions: 50 of 100 and 30 of 300 give 80/400
// = 0.2. Completed tasks drop out of both sums, so the result can fall when one finishes; with the
// first task done it becomes 30/300 = 0.1. A zero total gives 0.
double QVDownloadControl::progressOf(const std::vector<QVDownloadTaskState>& tasks) {
  int64_t total = 0;
  int64_t downloaded = 0;
  for (const QVDownloadTaskState& task : tasks) {
    if (task.taskCompleted) continue;
    total += task.fileTotalSize;
    downloaded += task.fileDownloadedSize;
  }
  return total == 0 ? 0.0 : static_cast<double>(downloaded) / static_cast<double>(total);
}

double QVDownloadControl::progressValue() const { return downloadProgressIndicator_->value() / 1000.0; }

void QVDownloadControl::setShown(bool shown) {
  // When the callback is set, it alone decides how the control is shown or hidden; the widget's
  // own visibility is not touched here.
  if (setItemVisible) {
    setItemVisible(shown);
  } else {
    setVisible(shown);
  }
}

void QVDownloadControl::refreshDownloadToolBarItemViewWithProcessView(bool busy) {
  busy_ = busy;
  setStyleSheet(busy ? "QToolButton { background: palette(highlight); border-radius: 4px; }" : QString());
  // The button's own icon is cleared while busy, or it would be drawn together with the small
  // arrow above the bar.
  setIcon(busy ? QIcon() : style()->standardIcon(QStyle::SP_ArrowDown));
  downloadProgressIndicator_->setVisible(busy);
  downloadSmallImageView_->setVisible(busy);
}

void QVDownloadControl::showDownloadFileListSegmentedControl() { setShown(true); }

void QVDownloadControl::hideDownloadFileListSegmentedControl() {
  if (popover_) popover_->close();
  setShown(false);
}

void QVDownloadControl::downLoadManagerChanged(int status) {
  QVDownLoadManager* downloads = services_.downloads;
  // A start switches to the busy look at once, without consulting the manager's running state or
  // computing progress.
  if (status == QVDownLoadManager::kStatusStarted) {
    refreshDownloadToolBarItemViewWithProcessView(true);
    return;
  }
  if (!downloads || !downloads->isRunning()) {
    refreshDownloadToolBarItemViewWithProcessView(false);
    // An idle control stays visible while there are downloaded files or remaining tasks, so that
    // the list can still be opened.
    if (!downloads || (!downloads->hasDownloadedFiles() && downloads->downloadTaskArray().empty())) setShown(false);
    return;
  }
  if (isCalculateDownloadProcess_) return;
  isCalculateDownloadProcess_ = true;
  const double value = progressOf(downloads->downloadTaskArray());
  isCalculateDownloadProcess_ = false;
  PostTo(this, [value](QVDownloadControl& control) {
    // The cast truncates, so 0.9996 becomes 999 and the bar fills only when the fraction reaches
    // 1.
    control.downloadProgressIndicator_->setValue(static_cast<int>(value * 1000));
  });
}

void QVDownloadControl::downloadFileListSegmentedControlClicked() {
  if (popover_) popover_->deleteLater();
  popover_ = new QFrame(this, Qt::Popup);
  popover_->setAttribute(Qt::WA_DeleteOnClose);
  // A popup has no title bar, but a screen reader names the window by it.
  popover_->setWindowTitle(tr("Download Files"));
  popover_->setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(popover_);
  QPointer<QVDownloadControl> held(this);
  // The list receives a callback that closes this popup and hides the control. Without a factory,
  // a plain label takes its place.
  QWidget* list = services_.makeDownloadFileList
                      ? services_.makeDownloadFileList(popover_, [held] {
                          if (held) held->hideDownloadFileListSegmentedControl();
                        })
                      : new QLabel(tr("No downloaded files"), popover_);
  layout->addWidget(list);
  // Must follow adding the list and precede the placement below, which relies on the final width.
  popover_->adjustSize();
  QPoint below = mapToGlobal(QPoint(width() / 2 - popover_->width() / 2, height()));
  // Whole on the screen, also below a control at the screen's edge.
  if (const QScreen* shown = screen()) {
    const QRect area = shown->availableGeometry();
    // QRect::right() is the last pixel inside, hence the + 1: on an area from 0 to 1919, a
    // 300-wide popup starts at 1620 at most. The outer max makes the left edge win if the popup is
    // wider than the area.
    below.setX(std::max(area.left(), std::min(below.x(), area.right() + 1 - popover_->width())));
  }
  popover_->move(below);
  popover_->show();
}
