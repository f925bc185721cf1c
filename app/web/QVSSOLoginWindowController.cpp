#include "app/web/QVSSOLoginWindowController.h"

#include <QAbstractNetworkCache>
#include <QCloseEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "app/config/QVAgentInformation.h"
#include "app/config/QVAppPaths.h"
#include "app/config/QVConfigureManager.h"
#include "app/uikit/QVLineSpinnerView.h"
#include "app/web/QVSSOAnswerGate.h"
#include "app/web/QVSSOLoginPage.h"
#include "base/QvTracerClient.h"

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 640;

QString SSOAnswerScheme() { return QString::fromStdString(QVAgentInformation::ssoLoginUrlScheme()); }

// What the window's profile refuses of other origins than the server's.
// Their service workers: a worker answers the navigations of its origin
// itself, out of sight of the page's guard, so a frame of another site could
// register one and show its own page in the window (the page ends the
// sign-on on such a document anyway; with no worker there is none). And the
// server's documents in their frames: a frame of another site that posts its
// owner's password to the server's sign-on page into itself would get the
// server's answer page, which may go to the answer by top.location, a
// navigation of the server's own origin that the page's guard follows. The
// engine gives each frame's request the origin of the document that started
// it (the holding document's for the frame's first load, the frame's own for
// a form it posts into itself), and each redirect that of the navigation it
// answers; a document of an opaque origin (a sandboxed or data: frame) starts
// its requests without one, which counts as another origin. Only the
// server's documents are kept from such frames: a frame keeps those of its
// own origin, a provider's frames among them.
class SSOOriginFilter final : public QWebEngineUrlRequestInterceptor {
 public:
  SSOOriginFilter(QUrl server, QObject* parent)
      : QWebEngineUrlRequestInterceptor(parent), server_(std::move(server)) {}

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    switch (info.resourceType()) {
      case QWebEngineUrlRequestInfo::ResourceTypeServiceWorker:
        if (QVSSOAnswerGate::isSameOrigin(info.requestUrl(), server_)) return;
        QV_LOG_WARN("a service worker of [%s], not of the server [%s], is refused",
                    QVSSOAnswerGate::loggableUrl(info.requestUrl()).constData(),
                    QVSSOAnswerGate::loggableUrl(server_).constData());
        break;
      case QWebEngineUrlRequestInfo::ResourceTypeSubFrame: {
        const QUrl initiator = info.initiator();
        if (!QVSSOAnswerGate::isSameOrigin(info.requestUrl(), server_) ||
            QVSSOAnswerGate::isSameOrigin(initiator, server_)) {
          return;
        }
        QV_LOG_WARN(
            "a frame of [%s] may not load the server's page [%s]",
            initiator.isEmpty() ? "an opaque origin" : QVSSOAnswerGate::loggableUrl(initiator).constData(),
            QVSSOAnswerGate::loggableUrl(info.requestUrl()).constData());
        break;
      }
      default:
        return;
    }
    info.block(true);
  }

 private:
  QUrl server_;
};

}  // namespace

QVSSOLoginWindowController::QVSSOLoginWindowController(QWidget* parent, QAbstractNetworkCache* urlCache)
    : QWidget(parent, Qt::Window),
      // Off the record: nothing of the provider's pages is kept on disk, and
      // its memory cache begins empty.
      profile_(new QWebEngineProfile(this)),
      page_(nullptr),
      webView_(new QWebEngineView(this)),
      progressIndicator_(new QVLineSpinnerView(this)) {
  resize(kWidth, kHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(webView_);
  windowDidLoad(urlCache);
}

QVSSOLoginWindowController::~QVSSOLoginWindowController() {
  // The page goes before its profile.
  delete webView_;
}

void QVSSOLoginWindowController::replace(QPointer<QVSSOLoginWindowController>& current, QWidget* parent,
                                         QAbstractNetworkCache* urlCache,
                                         QVSSOLoginWindowControllerDelegate* delegate) {
  if (current) {
    current->setDelegate(nullptr);
    current->close();
    current->deleteLater();
  }
  current = new QVSSOLoginWindowController(parent, urlCache);
  current->setWindowTitle(QString::fromStdString(QVAppPaths::appDisplayName()));
  current->setDelegate(delegate);
  current->show();
}

void QVSSOLoginWindowController::registerAnswerScheme() {
  const QString scheme = SSOAnswerScheme();
  if (!scheme.isEmpty()) QVSSOLoginPage::registerAnswerScheme(scheme);
}

QString QVSSOLoginWindowController::pageAddress(const QString& domainUrl, const QString& scheme) {
  return domainUrl + "/ssologin?type=ios&target=" + scheme + "://";
}

QString QVSSOLoginWindowController::userAgent(const QString& defaultAgent) {
  return defaultAgent + QString::fromLatin1(kUserAgentSuffix);
}

void QVSSOLoginWindowController::windowDidLoad(QAbstractNetworkCache* urlCache) {
  // Each opening starts from emptied caches: the application's here, the
  // page's by its profile, new and off the record (a clearing of the
  // profile's cache while the first load starts can stall that load).
  if (urlCache) urlCache->clear();
  profile_->setHttpUserAgent(userAgent(profile_->httpUserAgent()));
  // The engine hands a navigation to a scheme it does not know to the
  // page's navigation test only while its policy allows such schemes; the
  // page then refuses every one of them, so none reaches the desktop's
  // opener. The answer's scheme is one it knows (registerAnswerScheme).
  profile_->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
  const QString scheme = SSOAnswerScheme();
  const QString server = QString::fromStdString(QVConfigureManager::domainUrl());
  const QUrl address(pageAddress(server, scheme));
  // A child of the profile, which calls it until it goes.
  profile_->setUrlRequestInterceptor(new SSOOriginFilter(QUrl(server), profile_));
  page_ = new QVSSOLoginPage(profile_, scheme, address, webView_);
  webView_->setPage(page_);

  progressIndicator_->resize(kSpinnerSize, kSpinnerSize);
  progressIndicator_->show();
  progressIndicator_->raise();
  webView_->hide();

  // The delegate closes the window when it takes an answer (one with a user
  // id and a token); a later answer then sends no second login.
  page_->answerReceived = [this](const QUrl& url) {
    if (!closed_ && delegate_) delegate_->SSOLoginWindowControllerLoginWithUrl(this, url);
  };
  connect(page_, &QWebEnginePage::titleChanged, this, [this](const QString& title) {
    if (!title.isEmpty()) setWindowTitle(title);
  });
  // loadFinished reports the main frame only; a failed load keeps the
  // spinner and the hidden page.
  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    if (!ok) return;
    progressIndicator_->hide();
    webView_->show();
  });
  page_->loadSignOnPage();
}

bool QVSSOLoginWindowController::isPageShown() const {
  return webView_->isVisibleTo(this);
}

void QVSSOLoginWindowController::placeSpinner() {
  progressIndicator_->move((width() - kSpinnerSize) / 2, (height() - kSpinnerSize) / 2);
}

void QVSSOLoginWindowController::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeSpinner();
}

void QVSSOLoginWindowController::loggedIn(bool loggedIn, const QString& token) {
  if (delegate_) delegate_->SSOLoginWindowControllerLoggedIn(this, loggedIn, token);
  delegate_ = nullptr;
  if (loggedIn) close();
}

void QVSSOLoginWindowController::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (closed_) return;
  closed_ = true;
  QV_LOG_INFO("single sign-on window closes");
  if (delegate_) delegate_->SSOLoginWindowControllerCancled(this);
}
