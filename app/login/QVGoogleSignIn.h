// Google sign-in in the desktop's browser: an OAuth 2 authorisation-code
// flow with PKCE (S256) whose answer comes back to a loopback listener of
// its own, then the code exchanged for an access token. The authorisation
// is kept in the secret service under "Quorvel Agent: Google Login". A flow
// abandoned in the browser never completes; its owner replaces it by a new
// one. Main thread; the secret store must outlive it.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "platform/services/SecretStore.h"

class QOAuth2AuthorizationCodeFlow;

class QVGoogleSignIn final : public QObject {
 public:
  struct Error {
    int code;             // above 0: a failure to tell; 0 or less: nothing to tell
    QString description;  // for the developer; never holds a token
  };
  using Completion = std::function<void(const std::optional<Error>& error, const QString& accessToken)>;

  // The registration and the provider's two addresses.
  struct Registration {
    QString clientIdentifier;
    QString clientSecret;
    QUrl authorizationUrl;
    QUrl tokenUrl;
  };
  struct Pkce {
    QByteArray verifier;   // 43 to 128 unreserved characters
    QByteArray challenge;  // base64url of the verifier's SHA-256, no padding
  };

  static constexpr char kKeychainItemName[] = "Quorvel Agent: Google Login";
  static constexpr char kScope[] =
      "https://www.google.com/m8/feeds/ https://www.googleapis.com/auth/userinfo.email";
  // The access token's exchange failed (the provider's answer, or none).
  static constexpr int kTokenExchangeFailed = 1;
  // The provider refused the authorisation in its answer to the browser.
  static constexpr int kAuthorizationRefused = 2;

  QVGoogleSignIn(Registration registration, SecretStore& secrets, QObject* parent = nullptr);
  ~QVGoogleSignIn() override;

  // The browser opens the address; tests fetch it instead.
  std::function<void(const QUrl& url)> openBrowser;

  // Listens on loopback and asks the browser to open the provider's page.
  void start(Completion completion);

  static Pkce makePkce();
  static Pkce pkceForVerifier(const QByteArray& verifier);
  // The current registration (a build value) with the endpoints of the
  // settings "GoogleAuthorizationUrl" and "GoogleTokenUrl" when set.
  static Registration currentRegistration(const std::optional<std::string>& authorizationUrl,
                                          const std::optional<std::string>& tokenUrl);
  // The earlier registration, of the legacy login controller.
  static Registration legacyRegistration(const std::optional<std::string>& authorizationUrl,
                                         const std::optional<std::string>& tokenUrl);

 private:
  void finish(const std::optional<Error>& error, const QString& accessToken);

  SecretStore& secrets_;
  QOAuth2AuthorizationCodeFlow* flow_;
  Pkce pkce_;
  Completion completion_;
};
