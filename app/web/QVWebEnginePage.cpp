/*
 * Carries what a page asks of its surroundings to the window controller and the desktop service. A
 * main-frame navigation is sorted by QVWebPolicy: it loads here, or is turned down with the link
 * handed on where the policy says so. A new window request arrives by signal and ends in the
 * browser, in the window controller, or in both. The desktop service is fetched at each request
 * and may be null, which drops just the hand-over to it.
 */
#include "app/web/QVWebEnginePage.h"

#include <QWebEngineNewWindowRequest>

#include "app/config/QVConfigureManager.h"
#include "app/web/QVWebContentWindowController.h"
#include "app/web/QVWebPolicy.h"
#include "base/QvTracerClient.h"

QVWebEnginePage::QVWebEnginePage(QWebEngineProfile* profile, QVWebContentWindowController& window, QObject* parent)
    : QWebEnginePage(profile, parent), window_(window) {
  // The handler never calls openIn() on the request, so the engine makes no window of its own. The
  // request is passed by reference and must be used before the handler returns.
  connect(this, &QWebEnginePage::newWindowRequested, this,
          [this](QWebEngineNewWindowRequest& request) { newWindowRequested(request); });
}

bool QVWebEnginePage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
  // Frames inside a page load whatever they name; the policy below governs the main frame alone.
  if (!isMainFrame) return true;
  QVWebDesktop* desktop = window_.services().desktop;
  const std::string text = url.toString().toStdString();
  // Returning false cancels the navigation, so the current page stays in place while its link
  // opens elsewhere.
  switch (QVWebPolicy::mainFrameNavigation(url)) {
    case QVWebPolicy::Navigation::kLoad:
      return true;
    case QVWebPolicy::Navigation::kOpenInBrowser:
      QV_LOG_INFO("another site goes to the browser: %s", QVWebPolicy::loggableUrl(text).c_str());
      if (desktop) desktop->openInBrowser(text);
      return false;
    case QVWebPolicy::Navigation::kOpenWithSystem:
      if (desktop) desktop->openWithSystem(text);
      return false;
    case QVWebPolicy::Navigation::kRefuse:
      QV_LOG_WARN("navigation refused: %s", QVWebPolicy::loggableUrl(text).c_str());
      return false;
  }
  return false;
}

void QVWebEnginePage::newWindowRequested(QWebEngineNewWindowRequest& request) {
  const QUrl url = request.requestedUrl();
  const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
  QVWebDesktop* desktop = window_.services().desktop;
  const bool marked = text.find(QVWebPolicy::kUrlProcessMarker) != std::string::npos ||
                      text.find(QVWebPolicy::kPrintMessageMarker) != std::string::npos;
  // A marked link returns within this branch and never reaches the window controller, even when
  // nothing can open it.
  if (marked) {
    if (!QVWebPolicy::mayOpenExternally(url) || !desktop) return;
    QVConfigureManager& configure = QVConfigureManager::sharedInstance();
    const std::string target =
        QVWebPolicy::browserUrlWithCredentials(text, this->url(), configure.userId(), configure.userToken());
    // A marked link always grows when credentials are added, so equal text means the link or this
    // page is not of the server's origin.
    if (target == text) {
      QV_LOG_WARN("link outside the server opened without credentials: %s", QVWebPolicy::loggableUrl(text).c_str());
    }
    desktop->openInBrowser(target);
    return;
  }
  window_.openNewWindowWithRequest(text);
  // A window that a script opened on its own also shows in the browser.
  if (!request.isUserInitiated() && desktop && QVWebPolicy::mayOpenExternally(url)) desktop->openInBrowser(text);
}

QStringList QVWebEnginePage::chooseFiles(FileSelectionMode mode, const QStringList&, const QStringList&) {
  // The earlier selection and the accepted types are not passed on, so the panel cannot preselect
  // or filter by them.
  return window_.runOpenPanel(mode == FileSelectOpenMultiple);
}

void QVWebEnginePage::javaScriptAlert(const QUrl&, const QString& message) { window_.runJavaScriptAlertPanel(message); }

bool QVWebEnginePage::javaScriptConfirm(const QUrl&, const QString& message) {
  return window_.runJavaScriptConfirmPanel(message);
}
