#include "QVSSOLoginPage.h"

#include "QvTracerClient.h"

QVSSOLoginPage::QVSSOLoginPage(QWebEngineProfile* profile, QString scheme, QObject* parent)
    : QWebEnginePage(profile, parent), scheme_(std::move(scheme)) {}

bool QVSSOLoginPage::isAnswer(const QUrl& url, const QString& scheme) {
  return !scheme.isEmpty() && url.scheme().startsWith(scheme, Qt::CaseSensitive);
}

bool QVSSOLoginPage::isWebScheme(const QString& scheme) {
  static const QStringList kWebSchemes = {"http", "https", "about", "data", "blob"};
  return kWebSchemes.contains(scheme);
}

// The engine asks here about an unknown scheme only because the profile
// allows them all; refused, it is opened nowhere.
bool QVSSOLoginPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
  // The query and fragment of the provider's addresses, and of the answer,
  // carry tokens.
  QV_LOG_INFO("url = %s", url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                              .toUtf8()
                              .constData());
  if (isAnswer(url, scheme_)) {
    // Only the sign-on page itself answers: a frame of another site inside it
    // could otherwise sign the user in as someone else.
    if (!isMainFrame) {
      QV_LOG_WARN("an answer from a sub-frame is ignored");
    } else if (answerReceived) {
      answerReceived(url);
    }
    return false;
  }
  return isWebScheme(url.scheme());
}
