#include "QVSingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include "QvTracerClient.h"

QVSingleInstance::QVSingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

QString QVSingleInstance::userSocketName() {
  // Qt checks that the folder is the user's own and private (0700), and
  // makes one in the temporary folder when $XDG_RUNTIME_DIR is not set.
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) return QString();
  return folder + QStringLiteral("/quorvel");
}

bool QVSingleInstance::handOff(const std::string& message, int timeoutMs) const {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(message.data(), static_cast<qint64>(message.size()));
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
  return true;
}

bool QVSingleInstance::listen(std::function<void(const std::string& message)> received) {
  server_ = new QLocalServer(this);
  // No access options: Qt would bind them elsewhere and rename the socket
  // over a running instance's. Its folder is the user's own (0700) instead.
  if (!server_->listen(name_)) {
    // An instance that answers keeps its socket; a file nobody answers on was
    // left by one that crashed.
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(500)) {
      QV_LOG_ERROR("single-instance socket is held by a running instance");
      return false;
    }
    QLocalServer::removeServer(name_);
    if (!server_->listen(name_)) {
      QV_LOG_ERROR("single-instance socket not taken: %s", server_->errorString().toUtf8().constData());
      return false;
    }
  }
  connect(server_, &QLocalServer::newConnection, this, [this, received = std::move(received)] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      // The message is whole when the other side hangs up.
      connect(socket, &QLocalSocket::readChannelFinished, this, [socket, received] {
        const QByteArray message = socket->read(kMaxMessage);
        received(message.toStdString());
      });
      connect(socket, &QLocalSocket::readyRead, socket, [socket] {
        if (socket->bytesAvailable() > kMaxMessage) socket->abort();
      });
    }
  });
  return true;
}
