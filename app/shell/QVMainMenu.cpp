#include "app/shell/QVMainMenu.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <optional>

#include "app/config/QVAppPaths.h"
#include "app/config/QVLocalizedCustomize.h"
#include "app/shell/QVAppManager.h"
#include "app/text/QVStringExtension.h"
#include "app/uikit/QVTextEditCommands.h"
#include "base/QvTracerClient.h"

namespace {

struct ItemRow {
  QVMainMenu::Item item;
  QVMainMenu::Menu menu;
  const char* key;  // empty: set by another part
};

// Menu order; the Meet item's title is the organisation's word.
constexpr ItemRow kItems[] = {
    {QVMainMenu::kAbout, QVMainMenu::kFirstMenu, "About %@"},
    {QVMainMenu::kServerSetting, QVMainMenu::kFirstMenu, "Server Setting"},
    {QVMainMenu::kPreference, QVMainMenu::kFirstMenu, "Preferences..."},
    {QVMainMenu::kCheckUpdates, QVMainMenu::kFirstMenu, "Check for Updates\u2026"},
    {QVMainMenu::kHide, QVMainMenu::kFirstMenu, "Hide %@"},
    {QVMainMenu::kHideOthers, QVMainMenu::kFirstMenu, "Hide Others"},
    {QVMainMenu::kShowAll, QVMainMenu::kFirstMenu, "Show All"},
    {QVMainMenu::kLogout, QVMainMenu::kFirstMenu, ""},
    {QVMainMenu::kQuit, QVMainMenu::kFirstMenu, "Quit %@"},
    {QVMainMenu::kUploadFile, QVMainMenu::kFileMenu, "Upload File..."},
    {QVMainMenu::kCaptureScreen, QVMainMenu::kFileMenu, "Capture Screen..."},
    {QVMainMenu::kRecordScreen, QVMainMenu::kFileMenu, "Record Screen Clip..."},
    {QVMainMenu::kMeet, QVMainMenu::kFileMenu, ""},
    {QVMainMenu::kClose, QVMainMenu::kFileMenu, "Close"},
    {QVMainMenu::kUndo, QVMainMenu::kEditMenu, "Undo"},
    {QVMainMenu::kRedo, QVMainMenu::kEditMenu, "Redo"},
    {QVMainMenu::kCut, QVMainMenu::kEditMenu, "Cut"},
    {QVMainMenu::kCopy, QVMainMenu::kEditMenu, "Copy"},
    {QVMainMenu::kPaste, QVMainMenu::kEditMenu, "Paste"},
    {QVMainMenu::kPasteAndMatch, QVMainMenu::kEditMenu, "Paste and Match Style"},
    {QVMainMenu::kDelete, QVMainMenu::kEditMenu, "Delete"},
    {QVMainMenu::kSelectAll, QVMainMenu::kEditMenu, "Select All"},
    {QVMainMenu::kFindMenu, QVMainMenu::kEditMenu, "Find"},
    {QVMainMenu::kFind, QVMainMenu::kEditMenu, "Find\u2026"},
    {QVMainMenu::kFindAndReplace, QVMainMenu::kEditMenu, "Find and Replace\u2026"},
    {QVMainMenu::kFindNext, QVMainMenu::kEditMenu, "Find Next"},
    {QVMainMenu::kFindPrevious, QVMainMenu::kEditMenu, "Find Previous"},
    {QVMainMenu::kUseSelectionForFind, QVMainMenu::kEditMenu, "Use Selection for Find"},
    {QVMainMenu::kJumpToSelection, QVMainMenu::kEditMenu, "Jump to Selection"},
    {QVMainMenu::kSpellingMenu, QVMainMenu::kEditMenu, "Spelling and Grammar"},
    {QVMainMenu::kShowSpelling, QVMainMenu::kEditMenu, "Show Spelling and Grammar"},
    {QVMainMenu::kCheckDocument, QVMainMenu::kEditMenu, "Check Document Now"},
    {QVMainMenu::kCheckSpellingWhileTyping, QVMainMenu::kEditMenu, "Check Spelling While Typing"},
    {QVMainMenu::kCheckGrammar, QVMainMenu::kEditMenu, "Check Grammar With Spelling"},
    {QVMainMenu::kCorrectSpelling, QVMainMenu::kEditMenu, "Correct Spelling Automatically"},
    {QVMainMenu::kSubstitutionsMenu, QVMainMenu::kEditMenu, "Substitutions"},
    {QVMainMenu::kShowSubstitutions, QVMainMenu::kEditMenu, "Show Substitutions"},
    {QVMainMenu::kSmartCopyPaste, QVMainMenu::kEditMenu, "Smart Copy/Paste"},
    {QVMainMenu::kSmartQuotes, QVMainMenu::kEditMenu, "Smart Quotes"},
    {QVMainMenu::kSmartDashes, QVMainMenu::kEditMenu, "Smart Dashes"},
    {QVMainMenu::kSmartLinks, QVMainMenu::kEditMenu, "Smart Links"},
    {QVMainMenu::kDataDetectors, QVMainMenu::kEditMenu, "Data Detectors"},
    {QVMainMenu::kTextReplacement, QVMainMenu::kEditMenu, "Text Replacement"},
    {QVMainMenu::kTransformationsMenu, QVMainMenu::kEditMenu, "Transformations"},
    {QVMainMenu::kMakeUpperCase, QVMainMenu::kEditMenu, "Make Upper Case"},
    {QVMainMenu::kMakeLowerCase, QVMainMenu::kEditMenu, "Make Lower Case"},
    {QVMainMenu::kCapitalize, QVMainMenu::kEditMenu, "Capitalize"},
    {QVMainMenu::kSpeechMenu, QVMainMenu::kEditMenu, "Speech"},
    {QVMainMenu::kStartSpeaking, QVMainMenu::kEditMenu, "Start Speaking"},
    {QVMainMenu::kStopSpeaking, QVMainMenu::kEditMenu, "Stop Speaking"},
    {QVMainMenu::kMinimize, QVMainMenu::kWindowMenu, "Minimize"},
    {QVMainMenu::kZoom, QVMainMenu::kWindowMenu, "Zoom"},
    {QVMainMenu::kMainWindow, QVMainMenu::kWindowMenu, "Main Window"},
    {QVMainMenu::kBringAllToFront, QVMainMenu::kWindowMenu, "Bring All to Front"},
};
static_assert(std::size(kItems) == QVMainMenu::kItemCount);

constexpr const char* kMenuKeys[] = {"", "File", "Edit", "Window"};

// Items enabled only while the user is online.
bool NeedsOnline(QVMainMenu::Item item) {
  switch (item) {
    case QVMainMenu::kPreference:
    case QVMainMenu::kLogout:
    case QVMainMenu::kUploadFile:
    case QVMainMenu::kCaptureScreen:
    case QVMainMenu::kRecordScreen:
    case QVMainMenu::kMeet:
      return true;
    default:
      return false;
  }
}

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

// The Edit items act as their keys do in the focused field or page.
constexpr std::pair<QVMainMenu::Item, QKeySequence::StandardKey> kEditKeys[] = {
    {QVMainMenu::kUndo, QKeySequence::Undo},
    {QVMainMenu::kRedo, QKeySequence::Redo},
    {QVMainMenu::kCut, QKeySequence::Cut},
    {QVMainMenu::kCopy, QKeySequence::Copy},
    {QVMainMenu::kPaste, QKeySequence::Paste},
    {QVMainMenu::kDelete, QKeySequence::Delete},
    {QVMainMenu::kSelectAll, QKeySequence::SelectAll},
    {QVMainMenu::kFind, QKeySequence::Find},
    {QVMainMenu::kFindAndReplace, QKeySequence::Replace},
    {QVMainMenu::kFindNext, QKeySequence::FindNext},
    {QVMainMenu::kFindPrevious, QKeySequence::FindPrevious},
};

// The Edit menu's submenus, each holding the items up to the next one.
constexpr QVMainMenu::Item kSubmenus[] = {QVMainMenu::kFindMenu, QVMainMenu::kSpellingMenu,
                                          QVMainMenu::kSubstitutionsMenu, QVMainMenu::kTransformationsMenu,
                                          QVMainMenu::kSpeechMenu};
constexpr QVMainMenu::Item kEditEnd = QVMainMenu::kMinimize;

// The submenu an item lies in; none for an item of a menu itself.
std::optional<QVMainMenu::Item> SubmenuOf(QVMainMenu::Item item) {
  std::optional<QVMainMenu::Item> holder;
  for (const QVMainMenu::Item submenu : kSubmenus) {
    if (item == submenu) return std::nullopt;
    if (item > submenu && item < kEditEnd) holder = submenu;
  }
  return holder;
}

void SendKeys(const QKeySequence& keys) {
  QWidget* target = QApplication::focusWidget();
  if (!target || keys.isEmpty()) return;
  const QKeyCombination key = keys[0];
  QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers());
  QKeyEvent release(QEvent::KeyRelease, key.key(), key.keyboardModifiers());
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &release);
}

// The application's windows that the user sees (the menu's own popups aside).
QWidgetList ShownWindows() {
  QWidgetList shown;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && !qobject_cast<QMenu*>(window)) shown << window;
  }
  return shown;
}

// A window of the application's own, as opposed to a dialog (whose keys are
// its own) or a menu, tooltip or other popup.
bool IsMainWindow(const QWidget& widget) {
  if (!widget.isWindow() || qobject_cast<const QDialog*>(&widget)) return false;
  const Qt::WindowType type = widget.windowType();
  return type == Qt::Window || type == Qt::Tool;
}

}  // namespace

QVMainMenu::QVMainMenu(QVAppManager& manager, std::function<uint64_t()> userState, QObject* parent)
    : QObject(parent), manager_(manager), userState_(std::move(userState)) {
  for (const ItemRow& row : kItems) actions_[row.item] = new QAction(this);
  actions_[kServerSetting]->setVisible(false);
  // An X11 client has no way to hide the windows of other programs (only the
  // window manager may, and none offers it to clients), so the item stays out
  // of the menu rather than doing nothing.
  actions_[kHideOthers]->setVisible(false);
  actions_[kLogout]->setText(tr("Log Out"));
  // The actions this menu performs itself, each through the manager.
  const std::pair<Item, std::function<void()>> performed[] = {
      {kAbout, [this] { manager_.showAboutWindow(); }},
      {kServerSetting, [this] { manager_.showServerSettingWindow(); }},
      {kPreference, [this] { manager_.openPreferences(); }},
      {kCheckUpdates, [this] { manager_.startUpgrade(); }},
      {kLogout, [this] { manager_.userLogout(); }},
      {kUploadFile, [this] { manager_.uploadFile(); }},
      {kCaptureScreen, [this] { manager_.clipRectangleScreen(); }},
      {kRecordScreen, [this] { manager_.recordScreen(); }},
      {kMeet, [this] { manager_.openMeetModule(); }},
      {kMainWindow, [this] { manager_.applicationReOpen(); }},
      // Quitting asks the delegate's questions first.
      {kQuit, [this] { manager_.parts().shell->terminate(); }},
      {kClose,
       [] {
         if (QWidget* window = QApplication::activeWindow()) window->close();
       }},
      {kMinimize,
       [] {
         if (QWidget* window = QApplication::activeWindow()) window->showMinimized();
       }},
      {kZoom,
       [] {
         QWidget* window = QApplication::activeWindow();
         if (window) window->isMaximized() ? window->showNormal() : window->showMaximized();
       }},
      {kBringAllToFront,
       [] {
         for (QWidget* window : ShownWindows()) window->raise();
       }},
      {kHide,
       [this] {
         hidden_.clear();
         for (QWidget* window : ShownWindows()) {
           hidden_ << window;
           window->hide();
         }
       }},
      {kShowAll,
       [this] {
         for (QWidget* window : hidden_) {
           if (window) window->show();
         }
         hidden_.clear();
       }},
  };
  for (const auto& [item, perform] : performed) {
    connect(actions_[item], &QAction::triggered, this, perform);
  }
  for (const auto& [item, key] : kEditKeys) {
    if (item == kFindNext || item == kFindPrevious) continue;
    connect(actions_[item], &QAction::triggered, this, [key] { SendKeys(QKeySequence(key)); });
  }
  // The commands no key performs, on the focused field or page. Find Next
  // and Find Previous look for the text Use Selection for Find took, and
  // are their keys until then.
  using Commands = QVTextEditCommands::Transformation;
  const std::pair<Item, std::function<void()>> edits[] = {
      {kPasteAndMatch, [] { QVTextEditCommands::pasteAndMatchStyle(QApplication::focusWidget()); }},
      {kUseSelectionForFind,
       [this] {
         const QString text = QVTextEditCommands::selection(QApplication::focusWidget());
         if (!text.isEmpty()) findText_ = text;
       }},
      {kJumpToSelection, [] { QVTextEditCommands::jumpToSelection(QApplication::focusWidget()); }},
      {kFindNext,
       [this] {
         if (!QVTextEditCommands::find(QApplication::focusWidget(), findText_, false))
           SendKeys(QKeySequence(QKeySequence::FindNext));
       }},
      {kFindPrevious,
       [this] {
         if (!QVTextEditCommands::find(QApplication::focusWidget(), findText_, true))
           SendKeys(QKeySequence(QKeySequence::FindPrevious));
       }},
      {kMakeUpperCase,
       [] { QVTextEditCommands::transformSelection(QApplication::focusWidget(), Commands::kUpperCase); }},
      {kMakeLowerCase,
       [] { QVTextEditCommands::transformSelection(QApplication::focusWidget(), Commands::kLowerCase); }},
      {kCapitalize,
       [] { QVTextEditCommands::transformSelection(QApplication::focusWidget(), Commands::kCapitalize); }},
  };
  for (const auto& [item, perform] : edits) connect(actions_[item], &QAction::triggered, this, perform);
  for (const Item submenu : kSubmenus) {
    submenus_.push_back(std::make_unique<QMenu>());
    actions_[submenu]->setMenu(submenus_.back().get());
    actions_[submenu]->setVisible(!isHidden(submenu));
  }
  // The Linux desktops' keys, whatever the platform theme's scheme says.
  actions_[kQuit]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  actions_[kClose]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  localizeMenus();
  validate();
  qApp->installEventFilter(this);
}

QVMainMenu::~QVMainMenu() = default;

std::vector<std::string> QVMainMenu::keyCombinations() const {
  QList<QKeySequence> keys;
  for (const QAction* action : actions_) keys << action->shortcuts();
  for (const auto& [item, key] : kEditKeys) keys << QKeySequence::keyBindings(key);
  std::vector<std::string> combinations;
  for (const QKeySequence& sequence : keys) {
    if (!sequence.isEmpty())
      combinations.push_back(sequence.toString(QKeySequence::PortableText).toStdString());
  }
  return combinations;
}

bool QVMainMenu::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    validate();
  } else if (event->type() == QEvent::Show && watched->isWidgetType()) {
    auto* window = static_cast<QWidget*>(watched);
    if (IsMainWindow(*window) && !window->actions().contains(actions_[kQuit])) {
      window->addActions(QList<QAction*>(std::begin(actions_), std::end(actions_)));
    }
  }
  return false;
}

void QVMainMenu::populate(QMenuBar* bar) {
  populate([bar](const QString& title) { return bar->addMenu(title); });
}

void QVMainMenu::populate(QMenu* menu) {
  populate([menu](const QString& title) { return menu->addMenu(title); });
}

void QVMainMenu::populate(const std::function<QMenu*(const QString& title)>& addMenu) {
  QMenu* menus[kMenuCount] = {};
  for (int menu = 0; menu < kMenuCount; ++menu) {
    menus[menu] = addMenu(menuTitles_[menu]);
    // A screen reader names an open submenu so (its window keeps the
    // application's title).
    menus[menu]->setAccessibleName(menuTitles_[menu]);
    // Enabled states follow the user state each time a menu opens.
    connect(menus[menu], &QMenu::aboutToShow, this, &QVMainMenu::validate);
  }
  for (const ItemRow& row : kItems) {
    const std::optional<Item> submenu = SubmenuOf(row.item);
    QMenu* into = submenu ? actions_[*submenu]->menu() : menus[row.menu];
    // A submenu shared by several bars gets its items once.
    if (!into->actions().contains(actions_[row.item])) into->addAction(actions_[row.item]);
  }
}

bool QVMainMenu::isHidden(Item item) {
  switch (item) {
    case kServerSetting:
    // Hidden on every desktop: the system's own text substitutions.
    case kSubstitutionsMenu:
    // Neither Qt's text fields nor the web engine as Debian builds it can
    // check spelling: the engine reads only dictionaries in a format of its
    // own, and no Debian package carries one.
    case kSpellingMenu:
    // Nothing of this desktop reads text aloud: it would take Qt's speech
    // module and a speech engine in every installation for two commands.
    case kSpeechMenu:
      return true;
    default:
      return false;
  }
}

std::string QVMainMenu::localizedMenuString(const std::string& key) {
  // No language but the keys' own has a "menu" table yet.
  return key;
}

std::string QVMainMenu::titleKey(Item item) {
  return kItems[item].key;
}

QString QVMainMenu::menuTitle(Menu menu) const {
  return menuTitles_[menu];
}

void QVMainMenu::localizeMenus() {
  QV_LOG_INFO("version %s", QVAppPaths::appShortVersion().c_str());
  const std::string name = QVAppPaths::appDisplayName();
  menuTitles_[kFirstMenu] = Text(name);
  for (int menu = kFileMenu; menu < kMenuCount; ++menu)
    menuTitles_[menu] = Text(localizedMenuString(kMenuKeys[menu]));
  for (const ItemRow& row : kItems) {
    if (!*row.key) continue;
    actions_[row.item]->setText(
        Text(QVStringExtension::stringWithFormat(localizedMenuString(row.key), {name})));
  }
  localizeMeetItem();
}

void QVMainMenu::localizeMeetItem() {
  actions_[kMeet]->setText(Text(
      QVStringExtension::stringWithFormat("%@...", {QVLocalizedCustomize::localizedStringWithName("Meet")})));
}

bool QVMainMenu::validateMenuItem(Item item, uint64_t userState) {
  if (NeedsOnline(item)) return userState == QVAppManager::kUserStateOnline;
  if (item == kServerSetting) return userState == QVAppManager::kUserStateNone;
  return true;
}

void QVMainMenu::validate() {
  const uint64_t state = userState_ ? userState_() : QVAppManager::kUserStateNone;
  for (int item = 0; item < kItemCount; ++item)
    actions_[item]->setEnabled(validateMenuItem(Item(item), state));
}
