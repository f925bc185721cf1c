/*
 * Builds the remote agent offer as a window and turns its clicks into settings writes and a start
 * request. The radio and folder buttons change folders_ or the all-folders flag and end in
 * modifyFolder, which hands the list to remoteAgent_ without waiting for Done. The enable box is
 * not stored: it switches the other controls on and off and decides what Done does. A start's
 * answer comes back through Reports to startSucceeded or startFailed, and starting_, set by Done
 * and cleared by the first answer, keeps requests and answers paired.
 */
#include "app/agent/QVSetUpAgentWindowController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/agent/QVAgentFolderTable.h"
#include "app/text/QVLocalizedString.h"
#include "app/text/QVLocalizedText.h"
#include "app/text/QVStringExtension.h"
#include "app/tools/QVFileUtility.h"
#include "app/uikit/QVBackgroundColorView.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVControlName.h"
#include "app/uikit/QVProgressCoverView.h"
#include "base/QvTracerClient.h"

namespace {

constexpr int kContentHeight = 570;

}  // namespace

// The agent manager's answers, dropped once the window is gone.
struct QVSetUpAgentWindowController::Reports final : QVAgentManagerDelegate {
  // Qt clears this pointer when the widget is destroyed, so a caller still holding the delegate
  // then meets a null check instead of a dead window.
  QPointer<QVSetUpAgentWindowController> window;
  void agentManagerStartAgentSuccess(QVAgentManager&, const std::string&) override {
    if (window) window->startSucceeded();
  }
  void agentManagerStartAgentFailed(QVAgentManager&, int, const std::string& message) override {
    if (window) window->startFailed(message);
  }
};

// buildWindow has to run first, since the later steps use the widgets it creates. The stored
// choice is shown with setChecked, which emits toggled but not clicked, so opening the window does
// not run the click handlers that write to the settings.
QVSetUpAgentWindowController::QVSetUpAgentWindowController(QVRemoteAgent& remoteAgent, Parts parts)
    : QWidget(nullptr, Qt::Window),
      remoteAgent_(remoteAgent),
      parts_(std::move(parts)),
      reports_(std::make_shared<Reports>()) {
  reports_->window = this;
  buildWindow();
  const bool all = QVAgentFolderTable::showsAllFolders(remoteAgent_.hasFolders(), remoteAgent_.selectedAllFolder());
  (all ? allFoldersButtonCell_ : specificFoldersButtonCell_)->setChecked(true);
  if (remoteAgent_.hasFolders()) {
    folders_ = remoteAgent_.folders();
    fillFolderTable();
  }
  pathAddButton_->setEnabled(false);
  // Everything but the box and Done starts disabled.
  checkBox_->setChecked(false);
  // Called directly because setChecked does not emit clicked.
  checkBoxClick();
}

QVSetUpAgentWindowController::~QVSetUpAgentWindowController() = default;

// The widgets belong to their Qt parents, so the raw member pointers stay valid while the window
// lives and must not be deleted by hand.
void QVSetUpAgentWindowController::buildWindow() {
  setWindowTitle(QVLocalizedText("Remote Agent"));
  setFixedWidth(520);
  setMinimumHeight(kContentHeight);

  toolbarView_ = new QVBackgroundColorView(this);
  backgroundView_ = new QVBackgroundColorView(this);
  // The empty optional is spelled out so that both branches convert to std::optional<QColor>; dark
  // mode passes no colour.
  toolbarView_->setBackgroundColor(parts_.darkMode ? std::optional<QColor>()
                                                   : QVColorExtension::quorvelBackgroundColorStyle3());
  backgroundView_->setBackgroundColor(parts_.darkMode ? std::optional<QColor>() : QColor(Qt::white));

  auto* title1 = new QLabel(QVLocalizedText("Set Up Remote Desktop Agent"), toolbarView_);
  QFont titleFont = title1->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
  titleFont.setBold(true);
  title1->setFont(titleFont);
  auto* title2 = new QLabel(QVLocalizedText("( Optional )"), toolbarView_);
  auto* titles = new QHBoxLayout(toolbarView_);
  titles->setContentsMargins(20, 14, 20, 14);
  titles->addWidget(title1);
  titles->addWidget(title2);
  titles->addStretch();

  checkBox_ = new QCheckBox(backgroundView_);
  checkBox_->setAccessibleName(QCoreApplication::translate("QVSetUpAgentWindowController", "Enable remote desktop agent for this computer"));
  auto* description = new QLabel(
      QVLocalizedText(
          "Enable remote desktop agent for this computer, you can access the files from your mobile devices "
          "anywhere and anytime. Recommended adding access code for your desktop."),
      backgroundView_);
  description->setWordWrap(true);
  auto* description2 = new QLabel(QString(), backgroundView_);
  computerNameTextField_ = new QLineEdit(backgroundView_);
  QVSetFieldPlaceholder(*computerNameTextField_, QVLocalizedText("Computer Name"));
  computerNameTextField_->setText(QString::fromStdString(defaultComputerName()));
  accessCodeTextField_ = new QLineEdit(backgroundView_);
  QVSetFieldPlaceholder(*accessCodeTextField_, QVLocalizedText("Access Code"));
  accessCodeTextField_->setEchoMode(QLineEdit::Password);
  auto* folderSelectionDescription = new QLabel(
      QVLocalizedText("Please select the folders that you want to share with your mobile devices."),
      backgroundView_);
  folderSelectionDescription->setWordWrap(true);
  allFoldersButtonCell_ = new QRadioButton(QVLocalizedText("All folders"), backgroundView_);
  specificFoldersButtonCell_ = new QRadioButton(QVLocalizedText("Specific folders"), backgroundView_);
  // The group is exclusive: checking one button clears the other, so modifyFolder needs to ask
  // only the All folders button.
  auto* folderTypeSelection = new QButtonGroup(this);
  folderTypeSelection->addButton(allFoldersButtonCell_);
  folderTypeSelection->addButton(specificFoldersButtonCell_);
  pathTableView_ = QVAgentFolderTable::make(backgroundView_);
  pathAddButton_ = new QPushButton(QVLocalizedText("Add folder"), backgroundView_);
  pathRemoveButton_ = new QPushButton(QVLocalizedText("Remove folder"), backgroundView_);
  pathRemoveButton_->setEnabled(false);
  errorTextField_ = new QLabel(backgroundView_);
  errorTextField_->setWordWrap(true);
  QPalette errorPalette = errorTextField_->palette();
  errorPalette.setColor(QPalette::WindowText, QVColorExtension::quorvelRedColor());
  errorTextField_->setPalette(errorPalette);
  doneButton_ = new QPushButton(QVLocalizedText("Done"), backgroundView_);
  doneButton_->setDefault(true);
  doneButton_->setAutoDefault(true);

  auto* enable = new QHBoxLayout;
  enable->addWidget(checkBox_, 0, Qt::AlignTop);
  enable->addWidget(description, 1);
  auto* pathButtons = new QHBoxLayout;
  pathButtons->addWidget(pathAddButton_);
  pathButtons->addWidget(pathRemoveButton_);
  pathButtons->addStretch();
  auto* folderTypes = new QHBoxLayout;
  folderTypes->addWidget(allFoldersButtonCell_);
  folderTypes->addWidget(specificFoldersButtonCell_);
  folderTypes->addStretch();
  auto* done = new QHBoxLayout;
  done->addWidget(errorTextField_, 1);
  done->addWidget(doneButton_, 0, Qt::AlignBottom);
  auto* content = new QVBoxLayout(backgroundView_);
  content->setContentsMargins(20, 16, 20, 20);
  content->addLayout(enable);
  content->addWidget(description2);
  content->addWidget(computerNameTextField_);
  content->addWidget(accessCodeTextField_);
  content->addSpacing(8);
  content->addWidget(folderSelectionDescription);
  content->addLayout(folderTypes);
  // The only item in this column with a stretch factor, so extra window height goes to the folder
  // list.
  content->addWidget(pathTableView_, 1);
  content->addLayout(pathButtons);
  content->addLayout(done);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolbarView_);
  layout->addWidget(backgroundView_, 1);

  // These use clicked, not toggled, so the setChecked calls inside the handlers do not trigger
  // them again.
  connect(checkBox_, &QCheckBox::clicked, this, [this] { checkBoxClick(); });
  connect(allFoldersButtonCell_, &QRadioButton::clicked, this, [this] { allFoldersButtonClick(); });
  connect(specificFoldersButtonCell_, &QRadioButton::clicked, this, [this] { specificFoldersButtonClick(); });
  connect(pathAddButton_, &QPushButton::clicked, this, [this] { pathAddButtonClick(); });
  connect(pathRemoveButton_, &QPushButton::clicked, this, [this] { pathRemoveButtonClick(); });
  connect(doneButton_, &QPushButton::clicked, this, [this] { doneButtonClick(); });
  connect(pathTableView_, &QTableWidget::itemSelectionChanged, this,
          [this] { pathRemoveButton_->setEnabled(!pathTableView_->selectedItems().isEmpty()); });
}

std::string QVSetUpAgentWindowController::defaultComputerName() const {
  return QVStringExtension::stringWithFormat(QVLocalizedString("%@'s computer"), {parts_.loginName});
}

// Must follow each change to folders_: pathRemoveButtonClick uses a table row as an index into
// folders_, so the two have to stay in step.
void QVSetUpAgentWindowController::fillFolderTable() {
  QVAgentFolderTable::fill(*pathTableView_, folders_);
}

void QVSetUpAgentWindowController::checkBoxClick() {
  const bool on = checkBox_->isChecked();
  // The list type is named because the pointers have different classes and a bare braced list
  // would not deduce QWidget*.
  for (QWidget* control :
       std::initializer_list<QWidget*>{computerNameTextField_, accessCodeTextField_, pathTableView_,
                                       pathAddButton_, allFoldersButtonCell_, specificFoldersButtonCell_}) {
    control->setEnabled(on);
  }
  // Remove also needs a selected row, so it stays off even when the box goes on, until the table's
  // selection changes.
  pathRemoveButton_->setEnabled(false);
}

// The button is checked before modifyFolder, which reads it and then empties the list. Folders
// picked earlier are therefore gone if the user switches back to specific ones.
void QVSetUpAgentWindowController::allFoldersButtonClick() {
  allFoldersButtonCell_->setChecked(true);
  pathTableView_->setEnabled(false);
  pathAddButton_->setEnabled(false);
  pathRemoveButton_->setEnabled(false);
  remoteAgent_.setSelectedAllFolder(true);
  modifyFolder();
}

void QVSetUpAgentWindowController::specificFoldersButtonClick() {
  specificFoldersButtonCell_->setChecked(true);
  pathTableView_->setEnabled(true);
  pathAddButton_->setEnabled(true);
  pathRemoveButton_->setEnabled(false);
  remoteAgent_.setSelectedAllFolder(false);
  modifyFolder();
}

// A cancelled choice returns before anything is redrawn or stored. Picked folders go after the
// existing ones, with no check for duplicates.
void QVSetUpAgentWindowController::pathAddButtonClick() {
  if (!parts_.chooseFolders) return;
  const std::optional<std::vector<std::string>> chosen = parts_.chooseFolders();
  if (!chosen) return;
  for (const std::string& path : *chosen) {
    // The name shown is the last path component, while the path is kept as given:
    // "/home/ada/Photos/" is listed as "Photos" with its trailing slash intact.
    folders_.push_back({QVFileUtility::lastPathComponent(path), path});
  }
  fillFolderTable();
  modifyFolder();
}

void QVSetUpAgentWindowController::pathRemoveButtonClick() {
  const QList<QTableWidgetItem*> selected = pathTableView_->selectedItems();
  if (selected.isEmpty()) return;
  // selectedItems returns cells, not rows, so the first cell stands for its row and one click
  // removes one folder. A row of -1 would become a huge size_t and fail the bounds check below.
  const auto row = static_cast<size_t>(selected.front()->row());
  if (row < folders_.size()) folders_.erase(folders_.begin() + static_cast<std::ptrdiff_t>(row));
  fillFolderTable();
  modifyFolder();
}

// An empty list is stored as well, which is how removing the last folder reaches the settings.
void QVSetUpAgentWindowController::modifyFolder() {
  if (allFoldersButtonCell_->isChecked()) {
    folders_.clear();
    fillFolderTable();
  }
  remoteAgent_.setFolders(folders_);
}

// Pressing Done answers the offer whichever way the box is set, so the disable callback runs
// before the box is looked at, and again on a retry after a failure.
void QVSetUpAgentWindowController::doneButtonClick() {
  if (starting_) return;
  if (parts_.setDisableRemoteAgentWindow) parts_.setDisableRemoteAgentWindow();
  if (!checkBox_->isChecked()) {
    close();
    if (parts_.finished) parts_.finished();
    return;
  }
  if (!progressCoverView_)
    progressCoverView_ = QVProgressCoverView::progressCoverViewWithFrame(rect(), QString());
  progressCoverView_->startAnimationForView(this);
  // The constructor may check All folders without writing the flag, so a choice the user never
  // clicked is stored here.
  if (allFoldersButtonCell_->isChecked()) remoteAgent_.setSelectedAllFolder(true);
  const std::string typed = computerNameTextField_->text().toStdString();
  // An empty field falls back to the default: with login name "ada" it gives "ada's computer",
  // while "lab" is passed on as typed.
  const std::string name = typed.empty() ? defaultComputerName() : typed;
  if (!parts_.startAgent) return;
  // Set before the call because startAgent may answer before it returns; with the flag still false
  // that answer would be ignored.
  starting_ = true;
  parts_.startAgent(name, accessCodeTextField_->text().toStdString(), reports_);
}

// A repeated success finds starting_ false and returns, so finished runs once per start. The
// window is closed before finished is called.
void QVSetUpAgentWindowController::startSucceeded() {
  if (!starting_) return;
  starting_ = false;
  close();
  if (progressCoverView_) progressCoverView_->stopAnimation();
  progressCoverView_ = nullptr;
  if (parts_.finished) parts_.finished();
}

// Keeps the window open with the typed values in place. Clearing starting_ lets Done try again,
// and clearing the cover pointer makes that attempt create a new cover.
void QVSetUpAgentWindowController::startFailed(const std::string& message) {
  // Logged ahead of the check, so a late failure that the window ignores still leaves a trace.
  QV_LOG_INFO("agent start failed: %s", message.c_str());
  if (!starting_) return;
  starting_ = false;
  errorTextField_->setText(QString::fromStdString(message));
  if (progressCoverView_) progressCoverView_->stopAnimation();
  progressCoverView_ = nullptr;
}
