/*
 * Shows the caller one reply while the request passes through one hop after another. send() starts
 * a hop and connects its signals; once its headers are in, hopMetaData() either keeps it as the
 * answer, whose data is then read straight through, or lets follow() drop it and go on to the
 * next. Under the user-verified policy the next hop waits in waiting_ until redirectAllowed comes.
 * Whatever the end, complete() emits finished() once.
 */
#include "app/http/QVAppNetworkReply.h"

#include "app/http/QVAppNetworkManager.h"

QVAppNetworkReply::QVAppNetworkReply(QVAppNetworkManager& manager, QNetworkAccessManager::Operation operation,
                                     const QNetworkRequest& request, QIODevice* body)
    : QNetworkReply(&manager),
      manager_(manager),
      body_(body),
      policy_(request.attribute(QNetworkRequest::RedirectPolicyAttribute).isValid()
                  ? static_cast<QNetworkRequest::RedirectPolicy>(
                        request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt())
                  : manager.redirectPolicy()),
      redirectsLeft_(request.maximumRedirectsAllowed()) {
  // The caller's request is kept unchanged: send() copies it for each hop and takes its URL as the
  // first origin, while url() moves on with the redirects.
  setRequest(request);
  setOperation(operation);
  setUrl(request.url());
  // Read straight from the hop, with no buffer of its own between.
  QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  connect(this, &QNetworkReply::redirectAllowed, this, [this] {
    if (!waiting_) return;
    const QVRedirectRule::Hop hop = *waiting_;
    // Cleared before sending, so allowing the same redirect twice sends one hop.
    waiting_.reset();
    send(hop);
  });
  QVRedirectRule::Hop first;
  first.url = request.url();
  first.operation = operation;
  first.withBody = true;
  send(first);
}

QVAppNetworkReply::~QVAppNetworkReply() {
  if (!hop_) return;
  // Comes before abort(), whose signals would otherwise run slots on a reply being destroyed.
  disconnect(hop_, nullptr, this, nullptr);
  if (!hop_->isFinished()) hop_->abort();
  // The manager deletes its replies itself as it goes, this hop among them.
  hop_->deleteLater();
}

void QVAppNetworkReply::send(const QVRedirectRule::Hop& hop) {
  QIODevice* body = hop.withBody ? body_ : nullptr;
  // The device's bytes from its start, for the first hop as for a 307.
  if (body && hop_ && (body->isSequential() || !body->reset())) {
    // The redirect becomes the answer after all, so the caller sees its status and headers beside
    // the error.
    hopIsRedirect_ = false;
    takeMetaData();
    return fail(ContentReSendError, QStringLiteral("the request's body cannot be sent again"));
  }
  QNetworkRequest request = this->request();
  request.setUrl(hop.url);
  // Makes Qt hand a redirect back as it came, so that the choice falls to hopMetaData().
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // The caller's credentials are for the first URL's origin: a hop elsewhere
  // gets only what the jar gives its URL.
  if (!QVRedirectRule::sameOrigin(hop.url, this->request().url())) {
    // A null value removes the header; the jar may still add a Cookie of its own for this URL.
    request.setRawHeader("Cookie", QByteArray());
    request.setRawHeader("Authorization", QByteArray());
  }
  if (!body) {
    // An invalid QVariant removes the header: a 303's GET must not announce the type and length of
    // the post's body.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
    request.setHeader(QNetworkRequest::ContentLengthHeader, QVariant());
  }
  if (hop_) {
    disconnect(hop_, nullptr, this, nullptr);
    // Deleted later, since this may run inside one of the old hop's own signals.
    hop_->deleteLater();
  }
  QNetworkReply* sent = manager_.sendHop(hop.operation, request, body);
  hop_ = sent;
  hopIsRedirect_ = false;
  // What the caller set on this reply so far has to be given to each new hop.
  if (readBufferSize() > 0) sent->setReadBufferSize(readBufferSize());
  if (ignoreAllSslErrors_) sent->ignoreSslErrors();
  if (!ignoredSslErrors_.isEmpty()) sent->ignoreSslErrors(ignoredSslErrors_);
  connect(sent, &QNetworkReply::metaDataChanged, this, [this] { hopMetaData(); });
  connect(sent, &QNetworkReply::readyRead, this, [this] {
    if (answer()) emit readyRead();
  });
  connect(sent, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
    if (answer()) emit downloadProgress(received, total);
  });
  connect(sent, &QNetworkReply::uploadProgress, this, &QNetworkReply::uploadProgress);
  connect(sent, &QNetworkReply::encrypted, this, &QNetworkReply::encrypted);
  connect(sent, &QNetworkReply::sslErrors, this, &QNetworkReply::sslErrors);
  connect(sent, &QNetworkReply::preSharedKeyAuthenticationRequired, this,
          &QNetworkReply::preSharedKeyAuthenticationRequired);
  connect(sent, &QNetworkReply::errorOccurred, this, [this](NetworkError code) { hopFailed(code); });
  connect(sent, &QNetworkReply::finished, this, [this] { hopFinished(); });
}

void QVAppNetworkReply::hopMetaData() {
  const int status = hop_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  hopIsRedirect_ = policy_ != QNetworkRequest::ManualRedirectPolicy &&
                   QVRedirectRule::isRedirect(status, hop_->rawHeader("Location"));
  if (hopIsRedirect_) return follow();
  takeMetaData();
  emit metaDataChanged();
}

// Does not complete the reply: the hop's finished() follows its error, and hopFinished() does
// that.
void QVAppNetworkReply::hopFailed(NetworkError code) {
  // Only the answer's hop reports: a redirect's is left at its headers.
  takeMetaData();
  setError(code, hop_->errorString());
  emit errorOccurred(code);
}

void QVAppNetworkReply::hopFinished() {
  takeMetaData();
  complete();
}

void QVAppNetworkReply::follow() {
  const QVRedirectRule::Hop next =
      QVRedirectRule::next(hop_->url(), hop_->rawHeader("Location"),
                           hop_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                           hop_->operation(), redirectsLeft_, policy_);
  if (next.refused != NoError) {
    hopIsRedirect_ = false;
    takeMetaData();
  }
  // The redirect's body is nobody's: Qt would hold all of it, however long it
  // runs, until its last byte, so the hop ends at its headers.
  disconnect(hop_, nullptr, this, nullptr);
  // Already disconnected, so the abort's error does not reach hopFailed() and pass for the
  // request's own.
  hop_->abort();
  if (next.refused != NoError) return fail(next.refused, next.why);
  --redirectsLeft_;
  setUrl(next.url);
  // The caller may allow it, or abort, while it hears of it.
  if (policy_ == QNetworkRequest::UserVerifiedRedirectPolicy) waiting_ = next;
  // waiting_ is set by now, because a slot may allow the redirect right here. If a slot aborts
  // instead, isFinished() keeps the next hop from being sent.
  emit redirected(next.url);
  if (policy_ != QNetworkRequest::UserVerifiedRedirectPolicy && !isFinished()) send(next);
}

void QVAppNetworkReply::takeMetaData() {
  setUrl(hop_->url());
  for (const RawHeaderPair& header : hop_->rawHeaderPairs()) setRawHeader(header.first, header.second);
  // Goes through Qt's own attribute codes, those below User; one the hop lacks keeps its earlier
  // value.
  for (int code = 0; code < QNetworkRequest::User; ++code) {
    const auto attribute = static_cast<QNetworkRequest::Attribute>(code);
    const QVariant value = hop_->attribute(attribute);
    if (value.isValid()) setAttribute(attribute, value);
  }
}

void QVAppNetworkReply::fail(NetworkError code, const QString& why) {
  setError(code, why);
  emit errorOccurred(code);
  complete();
}

void QVAppNetworkReply::complete() {
  // Both a failure and the hop's end may lead here; the second call does nothing.
  if (isFinished()) return;
  setFinished(true);
  emit readChannelFinished();
  emit finished();
}

void QVAppNetworkReply::abort() {
  if (isFinished()) return;
  // Permission given after the abort then finds no hop to send.
  waiting_.reset();
  if (hop_) {
    disconnect(hop_, nullptr, this, nullptr);
    hop_->abort();
  }
  // The base class's close() by name: the one here would call abort() again, as the reply is not
  // finished yet.
  QNetworkReply::close();
  fail(OperationCanceledError, QStringLiteral("Operation canceled"));
}

void QVAppNetworkReply::close() {
  if (!isFinished()) return abort();
  QNetworkReply::close();
}

qint64 QVAppNetworkReply::bytesAvailable() const {
  return QNetworkReply::bytesAvailable() + (answer() ? answer()->bytesAvailable() : 0);
}

bool QVAppNetworkReply::canReadLine() const {
  return QNetworkReply::canReadLine() || (answer() && answer()->canReadLine());
}

qint64 QVAppNetworkReply::readData(char* data, qint64 maxSize) {
  const qint64 got = answer() ? answer()->read(data, maxSize) : -1;
  // To QIODevice -1 is the end of the data and 0 means none yet, so -1 is passed on only once the
  // reply has finished.
  return got < 0 && !isFinished() ? 0 : got;
}

void QVAppNetworkReply::setReadBufferSize(qint64 size) {
  QNetworkReply::setReadBufferSize(size);
  if (hop_) hop_->setReadBufferSize(size);
}

void QVAppNetworkReply::ignoreSslErrors() {
  // Remembered as well as passed on, for the hops still to come.
  ignoreAllSslErrors_ = true;
  if (hop_) hop_->ignoreSslErrors();
}

void QVAppNetworkReply::ignoreSslErrorsImplementation(const QList<QSslError>& errors) {
  ignoredSslErrors_ = errors;
  if (hop_) hop_->ignoreSslErrors(errors);
}

void QVAppNetworkReply::sslConfigurationImplementation(QSslConfiguration& configuration) const {
  if (hop_) configuration = hop_->sslConfiguration();
}
