// The single-sign-on window's page. It loads whatever web address the
// organisation's identity provider navigates to, but follows no navigation of
// the top window that a frame of another origin than the main frame's started
// (logged; the page stays where it was). The answer, an address of the
// application's single-sign-on scheme, is never loaded: the engine hands a
// main-frame navigation to it to the page's scheme handler, which passes it
// to answerReceived only when QVSSOAnswerGate takes it (the main frame's step
// before it was of the server's origin). A sub-frame that navigates itself
// there signs nobody in (logged). An address of any other scheme the engine
// does not know, one that merely begins with the answer's included, goes
// nowhere, the desktop's opener included. Main thread.
#pragma once

#include <QWebEnginePage>
#include <functional>
#include <memory>

#include "QVSSOAnswerGate.h"

class QVSSOLoginPage final : public QWebEnginePage {
 public:
  // Installs the answer's scheme handler on profile, which must outlive the
  // page; registerAnswerScheme must have run before the engine started.
  // server: the address of the server the client signs in to.
  QVSSOLoginPage(QWebEngineProfile* profile, QString scheme, const QUrl& server, QObject* parent = nullptr);
  ~QVSSOLoginPage() override;

  std::function<void(const QUrl& url)> answerReceived;

  // Makes scheme (not empty) one the engine hands to a page's scheme handler
  // instead of the desktop's opener. Once per process, before the engine
  // starts (before its first profile or page).
  static void registerAnswerScheme(const QString& scheme);
  // A scheme the engine loads itself.
  static bool isWebScheme(const QString& scheme);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

 private:
  class AnswerHandler;
  class TopNavigationGuard;

  QString scheme_;
  QVSSOAnswerGate gate_;
  std::unique_ptr<AnswerHandler> answerHandler_;
};
