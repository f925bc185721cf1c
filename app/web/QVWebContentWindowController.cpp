/*
 * Puts a web page host inside a Qt main window and passes calls between the page, the toolbar, the
 * services and the owner. Construction builds the page area, the offline banner and the toolbar,
 * and subscribes to network notifications last. The owner's load, redirect and reload calls go
 * down to host_; the host's reports come back up to drive the progress indicator and the scripts
 * run in a finished page, while page messages go to bridge_. Every close ends in closeEvent, and
 * an accepted one drops host_ before the owner is told, so host_ can be null while the window
 * still exists.
 */
#include "app/web/QVWebContentWindowController.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QStackedLayout>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <any>

#include "app/config/QVAgentInformation.h"
#include "app/config/QVAppPaths.h"
#include "app/config/QVConfigureManager.h"
#include "app/config/QVNetworkNotifications.h"
#include "app/desktop/QVAppGeneralManager.h"
#include "app/text/QVLocalizedString.h"
#include "app/text/QVLocalizedText.h"
#include "app/text/QVStringExtension.h"
#include "app/uikit/QVToolbarIcons.h"
#include "app/uikit/QVWindowFront.h"
#include "app/web/QVDownloadControl.h"
#include "app/web/QVFileChoosing.h"
#include "app/web/QVWKWebViewController.h"
#include "app/web/QVWebPolicy.h"
#include "base/QvTracerClient.h"
#include "model/common/QVNotificationCenter.h"
#include "platform/MainLoop.h"

namespace {

// The inner size 9 is the longest marker, eight characters, plus its terminating zero; a longer
// marker needs a larger size.
constexpr char kMeetPopUpMarkers[][9] = {"#mymeet", "#/mymeet"};
constexpr auto kFullScreenExitDelay = std::chrono::milliseconds(600);

}  // namespace

// bridge_ is given the member services_, not the parameter, so services_ must stay declared before
// bridge_ in the class: members are initialised in declaration order.
QVWebContentWindowController::QVWebContentWindowController(
    QVWebContentWindowControllerDelegate& owner, QVWebContentWindowControllerActionsDelegate* actions,
    const QVWebServices& services)
    : owner_(owner), actions_(actions), services_(services), bridge_(*this, services_) {
  windowDidLoad();
}

// The ids come from windowDidLoad. Removing the observers here keeps the notification center from
// collecting dead callbacks as windows come and go.
QVWebContentWindowController::~QVWebContentWindowController() {
  QVNotificationCenter::defaultCenter().removeObserver(disconnectedObserver_);
  QVNotificationCenter::defaultCenter().removeObserver(connectedObserver_);
}

// Runs once, from the constructor. The order matters: buildToolbar creates loadProgressItem_ and
// downloadControl_, which setLoading and the download check below it use without a null test.
void QVWebContentWindowController::windowDidLoad() {
  QV_LOG_INFO("web window set up");
  resize(1100, 760);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // On a narrow screen too the toolbar's right end (the download control)
    // stays on the screen.
    const QRect frame = screen->geometry();
    // The height leaves kScreenMargin free, the width does not. On a 1024 x 768 screen the wished
    // 1100 x 760 becomes 1024 x 688.
    resize(std::min(width(), frame.width()), std::min(height(), frame.height() - kScreenMargin));
  }
  setWindowTitle(QString::fromStdString(QVAppPaths::appDisplayName()));

  auto* area = new QWidget(this);
  area->setAutoFillBackground(true);
  QPalette palette = area->palette();
  palette.setColor(QPalette::Window, QColor::fromRgbF(0.96f, 0.96f, 0.96f, 1.0f));
  area->setPalette(palette);
  pageArea_ = new QStackedLayout(area);
  // StackOne shows a single widget at a time, so the page and the offline banner replace each
  // other and isOfflineBannerShown need only compare the current widget.
  pageArea_->setStackingMode(QStackedLayout::StackOne);
  // The engine's own cache is off (QVWKWebViewController::setUpProfile):
  // pages are fresh in every window without clearing it, which stalls loads.
  if (services_.removeAllCachedResponses) services_.removeAllCachedResponses();
  // The host gets a reference to this window and reports its loads, new-window requests and
  // dialogs through it.
  host_ = new QVWKWebViewController(*this, area);
  pageArea_->addWidget(host_);

  networkWarnningView_ = new QWidget(area);
  auto* banner = new QVBoxLayout(networkWarnningView_);
  banner->addStretch();
  auto* first = new QLabel(QVLocalizedText("You Are Not Connected to the Internet"), networkWarnningView_);
  QFont font = first->font();
  font.setPointSizeF(font.pointSizeF() * 1.6);
  font.setBold(true);
  first->setFont(font);
  auto* second =
      new QLabel(QVLocalizedText("This page can't be displayed because your computer is currently offline"),
                 networkWarnningView_);
  for (QLabel* line : {first, second}) {
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    banner->addWidget(line);
  }
  banner->addStretch();
  pageArea_->addWidget(networkWarnningView_);
  pageArea_->setCurrentWidget(host_);
  setCentralWidget(area);

  buildToolbar();
  setLoading(true);
  QVDownLoadManager* downloads = services_.downloads;
  // The list button starts hidden when there is no download manager, or when it has neither
  // finished files nor running tasks. One of either is enough to leave it as it is.
  if (!downloads || (!downloads->hasDownloadedFiles() && downloads->downloadTaskArray().empty())) {
    downloadControl_->hideDownloadFileListSegmentedControl();
  }

  QPointer<QVWebContentWindowController> held(this);
  QVNotificationCenter& center = QVNotificationCenter::defaultCenter();
  // The callback holds a QPointer, not a bare this, so a notification that arrives once the window
  // is destroyed finds null and does nothing.
  disconnectedObserver_ = center.addObserver(QVNetworkNotifications::kDisconnected, [held](const std::any&) {
    if (held) held->onNetworkDisconnected();
  });
  connectedObserver_ = center.addObserver(QVNetworkNotifications::kConnected, [held](const std::any&) {
    if (held) held->onNetworkConnected();
  });
}

void QVWebContentWindowController::buildToolbar() {
  toolbar_ = addToolBar(tr("Toolbar"));
  toolbar_->setMovable(false);
  toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // Pairs each icon and label with a member function of the actions delegate, so one loop can wire
  // all three buttons. A further action needs only a row here and a method in the delegate.
  const struct {
    QVToolbarIcons::Kind icon;
    const char* name;
    void (QVWebContentWindowControllerActionsDelegate::*action)();
  } segments[] = {
      {QVToolbarIcons::Kind::kUpload, "Upload File",
       &QVWebContentWindowControllerActionsDelegate::webContentWindowControllerUploadFile},
      {QVToolbarIcons::Kind::kRecord, "Record Screen",
       &QVWebContentWindowControllerActionsDelegate::webContentWindowControllerRecordScreen},
      {QVToolbarIcons::Kind::kClip, "Clip Screen",
       &QVWebContentWindowControllerActionsDelegate::webContentWindowControllerClipScreen},
  };
  for (const auto& segment : segments) {
    QAction* action = toolbar_->addAction(QVToolbarIcons::icon(segment.icon), QVLocalizedText(segment.name));
    // The member pointer is copied into the lambda because segments is a local array that is gone
    // once this method returns. With no actions delegate a click is logged and has no other
    // effect.
    connect(action, &QAction::triggered, this, [this, member = segment.action] {
      QV_LOG_INFO("toolbar action");
      if (actions_) (actions_->*member)();
    });
  }
  QAction* refresh =
      toolbar_->addAction(QVToolbarIcons::icon(QVToolbarIcons::Kind::kRefresh), QVLocalizedText("Refresh"));
  connect(refresh, &QAction::triggered, this, [this] {
    QV_LOG_INFO("refresh");
    reload();
  });
  // This expanding spacer and the one after the title share the free width equally, which keeps
  // the title between the two groups of buttons.
  auto* spacer = new QWidget(toolbar_);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolbar_->addWidget(spacer);
  toolbarTitleField_ = new QLabel(QString::fromStdString(QVAppPaths::appDisplayName()), toolbar_);
  toolbar_->addWidget(toolbarTitleField_);
  auto* spacerAfter = new QWidget(toolbar_);
  spacerAfter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolbar_->addWidget(spacerAfter);
  loadProgressIndicator_ = new QProgressBar(toolbar_);
  // An equal minimum and maximum of 0 makes Qt draw a busy indicator instead of a percentage; no
  // load progress is tracked here.
  loadProgressIndicator_->setRange(0, 0);
  loadProgressIndicator_->setMaximumSize(40, 12);
  loadProgressIndicator_->setTextVisible(false);
  // A toolbar shows or hides its widgets through their actions.
  loadProgressItem_ = toolbar_->addWidget(loadProgressIndicator_);
  downloadControl_ = new QVDownloadControl(services_, toolbar_);
  downloadToobarItem_ = toolbar_->addWidget(downloadControl_);
  // Set after addWidget, because the callback goes through downloadToobarItem_, the action that
  // addWidget returns.
  downloadControl_->setItemVisible = [this](bool shown) { downloadToobarItem_->setVisible(shown); };
}

// ---- the owner's operations ----

std::string QVWebContentWindowController::pageUrl() const {
  // Empty once closePage has let the host go, so the owner's will-close callback can no longer
  // learn the address from here.
  return host_ ? host_->currentUrl() : std::string();
}

void QVWebContentWindowController::showWindow() {
  QVWindowFront::bringForward(*this);
}

void QVWebContentWindowController::makeKeyAndOrderFront() {
  showWindow();
}

void QVWebContentWindowController::setShowToolbar(bool show) {
  QV_LOG_INFO("show toolbar %d", show ? 1 : 0);
  showToolbar_ = show;
  toolbar_->setVisible(show);
  // A meeting window's title names the application; the toolbar's title
  // field is for normal windows.
  setWindowTitle(QString::fromStdString(QVAppPaths::appDisplayName()));
}

// Also the fallback of redirectToUrl and the first step of loadPageWithURLRequest; both are
// affected by the reset of storage_ here.
void QVWebContentWindowController::loadPageWithUrl(const std::string& url) {
  storage_.reset();
  if (host_) host_->loadRequestWithUrlString(url);
}

void QVWebContentWindowController::loadPageWithURLRequest(const std::string& url,
                                                          const std::optional<std::string>& storage) {
  // The load comes first because loadPageWithUrl clears storage_; assigning before it would lose
  // the new value. The value is not needed until handleFinishedNavigationOfSender runs.
  loadPageWithUrl(url);
  storage_ = storage;
}

void QVWebContentWindowController::redirectToUrl(const std::string& url) {
  QV_LOG_INFO("url = %s", QVWebPolicy::loggableUrl(url).c_str());
  // A page that has not finished loading has no script context to redirect.
  if (!loaded_) {
    loadPageWithUrl(url);
    return;
  }
  // Unlike the fallback above, the script route leaves storage_ in place, so a load that finishes
  // after the redirect writes the carried value again.
  if (host_) host_->evaluateJavaScript(QVJSBridge::redirectScript(url));
}

void QVWebContentWindowController::reload() {
  if (host_) host_->reload();
}

// Setting closing_ first makes closeEvent skip windowShouldClose. Without it a normal window would
// only hide, and a meeting window would ask the owner about a close the owner itself ordered.
void QVWebContentWindowController::close() {
  closing_ = true;
  QMainWindow::close();
}

void QVWebContentWindowController::hideDownloadFileListSegmentedControl() {
  downloadControl_->hideDownloadFileListSegmentedControl();
}

bool QVWebContentWindowController::isOfflineBannerShown() const {
  return pageArea_->currentWidget() == networkWarnningView_;
}

// ---- the bridge ----

void QVWebContentWindowController::jsPostMessage(const std::string& message, bool fromServerPage) {
  bridge_.jsPostMessage(message, fromServerPage);
}

void QVWebContentWindowController::reportMeetStatus(uint32_t status, const std::string& sessionKey) {
  owner_.webContentWindowControllerMeetStatusChange(*this, status, sessionKey);
}

void QVWebContentWindowController::showDownloadFileListSegmentedControl() {
  downloadControl_->showDownloadFileListSegmentedControl();
}

// A call with false is logged and goes no further; changeEvent passes true each time the window
// becomes active.
void QVWebContentWindowController::fireJsWindowVisibilityChangeEvent(bool shown) {
  QV_LOG_INFO("visibility %d", shown ? 1 : 0);
  if (shown && host_) host_->evaluateJavaScript(QVJSBridge::visibilityScript(true));
}

// ---- the host's reports ----

void QVWebContentWindowController::setLoading(bool loading) {
  loadProgressItem_->setVisible(loading);
}

void QVWebContentWindowController::handleStartProvisionalLoadOfSender() {
  setLoading(true);
}

void QVWebContentWindowController::handleFailedNavigationOfSender(const QString& error) {
  QV_LOG_INFO("error=%s", error.toStdString().c_str());
  setLoading(false);
}

// Runs after every finished load, reloads included. storage_ is kept after it is written, so a
// reloaded page gets it again; an absent or empty value writes nothing and leaves what the page
// has.
void QVWebContentWindowController::handleFinishedNavigationOfSender() {
  QV_LOG_INFO("page loaded");
  loaded_ = true;
  host_->evaluateJavaScript(QVJSBridge::postMessageScript());
  if (storage_ && !storage_->empty()) host_->evaluateJavaScript(QVJSBridge::storageWriteScript(*storage_));
  setLoading(false);
}

QWebEnginePage* QVWebContentWindowController::createWKWebViewWithConfiguration(QWebEngineProfile* profile) {
  QV_LOG_INFO("pop-up browser");
  auto* popUp = new QVWKWebPopUpViewController(profile, services_, this);
  popupWKWebViewController_ = popUp;
  QWidget* area = pageArea_->parentWidget();
  // The inset is taken off twice per dimension, once for each side: an area of 1000 x 700 gives a
  // pop-up of 920 x 620.
  popUp->setFixedSize(area->size() - QSize(2 * kPopUpInset, 2 * kPopUpInset));
  modalOverlayController_.presentViewController(popUp, area, true, nullptr);
  return popUp->page();
}

void QVWebContentWindowController::wkWebPopUpViewControllerWillClose(QVWKWebPopUpViewController&) {
  QPointer<QVWebContentWindowController> held(this);
  // popupWKWebViewController_ is cleared in the dismissal's callback, not at once, so until then
  // it still names the closing pop-up. The window may be gone by that time, hence the held
  // pointer.
  modalOverlayController_.dismissViewControllerAnimated(true, [held] {
    if (held) held->popupWKWebViewController_ = nullptr;
  });
}

// Sorts a page's request for a new window into a meeting window from the owner, the browser, the
// system, or nothing. The meeting route is tried first and needs a marker in the address.
void QVWebContentWindowController::openNewWindowWithRequest(const std::string& url) {
  QV_LOG_INFO("request: %s", QVWebPolicy::loggableUrl(url).c_str());
  const QUrl link(QString::fromStdString(url));
  bool meetPopUp = false;
  for (const char* marker : kMeetPopUpMarkers) meetPopUp = meetPopUp || url.find(marker) != std::string::npos;
  // Both the target and the page that asks must be of the server's origin, as the new window
  // receives this page's stored value. A marked address that fails this goes on to the ordinary
  // routes below.
  if (meetPopUp && QVWebPolicy::isServerOrigin(link) &&
      QVWebPolicy::isServerOrigin(QUrl(QString::fromStdString(pageUrl())))) {
    const auto now = std::chrono::steady_clock::now();
    // A dropped request does not move the time, so the interval counts from the last one let
    // through: of requests at 0, 2 and 4 seconds, the first and third pass. The steady clock is
    // unaffected by changes to the system time.
    if (lastStartMeetDate_ && now - *lastStartMeetDate_ < kMeetPopUpInterval) return;
    lastStartMeetDate_ = now;
    QPointer<QVWebContentWindowController> held(this);
    // A closed window has let its page go before it is deleted.
    services_.afterPluginCheck(
        [held] { return held && held->host_; },
        [held, url] {
          // The address has a marker starting with '#', so the added text becomes part of the
          // fragment, which browsers do not send to the server.
          const std::string meetUrl = url + "&type=" + QVConfigureManager::agentType();
          // The storage is read from the opener's page, and the answer comes later through a
          // callback, by which time the window may be deleted. A result that is not a string is
          // passed on as no storage.
          held->host_->evaluateJavaScript(
              QVJSBridge::storageReadScript(), [held, meetUrl](const QVariant& value) {
                if (!held) return;
                const std::optional<std::string> storage = value.typeId() == QMetaType::QString
                                                               ? std::optional(value.toString().toStdString())
                                                               : std::nullopt;
                held->owner_.webContentWindowControllerOpenMeetWindowWithRequest(*held, meetUrl, storage);
              });
        });
    return;
  }
  // Requests outside the meeting route leave the application through the desktop service; without
  // one they are dropped. A meeting address is recognised first, then the scheme decides, and what
  // neither accepts is only logged.
  QVWebDesktop* desktop = services_.desktop;
  if (!desktop) return;
  if (QVAppGeneralManager::sharedInstance().isMeetUrl(url)) {
    desktop->openMeetWithBrowser(url);
  } else if (QVWebPolicy::mayOpenExternally(link)) {
    desktop->openWithSystem(url);
  } else {
    QV_LOG_WARN("a new window of this scheme is not opened: %s", QVWebPolicy::loggableUrl(url).c_str());
  }
}

// The empty list stands for three cases: no desktop service, no choice made, or a refusal. The
// page cannot tell them apart, but a refusal is also shown to the user.
QStringList QVWebContentWindowController::runOpenPanel(bool allowsMultipleSelection) {
  QV_LOG_INFO("open panel");
  if (!services_.desktop) return {};
  const std::optional<std::vector<std::string>> chosen =
      services_.desktop->runOpenPanel(allowsMultipleSelection);
  if (!chosen) return {};
  const QVFileChoosing::Answer answer = QVFileChoosing::answerForPaths(
      *chosen, QVAgentInformation::sharedInfomation().uploadLimit(), QVFileChoosing::privateTemporaryFolder());
  // One refusal rejects the whole selection. When accepted, the page gets answer.paths, not the
  // paths the user chose, so changes to them belong in QVFileChoosing.
  if (answer.refusal) {
    services_.desktop->showModleMessage(*answer.refusal, std::string());
    return {};
  }
  QStringList paths;
  for (const std::string& path : answer.paths) paths << QString::fromStdString(path);
  return paths;
}

void QVWebContentWindowController::runJavaScriptAlertPanel(const QString& message) {
  QV_LOG_INFO("page alert");
  if (services_.desktop) services_.desktop->askModal(message.toStdString(), {QVLocalizedString("OK")});
}

bool QVWebContentWindowController::runJavaScriptConfirmPanel(const QString& message) {
  QV_LOG_INFO("page confirm");
  // Without a desktop service there is nobody to ask, and the page gets false, as if the user had
  // declined.
  return services_.desktop && services_.desktop->askModal(message.toStdString(), {"Yes", "No"}) == 1000;
}

// ---- the network ----

void QVWebContentWindowController::onNetworkDisconnected() {
  QV_LOG_INFO("network disconnected");
  // The host is covered, not unloaded, so onNetworkConnected can bring the same page back without
  // a reload.
  pageArea_->setCurrentWidget(networkWarnningView_);
}

void QVWebContentWindowController::onNetworkConnected() {
  QV_LOG_INFO("network connected");
  pageArea_->setCurrentWidget(host_);
}

// ---- closing and key state ----

bool QVWebContentWindowController::windowShouldClose() {
  // The owner is asked for both kinds of window, but its answer counts only while a meeting status
  // is set. For a normal window the call merely tells the owner that closing was requested.
  const bool answer = owner_.webContentWindowControllerShouldCloseWinodow(*this);
  if (meet_.meetStatus != QVWebMeetStatusNone) return answer;
  // A normal window only hides.
  if (isFullScreen()) {
    showNormal();
    QPointer<QVWebContentWindowController> held(this);
    // The window leaves full screen first and hides after kFullScreenExitDelay. With this as the
    // timer's context the call is dropped if the window is destroyed, and the visibility test
    // skips a window hidden in the meantime.
    QTimer::singleShot(kFullScreenExitDelay, this, [held] {
      if (held && held->isVisible()) held->hide();
    });
  } else {
    hide();
  }
  // False makes closeEvent ignore the event, so the hidden window keeps its page and state and
  // showWindow can bring it back.
  return false;
}

void QVWebContentWindowController::closeEvent(QCloseEvent* event) {
  // closing_ is tested first so that a close ordered through close() never reaches
  // windowShouldClose, which could hide the window or refuse.
  if (!closing_ && !windowShouldClose()) {
    event->ignore();
    return;
  }
  closing_ = true;
  event->accept();
  windowWillClose();
}

void QVWebContentWindowController::windowWillClose() {
  QV_LOG_INFO("web window closes");
  // The page goes before the owner is told, so in its callback the owner meets a window without a
  // host: pageUrl is empty and reload does nothing.
  closePage();
  owner_.webContentWindowControllerWillCloseWinodow(*this);
}

void QVWebContentWindowController::closePage() {
  QV_LOG_INFO("close page");
  if (!host_) return;
  host_->hide();
  // Deletion waits for the event loop, so a call from the host that is still running can return to
  // a live object. Clearing host_ at once stops new use of it and makes a second closePage
  // harmless.
  host_->deleteLater();
  host_ = nullptr;
}

void QVWebContentWindowController::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Qt sends ActivationChange on both gaining and losing activation; the isActiveWindow test lets
  // only the gain through to the page and the owner.
  if (event->type() != QEvent::ActivationChange || !isActiveWindow()) return;
  QV_LOG_INFO("window became key");
  fireJsWindowVisibilityChangeEvent(true);
  owner_.webContentWindowControllerWillDidBecomeKey(*this);
}
