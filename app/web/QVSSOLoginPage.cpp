#include "QVSSOLoginPage.h"

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include "QvTracerClient.h"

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

QVSSOLoginPage::QVSSOLoginPage(QWebEngineProfile* profile, QString scheme, const QUrl& server,
                               QObject* parent)
    : QWebEnginePage(profile, parent),
      scheme_(std::move(scheme)),
      gate_(server),
      answerHandler_(std::make_unique<AnswerHandler>(*this)) {
  if (!scheme_.isEmpty()) profile->installUrlSchemeHandler(scheme_.toUtf8(), answerHandler_.get());
}

// The handler leaves the profile as it is destroyed.
QVSSOLoginPage::~QVSSOLoginPage() = default;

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
