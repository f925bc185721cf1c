/*
 * Takes one upload from choosing files to queueing them. uploadFile() shows the window and opens
 * the chooser; chosen() gets the answer later and closes the window, refuses the choice and opens
 * the chooser again, or keeps it in filesArray_. saveButtonClick() then pairs the kept files with
 * the ticked binders. The picker, the limit, the chooser and the queue are reached through
 * services_, so they can be replaced without touching this flow.
 */
#include "app/transfer/QVUploadLocalWindowController.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "app/config/QVAgentInformation.h"
#include "app/tools/QVFileUtility.h"
#include "app/transfer/QVTopicSelectionViewController.h"
#include "app/transfer/QVUploadManager.h"
#include "app/transfer/QVUploadSendSteps.h"
#include "app/uikit/QVAlertBlocks.h"
#include "app/uikit/QVWindowCancel.h"

QVUploadLocalWindowController::Services QVUploadLocalWindowController::Services::standard() {
  Services services;
  services.makePicker = [] { return std::make_unique<QVTopicSelectionViewController>(); };
  services.userCap = [] { return QVAgentInformation::sharedInfomation().uploadLimit(); };
  services.chooseFiles = [](QWidget* window, std::function<void(const std::optional<Files>& files)> chosen) {
    auto* dialog = new QFileDialog(window, QObject::tr("Choose a file"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setDirectory(QDir::homePath());
    dialog->setLabelText(QFileDialog::Accept, QObject::tr("Choose"));
    // The dialog frees itself once closed. That deletion is deferred to the event loop, so the
    // finished handler can still read selectedFiles().
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The window is the context object: if it is destroyed first, the connection goes with it and
    // chosen is not called on a dead window.
    QObject::connect(dialog, &QFileDialog::finished, window, [dialog, chosen](int result) {
      if (result != QDialog::Accepted) return chosen(std::nullopt);
      Files files;
      for (const QString& file : dialog->selectedFiles()) files.push_back(file.toStdString());
      chosen(files);
    });
    dialog->open();
  };
  services.uploadFiles = [](const Files& files, const Binders& binders) {
    QVUploadManager::sharedInstance().uploadFiles(files, binders);
  };
  return services;
}

// services_ is declared before the picker and so is initialised first; makePicker() is called on
// the member, as the parameter has been moved from by then.
QVUploadLocalWindowController::QVUploadLocalWindowController(Services services)
    : QWidget(nullptr, Qt::Window),
      services_(std::move(services)),
      topicSelectionViewController_(services_.makePicker()),
      saveButton_(new QPushButton(tr("Save"), this)),
      cancleButton_(new QPushButton(tr("Cancel"), this)),
      topicNewButton_(new QPushButton(QVUploadSendSteps::newBinderTitle(), this)),
      hidenTextField_(new QLineEdit(this)) {
  setWindowTitle(tr("Upload File"));
  resize(420, 480);
  // With no size the field can hold the focus without being seen.
  hidenTextField_->setFixedSize(0, 0);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(topicNewButton_);
  buttons->addStretch();
  buttons->addWidget(cancleButton_);
  buttons->addWidget(saveButton_);
  auto* column = new QVBoxLayout(this);
  column->addWidget(hidenTextField_);
  column->addWidget(topicSelectionViewController_->view(), 1);
  column->addLayout(buttons);
  saveButton_->setDefault(true);
  connect(saveButton_, &QPushButton::clicked, this, &QVUploadLocalWindowController::saveButtonClick);
  connect(cancleButton_, &QPushButton::clicked, this, &QVUploadLocalWindowController::cancleButtonClick);
  QVWindowCancel::install(*this, *cancleButton_);
  connect(topicNewButton_, &QPushButton::clicked, this, &QVUploadLocalWindowController::topicNewButtonClick);
}

QVUploadLocalWindowController::~QVUploadLocalWindowController() = default;

std::optional<size_t> QVUploadLocalWindowController::firstOverLimit(const std::vector<uint64_t>& sizes,
                                                                    uint64_t limit) {
  // The comparison is strict, so a size equal to the limit passes: sizes 100, 101, 500 against 100
  // give index 1.
  for (size_t i = 0; i < sizes.size(); ++i)
    if (sizes[i] > limit) return i;
  return std::nullopt;
}

QString QVUploadLocalWindowController::limitMessage(uint64_t limit) {
  // Integer division drops the remainder: 100000000 / 1048576 is 95.37 and shows as 95, and a
  // limit below 1048576 shows as 0.
  return tr("You have exceeded the limit on file size, maxsize is %1 MB").arg(limit / 1048576);
}

uint64_t QVUploadLocalWindowController::sizeOfItem(const std::string& path) {
  if (QVFileUtility::isDirectoryPath(path)) return static_cast<uint64_t>(QVFileUtility::folderSizeAtPath(path));
  return QVFileUtility::fileSizeAtPath(path);
}

void QVUploadLocalWindowController::uploadFile() {
  // Ticks left from an earlier upload must not carry over to this one.
  topicSelectionViewController_->deselectAll();
  // Subtracting half the window from the centre of the usable screen area gives its top left
  // corner: at 420 by 480 on a free 1920 by 1080 area, (959, 539) - (209, 239) = (750, 300).
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  // Changing a window flag hides a window that is already shown, so show() has to come after it.
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  show();
  raise();
  hidenTextField_->setFocus();
  upload();
}

void QVUploadLocalWindowController::showUploadWindowToFront() {
  if (!isVisible()) return;
  raise();
  activateWindow();
}

void QVUploadLocalWindowController::upload() {
  services_.chooseFiles(this, [this](const std::optional<Files>& files) { chosen(files); });
}

void QVUploadLocalWindowController::chosen(const std::optional<Files>& files) {
  if (!files) {
    close();
    return;
  }
  const uint64_t limit = services_.userCap();
  std::vector<uint64_t> sizes;
  for (const auto& file : *files) sizes.push_back(sizeOfItem(file));
  // One file too large refuses the whole choice, and filesArray_ keeps what it held before.
  if (firstOverLimit(sizes, limit)) {
    QVAlertBlocks::showSheetModalForWindow(this, limitMessage(limit), QString(), QVAlertBlocks::kInformational,
                                           {tr("OK")}, [this](qint64) {
                                             // The zero timer lets the alert's callback return
                                             // before the chooser opens on the same window.
                                             QTimer::singleShot(0, this, [this] { upload(); });
                                           });
    return;
  }
  filesArray_ = *files;
}

void QVUploadLocalWindowController::saveButtonClick() {
  const Binders binders = topicSelectionViewController_->selectedBinder();
  if (!QVUploadSendSteps::requireBinders(this, binders)) return;
  // Binders and files are copied into the callback, so a later change of ticks or of filesArray_
  // does not alter what this Save queues.
  QVUploadSendSteps::slideAway(this, services_.slideMilliseconds, [this, binders, files = filesArray_] {
    for (const auto& binder : binders)
      for (const auto& file : files) services_.uploadFiles({file}, {binder});
  });
}
