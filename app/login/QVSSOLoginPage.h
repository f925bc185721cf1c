// The single-sign-on window's page. It loads whatever web address the
// organisation's identity provider navigates to. An address of the
// application's single-sign-on scheme (or of a scheme that begins with it) is
// not loaded; when the main frame navigates to it, it is handed to
// answerReceived (a sub-frame's is dropped); an address of any other scheme
// the engine does not know goes nowhere, the desktop's opener included.
// Main thread.
#pragma once

#include <QWebEnginePage>
#include <functional>

class QVSSOLoginPage final : public QWebEnginePage {
 public:
  QVSSOLoginPage(QWebEngineProfile* profile, QString scheme, QObject* parent = nullptr);

  std::function<void(const QUrl& url)> answerReceived;

  // The case-sensitive prefix test of the address's scheme.
  static bool isAnswer(const QUrl& url, const QString& scheme);
  // A scheme the engine loads itself.
  static bool isWebScheme(const QString& scheme);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

 private:
  QString scheme_;
};
