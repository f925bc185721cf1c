/*
 * Checks URLs with HEAD requests, computes system version codes, opens meeting links in a browser
 * and recognises such links. The requests share one network manager created on first use, and
 * their result comes later through the callback. A link is recognised by filling the configured
 * domain URL into two patterns and matching each against the whole text.
 */
#include "app/desktop/QVAppGeneralManager.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include "app/config/QVConfigureManager.h"
#include "app/http/QVAppNetworkManager.h"
#include "app/text/QVStringExtension.h"
#include "platform/services/DesktopWorkspace.h"

namespace {

// Both take the domain URL, escaped, where "%1" stands.
constexpr char kMeetNumberPattern[] = R"(^((https|http)://)?%1/\d{9,15}$)";
constexpr char kMeetKeyPattern[] =
    R"(^((https|http)://)?%1(/[a-zA-Z0-9]*)?(/#meet|/#/meet)/[a-zA-Z0-9]{23,40}$)";

}  // namespace

QVAppGeneralManager& QVAppGeneralManager::sharedInstance() {
  static QVAppGeneralManager instance;
  return instance;
}

QVAppNetworkManager& QVAppGeneralManager::network() {
  // qApp is null until the application object exists, so the first call has to come after that.
  if (!network_) network_ = new QVAppNetworkManager(qApp);
  return *network_;
}

void QVAppGeneralManager::validateUrl(const std::string& url, std::function<void(bool)> completion) {
  QNetworkReply* reply = network().head(QNetworkRequest(QUrl(QString::fromStdString(url))));
  // finished is emitted for failures too, so completion also hears of those. A 404 reply has an
  // error but carries a status and counts as answered; a refused connection has no status and does
  // not.
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, completion = std::move(completion)] {
    // An HTTP status means the server answered, whatever it said.
    const bool answered = reply->error() == QNetworkReply::NoError ||
                          reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // The reply is still emitting its signal here, so its deletion is left to the event loop.
    reply->deleteLater();
    if (completion) completion(answered);
  });
}

uint64_t QVAppGeneralManager::systemVersionFor(int major, int minor) {
  // This test has to come first: version 11.0 has a minor below 10 and would give 0 on the next
  // line. 10.14 passes both tests and gives 100000 + 1400 = 101400.
  if (major > 10 || (major == 10 && minor >= 15)) return 201500;
  if (major < 10 || minor < 10) return 0;
  return 100000 + static_cast<uint64_t>(minor) * 100;
}

void QVAppGeneralManager::openMeetWithBrowser(const std::string& url) {
  DesktopWorkspace& workspace = DesktopWorkspace::shared();
  for (const char* browser : {kChromeEntry, kFirefoxEsrEntry, kFirefoxEntry}) {
    // A browser that is installed but fails to open the link does not end the search; the next one
    // is tried.
    if (workspace.isAppInstalled(browser) && workspace.openUrlWithApp(url, browser)) return;
  }
  workspace.openUrl(url);
}

bool QVAppGeneralManager::isAppInstalled(const std::string& desktopId) const {
  return DesktopWorkspace::shared().isAppInstalled(desktopId);
}

std::string QVAppGeneralManager::domainUrl() {
  return QVConfigureManager::domainUrl();
}

bool QVAppGeneralManager::isMeetUrlForDomain(const std::string& url, const std::string& domainUrl) {
  // Escaped, so that the domain's dots match only dots and a look-alike host
  // is no meeting link of ours.
  const QString domain = QRegularExpression::escape(QString::fromStdString(domainUrl));
  for (const char* pattern : {kMeetNumberPattern, kMeetKeyPattern}) {
    if (fetchResultWithUrlString(url, QString::fromLatin1(pattern).arg(domain).toStdString())) return true;
  }
  return false;
}

bool QVAppGeneralManager::fetchResultWithUrlString(const std::string& text, const std::string& regex) {
  // anchoredPattern makes the whole text count even for an expression without anchors, and it
  // refuses a trailing newline, which "$" alone would let through.
  const QRegularExpression expression(QRegularExpression::anchoredPattern(QString::fromStdString(regex)),
                                      QRegularExpression::CaseInsensitiveOption);
  return expression.match(QVStringExtension::withoutDiacritics(QString::fromStdString(text))).hasMatch();
}
