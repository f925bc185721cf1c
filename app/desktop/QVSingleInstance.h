// One running application per user. A start first claims the user's lock file
// (held with flock for the life of the process): the start that gets it is the
// running instance and listens on a local socket beside it; a start that does
// not hands its URL (or nothing, meaning "show yourself") to the running one
// through that socket and ends. Without a folder of the user's own, the lock
// is a socket name of the abstract namespace, bound for the life of the
// process. Either way a message goes only to a listener of this user's, and
// only this user's processes are heard. The claim needs no Qt application,
// so a start that loses it builds nothing. Main thread.
#pragma once

#include <QObject>
#include <functional>
#include <string>
#include <vector>

class QLocalServer;

class QVSingleInstance final : public QObject {
 public:
  // Longest message taken from a later start.
  static constexpr qint64 kMaxMessage = 64 * 1024;

  enum class Claim {
    kRunning,    // this process holds the lock: listen, then run
    kHandedOff,  // the running instance took the message: end
    kNoLock,     // the lock cannot be taken, or another user holds it: run alone (logged)
    kNoAnswer,   // another process holds the lock but never took the message (logged)
  };

  // What a hand-off found.
  enum class HandOff {
    kTaken,       // the message is written to this user's running instance
    kNoListener,  // nobody listens (yet)
    kOtherUser,   // the listener is another user's: nothing was sent
  };

  // name: the socket's path, one per user, the lock file name + ".lock"; or
  // "@" and a name of the abstract namespace, which is the lock as well.
  explicit QVSingleInstance(QString name, QObject* parent = nullptr);
  // Lets the lock go (the kernel does so too when the process ends).
  ~QVSingleInstance() override;

  // The socket's name for the user running this process: inside
  // $XDG_RUNTIME_DIR when that is a folder of this user's at 0700, not a
  // link (nothing there is made or changed); else, said so in the log, inside
  // homeFolder's instance-<host> (made 0700 when missing; a home may be
  // shared by several machines), which only this user can write. When that
  // will not do either (another user's, open to others, too long a path), a
  // name of the abstract namespace after the uid and that folder, logged.
  static QString userSocketName(const QString& homeFolder);

  // Takes the lock, or hands message to the process that holds it. That one
  // may not listen yet (it has only just taken the lock): the hand-off is
  // tried again until timeoutMs has passed, and a holder that ends meanwhile
  // leaves the lock to this process.
  Claim claim(const std::string& message, int timeoutMs = 10000);
  // With the lock held: listens on the socket (a socket file left behind by
  // an instance that ended is removed first; a name of the abstract
  // namespace was bound by claim). Needs the Qt application. False when the
  // socket cannot be taken (logged).
  bool listen();
  // Where each later start's message goes; those that came before are
  // delivered at once, in their order.
  void setReceiver(std::function<void(const std::string& message)> received);
  // Stops taking messages and forgets the receiver (the application is
  // ending); the lock file stays held, so a start meanwhile waits for it
  // rather than handing its URL to a process that will not read it. (A name
  // of the abstract namespace goes with its socket: such a start runs.)
  void stopListening();
  // One hand-off to the process listening on name.
  static HandOff handOff(const QString& name, const std::string& message);

 private:
  enum class Take { kTaken, kHeld, kFailed };
  // One try at the lock; kFailed is logged.
  Take take();
  void deliver(std::string message);

  QString name_;
  int lockFd_ = -1;
  QLocalServer* server_ = nullptr;
  std::function<void(const std::string& message)> received_;
  std::vector<std::string> early_;
};
