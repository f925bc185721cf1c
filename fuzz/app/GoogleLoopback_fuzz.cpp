// The answers of a Google sign-in: what reaches the sign-in's loopback
// listener as the browser's request after the provider's page, and then the
// provider's answer to the exchange of the code for a token, which a token
// endpoint of the harness's own on loopback gives. Input: the listener's
// request ("$STATE" stands for the state the sign-in sent), then after a
// zero byte the token endpoint's whole HTTP answer ("$TOKEN" stands for an
// access token, one of the harness's secrets).
//
// Promises: the sign-in ends at most once; an answer without the state it
// sent never ends it nor exchanges a code; a sign-in that ends well keeps
// exactly its token in the secret store; no token reaches the log.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/login/QVGoogleSignIn.h"
#include "fuzz/common/QvFuzzCheck.h"
#include "fuzz/common/QvFuzzLog.h"
#include "fuzz/common/QvFuzzSecrets.h"
#include "platform/services/SecretStore.h"

namespace {

// The token endpoint: each request it reads whole gets the answer, as it is.
// One per input, on a port of its own: an exchange that an earlier input's
// sign-in started reaches none of a later input's.
class TokenEndpoint {
 public:
  explicit TokenEndpoint(QByteArray answer) : answer_(std::move(answer)) {
    QV_FUZZ_CHECK(server_.listen(QHostAddress::LocalHost, 0), "the token endpoint listens");
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          request_ += socket->readAll();
          if (!request_.contains("\r\n\r\n")) return;
          ++requests;
          socket->write(answer_);
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QUrl url() const { return QUrl(QString("http://127.0.0.1:%1/token").arg(server_.serverPort())); }

  int requests = 0;

 private:
  const QByteArray answer_;
  QTcpServer server_;
  QByteArray request_;
};

void RunUntil(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

QByteArray Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return QByteArray::fromStdString(text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static int argc = 1;
  static char name[] = "fuzz_google_loopback";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qvfuzz::LogWatch log;
  const std::string input = qvfuzz::WithoutSecrets(std::string(reinterpret_cast<const char*>(data), size));
  const size_t zero = input.find('\0');
  TokenEndpoint endpoint(zero == std::string::npos ? QByteArray()
                                                   : Replaced(input.substr(zero + 1), "$TOKEN", qvfuzz::kSecretToken));

  MemorySecretStore secrets;
  QVGoogleSignIn signIn({"client.example", qvfuzz::kSecretPassword, QUrl("http://127.0.0.1:9/auth"), endpoint.url()},
                        secrets);
  std::optional<QUrl> page;
  signIn.openBrowser = [&page](const QUrl& url) { page = url; };
  int ends = 0;
  bool granted = false;
  QString token;
  signIn.start([&](const std::optional<QVGoogleSignIn::Error>& error, const QString& accessToken) {
    ++ends;
    granted = !error;
    token = accessToken;
  });
  RunUntil([&page] { return page.has_value(); }, 2000);
  QV_FUZZ_CHECK(page.has_value(), "the provider's page is opened");
  const QUrlQuery query(*page);
  const QUrl listener(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
  const std::string state = query.queryItemValue("state", QUrl::FullyDecoded).toStdString();

  // The browser's request, whose end the listener's answer marks.
  QTcpSocket browser;
  browser.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(listener.port()));
  RunUntil([&browser] { return browser.state() == QAbstractSocket::ConnectedState; }, 2000);
  const QByteArray request = Replaced(input.substr(0, zero), "$STATE", state);
  browser.write(request);
  RunUntil([&browser] { return browser.state() == QAbstractSocket::UnconnectedState || browser.bytesAvailable() > 0; },
           200);
  // A code goes to the token endpoint at once, whose answer then ends the sign-in.
  RunUntil([&] { return ends > 0; }, endpoint.requests > 0 ? 2000 : 20);
  QV_FUZZ_CHECK(ends <= 1, "the sign-in ends at most once");
  if (!request.contains(QByteArray::fromStdString(state))) {
    QV_FUZZ_CHECK(ends == 0 && endpoint.requests == 0, "an answer without the sign-in's state is ignored");
  }
  const auto kept = secrets.find(SecretStore::Kind::GoogleAuthorization, {});
  QV_FUZZ_CHECK(kept && kept->size() == (granted ? 1u : 0u), "only a granted sign-in is kept");
  // The authorisation is kept as JSON, where a control byte of the token is escaped.
  if (granted) {
    const QJsonObject stored = QJsonDocument::fromJson(QByteArray::fromStdString(kept->front().secret)).object();
    QV_FUZZ_CHECK(stored.value("access_token").toString() == token, "its token is kept");
  }
  log.CheckNoSecrets(qvfuzz::Secrets());
  return 0;
}
