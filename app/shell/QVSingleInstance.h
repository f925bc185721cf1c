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

  // name: the socket's name, one per user.
  explicit QVSingleInstance(QString name, QObject* parent = nullptr);

  // The socket's name for the user running this process.
  static QString userSocketName();

  // True when another instance took "message" (this one should end); false
  // when none runs.
  bool handOff(const std::string& message, int timeoutMs = 2000) const;
  // Becomes the running instance: each later start's message reaches
  // "received". False when the socket cannot be taken.
  bool listen(std::function<void(const std::string& message)> received);

 private:
  QString name_;
  QLocalServer* server_ = nullptr;
};
