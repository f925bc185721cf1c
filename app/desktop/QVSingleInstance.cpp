#include "app/desktop/QVSingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "base/QvTracerClient.h"
#include "platform/PrivateFiles.h"

namespace {

// How often a start that lost the claim tries the hand-off again while the
// running instance is not listening yet.
constexpr std::chrono::milliseconds kHandOffRetry{20};

bool IsAbstract(const QString& name) { return name.startsWith(QLatin1Char('@')); }

// The address of name: a path, or after "@" a name of the abstract
// namespace (its first byte NUL, its length all of it); false when it does
// not fit.
bool SocketAddress(const QString& name, sockaddr_un* address, socklen_t* size) {
  const QByteArray bytes = QFile::encodeName(name);
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  if (bytes.isEmpty() || static_cast<size_t>(bytes.size()) >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
  *size = sizeof *address;
  if (IsAbstract(name)) {
    address->sun_path[0] = '\0';
    *size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<size_t>(bytes.size()));
  }
  return true;
}

// A socket bound to name and listening, or -1 (errno set). A path's socket
// is this user's alone (0600) before anyone can connect: listen() comes after.
int ListeningSocket(const QString& name) {
  sockaddr_un address{};
  socklen_t size = 0;
  if (!SocketAddress(name, &address, &size)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 &&
      (IsAbstract(name) || ::chmod(address.sun_path, 0600) == 0) && ::listen(fd, SOMAXCONN) == 0) {
    return fd;
  }
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}

// The user of the process at the socket's other end: for a start, the
// listener's; for the listener, the start's.
bool PeerIsThisUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// This machine's name, for one folder name: a home may be shared by several
// machines, each with its own instance.
QString HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return QString();
  return QString::fromLocal8Bit(name).replace(QLatin1Char('/'), QLatin1Char('_'));
}

// The socket in folder, when its path fits a socket's address.
QString SocketIn(const QString& folder) {
  const QString name = folder + QStringLiteral("/quorvel");
  sockaddr_un address{};
  socklen_t size = 0;
  return SocketAddress(name, &address, &size) ? name : QString();
}

}  // namespace

QVSingleInstance::QVSingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

QVSingleInstance::~QVSingleInstance() {
  if (lockFd_ >= 0) ::close(lockFd_);
}

QString QVSingleInstance::userSocketName(const QString& homeFolder) {
  const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
  const QByteArray runtimeText = QFile::encodeName(runtime);
  // Used only as the base directory rules have it: never made or changed.
  const bool usable =
      runtime.startsWith(QLatin1Char('/')) && PrivateFiles::isPrivateFolder(runtimeText.toStdString());
  const QString inRuntime = usable ? SocketIn(runtime) : QString();
  if (!inRuntime.isEmpty()) return inRuntime;
  const QString folder = homeFolder + QStringLiteral("/instance-") + HostName();
  const QByteArray folderText = QFile::encodeName(folder);
  const char* why = runtime.isEmpty() ? "is not set"
                    : usable          ? "is too long a path for a socket"
                                      : "is no folder of this user's at 0700";
  QV_LOG_WARN("the runtime folder [%s] %s: the single-instance lock goes to [%s]", runtimeText.constData(),
              why, folderText.constData());
  if (homeFolder.startsWith(QLatin1Char('/')) && PrivateFiles::makeFolder(folderText.toStdString())) {
    const QString name = SocketIn(folder);
    if (!name.isEmpty()) return name;
  }
  // Abstract names have no owner: the listener's user is checked instead.
  // One per user and folder, as the folder would be.
  const QByteArray place = QCryptographicHash::hash(folderText, QCryptographicHash::Sha256);
  const QString name =
      QStringLiteral("@quorvel-%1-").arg(::geteuid()) + QString::fromLatin1(place.toHex().left(16));
  const QByteArray abstract = name.toUtf8();
  QV_LOG_ERROR("[%s] is not this user's alone: one instance is kept through the abstract socket [%s]",
               folderText.constData(), abstract.constData());
  return name;
}

QVSingleInstance::Take QVSingleInstance::take() {
  if (IsAbstract(name_)) {
    // Later starts' messages wait in its queue until listen().
    lockFd_ = ListeningSocket(name_);
    if (lockFd_ >= 0) return Take::kTaken;
    if (errno == EADDRINUSE) return Take::kHeld;
    QV_LOG_ERROR("single-instance socket not bound (%s); running without it", std::strerror(errno));
    return Take::kFailed;
  }
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return Take::kTaken;
  if (errno == EWOULDBLOCK || errno == EINTR) return Take::kHeld;
  QV_LOG_ERROR("single-instance lock not taken (%s); running without it", std::strerror(errno));
  return Take::kFailed;
}

QVSingleInstance::Claim QVSingleInstance::claim(const std::string& message, int timeoutMs) {
  if (name_.isEmpty()) {
    QV_LOG_ERROR("no runtime folder for the single-instance lock; running without it");
    return Claim::kNoLock;
  }
  if (!IsAbstract(name_)) {
    // Close-on-exec: programs the application starts must not hold the lock.
    lockFd_ = ::open(QFile::encodeName(name_ + QStringLiteral(".lock")).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat lock {};
    if (lockFd_ < 0 || ::fstat(lockFd_, &lock) != 0 || lock.st_uid != ::geteuid()) {
      QV_LOG_ERROR("single-instance lock not opened as this user's (%s); running without it",
                   lockFd_ < 0 ? std::strerror(errno) : "another user's file");
      return Claim::kNoLock;
    }
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const Take taken = take();
    if (taken == Take::kTaken) return Claim::kRunning;
    if (taken == Take::kFailed) return Claim::kNoLock;
    const HandOff handed = handOff(name_, message);
    if (handed == HandOff::kTaken) return Claim::kHandedOff;
    if (handed == HandOff::kOtherUser) {
      QV_LOG_ERROR("another user's process holds the single-instance socket; running without it");
      return Claim::kNoLock;
    }
    if (std::chrono::steady_clock::now() >= until) {
      QV_LOG_ERROR("the running instance did not take this start's message");
      return Claim::kNoAnswer;
    }
    std::this_thread::sleep_for(kHandOffRetry);
  }
}

QVSingleInstance::HandOff QVSingleInstance::handOff(const QString& name, const std::string& message) {
  sockaddr_un address{};
  socklen_t size = 0;
  if (!SocketAddress(name, &address, &size)) return HandOff::kNoListener;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return HandOff::kNoListener;
  // Refused or missing while the running instance has not begun to listen.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
    ::close(fd);
    return HandOff::kNoListener;
  }
  // A link may carry a meeting's key: it goes to this user's process alone.
  if (!PeerIsThisUser(fd)) {
    ::close(fd);
    return HandOff::kOtherUser;
  }
  // The message is whole when this side hangs up.
  bool written = true;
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
  return written ? HandOff::kTaken : HandOff::kNoListener;
}

bool QVSingleInstance::listen() {
  server_ = new QLocalServer(this);
  // A name of the abstract namespace is bound and listening since the claim.
  // For a path, this process holds the lock: a socket file there was left by
  // an instance that ended. Bound here rather than by the server, whose
  // private socket takes a longer path than the name (a folder beside it).
  int fd = -1;
  if (IsAbstract(name_)) {
    std::swap(fd, lockFd_);
  } else {
    ::unlink(QFile::encodeName(name_).constData());
    fd = ListeningSocket(name_);
  }
  const int error = errno;
  if (fd < 0 || !server_->listen(fd)) {
    if (fd >= 0) ::close(fd);
    QV_LOG_ERROR("single-instance socket not taken: %s",
                 fd < 0 ? std::strerror(error) : server_->errorString().toUtf8().constData());
    return false;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      if (!PeerIsThisUser(static_cast<int>(socket->socketDescriptor()))) {
        QV_LOG_ERROR("a message from another user's process was refused");
        socket->abort();
        socket->deleteLater();
        continue;
      }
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
