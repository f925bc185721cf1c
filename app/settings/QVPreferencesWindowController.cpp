/*
 * Shows account, file agent and shortcut settings on three tabs that share two bottom buttons. The
 * constructor builds pages and buttons before loading any state, since loading writes into those
 * widgets. Later selectTab retitles the buttons, and rightButtonClick acts on the title it finds.
 * Folder edits reach the agent at once, while name and code wait for the right button; the agent's
 * answers return through the agentManager methods, which adjust the same widgets. parts_.agent and
 * parts_.meetWord are used unchecked and must be set; the other callables may be empty.
 */
#include "app/settings/QVPreferencesWindowController.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <utility>

#include "app/agent/QVAgentFolderTable.h"
#include "app/settings/QVShortcutRecorder.h"
#include "app/text/QVLocalizedString.h"
#include "app/text/QVLocalizedText.h"
#include "app/text/QVStringExtension.h"
#include "app/uikit/QVAlertBlocks.h"
#include "app/uikit/QVAvatarImageView.h"
#include "app/uikit/QVAvatarImages.h"
#include "app/uikit/QVControlName.h"
#include "app/uikit/QVWindowCancel.h"
#include "base/QvTracerClient.h"

namespace {

// text() ignores the echo mode, so the access code field yields what was typed and not its mask
// characters.
std::string FieldText(const QLineEdit* field) {
  return field->text().toStdString();
}

QLabel* BoldLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

constexpr int kPreferencesWidth = 560;
constexpr int kPreferencesAvatarSize = 64;

// The four shortcuts: label and key path.
struct ShortcutRow {
  // A localization key; the "%@" of the last row is filled with parts_.meetWord().
  const char* label;
  const char* keyPath;
};
// A row's position is also its index in shortcutRefusals_ and shortcutEdits_, so those two need an
// entry for every row added here.
constexpr ShortcutRow kShortcuts[] = {
    {"Capture Screen:", QVHotKeys::kClipScreen},
    {"Record Screen Clip:", QVHotKeys::kRecordScreen},
    {"Upload File:", QVHotKeys::kUploadFile},
    {"%@:", QVHotKeys::kMeet},
};

}  // namespace

QVPreferencesWindowController::QVPreferencesWindowController(Parts parts)
    : QWidget(nullptr, Qt::Window), parts_(std::move(parts)) {
  setWindowTitle(QVLocalizedText("Preferences"));
  QVWindowCancel::installClose(*this);
  tabView_ = new QTabWidget(this);
  tabView_->addTab(buildMyAccount(), QVLocalizedText("My Account"));
  tabView_->addTab(buildRemoteAgent(), QVLocalizedText("Remote Agent"));
  tabView_->addTab(buildShortcuts(), QVLocalizedText("Shortcuts"));
  leftButton_ = new QPushButton(this);
  rightButton_ = new QPushButton(this);
  connect(leftButton_, &QPushButton::clicked, this, [this] { leftButtonClick(); });
  connect(rightButton_, &QPushButton::clicked, this, [this] { rightButtonClick(); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(leftButton_);
  buttons->addStretch();
  buttons->addWidget(rightButton_);
  auto* column = new QVBoxLayout(this);
  column->addWidget(tabView_);
  column->addLayout(buttons);

  // The first tab is already current and no signal will announce it, so its buttons are set by
  // hand, to what tabState gives for kMyAccount.
  leftButton_->hide();
  setButton(rightButton_, "Log Out");
  updateUserProfile();
  loadAgentState();
  // Comes before the resize: while all three pages count, the tall agent page could keep the
  // window from getting as low as 256.
  fitToPage(QVPreferencesRules::kMyAccount);
  resize(kPreferencesWidth, QVPreferencesRules::kMyAccountHeight);
  // Connected last, because adding the first tab emits currentChanged too, and selectTab would
  // then run before the buttons exist.
  connect(tabView_, &QTabWidget::currentChanged, this,
          [this](int index) { selectTab(static_cast<QVPreferencesRules::Tab>(index)); });
}

QWidget* QVPreferencesWindowController::buildMyAccount() {
  auto* page = new QWidget(this);
  userAvatarImageView_ = new QVAvatarImageView(page);
  userAvatarImageView_->setFixedSize(kPreferencesAvatarSize, kPreferencesAvatarSize);
  userNameTextField_ = BoldLabel(QString(), page);
  userEmailTextField_ = new QLabel(page);
  autoStartCheckBox_ = new QCheckBox(
      QVLocalizedText("Start the app automatically when the user logs in to the computer"), page);
  autoStartReason_ = new QLabel(page);
  autoStartReason_->setWordWrap(true);
  // Without parts_.installed the box is hidden, the block is not asked for, and the reason below
  // stays hidden as well.
  autoStartCheckBox_->setVisible(parts_.installed);
  const std::optional<QVAgentInformation::LaunchAtLoginBlock> block =
      parts_.installed && parts_.launchAtLoginBlock ? parts_.launchAtLoginBlock() : std::nullopt;
  if (block) {
    // Nothing starts at login, whatever mode is stored.
    autoStartCheckBox_->setEnabled(false);
    autoStartReason_->setText(QString::fromStdString(launchAtLoginReason(*block)));
  } else {
    // Mode 1 is a checked box; any other mode, or no startupMode callable, leaves it unchecked.
    autoStartCheckBox_->setChecked(parts_.startupMode && parts_.startupMode() == 1);
  }
  autoStartReason_->setVisible(block.has_value());
  // Uses clicked, which setChecked() does not emit, so setting the box from code never writes the
  // mode back.
  connect(autoStartCheckBox_, &QCheckBox::clicked, this, [this] { autoStartCheckBoxClick(); });
  auto* names = new QVBoxLayout;
  names->addWidget(userNameTextField_);
  names->addWidget(userEmailTextField_);
  auto* user = new QHBoxLayout;
  user->addWidget(userAvatarImageView_);
  user->addLayout(names, 1);
  auto* column = new QVBoxLayout(page);
  column->addLayout(user);
  column->addWidget(autoStartCheckBox_);
  column->addWidget(autoStartReason_);
  column->addStretch();
  return page;
}

QWidget* QVPreferencesWindowController::buildRemoteAgent() {
  auto* page = new QWidget(this);
  auto* heading = BoldLabel(QVLocalizedText("Remote Agent"), page);
  auto* explanation = new QLabel(
      QVLocalizedText(
          "Enable remote desktop agent for this computer, you can access the files from your mobile devices "
          "anywhere and anytime."),
      page);
  explanation->setWordWrap(true);
  agentNewNameTextField_ = new QLineEdit(page);
  QVSetFieldPlaceholder(*agentNewNameTextField_, QVLocalizedText("Computer name"));
  passwardTextField_ = new QLineEdit(page);
  passwardTextField_->setEchoMode(QLineEdit::Password);
  QVSetFieldPlaceholder(*passwardTextField_, QVLocalizedText("Access Code"));
  for (QLineEdit* field : {agentNewNameTextField_, passwardTextField_}) {
    // textEdited is emitted for the user's edits but not for setText(), so filling the fields from
    // code leaves the right button's state to the caller.
    connect(field, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
  }
  // Sharing one parent makes the two radio buttons exclusive: checking one unchecks the other.
  allFoldersButtonCell_ = new QRadioButton(QVLocalizedText("All folders"), page);
  specificFoldersButtonCell_ = new QRadioButton(QVLocalizedText("Specific folders"), page);
  connect(allFoldersButtonCell_, &QRadioButton::clicked, this, [this] { allFolderClick(); });
  connect(specificFoldersButtonCell_, &QRadioButton::clicked, this, [this] { specificFolderClick(); });
  folderTableView_ = QVAgentFolderTable::make(page);
  connect(folderTableView_, &QTableWidget::itemSelectionChanged, this,
          [this] { tableViewSelectionDidChange(); });
  addButton_ = new QPushButton(QVLocalizedText("Add"), page);
  removeButton_ = new QPushButton(QVLocalizedText("Remove"), page);
  connect(addButton_, &QPushButton::clicked, this, [this] { addButtonClick(); });
  connect(removeButton_, &QPushButton::clicked, this, [this] { removeButtonClick(); });

  auto* fields = new QHBoxLayout;
  fields->addWidget(agentNewNameTextField_);
  fields->addWidget(passwardTextField_);
  auto* modes = new QHBoxLayout;
  modes->addWidget(allFoldersButtonCell_);
  modes->addWidget(specificFoldersButtonCell_);
  modes->addStretch();
  auto* tableButtons = new QHBoxLayout;
  tableButtons->addWidget(addButton_);
  tableButtons->addWidget(removeButton_);
  tableButtons->addStretch();
  auto* column = new QVBoxLayout(page);
  column->addWidget(heading);
  column->addWidget(explanation);
  column->addLayout(fields);
  column->addLayout(modes);
  column->addWidget(folderTableView_, 1);
  column->addLayout(tableButtons);
  return page;
}

QWidget* QVPreferencesWindowController::buildShortcuts() {
  auto* page = new QWidget(this);
  auto* grid = new QGridLayout(page);
  const int rows = static_cast<int>(std::size(kShortcuts));
  shortcutMessage_ = new QLabel(page);
  shortcutMessage_->setWordWrap(true);
  for (int i = 0; i < rows; ++i) {
    const ShortcutRow& row = kShortcuts[i];
    // The std::string makes this a comparison of text; two char pointers would compare by address.
    const std::string label = row.keyPath == std::string(QVHotKeys::kMeet)
                                  ? QVStringExtension::stringWithFormat(row.label, {parts_.meetWord()})
                                  : QVLocalizedString(row.label);
    auto* title = new QLabel(QString::fromStdString(label), page);
    grid->addWidget(title, i, 0, Qt::AlignRight);
    auto* recorder = new QVShortcutRecorder(
        [this, i, keyPath = std::string(row.keyPath)](const std::string& combination) {
          // With no setShortcut callable, the combination counts as stored.
          const QVHotKeys::Change change =
              parts_.setShortcut ? parts_.setShortcut(keyPath, combination) : QVHotKeys::Change::kStored;
          // For kStored the text is empty, which also wipes the row's earlier refusal.
          shortcutRefusals_[i] = shortcutRefusal(change, combination);
          showShortcutMessage();
          return change == QVHotKeys::Change::kStored;
        },
        [this, i] {
          // Once the row's refusal is gone, the message falls back on what storedShortcut reports
          // for it.
          shortcutRefusals_[i].clear();
          showShortcutMessage();
        },
        page);
    // Named as its label, for screen readers.
    title->setBuddy(recorder);
    // Drops a final colon, so "Upload File:" is read out as "Upload File". The label must not be
    // empty, since back() needs a character.
    recorder->setAccessibleName(QString::fromStdString(label).chopped(label.back() == ':' ? 1 : 0));
    // One the hot keys leave ungrabbed shows as none, and the message says why.
    const QVHotKeys::Stored stored = parts_.storedShortcut ? parts_.storedShortcut(row.keyPath) : QVHotKeys::Stored{};
    if (stored.refusal == QVHotKeys::Change::kStored) recorder->setCombination(stored.combination);
    grid->addWidget(recorder, i, 1);
    shortcutEdits_[i] = recorder;
  }
  // Must wait until the loop is done: the message goes through every row and may read the
  // accessible name of any recorder.
  showShortcutMessage();
  grid->addWidget(shortcutMessage_, rows, 0, 1, 2);
  // The empty row below the message takes the spare height and keeps the shortcuts together at the
  // top.
  grid->setRowStretch(rows + 1, 1);
  return page;
}

// Gives the localized sentence for a refused combination, and an empty string for a change that
// the table does not list, such as kStored. Callers rely on the empty string to mean that there is
// nothing to tell.
std::string QVPreferencesWindowController::shortcutRefusal(QVHotKeys::Change change, const std::string& combination) {
  // The combination arrives in Qt's portable spelling and is shown in the platform's own.
  const std::string keys =
      QKeySequence::fromString(QString::fromStdString(combination), QKeySequence::PortableText)
          .toString(QKeySequence::NativeText)
          .toStdString();
  // Why the hot keys refused it, by what they answered.
  static constexpr std::pair<QVHotKeys::Change, const char*> kRefusals[] = {
      {QVHotKeys::Change::kNeedsModifier,
       "%@ cannot be a shortcut: use Ctrl, Alt or Super with a key, or a function key."},
      {QVHotKeys::Change::kTaken, "%@ is used by another program. Choose another shortcut."},
      {QVHotKeys::Change::kInUse, "%@ is already another shortcut of this application."},
      {QVHotKeys::Change::kEditingKey, "%@ is an editing key of every program. Choose another shortcut."},
      {QVHotKeys::Change::kApplicationKey,
       "%@ is a key of this application's menus. Choose another shortcut."},
  };
  for (const auto& [refused, text] : kRefusals) {
    if (refused == change) return QVStringExtension::stringWithFormat(QVLocalizedString(text), {keys});
  }
  return std::string();
}

// Rebuilds the whole message, at most one line per shortcut. A refusal of what the user just tried
// comes before the row's stored state; failing that, a stored combination which the hot keys
// refuse gets a line that starts with the row's label. With no lines the text becomes empty, which
// removes an old message.
void QVPreferencesWindowController::showShortcutMessage() {
  QStringList lines;
  for (size_t i = 0; i < std::size(kShortcuts); ++i) {
    if (!shortcutRefusals_[i].empty()) {
      lines << QString::fromStdString(shortcutRefusals_[i]);
      continue;
    }
    const QVHotKeys::Stored stored =
        parts_.storedShortcut ? parts_.storedShortcut(kShortcuts[i].keyPath) : QVHotKeys::Stored{};
    if (stored.refusal == QVHotKeys::Change::kStored) continue;
    lines << QString::fromStdString(QVStringExtension::stringWithFormat(
        QVLocalizedString("%@: %@"), {shortcutEdits_[i]->accessibleName().toStdString(),
                                      shortcutRefusal(stored.refusal, stored.combination)}));
  }
  shortcutMessage_->setText(lines.join('\n'));
}

std::string QVPreferencesWindowController::launchAtLoginReason(const QVAgentInformation::LaunchAtLoginBlock& block) {
  // Every kind other than kAutostartFolder gets the sentence about the program.
  const char* reason = block.kind == QVAgentInformation::LaunchAtLoginBlock::kAutostartFolder
                           ? "Nothing can start at login: others can change the autostart folder %@."
                           : "Nothing can start at login: others can change the program at %@.";
  return QVStringExtension::stringWithFormat(QVLocalizedString(reason), {block.path});
}

void QVPreferencesWindowController::updateUserProfile() {
  const User user = parts_.currentUser ? parts_.currentUser() : User{};
  userNameTextField_->setText(QString::fromStdString(user.name));
  userEmailTextField_->setText(QString::fromStdString(user.email));
  if (!parts_.fetchProfilePicturePath) return;
  // The picture's path may come after the window is deleted, so the callback holds a QPointer and
  // gives up once it is null.
  QPointer<QVPreferencesWindowController> self(this);
  parts_.fetchProfilePicturePath([self](const std::string& path) {
    if (!self) return;
    // The default avatar goes in first; an empty path or a file that cannot be read gives a null
    // image and leaves it standing.
    self->userAvatarImageView_->setPhotoFromImage(QVAvatarImages::imageNamed("owner_default_avatar"));
    const QImage picture = path.empty() ? QImage() : QImage(QString::fromStdString(path));
    if (!picture.isNull()) self->userAvatarImageView_->setPhotoFromImage(picture);
  });
}

// Fills the agent page from the agent's current values. It keeps a copy of the folder list in
// folders_, which the add and remove buttons then edit and send back whole.
void QVPreferencesWindowController::loadAgentState() {
  QVPreferencesAgent& agent = *parts_.agent;
  folders_ = agent.folders();
  if (!QVAgentFolderTable::showsAllFolders(!folders_.empty(), agent.selectedAllFolder())) {
    specificFoldersButtonCell_->setChecked(true);
    addButton_->setEnabled(true);
    // Remove waits for a selected row; tableViewSelectionDidChange enables it.
    removeButton_->setEnabled(false);
    folderTableView_->setEnabled(true);
  } else {
    allFoldersButtonCell_->setChecked(true);
    addButton_->setEnabled(false);
    removeButton_->setEnabled(false);
    folderTableView_->setEnabled(false);
  }
  QVAgentFolderTable::fill(*folderTableView_, folders_);
  if (agent.isRegistered()) {
    agentNewNameTextField_->setText(QString::fromStdString(agent.name().value_or(std::string())));
    const std::string code = agent.accessCode().value_or(std::string());
    if (!code.empty()) passwardTextField_->setText(QString::fromStdString(code));
  } else {
    // An unregistered computer gets a suggested name made from the login name, and the code field
    // is not filled.
    const std::string login = parts_.currentUser ? parts_.currentUser().loginName : std::string();
    agentNewNameTextField_->setText(QString::fromStdString(QVPreferencesRules::defaultComputerName(login)));
  }
}

// Takes an untranslated title; an empty one hides the button and leaves its old text in place.
// rightButtonClick and leftButtonClick recognise a button by its localized title, so a title
// changed at a caller must be changed there too.
void QVPreferencesWindowController::setButton(QPushButton* button, const std::string& title) {
  button->setVisible(!title.empty());
  if (title.empty()) return;
  button->setText(QVLocalizedText(title));
  button->adjustSize();
}

void QVPreferencesWindowController::selectTab(QVPreferencesRules::Tab tab) {
  // A call for a tab that is not current only switches to it; the signal then calls again with the
  // indexes equal, so the rest runs once.
  if (tabView_->currentIndex() != tab) {
    tabView_->setCurrentIndex(tab);  // comes back here through the tab's signal
    return;
  }
  const bool registered = parts_.agent->isRegistered();
  const QVPreferencesRules::TabState state = QVPreferencesRules::tabState(tab, registered);
  setButton(leftButton_, state.leftTitle);
  // A click may have left either button disabled, so both start out enabled on each tab change.
  leftButton_->setEnabled(true);
  setButton(rightButton_, state.rightTitle);
  rightButton_->setEnabled(true);
  // Only Update depends on changed fields. Link, shown while unregistered, stays enabled.
  if (tab == QVPreferencesRules::kRemoteAgent && registered) {
    rightButton_->setEnabled(QVPreferencesRules::fieldsDifferFromAgent(
        FieldText(agentNewNameTextField_), FieldText(passwardTextField_), agentValues()));
  }
  agentNewNameTextField_->setEnabled(true);
  // The policies must change before the height: going from the agent page at 506 to the account
  // page at 256, the resize would otherwise stop at the agent page's minimum.
  fitToPage(tab);
  fetchWindowHeight(state.height);
}

void QVPreferencesWindowController::fitToPage(QVPreferencesRules::Tab tab) {
  // Only the page shown counts for the window's smallest size, so a short
  // page lets the window be short.
  for (int index = 0; index < tabView_->count(); ++index) {
    // A page with the Ignored policy adds nothing to the minimum size of the tab widget's stack.
    const QSizePolicy::Policy policy = index == tab ? QSizePolicy::Preferred : QSizePolicy::Ignored;
    tabView_->widget(index)->setSizePolicy(policy, policy);
  }
  // Recalculates at once instead of at the next layout event, so a resize that follows meets the
  // new minimum.
  layout()->activate();
}

void QVPreferencesWindowController::fetchWindowHeight(int height) {
  // A resize keeps the top edge where it is. (x() and y() are the frame's
  // corner, setGeometry() places the area inside it: the two would move the
  // window by the frame's title bar and border each time.)
  resize(width(), height);
}

QVPreferencesRules::Agent QVPreferencesWindowController::agentValues() const {
  // Read from the agent at each call, so a comparison uses what it holds now and not what the page
  // was loaded with.
  return {parts_.agent->name(), parts_.agent->accessCode()};
}

void QVPreferencesWindowController::autoStartCheckBoxClick() {
  if (parts_.setStartupMode) parts_.setStartupMode(autoStartCheckBox_->isChecked() ? 1 : 0);
}

// One handler for three actions, chosen by the title that setButton last gave the button. Log Out
// asks first, Update sends the changes and closes the window, and Link starts the agent and keeps
// the window open for the answer.
void QVPreferencesWindowController::rightButtonClick() {
  const QString title = rightButton_->text();
  if (title == QVLocalizedText("Log Out")) {
    std::string question = QVLocalizedString("Are you sure you want to Log Out?");
    // A running transfer outranks a meeting: with both under way, the question mentions the
    // transfer only.
    if (parts_.uploadIsRunning && parts_.uploadIsRunning()) {
      question = QVLocalizedString("Upload or download file is in progress, Do you want to quit?");
    } else if (parts_.isInMeet && parts_.isInMeet()) {
      question = QVStringExtension::stringWithFormat(QVLocalizedString("Do you want to end your %@?"),
                                                     {parts_.meetWord()});
    }
    // With no way to ask, nothing happens; the user is not logged out unasked.
    if (!parts_.askModal) return;
    // The return value stands for the first title in the list, so "Log Out" has to stay first. Any
    // other answer cancels.
    if (parts_.askModal(question, {QVLocalizedString("Log Out"), QVLocalizedString("Cancel")}) !=
        QVAlertBlocks::kFirstButtonReturn) {
      return;
    }
    // Logout comes last, after the transfers are cancelled and the agent is asked to unregister.
    // Nothing in this branch uses the window after it.
    if (parts_.cancelAllUploadTasks) parts_.cancelAllUploadTasks();
    parts_.agent->unregisterAgent();
    if (parts_.logout) parts_.logout();
  } else if (title == QVLocalizedText("Update")) {
    const std::string code = FieldText(passwardTextField_);
    const std::string name = FieldText(agentNewNameTextField_);
    const QVPreferencesRules::Agent agent = agentValues();
    // Equal fields mean that the button was enabled by a change of folders, so the folder choice
    // is applied again. Missing values count as empty fields here.
    if (code == agent.accessCode.value_or(std::string()) && name == agent.name.value_or(std::string())) {
      foldersApplyButtonClick();
    } else {
      // The code is sent even if only the name differs: going from "Desk" to "Lab" with the code
      // unchanged makes both calls. An emptied name is not sent.
      parts_.agent->updatePassward(code);
      if (!name.empty()) parts_.agent->updateName(name);
    }
    rightButton_->setEnabled(false);
    // Does not wait for the agent's answer, which comes through agentManagerUpdateSuccess or
    // agentManagerUpdateFailed.
    close();
  } else if (title == QVLocalizedText("Link")) {
    std::string name = FieldText(agentNewNameTextField_);
    // A cleared field falls back on the same default name that an unregistered agent's page starts
    // with.
    if (name.empty()) {
      name =
          QVPreferencesRules::defaultComputerName(parts_.currentUser ? parts_.currentUser().loginName : "");
    }
    // Only this choice needs storing here, as it may be the preset one that was never clicked;
    // choosing specific folders is stored by specificFolderClick.
    if (allFoldersButtonCell_->isChecked()) parts_.agent->setSelectedAllFolder(true);
    parts_.agent->startAgent(name, FieldText(passwardTextField_));
    rightButton_->setEnabled(false);
  }
}

void QVPreferencesWindowController::leftButtonClick() {
  // The title is checked so that the button acts only while it offers to unlink.
  if (leftButton_->text() != QVLocalizedText("Unlink Computer")) return;
  parts_.agent->unregisterAgent();
  // Blocks a second request until the answer: a failure enables the button again, a success hides
  // it.
  leftButton_->setEnabled(false);
}

void QVPreferencesWindowController::controlTextDidChange() {
  // Applies the editing rule to Link as well as Update, so clearing the name disables either one.
  rightButton_->setEnabled(QVPreferencesRules::updateEnabledWhileEditing(
      FieldText(agentNewNameTextField_), FieldText(passwardTextField_), agentValues()));
}

void QVPreferencesWindowController::allFolderClick() {
  folderTableView_->setEnabled(false);
  addButton_->setEnabled(false);
  removeButton_->setEnabled(false);
  // The radio button is already checked when clicked arrives, so this empties folders_ and the
  // table and sends an empty list.
  foldersApplyButtonClick();
  parts_.agent->setSelectedAllFolder(true);
}

void QVPreferencesWindowController::specificFolderClick() {
  folderTableView_->setEnabled(true);
  addButton_->setEnabled(true);
  removeButton_->setEnabled(false);
  // After a spell on all folders the list is empty, so this ends in removeFolders(); with folders
  // left it sends them again.
  foldersApplyButtonClick();
  parts_.agent->setSelectedAllFolder(false);
}

void QVPreferencesWindowController::addButtonClick() {
  if (!parts_.chooseFolders) return;
  const std::optional<std::vector<std::string>> chosen = parts_.chooseFolders();
  // No value leaves list, table and buttons as they were.
  if (!chosen) return;
  rightButton_->setEnabled(true);
  for (const std::string& path : *chosen) {
    // The last part of the path becomes the folder's shown name: "/home/ann/Docs" is listed as
    // "Docs".
    folders_.push_back({QFileInfo(QString::fromStdString(path)).fileName().toStdString(), path});
  }
  QVAgentFolderTable::fill(*folderTableView_, folders_);
  foldersApplyButtonClick();
}

void QVPreferencesWindowController::removeButtonClick() {
  const QList<QTableWidgetItem*> selected = folderTableView_->selectedItems();
  if (selected.isEmpty()) return;
  // The table row is used directly as the index into folders_, so the table must keep the order of
  // the vector and must not be sorted by itself.
  folders_.erase(folders_.begin() + selected.front()->row());
  QVAgentFolderTable::fill(*folderTableView_, folders_);
  rightButton_->setEnabled(true);
  foldersApplyButtonClick();
}

void QVPreferencesWindowController::tableViewSelectionDidChange() {
  removeButton_->setEnabled(!folderTableView_->selectedItems().isEmpty());
}

// Sends the folder choice to the agent. Specific folders with an empty list calls removeFolders();
// all folders first empties the list and the table and then sends the empty list; specific folders
// with entries sends them as they are. It reads the radio buttons, so they have to be set before
// the call.
void QVPreferencesWindowController::foldersApplyButtonClick() {
  if (specificFoldersButtonCell_->isChecked() && folders_.empty()) {
    parts_.agent->removeFolders();
    return;
  }
  if (allFoldersButtonCell_->isChecked()) {
    folders_.clear();
    QVAgentFolderTable::fill(*folderTableView_, folders_);
  }
  parts_.agent->setFolders(folders_);
}

void QVPreferencesWindowController::agentManagerStartAgentSuccess(const std::string& name) {
  setButton(leftButton_, "Unlink Computer");
  leftButton_->setEnabled(true);
  setButton(rightButton_, "Update");
  // Nothing differs from the agent right after linking; an edited field or a changed folder list
  // enables the button again.
  rightButton_->setEnabled(false);
  // Shows the name that came with the report, which may differ from the field if that was left
  // empty.
  agentNewNameTextField_->setText(QString::fromStdString(name));
  for (QWidget* widget : std::initializer_list<QWidget*>{allFoldersButtonCell_, specificFoldersButtonCell_,
                                                         folderTableView_, addButton_}) {
    widget->setEnabled(true);
  }
  removeButton_->setEnabled(false);
}

void QVPreferencesWindowController::agentManagerStartAgentFailed(const std::string& message) {
  showSheet("start remote agent failed, message(%@)", message);
}

void QVPreferencesWindowController::agentManagerUnlinkSuccess(bool stopped) {
  // The controls are reset in either case; the stored settings are cleared only when the agent
  // reports a stop.
  showUnlinkedAgent();
  if (stopped) parts_.agent->clearAll();
}

// Brings the page back to its unregistered look, with the default name, no code and all folders.
void QVPreferencesWindowController::showUnlinkedAgent() {
  leftButton_->hide();
  setButton(rightButton_, "Link");
  // The button may still be disabled from an earlier Link or Update click.
  rightButton_->setEnabled(true);
  agentNewNameTextField_->setEnabled(true);
  const std::string login = parts_.currentUser ? parts_.currentUser().loginName : std::string();
  agentNewNameTextField_->setText(QString::fromStdString(QVPreferencesRules::defaultComputerName(login)));
  passwardTextField_->clear();
  // setChecked() does not emit clicked, so allFolderClick does not run and nothing is sent to the
  // agent.
  allFoldersButtonCell_->setChecked(true);
  for (QWidget* widget : std::initializer_list<QWidget*>{folderTableView_, addButton_, removeButton_}) {
    widget->setEnabled(false);
  }
  // The copy is emptied along with the table, since rows and vector entries must correspond.
  folders_.clear();
  QVAgentFolderTable::fill(*folderTableView_, folders_);
  agentNewNameTextField_->setFocus();
}

void QVPreferencesWindowController::agentManagerUnlinkFailed(const std::string& message) {
  // Undoes the disabling in leftButtonClick, so the user can try again.
  leftButton_->setEnabled(true);
  showSheet("stop remote agent failed, message(%@)", message);
}

void QVPreferencesWindowController::agentManagerUpdateSuccess() {
  // The Update click has normally disabled the button and closed the window already, so success
  // shows no message.
  rightButton_->setEnabled(false);
}

void QVPreferencesWindowController::agentManagerUpdateFailed(const std::string& message) {
  showSheet("update remote agent failed, message(%@)", message);
}

// The format is a localization key with one "%@". It is translated before the message goes in, so
// the message itself appears as received.
void QVPreferencesWindowController::showSheet(const std::string& format, const std::string& message) {
  QVAlertBlocks::showSheetModalForWindow(
      this, QString::fromStdString(QVStringExtension::stringWithFormat(QVLocalizedString(format), {message})),
      QString(), QVAlertBlocks::kWarning, {QVLocalizedText("OK")}, nullptr);
}

void QVPreferencesWindowController::closeEvent(QCloseEvent* event) {
  // The callback must not delete the window on the spot, because the base handler still runs on it
  // afterwards.
  if (parts_.windowWillClose) parts_.windowWillClose();
  QWidget::closeEvent(event);
}
