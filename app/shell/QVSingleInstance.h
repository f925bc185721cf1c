// One running application per user. A start first claims the user's lock file
// (held with flock for the life of the process): the start that gets it is the
// running instance and listens on a local socket beside it; a start that does
// not hands its URL (or nothing, meaning "show yourself") to the running one
// through that socket and ends. The claim needs no Qt application, so a start
// that loses it builds nothing. Main thread.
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
    kNoLock,     // the lock file cannot be made: run alone (logged)
    kNoAnswer,   // another process holds the lock but never took the message (logged)
  };

  // name: the socket's path, one per user; the lock file is name + ".lock".
  explicit QVSingleInstance(QString name, QObject* parent = nullptr);
  // Lets the lock go (the kernel does so too when the process ends).
  ~QVSingleInstance() override;

  // The socket's path for the user running this process: inside
  // $XDG_RUNTIME_DIR, else inside a 0700 folder of the user's own that Qt
  // makes; no other local user can take it first. Empty when neither is
  // there.
  static QString userSocketName();

  // Takes the lock, or hands message to the process that holds it. That one
  // may not listen yet (it has only just taken the lock): the hand-off is
  // tried again until timeoutMs has passed, and a holder that ends meanwhile
  // leaves the lock to this process.
  Claim claim(const std::string& message, int timeoutMs = 10000);
  // With the lock held: listens on the socket (a socket file left behind by
  // an instance that ended is removed first). Needs the Qt application.
  // False when the socket cannot be taken (logged).
  bool listen();
  // Where each later start's message goes; those that came before are
  // delivered at once, in their order.
  void setReceiver(std::function<void(const std::string& message)> received);
  // Stops taking messages and forgets the receiver (the application is
  // ending); the lock stays held, so a start meanwhile waits for it rather
  // than handing its URL to a process that will not read it.
  void stopListening();
  // One hand-off to the process listening on name: true once the message is
  // written.
  static bool handOff(const QString& name, const std::string& message);

 private:
  bool tryLock();
  void deliver(std::string message);

  QString name_;
  int lockFd_ = -1;
  QLocalServer* server_ = nullptr;
  std::function<void(const std::string& message)> received_;
  std::vector<std::string> early_;
};
