// A web-application window: one page of the server in its host, a toolbar
// (upload, record, clip, refresh, downloads) for normal windows, an offline
// banner in front of the page while the network is down, meeting pop-ups
// opened in meeting windows with the opener's "appstatus", the meeting state
// its page reports, and a close button that only hides a normal window and
// only asks the owner for a meeting window. Main thread; made by the
// web-content manager, which (with the services) must outlive it; deleted
// later (deleteLater) when its owner lets it go.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <chrono>
#include <optional>
#include <string>

#include "app/uikit/QVModalOverlayController.h"
#include "app/web/QVJSBridge.h"
#include "app/web/QVWKWebPopUpViewController.h"
#include "app/web/QVWebContentWindow.h"
#include "app/web/QVWebServices.h"

class QLabel;
class QProgressBar;
class QStackedLayout;
class QToolBar;
class QVDownloadControl;
class QVWKWebViewController;
class QWebEngineProfile;

class QVWebContentWindowController final : public QMainWindow,
                                           public QVWebContentWindow,
                                           public QVJSBridge::Window,
                                           public QVWKWebPopUpViewControllerDelegate {
 public:
  static constexpr std::chrono::seconds kMeetPopUpInterval{3};
  static constexpr int kScreenMargin = 80;
  // A pop-up browser leaves this much of the page area free on each side.
  static constexpr int kPopUpInset = 40;

  QVWebContentWindowController(QVWebContentWindowControllerDelegate& owner,
                               QVWebContentWindowControllerActionsDelegate* actions, const QVWebServices& services);
  ~QVWebContentWindowController() override;

  const QVWebServices& services() const { return services_; }
  QVWKWebViewController* host() const { return host_; }
  QVDownloadControl* downloadControl() const { return downloadControl_; }
  bool isOfflineBannerShown() const;
  bool showsToolbar() const { return showToolbar_; }
  const std::optional<std::string>& storage() const { return storage_; }

  // ---- QVWebContentWindow ----
  QVWebMeetState& meetState() override { return meet_; }
  std::string pageUrl() const override;
  void showWindow() override;
  void setShowToolbar(bool show) override;
  void loadPageWithUrl(const std::string& url) override;
  void loadPageWithURLRequest(const std::string& url, const std::optional<std::string>& storage) override;
  void redirectToUrl(const std::string& url) override;
  void reload() override;
  void close() override;
  void orderOut() override { hide(); }
  bool isVisible() const override { return QMainWindow::isVisible(); }
  void makeKeyAndOrderFront() override;
  void miniaturize() override { showMinimized(); }
  void deminiaturize() override { showNormal(); }
  void hideDownloadFileListSegmentedControl() override;

  // ---- QVJSBridge::Window ----
  void reportMeetStatus(uint32_t status, const std::string& sessionKey) override;
  void showDownloadFileListSegmentedControl() override;
  void reloadPage() override { reload(); }

  // ---- from the host and its page ----
  void jsPostMessage(const std::string& message, bool fromServerPage);
  void handleStartProvisionalLoadOfSender();
  void handleFailedNavigationOfSender(const QString& error);
  void handleFinishedNavigationOfSender();
  // A page asks for a new window.
  void openNewWindowWithRequest(const std::string& url);
  // A pop-up browser over the page area, on the profile given; the answer is
  // the page to load the new window into. (The host opens new windows
  // through openNewWindowWithRequest and never asks for one.)
  QWebEnginePage* createWKWebViewWithConfiguration(QWebEngineProfile* profile);
  QVWKWebPopUpViewController* popupWKWebViewController() const { return popupWKWebViewController_; }
  QVModalOverlayController& modalOverlayController() { return modalOverlayController_; }
  void wkWebPopUpViewControllerWillClose(QVWKWebPopUpViewController& popUp) override;
  QStringList runOpenPanel(bool allowsMultipleSelection);
  void runJavaScriptAlertPanel(const QString& message);
  bool runJavaScriptConfirmPanel(const QString& message);
  // The page's AgentWindowVisibility event ("show" only: the host sends no
  // "hide").
  void fireJsWindowVisibilityChangeEvent(bool shown);

  // ---- the network ----
  void onNetworkDisconnected();
  void onNetworkConnected();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void windowDidLoad();
  void buildToolbar();
  bool windowShouldClose();
  void windowWillClose();
  void closePage();
  void setLoading(bool loading);

  QVWebContentWindowControllerDelegate& owner_;
  QVWebContentWindowControllerActionsDelegate* actions_;
  QVWebServices services_;
  QVJSBridge bridge_;
  QVWebMeetState meet_;
  std::optional<std::string> storage_;
  std::optional<std::chrono::steady_clock::time_point> lastStartMeetDate_;
  bool showToolbar_ = false;
  bool closing_ = false;
  bool loaded_ = false;

  QToolBar* toolbar_ = nullptr;
  QLabel* toolbarTitleField_ = nullptr;
  QProgressBar* loadProgressIndicator_ = nullptr;
  QAction* loadProgressItem_ = nullptr;
  QVDownloadControl* downloadControl_ = nullptr;
  QAction* downloadToobarItem_ = nullptr;
  QStackedLayout* pageArea_ = nullptr;
  QWidget* networkWarnningView_ = nullptr;
  QVWKWebViewController* host_ = nullptr;
  QVModalOverlayController modalOverlayController_;
  QPointer<QVWKWebPopUpViewController> popupWKWebViewController_;
  uint64_t disconnectedObserver_ = 0;
  uint64_t connectedObserver_ = 0;
};
