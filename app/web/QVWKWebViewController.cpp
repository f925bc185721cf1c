/*
 * Wires one web window's page to the engine and to its window controller. The constructor prepares
 * the shared profile, creates the view and page, installs the bridge script and channel, gives the
 * page to the view, then connects the signals. Load results, bridge messages and downloads go out
 * through window_; URLs and scripts come in through the public methods. Hosts share one profile,
 * so its set-up is written to change nothing when repeated, and its download signal is filtered by
 * page.
 */
#include "app/web/QVWKWebViewController.h"

#include <QFile>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "app/config/QVAppPaths.h"
#include "app/text/QVStringExtension.h"
#include "app/web/QVJSBridge.h"
#include "app/web/QVJSManager.h"
#include "app/web/QVWKWebView.h"
#include "app/web/QVWebContentWindowController.h"
#include "app/web/QVWebEngineCookieStore.h"
#include "app/web/QVWebEnginePage.h"
#include "app/web/QVWebPolicy.h"
#include "base/QvTracerClient.h"

namespace {

// Reads the client library that the Qt WebChannel module embeds as a resource. When it cannot be
// opened the result is empty and set-up goes on, so the log is where a missing bridge shows.
std::string WebChannelLibrary() {
  QFile library(":/qtwebchannel/qwebchannel.js");
  if (!library.open(QIODevice::ReadOnly)) {
    QV_LOG_ERROR("the web channel's script is missing: pages cannot reach the bridge");
    return std::string();
  }
  return library.readAll().toStdString();
}

}  // namespace

QVWKWebViewController::QVWKWebViewController(QVWebContentWindowController& window, QWidget* parent)
    : QWidget(parent), window_(window) {
  setUPUI();
}

QVWKWebViewController::~QVWKWebViewController() {
  QV_LOG_INFO("web view host released");
  webView_->stop();
}

void QVWKWebViewController::setUpProfile() {
  QWebEngineProfile* profile = QVWebEngineCookieStore::webProfile();
  if (profile->httpCacheType() != QWebEngineProfile::NoCache) profile->setHttpCacheType(QWebEngineProfile::NoCache);
  const QString suffix = QString::fromStdString(
      QVStringExtension::stringWithFormat(kUserAgentSuffix, {QVAppPaths::appShortVersion()}));
  // Each new host runs this on the same profile; the endsWith check keeps the suffix from being
  // added once per window. With version 1.2 the %@ becomes 1.2, and a second call finds the agent
  // already ending that way.
  if (!profile->httpUserAgent().endsWith(suffix)) profile->setHttpUserAgent(profile->httpUserAgent() + suffix);
}

void QVWKWebViewController::setUPUI() {
  setUpProfile();
  QWebEngineProfile* profile = QVWebEngineCookieStore::webProfile();
  // The view first: children go in the order they were made, and the page
  // must outlive the view that shows it.
  webView_ = new QVWKWebView(this);
  page_ = new QVWebEnginePage(profile, window_, this);
  QWebEngineSettings* settings = page_->settings();
  // WebEngine's PDF viewer is a plug-in.
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);

  // The bridge: the channel's transport and this script live in the main
  // frame only, so frames of other origins never reach it.
  QWebEngineScript script;
  script.setName(QStringLiteral("QVNAtive"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // Must be the same world as the one given to setWebChannel below, or the script would not find
  // the channel's transport.
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(QString::fromStdString(QVJSBridge::documentStartScript(WebChannelLibrary())));
  // Document-creation scripts reach only documents created after they are inserted, so this has to
  // come before the first load.
  page_->scripts().insert(script);
  channel_ = new QWebChannel(this);
  channel_->registerObject(QString::fromLatin1(QVJSBridge::kName),
                           new QVJSManager(
                               *page_,
                               [this](const std::string& message, bool fromServerPage) {
                                 window_.jsPostMessage(message, fromServerPage);
                               },
                               channel_));
  page_->setWebChannel(channel_, QWebEngineScript::MainWorld);

  webView_->setPage(page_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(webView_);

  connect(page_, &QWebEnginePage::loadStarted, this, [this] { window_.handleStartProvisionalLoadOfSender(); });
  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    if (ok) {
      window_.handleFinishedNavigationOfSender();
    } else {
      window_.handleFailedNavigationOfSender(QStringLiteral("the page did not load"));
    }
  });
  // The termination status is ignored: a normal exit of the render process reloads the page just
  // as a crash does.
  connect(page_, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus, int) { webView_->reload(); });
  // A response the engine downloads is the download manager's; the engine's
  // own copy is cancelled.
  connect(profile, &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest* download) {
    // The signal belongs to the shared profile, so each living host receives it. Without this test
    // one response would be queued once per open window.
    if (download->page() != page_) return;
    const std::string url = download->url().toString(QUrl::FullyEncoded).toStdString();
    download->cancel();
    QV_LOG_INFO("download of a response: %s", QVWebPolicy::loggableUrl(url).c_str());
    if (QVDownLoadManager* downloads = window_.services().downloads) downloads->downloadFileWithURLRequest(url);
    window_.showDownloadFileListSegmentedControl();
  });
}

void QVWKWebViewController::loadRequestWithUrlString(const std::string& url) {
  page_->load(QUrl(QString::fromStdString(url)));
}

void QVWKWebViewController::reload() { webView_->reload(); }

void QVWKWebViewController::evaluateJavaScript(const std::string& script,
                                               std::function<void(const QVariant&)> result) {
  if (result) {
    page_->runJavaScript(QString::fromStdString(script), QWebEngineScript::MainWorld, std::move(result));
  } else {
    page_->runJavaScript(QString::fromStdString(script), QWebEngineScript::MainWorld);
  }
}

// toString gives Qt's readable form, in which some percent-encoding may be decoded, so the result
// can differ from the string that was loaded.
std::string QVWKWebViewController::currentUrl() const { return page_->url().toString().toStdString(); }
