// The menu-bar item on the desktop's tray: an icon drawn for each image name
// (grey while disabled, yellow in a meeting, a turning arc while busy), its
// unread text painted beside the logo and in the tooltip, and a frameless
// popup under it that closes on a click elsewhere: the popup's header over
// its timeline and search pages, its options menu carrying the main menu.
// The popup is made once the user is signed in, while the main loop is idle
// (its window, its timeline's list and rows, laid out and painted once off
// the screen), so that the first click opens it as fast as any later one; a
// click before that makes it at once. Without a tray host (none answers, or the
// StatusNotifier watcher left the session bus) the popup is a normal window
// with the main menu in its bar, shown whenever the application is started
// again. Main thread; the manager must outlive the item.
#pragma once

#include <QFont>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

#include "app/shell/QVAppNeighbours.h"
#include "app/shell/QVStatusItemTexts.h"

class QDBusServiceWatcher;
class QMenuBar;
class QSystemTrayIcon;
class QTimer;
class QVAppManager;
class QVBinderListModel;
class QVIdleSteps;
class QVKeyWindow;
class QVMainMenu;
class QVStatusItemPopupTopViewController;
class QVTrayPopupDelegates;
class QVTimelineCalendarMirror;

class QVTrayStatusItem final : public QObject, public QVStatusItem {
 public:
  static constexpr int kFrameCount = 12;
  static constexpr int kFrameMilliseconds = 200;

  explicit QVTrayStatusItem(QVAppManager& manager, QObject* parent = nullptr);
  ~QVTrayStatusItem() override;

  void setEnable(bool enable) override;
  bool isEnable() const override { return enabled_; }
  void startRefresh() override;
  void stopRefresh() override;
  bool isRefreshing() const override;
  // The image name the icon shows (the status texts' names).
  const std::string& image() const { return image_; }
  // The text beside the logo and in the tooltip: the unread badge.
  const std::string& text() const { return text_; }
  // What "Mark all as read" does besides the timeline's own: removing the
  // application's desktop notifications. Set before the popup is made.
  void setClearNotifications(std::function<void()> clear) { clearNotifications_ = std::move(clear); }
  void updateText(const std::string& text, const std::string& image) override;
  // The reminder badge at the logo's upper right: shown only while enabled,
  // gone with the item's disabling; nothing of the application asks for it.
  void startReminder();
  void stopReminder();
  void hidePopover() override;
  void otherWindowBecameKey() override;
  void reloadTimeline() override;
  void cleanupSearch() override;
  void cleanupPopup() override;
  void acceptBinder(const std::string& binderId) override;
  void rejectBinder(const std::string& binderId) override;
  std::optional<std::string> binderIdWithSequence(uint32_t sequence) const override;
  bool presentWithoutTray() override;
  void presentPopover() override;

  // The main menu that the popup carries; set before the popup is made, it
  // must outlive the item.
  void setMainMenu(QVMainMenu* menu) { mainMenu_ = menu; }
  // A tray shows the item.
  bool hasTrayHost() const { return trayHost_; }
  // The bar of the popup's window (hidden while a tray shows the item); none
  // before the popup is made or without a main menu.
  QMenuBar* menuBar() const;

  // Opens the popup; not while busy or disabled.
  void showPopover();
  QWidget* popover() const;
  // The popup's content, made with the popup.
  QVStatusItemPopupTopViewController* header() const;
  // A left or right mouse-down on the icon: toggles the popup while enabled
  // and idle, then, in every case, tells the manager (a disabled item brings
  // the login window back).
  void mouseDown();
  // One tick of the busy animation: the next frame of the process-wide
  // counter, which a new run continues.
  void refreshImages();
  static int refreshFrame();
  const QVStatusItemTexts::Widths& widths() const { return widths_; }
  // The icon of an image name, or of a busy frame (0 to 11).
  static QIcon iconForImage(const std::string& image);
  // The icon the tray shows now.
  QIcon trayIcon() const;
  static QIcon busyFrame(int frame);
  static QFont textFont();

 protected:
  // The popup closed by a click elsewhere: the normal logo returns.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refreshIcon();
  void statusItemPopupMouseClick();
  void buildPopover();
  // The idle steps of the popup's making: the user's binder list read from
  // the core, the popup made (its timeline and search share that list), then
  // laid out and painted off the screen; each does nothing once done or
  // signed out.
  void readBinderList();
  void preparePopover();
  void paintPopoverOffScreen();
  // The popup as the tray's popup or as a window of its own.
  void applyTrayHost();
  void setTrayHost(bool trayHost);

  QVAppManager& manager_;
  QSystemTrayIcon* tray_ = nullptr;
  QTimer* busyTimer_ = nullptr;
  QVIdleSteps* idleSteps_ = nullptr;
  QDBusServiceWatcher* watcher_ = nullptr;
  QVMainMenu* mainMenu_ = nullptr;
  bool trayHost_ = false;
  QPointer<QVKeyWindow> popover_;
  // Painted once off the screen since it was made.
  bool popoverPainted_ = false;
  // Where the popup was last opened: the tray icon, else the pointer.
  QRect popoverAnchor_;
  QPointer<QMenuBar> menuBar_;
  QPointer<QVStatusItemPopupTopViewController> header_;
  // Holds the list read in its own step until the popup holds it.
  std::shared_ptr<QVBinderListModel> binderList_;
  std::unique_ptr<QVTrayPopupDelegates> delegates_;
  std::unique_ptr<QVTimelineCalendarMirror> calendar_;
  std::function<void()> clearNotifications_;
  bool enabled_ = false;
  bool reminding_ = false;
  std::string image_;
  std::string text_;
  QVStatusItemTexts::Widths widths_{QVStatusItemTexts::kIconWidth, QVStatusItemTexts::kIconWidth};
};
