/*
 * Each object carries one sign-in attempt with one PKCE pair. The constructor wires the flow, the
 * network and the signals; start then opens the listener, puts the state check in front of it and
 * lets the flow send the browser off. The answer travels from listener to checking handler to
 * flow, which exchanges the code for a token. Success, refusal and network failure all end in
 * finish, which calls the completion at most once per start.
 */
#include "app/login/QVGoogleSignIn.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QOAuthOobReplyHandler>
#include <QRandomGenerator>

#include "app/http/QVAppNetwork.h"
#include "app/http/QVAppNetworkManager.h"
#include "base/QvTracerClient.h"

namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
constexpr char kAuthorizationUrl[] = "https://accounts.google.com/o/oauth2/auth";
constexpr char kTokenUrl[] = "https://accounts.google.com/o/oauth2/token";

// An absent setting and an empty one both mean the built-in address.
QUrl Endpoint(const std::optional<std::string>& setting, const char* fallback) {
  return QUrl(QString::fromStdString(setting && !setting->empty() ? *setting : std::string(fallback)));
}

// Qt's flow reads an "error" in the browser's answer before it checks
// "state", so any local process that reaches the loopback listener could put
// its text in the login banner. This handler stands between the listener and
// the flow and passes on only an answer that carries the state the flow sent;
// any other is dropped and the sign-in keeps waiting. The token exchange's
// reply it reads as the flow's default handler does.
class StateCheckingReplyHandler final : public QOAuthOobReplyHandler {
 public:
  StateCheckingReplyHandler(QOAuthHttpServerReplyHandler* listener, QAbstractOAuth2* flow)
      : QOAuthOobReplyHandler(flow), listener_(listener) {
    // Moves the listener under this handler, itself a child of the flow, so all three are
    // destroyed together.
    listener->setParent(this);
    connect(listener, &QAbstractOAuthReplyHandler::callbackReceived, this, [this, flow](const QVariantMap& values) {
      const QString state = values.value("state").toString();
      // The empty test is needed on its own: an answer without a state would otherwise equal a
      // flow state that is empty.
      if (state.isEmpty() || state != flow->state()) {
        QV_LOG_WARN("google sign-in: an answer without the flow's state is ignored");
        return;
      }
      emit callbackReceived(values);
    });
  }
  // The redirect address must name the port on which the listener really waits; the base class
  // would give its own address instead.
  QString callback() const override { return listener_->callback(); }

 private:
  QOAuthHttpServerReplyHandler* listener_;
};

}  // namespace

QVGoogleSignIn::QVGoogleSignIn(Registration registration, SecretStore& secrets, QObject* parent)
    : QObject(parent), secrets_(secrets), flow_(new QOAuth2AuthorizationCodeFlow(this)), pkce_(makePkce()) {
  openBrowser = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  auto* network = new QVAppNetworkManager(this);
  QVAppNetwork::attach(*network);
  flow_->setNetworkAccessManager(network);
  flow_->setAuthorizationUrl(registration.authorizationUrl);
  flow_->setAccessTokenUrl(registration.tokenUrl);
  flow_->setClientIdentifier(registration.clientIdentifier);
  flow_->setClientIdentifierSharedKey(registration.clientSecret);
  flow_->setScope(QString::fromLatin1(kScope));
  // The flow has no PKCE of its own: the challenge goes with the
  // authorisation, the verifier with the code's exchange.
  flow_->setModifyParametersFunction([this](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* parameters) {
    // The provider hashes the verifier it gets with the code and compares the result with the
    // challenge from the first request, so both stages have to read the same pkce_.
    if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
      parameters->insert("code_challenge", pkce_.challenge);
      parameters->insert("code_challenge_method", "S256");
    } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
      parameters->insert("code_verifier", pkce_.verifier);
    }
  });
  connect(flow_, &QAbstractOAuth::authorizeWithBrowser, this, [this](const QUrl& url) {
    // The query holds the client's identifier, the state and the challenge, so it is cut off
    // before the address is logged.
    QV_LOG_INFO("authorize at %s", url.toString(QUrl::RemoveQuery).toUtf8().constData());
    if (openBrowser) openBrowser(url);
  });
  connect(flow_, &QAbstractOAuth::granted, this, [this] { finish(std::nullopt, flow_->token()); });
  connect(flow_, &QAbstractOAuth2::error, this, [this](const QString& error, const QString& description, const QUrl&) {
    finish(Error{kAuthorizationRefused, error + ": " + description}, QString());
  });
  // The flow says nothing of a token exchange that failed on the wire.
  const QUrl tokenUrl = registration.tokenUrl;
  connect(network, &QNetworkAccessManager::finished, this, [this, tokenUrl](QNetworkReply* reply) {
    // The manager reports every reply it carries; only those from the token address count here,
    // compared without their queries.
    if (reply->url().adjusted(QUrl::RemoveQuery) != tokenUrl.adjusted(QUrl::RemoveQuery)) return;
    if (reply->error() == QNetworkReply::NoError) return;
    // Without any HTTP answer, such as a refused connection, the attribute is empty and toInt
    // gives 0, so the message reads "HTTP 0" followed by the network's error text.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    finish(Error{kTokenExchangeFailed, QString("token exchange failed: HTTP %1, %2").arg(status).arg(reply->errorString())},
           QString());
  });
}

// Destroying a sign-in that still waits calls nobody: its completion is dropped with it.
QVGoogleSignIn::~QVGoogleSignIn() = default;

void QVGoogleSignIn::start(Completion completion) {
  completion_ = std::move(completion);
  // Port 0 lets the system choose a free port, so the redirect address is known only once the
  // listener exists.
  auto* listener = new QOAuthHttpServerReplyHandler(QHostAddress::LocalHost, 0, this);
  if (!listener->isListening()) {
    // This failure reaches the completion before start returns, so a caller must be ready for it
    // at once.
    finish(Error{kTokenExchangeFailed, "no loopback listener for the answer"}, QString());
    return;
  }
  // The handler has to be in place before grant, which takes the redirect address from it.
  flow_->setReplyHandler(new StateCheckingReplyHandler(listener, flow_));
  flow_->grant();
}

void QVGoogleSignIn::finish(const std::optional<Error>& error, const QString& accessToken) {
  // An empty completion means the attempt is already over. A failed exchange may be reported by
  // both the flow and the network manager, and the second report stops here.
  if (!completion_) return;
  if (error) {
    QV_LOG_ERROR("google sign-in failed, code=%d: %s", error->code, error->description.toUtf8().constData());
  } else {
    const QJsonObject authorization{{"access_token", accessToken}, {"refresh_token", flow_->refreshToken()}};
    const std::string name = kKeychainItemName;
    // Failing to store the tokens costs only a warning: the sign-in still succeeds and the
    // completion gets its access token.
    if (!secrets_.store(SecretStore::Kind::GoogleAuthorization, name, {{"service", name}},
                        QJsonDocument(authorization).toJson(QJsonDocument::Compact).toStdString())) {
      QV_LOG_WARN("google sign-in: the authorisation could not be kept");
    }
  }
  // Moved to a local and cleared before the call, so a finish from inside the completion finds
  // nothing to run, and no member is touched once the completion has begun.
  Completion completion = std::move(completion_);
  completion_ = nullptr;
  completion(error, accessToken);
}

QVGoogleSignIn::Pkce QVGoogleSignIn::makePkce() {
  QByteArray random(32, Qt::Uninitialized);
  // The 32 bytes are filled as 32 / 4 = 8 words from the system's generator. In base64 without
  // padding they become 43 characters, the shortest verifier allowed.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
  return pkceForVerifier(random.toBase64(kBase64Url));
}

QVGoogleSignIn::Pkce QVGoogleSignIn::pkceForVerifier(const QByteArray& verifier) {
  // The hash covers the verifier's characters as they are sent, not the random bytes behind them.
  return {verifier, QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(kBase64Url)};
}

QVGoogleSignIn::Registration QVGoogleSignIn::currentRegistration(const std::optional<std::string>& authorizationUrl,
                                                                 const std::optional<std::string>& tokenUrl) {
  return {QV_GOOGLE_CLIENT_ID, QV_GOOGLE_CLIENT_SECRET, Endpoint(authorizationUrl, kAuthorizationUrl),
          Endpoint(tokenUrl, kTokenUrl)};
}

QVGoogleSignIn::Registration QVGoogleSignIn::legacyRegistration(const std::optional<std::string>& authorizationUrl,
                                                                const std::optional<std::string>& tokenUrl) {
  // The endpoints are chosen just as for the current registration; only the client's identifier
  // and secret differ.
  return {QV_GOOGLE_LEGACY_CLIENT_ID, QV_GOOGLE_LEGACY_CLIENT_SECRET, Endpoint(authorizationUrl, kAuthorizationUrl),
          Endpoint(tokenUrl, kTokenUrl)};
}
