// The main menu: one set of actions that the popup carries in its options
// menu and, without a tray host, in its window's bar, titled from the string
// table "menu" (a key without an entry shows itself; "%@" takes the
// application's name), enabled by the user state, each of its own actions
// forwarded to the application manager; the Edit items act as their keys in
// the focused field, the Window items on the application's windows. Every
// window of the application (the login window, the web windows, the popup,
// but not a dialog) carries the same actions, so their shortcuts work in all
// of them. Main thread, after the QApplication. The manager must outlive the
// menu.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QVAppManager;

class QVMainMenu : public QObject {
 public:
  enum Item {
    kAbout,
    kServerSetting,
    kPreference,
    kCheckUpdates,
    kHide,
    kHideOthers,
    kShowAll,
    kLogout,
    kQuit,
    kUploadFile,
    kCaptureScreen,
    kRecordScreen,
    kMeet,
    kClose,
    kUndo,
    kRedo,
    kCut,
    kCopy,
    kPaste,
    kPasteAndMatch,
    kDelete,
    kSelectAll,
    // Each "...Menu" item holds the items that follow it, up to the next one
    // or the Window menu.
    kFindMenu,
    kFind,
    kFindAndReplace,
    kFindNext,
    kFindPrevious,
    kUseSelectionForFind,
    kJumpToSelection,
    kSpellingMenu,
    kShowSpelling,
    kCheckDocument,
    kCheckSpellingWhileTyping,
    kCheckGrammar,
    kCorrectSpelling,
    kSubstitutionsMenu,
    kShowSubstitutions,
    kSmartCopyPaste,
    kSmartQuotes,
    kSmartDashes,
    kSmartLinks,
    kDataDetectors,
    kTextReplacement,
    kTransformationsMenu,
    kMakeUpperCase,
    kMakeLowerCase,
    kCapitalize,
    kSpeechMenu,
    kStartSpeaking,
    kStopSpeaking,
    kMinimize,
    kZoom,
    kMainWindow,
    kBringAllToFront,
    kItemCount
  };
  enum Menu { kFirstMenu, kFileMenu, kEditMenu, kWindowMenu, kMenuCount };

  // state: the user state now (0 signed out, 1 offline, 2 online).
  QVMainMenu(QVAppManager& manager, std::function<uint64_t()> userState, QObject* parent = nullptr);
  ~QVMainMenu() override;

  // Builds the four menus into a window's bar, or as submenus of a menu (the
  // popup's options). The actions are shared: one bar or menu may be filled
  // once, any number of them in all.
  void populate(QMenuBar* bar);
  void populate(QMenu* menu);
  // Sets every title (once at launch).
  void localizeMenus();
  // The Meet item's title, the organisation's word for a meeting: again
  // whenever the organisation's words change.
  void localizeMeetItem();
  QAction* item(Item item) const { return actions_[item]; }
  QString menuTitle(Menu menu) const;
  // The key combinations the items answer to (Qt's portable text): Quit's,
  // Close's and the Edit items' keys as this desktop binds them.
  std::vector<std::string> keyCombinations() const;

  // Enabled in this user state.
  static bool validateMenuItem(Item item, uint64_t userState);
  // The title key of an item ("%@" for the application's name); empty for
  // an item whose title another part sets (Log Out).
  static std::string titleKey(Item item);
  // The text of a key of the table "menu": the key itself when the table
  // has no entry.
  static std::string localizedMenuString(const std::string& key);
  // Hidden at all times: the server settings, and the submenus whose
  // commands this desktop does not offer (see the constructor).
  static bool isHidden(Item item);
  // The text that Use Selection for Find took, which Find Next and Find
  // Previous look for; empty until then.
  const QString& findText() const { return findText_; }

 protected:
  // Gives each window that shows the actions, and brings their enabled states
  // up to date before a key is matched against their shortcuts.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void populate(const std::function<QMenu*(const QString& title)>& addMenu);
  void validate();

  QVAppManager& manager_;
  std::function<uint64_t()> userState_;
  QAction* actions_[kItemCount] = {};
  // The submenus of the "...Menu" items, shared by every bar and menu.
  std::vector<std::unique_ptr<QMenu>> submenus_;
  QString findText_;
  // The windows the Hide item hid, for Show All.
  QList<QPointer<QWidget>> hidden_;
  QString menuTitles_[kMenuCount];
};
