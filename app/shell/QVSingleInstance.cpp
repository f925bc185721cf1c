#include "QVSingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "QvTracerClient.h"

namespace {

// How often a start that lost the claim tries the hand-off again while the
// running instance is not listening yet.
constexpr std::chrono::milliseconds kHandOffRetry{20};

}  // namespace

QVSingleInstance::QVSingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

QVSingleInstance::~QVSingleInstance() {
  if (lockFd_ >= 0) ::close(lockFd_);
}

QString QVSingleInstance::userSocketName() {
  // Qt checks that the folder is the user's own and private (0700), and
  // makes one in the temporary folder when $XDG_RUNTIME_DIR is not set.
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) return QString();
  return folder + QStringLiteral("/quorvel");
}

QVSingleInstance::Claim QVSingleInstance::claim(const std::string& message, int timeoutMs) {
  if (name_.isEmpty()) {
    QV_LOG_ERROR("no runtime folder for the single-instance lock; running without it");
    return Claim::kNoLock;
  }
  // Close-on-exec: programs the application starts must not hold the lock.
  lockFd_ = ::open(QFile::encodeName(name_ + QStringLiteral(".lock")).constData(),
                   O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) {
    QV_LOG_ERROR("single-instance lock not opened (%s); running without it", std::strerror(errno));
    return Claim::kNoLock;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return Claim::kRunning;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      QV_LOG_ERROR("single-instance lock not taken (%s); running without it", std::strerror(errno));
      return Claim::kNoLock;
    }
    if (handOff(name_, message)) return Claim::kHandedOff;
    if (std::chrono::steady_clock::now() >= until) {
      QV_LOG_ERROR("the running instance did not take this start's message");
      return Claim::kNoAnswer;
    }
    std::this_thread::sleep_for(kHandOffRetry);
  }
}

bool QVSingleInstance::handOff(const QString& name, const std::string& message) {
  const QByteArray path = QFile::encodeName(name);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Refused or missing while the running instance has not begun to listen.
  bool written = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  // The message is whole when this side hangs up.
  size_t sent = 0;
  while (written && sent < message.size()) {
    const ssize_t chunk = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (chunk < 0 && errno == EINTR) continue;
    if (chunk <= 0) {
      written = false;
    } else {
      sent += static_cast<size_t>(chunk);
    }
  }
  ::close(fd);
  return written;
}

bool QVSingleInstance::listen() {
  server_ = new QLocalServer(this);
  // This process holds the lock: a socket file there was left by an instance
  // that ended. No access options: its folder is the user's own (0700).
  QLocalServer::removeServer(name_);
  if (!server_->listen(name_)) {
    QV_LOG_ERROR("single-instance socket not taken: %s", server_->errorString().toUtf8().constData());
    return false;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readChannelFinished, this, [this, socket] {
        std::string message = socket->read(kMaxMessage).toStdString();
        // A link's query may carry a meeting's key: only its kind is logged.
        QV_LOG_INFO("a later start handed over %s", message.empty() ? "nothing" : "a link");
        deliver(std::move(message));
      });
      connect(socket, &QLocalSocket::readyRead, socket, [socket] {
        if (socket->bytesAvailable() > kMaxMessage) socket->abort();
      });
    }
  });
  return true;
}

void QVSingleInstance::setReceiver(std::function<void(const std::string& message)> received) {
  received_ = std::move(received);
  std::vector<std::string> early = std::move(early_);
  early_.clear();
  for (std::string& message : early) deliver(std::move(message));
}

void QVSingleInstance::stopListening() {
  if (server_) server_->close();
  received_ = nullptr;
}

void QVSingleInstance::deliver(std::string message) {
  if (received_) {
    received_(message);
  } else {
    early_.push_back(std::move(message));
  }
}
