// The object a page reaches as "QVNAtive" through the web channel: text
// bodies go to the receiver, marked whether the page's main frame shows the
// server's origin when they arrive (the channel's transport lives in the
// main frame only). Other bodies are ignored. Main thread; the page must
// outlive the manager.
#pragma once

#include <QObject>
#include <QVariant>
#include <functional>
#include <string>

class QWebEnginePage;

class QVJSManager final : public QObject {
  Q_OBJECT

 public:
  using Receiver = std::function<void(const std::string& message, bool fromServerPage)>;
  QVJSManager(QWebEnginePage& page, Receiver receiver, QObject* parent);

  Q_INVOKABLE void postMessage(const QVariant& body);

 private:
  QWebEnginePage& page_;
  Receiver receiver_;
};
