/*
 * Shows one download as a row with icon, title, progress bar or size, and buttons. The cell
 * registers itself as the task's uiDelegate in setDownloadTask, fills the row from the task's
 * state in updateContents, and from then on follows the task's callbacks. Progress bar and cancel
 * button belong to an unfinished task, size and search button to a finished one. Clicks are passed
 * on through callbacks the owner may leave unset, and the cancel button turns into a retry button
 * after a failure.
 */
#include "app/transfer/QVDownLoadTaskCell.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>
#include <filesystem>

#include "app/tools/QVFileUtility.h"
#include "app/transfer/QVDownloadFileName.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVControlName.h"
#include "app/uikit/QVReadableColors.h"

namespace {

constexpr uint64_t kLargestByteText = 1023;
constexpr uint64_t kFirstMegabyteText = 1232896;
constexpr int kFileIconSize = 32;

void SetLabelTextColor(QLabel& label, const QColor& color) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, color);
  label.setPalette(palette);
}

// A file on disk gives its own icon; otherwise the extension alone decides. The result can be null
// when the icon theme knows neither name, so callers then keep the icon already shown.
QIcon IconForFile(const std::string& path, const QString& name) {
  if (!path.empty() && std::filesystem::exists(path)) {
    return QFileIconProvider().icon(QFileInfo(QString::fromStdString(path)));
  }
  const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
}

}  // namespace

QVDownLoadTaskCell::QVDownLoadTaskCell(std::string downloadsFolder, QWidget* parent)
    : QWidget(parent), downloadsFolder_(std::move(downloadsFolder)) {
  iconImageView_ = new QLabel(this);
  iconImageView_->setFixedSize(kFileIconSize, kFileIconSize);
  titleTextField_ = new QLabel(this);
  titleTextField_->setMinimumWidth(10);
  progressIndicator_ = new QProgressBar(this);
  // Progress from 0 to 1 is scaled by 1000, so 0.5 becomes 500.
  progressIndicator_->setRange(0, 1000);
  progressIndicator_->setTextVisible(false);
  progressIndicator_->setFixedHeight(6);
  sizeField_ = new QLabel(this);
  searchButton_ = new QToolButton(this);
  searchButton_->setAutoRaise(true);
  searchButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  QVSetControlName(*searchButton_, tr("Show in folder"));
  cancelButton_ = new QToolButton(this);
  cancelButton_->setAutoRaise(true);
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(10, 6, 10, 6);
  layout->setVerticalSpacing(2);
  layout->addWidget(iconImageView_, 0, 0, 2, 1);
  layout->addWidget(titleTextField_, 0, 1);
  layout->addWidget(progressIndicator_, 1, 1);
  // Shares the grid cell with the progress bar, so only one of the two may be visible at a time.
  layout->addWidget(sizeField_, 1, 1);
  layout->addWidget(searchButton_, 0, 2, 2, 1);
  layout->addWidget(cancelButton_, 0, 3, 2, 1);
  layout->setColumnStretch(1, 1);
  setFixedHeight(55);
  setBackgroundStyle(std::nullopt);
  connect(cancelButton_, &QToolButton::clicked, this, [this] { cancelButtonPressed(); });
  connect(searchButton_, &QToolButton::clicked, this, [this] {
    if (searchButtonClicked) searchButtonClicked();
  });
}

QVDownLoadTaskCell::~QVDownLoadTaskCell() {
  // The task may outlive the cell or have been given to another one. The delegate is cleared only
  // while it is still this cell, so another cell's registration stays.
  if (downloadTask_ && downloadTask_->uiDelegate() == this) downloadTask_->setUiDelegate(nullptr);
}

void QVDownLoadTaskCell::setBackgroundStyle(const std::optional<QColor>& selectionFill) {
  // A grey that still reads on the list's light ground; on a fill, both
  // texts in the colour that reads there.
  const QColor text = selectionFill ? QVReadableColors::textOn(*selectionFill) : palette().color(QPalette::WindowText);
  SetLabelTextColor(*titleTextField_, text);
  SetLabelTextColor(*sizeField_, selectionFill ? text : QVColorExtension::quorvelGray60Color());
}

// 1023 gives "1023 Bytes" and 1024 gives "1 KB". Kilobytes are cut, not rounded, and go on past
// 1024: 1232895 is "1203 KB", while 1232896 is "1.18 MB".
QString QVDownLoadTaskCell::sizeText(uint64_t bytes) {
  if (bytes <= kLargestByteText) return QString("%1 Bytes").arg(bytes);
  if (bytes < kFirstMegabyteText) return QString("%1 KB").arg(bytes / 1024);
  return QString::asprintf("%.2lf MB", static_cast<double>(bytes) / 1048576.0);
}

QString QVDownLoadTaskCell::fetchSizeWithFilePath(const std::string& path) const {
  return sizeText(QVFileUtility::fileSizeAtPath(path));
}

void QVDownLoadTaskCell::setDownloadTask(std::shared_ptr<QVDownloadTask> task) {
  // The old task is let go before the member is overwritten, or it would go on reporting to a cell
  // that shows another download.
  if (downloadTask_ && downloadTask_->uiDelegate() == this) downloadTask_->setUiDelegate(nullptr);
  downloadTask_ = std::move(task);
  if (downloadTask_) downloadTask_->setUiDelegate(this);
  updateContents();
}

void QVDownLoadTaskCell::setTitle(const QString& title) {
  titleTextField_->setToolTip(title);
  // Only the label is shortened, to 240 pixels; the tooltip and titleChanged get the full text.
  titleTextField_->setText(titleTextField_->fontMetrics().elidedText(title, Qt::ElideRight, 240));
  if (titleChanged) titleChanged(title);
}

void QVDownLoadTaskCell::setCancelImage(const char* image) {
  cancelImage_ = image;
  cancelButton_->setIcon(style()->standardIcon(image == std::string(kRetryImage) ? QStyle::SP_BrowserReload
                                                                                  : QStyle::SP_DialogCloseButton));
  QVSetControlName(*cancelButton_, image == std::string(kRetryImage) ? tr("Retry") : tr("Cancel"));
}

void QVDownLoadTaskCell::updateContents() {
  if (!downloadTask_) return;
  const QVDownloadTask& task = *downloadTask_;
  const QString name = QString::fromStdString(task.fileName());
  setTitle(name.isEmpty() ? tr("Preparing to download...") : name);
  sizeField_->clear();
  iconImageView_->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(kFileIconSize, kFileIconSize));
  setCancelImage(kCancelImage);
  const bool completed = task.taskCompleted();
  cancelButton_->setVisible(!completed);
  searchButton_->setVisible(completed);
  sizeField_->setVisible(completed);
  progressIndicator_->setVisible(!completed);
  progressIndicator_->setValue(static_cast<int>(task.downloadProgress() * 1000));
  // A failed task that is running again is a retry under way, so it keeps the cancel image.
  if (!completed && task.taskFailed() && !task.isRunning()) setCancelImage(kRetryImage);
  if (name.isEmpty()) return;
  const std::string path = QVDownloadFileName::pathInFolder(downloadsFolder_, task.fileName()).value_or("");
  // A size of 0 also stands for a missing file, so the field stays empty then.
  if (!path.empty() && QVFileUtility::fileSizeAtPath(path) != 0) sizeField_->setText(fetchSizeWithFilePath(path));
  const QIcon icon = IconForFile(path, name);
  if (!icon.isNull()) iconImageView_->setPixmap(icon.pixmap(kFileIconSize, kFileIconSize));
}

void QVDownLoadTaskCell::downloadTaskDownloadProgress(QVDownloadTask&, double progress) {
  const bool done = progress >= 1;
  searchButton_->setVisible(done);
  sizeField_->setVisible(done);
  cancelButton_->setVisible(!done);
  progressIndicator_->setVisible(!done);
  if (done) return;
  progressIndicator_->setValue(static_cast<int>(progress * 1000));
  // Progress after a failure means the retry is working, so the button goes back to cancelling.
  if (cancelImage_ == kRetryImage) setCancelImage(kCancelImage);
}

void QVDownLoadTaskCell::downloadTaskUpdateFileName(QVDownloadTask& task, const std::string& name) {
  if (!name.empty()) {
    setTitle(QString::fromStdString(name));
    // No path is passed, so the extension decides even if a file of that name exists.
    const QIcon icon = IconForFile({}, QString::fromStdString(name));
    if (!icon.isNull()) iconImageView_->setPixmap(icon.pixmap(kFileIconSize, kFileIconSize));
  }
  if (task.taskCompleted()) {
    cancelButton_->hide();
    searchButton_->show();
  }
}

void QVDownLoadTaskCell::downloadTaskDestination(const std::string& path) {
  const QString name = QString::fromStdString(std::filesystem::path(path).filename().string());
  setTitle(name);
  const QIcon icon = IconForFile(path, name);
  if (!icon.isNull()) iconImageView_->setPixmap(icon.pixmap(kFileIconSize, kFileIconSize));
  sizeField_->setText(fetchSizeWithFilePath(path));
}

void QVDownLoadTaskCell::downloadTaskFialed() {
  // A failure reported after completion must not bring the retry button back.
  if (downloadTask_ && downloadTask_->taskCompleted()) return;
  cancelButton_->show();
  setCancelImage(kRetryImage);
  searchButton_->hide();
}

void QVDownLoadTaskCell::cancelButtonPressed() {
  // One button serves both commands. Retry needs a failed task that is not running and a handler
  // for it; in any other case the click is a cancel.
  if (downloadTask_ && downloadTask_->taskFailed() && !downloadTask_->isRunning() && retryButtonClicked) {
    retryButtonClicked();
    setCancelImage(kCancelImage);
    return;
  }
  if (cancelButtonClicked) cancelButtonClicked();
}
