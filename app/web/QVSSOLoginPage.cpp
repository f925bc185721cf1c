#include "app/web/QVSSOLoginPage.h"

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <utility>

#include "base/QvTracerClient.h"

// Receives the engine's request for an answer's address. The engine tells
// who started the navigation (the initiator's origin), which the page's
// navigation test cannot: there, a frame that navigates the main frame looks
// like the main frame's own navigation.
class QVSSOLoginPage::AnswerHandler final : public QWebEngineUrlSchemeHandler {
 public:
  explicit AnswerHandler(QVSSOLoginPage& page) : page_(page) {}

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QUrl url = job->requestUrl();
    const QUrl initiator = job->initiator();
    // Nothing is loaded; the page stays where it is.
    job->fail(QWebEngineUrlRequestJob::RequestAborted);
    if (page_.gate_.answerStarted(url, initiator) && page_.answerReceived) page_.answerReceived(url);
  }

 private:
  QVSSOLoginPage& page_;
};

namespace {

// Where a dropped navigation is sent: the page's navigation test refuses it
// as a redirect, which leaves the main frame as it was (a request the engine
// blocks outright commits an error page in its place). Nothing ever goes out
// to it.
const QUrl& SSODroppedNavigation() {
  static const QUrl dropped("http://dropped-navigation.invalid/");
  return dropped;
}

// The navigations that the engine starts itself (the window's first load,
// history and reload) carry no initiator. A document of an opaque origin (a
// sandboxed or data: frame) starts its navigations without one too.
bool SSOIsEnginesOwn(QWebEngineUrlRequestInfo::NavigationType type) {
  return type == QWebEngineUrlRequestInfo::NavigationTypeTyped ||
         type == QWebEngineUrlRequestInfo::NavigationTypeBackForward ||
         type == QWebEngineUrlRequestInfo::NavigationTypeReload;
}

}  // namespace

// Drops every navigation of the top window that a frame of another origin
// than the main frame's started (a form posted with target=_top, a script's
// top.location, a link with target=_top): such a frame could send the window,
// with its owner's own password, to the server's sign-on page or to the
// provider's post-back, whose answer would sign the client in to the frame
// owner's account. The engine's request carries its initiator (an origin),
// also for each redirect, which keeps that of the navigation it answers; a
// provider's page in the main frame starts its own navigations with its own
// origin. The engine calls a page's interceptor on the main thread.
class QVSSOLoginPage::TopNavigationGuard final : public QWebEngineUrlRequestInterceptor {
 public:
  explicit TopNavigationGuard(QVSSOLoginPage& page) : QWebEngineUrlRequestInterceptor(&page), page_(page) {}

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame) return;
    const QUrl initiator = info.initiator();
    const QUrl mainFrame = page_.url();
    if (initiator.isEmpty() ? SSOIsEnginesOwn(info.navigationType())
                            : QVSSOAnswerGate::isSameOrigin(initiator, mainFrame)) {
      page_.followed(info.requestUrl(), initiator.isEmpty());
      return;
    }
    if (info.requestUrl() == SSODroppedNavigation()) {
      // The navigation test did not stop it: it goes nowhere all the same.
      info.block(true);
      return;
    }
    QV_LOG_WARN(
        "a navigation of the top window to [%s] that [%s], not the main frame [%s], started is dropped",
        QVSSOAnswerGate::loggableUrl(info.requestUrl()).constData(),
        initiator.isEmpty() ? "an opaque origin" : QVSSOAnswerGate::loggableUrl(initiator).constData(),
        QVSSOAnswerGate::loggableUrl(mainFrame).constData());
    info.redirect(SSODroppedNavigation());
    page_.gate_.mainFrameStayed(mainFrame);
  }

 private:
  QVSSOLoginPage& page_;
};

QVSSOLoginPage::QVSSOLoginPage(QWebEngineProfile* profile, QString scheme, QUrl signOnPage, QObject* parent)
    : QWebEnginePage(profile, parent),
      scheme_(std::move(scheme)),
      signOnPage_(std::move(signOnPage)),
      gate_(signOnPage_.adjusted(QUrl::RemovePath | QUrl::RemoveQuery)),
      answerHandler_(std::make_unique<AnswerHandler>(*this)) {
  // A child of the page, so that it outlives the engine's side of the page.
  setUrlRequestInterceptor(new TopNavigationGuard(*this));
  if (!scheme_.isEmpty()) profile->installUrlSchemeHandler(scheme_.toUtf8(), answerHandler_.get());
  connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) { mainFrameShows(url); });
}

// The handler leaves the profile as it is destroyed.
QVSSOLoginPage::~QVSSOLoginPage() = default;

void QVSSOLoginPage::loadSignOnPage() { load(signOnPage_); }

void QVSSOLoginPage::followed(const QUrl& url, bool enginesOwn) {
  followed_ = url.adjusted(QUrl::RemoveFragment);
  if (enginesOwn && followed_ == signOnPage_) gate_.signOnPageLoading();
}

// A service worker answers its origin's navigations itself, and the engine
// makes about:blank, blob: and data: documents from its memory: no request
// for them reaches the guard, which so cannot tell who started them. A
// document that the window did not load may be a look-alike of the sign-on
// page whose form posts another account's password to the server, or no page
// at all; either way the sign-on starts again from the server.
void QVSSOLoginPage::mainFrameShows(const QUrl& url) {
  const QUrl shown = std::exchange(shown_, url.adjusted(QUrl::RemoveFragment));
  // The engine's own load shows its address as it starts, before its request;
  // a change within the document (a fragment, the history API) keeps its
  // origin, which has no service worker but the server's.
  if (shown_ == followed_ || shown_ == signOnPage_ || QVSSOAnswerGate::isSameOrigin(shown_, shown)) return;
  QV_LOG_WARN("the single sign-on window's main frame shows [%s], which the window did not load: "
              "the sign-on starts again from [%s]",
              QVSSOAnswerGate::loggableUrl(url).constData(), QVSSOAnswerGate::loggableUrl(signOnPage_).constData());
  gate_.signOnEnded();
  loadSignOnPage();
}

void QVSSOLoginPage::registerAnswerScheme(const QString& scheme) {
  QWebEngineUrlScheme answer(scheme.toUtf8());
  // No host: "<scheme>://?c_user=...&token=..." reaches the handler as it stands.
  answer.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  QWebEngineUrlScheme::registerScheme(answer);
}

bool QVSSOLoginPage::isWebScheme(const QString& scheme) {
  static const QStringList kWebSchemes = {"http", "https", "about", "data", "blob"};
  return kWebSchemes.contains(scheme);
}

// The engine asks here about an unknown scheme only because the profile
// allows them all; refused, it is opened nowhere.
bool QVSSOLoginPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (url == SSODroppedNavigation()) return false;
  QV_LOG_INFO("url = %s", QVSSOAnswerGate::loggableUrl(url).constData());
  if (!scheme_.isEmpty() && url.scheme() == scheme_) {
    // The main frame's navigation goes on to the answer's handler, which
    // checks who started it; a frame's own navigation there never counts.
    if (!isMainFrame) {
      QV_LOG_WARN("a single sign-on answer in a sub-frame is ignored");
      return false;
    }
    return gate_.answerRequested(url, type == NavigationTypeRedirect);
  }
  if (!isWebScheme(url.scheme())) return false;
  if (isMainFrame) gate_.mainFrameStep(url);
  return true;
}
