// The single-sign-on window's page. It loads whatever web address the
// organisation's identity provider navigates to, but follows no navigation of
// the top window that a frame of another origin than the main frame's started
// (logged; the page stays where it was). A document of the main frame that
// the page did not load through its guard (one a service worker answered, or
// one of the engine's memory: about:blank, blob:, data:) ends the sign-on:
// logged, the sign-on page is loaded again, and no answer counts until the
// engine loads it. The answer, an address of the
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

#include "app/web/QVSSOAnswerGate.h"

class QVSSOLoginPage final : public QWebEnginePage {
 public:
  // Installs the answer's scheme handler on profile, which must outlive the
  // page; registerAnswerScheme must have run before the engine started.
  // signOnPage: the sign-on page's address, on the server the client signs
  // in to.
  QVSSOLoginPage(QWebEngineProfile* profile, QString scheme, QUrl signOnPage, QObject* parent = nullptr);
  ~QVSSOLoginPage() override;

  // Loads the sign-on page in the main frame.
  void loadSignOnPage();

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

  // The guard let a main-frame request for url through (a navigation or a
  // redirect's next address); enginesOwn: one the engine started itself.
  void followed(const QUrl& url, bool enginesOwn);
  // The main frame's address changed to url (the engine says so once the
  // document has committed, or as its own load starts).
  void mainFrameShows(const QUrl& url);

  QString scheme_;
  QUrl signOnPage_;
  // The latest main-frame request that the guard let through, and the main
  // frame's latest address (both without a fragment).
  QUrl followed_;
  QUrl shown_;
  QVSSOAnswerGate gate_;
  std::unique_ptr<AnswerHandler> answerHandler_;
};
