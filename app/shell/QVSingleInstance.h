// One running application per user: the first start listens on a local
// socket of the user's; a later start hands its URL (or nothing, meaning
// "show yourself") to the first and ends. Main thread.
#pragma once

#include <QObject>
#include <functional>
#include <string>

class QLocalServer;

class QVSingleInstance final : public QObject {
 public:
  // Longest message taken from a later start.
  static constexpr qint64 kMaxMessage = 64 * 1024;

  // name: the socket's path (or name), one per user.
  explicit QVSingleInstance(QString name, QObject* parent = nullptr);

  // The socket's path for the user running this process: inside
  // $XDG_RUNTIME_DIR, else inside a 0700 folder of the user's own that Qt
  // makes; no other local user can take it first. Empty when neither is
  // there.
  static QString userSocketName();

  // True when another instance took "message" (this one should end); false
  // when none runs.
  bool handOff(const std::string& message, int timeoutMs = 2000) const;
  // Becomes the running instance: each later start's message reaches
  // "received". A socket file left behind is removed only when nobody
  // answers on it. False when the socket cannot be taken.
  bool listen(std::function<void(const std::string& message)> received);

 private:
  QString name_;
  QLocalServer* server_ = nullptr;
};
