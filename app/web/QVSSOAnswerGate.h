// Which navigations of the single-sign-on window's main frame to the answer's
// address count. The server the client signs in to (the configuration's
// domain) serves the sign-on page and emits the answer, either from a page
// of its own or by a redirect; a provider of another origin in between posts
// back to the server first. So an answer counts only when the main frame's
// step before it was of the server's origin: a redirect from an address of
// the server, or a navigation that a document of the server started while
// the main frame's latest address was the server's. What the main frame
// shows at that moment does not matter, since a frame of another site can
// first send the window to a page of its own. No answer counts between the
// main frame showing a document the window did not load itself and the
// engine's load of the sign-on page again. Every other answer is logged and
// ignored. Main thread.
#pragma once

#include <QUrl>
#include <optional>

class QVSSOAnswerGate final {
 public:
  // server: an address of the server (only its origin counts).
  explicit QVSSOAnswerGate(QUrl server) : server_(std::move(server)) {}

  // The main frame goes on to a web address (a new navigation or a
  // redirect's next address): its latest step.
  void mainFrameStep(const QUrl& url) { lastStep_ = url; }
  // A navigation of the main frame was dropped: it stays on url, and an
  // answer that navigation asked for never counts.
  void mainFrameStayed(const QUrl& url) {
    lastStep_ = url;
    requested_.reset();
  }
  // The main frame shows a document that the window did not load (one a
  // service worker answered, or one of the engine's memory): whatever
  // follows from it is no answer, until signOnPageLoading.
  void signOnEnded() {
    ended_ = true;
    requested_.reset();
  }
  // The engine loads the sign-on page itself: what the main frame showed
  // before is gone.
  void signOnPageLoading() { ended_ = false; }
  // The main frame asks for the answer's address url, as a redirect or not.
  // Whether it may go on to the answer's handler; what it is goes with it.
  bool answerRequested(const QUrl& url, bool redirect);
  // The handler got url, started by initiator (the origin of whoever
  // started the navigation, or of the redirect chain). Whether it is the
  // answer to take; once per request.
  bool answerStarted(const QUrl& url, const QUrl& initiator);

  // Whether both have the same non-opaque origin (scheme, host and port).
  static bool isSameOrigin(const QUrl& first, const QUrl& second);
  // The address without what carries tokens (the query and fragment of the
  // provider's addresses and of the answer) nor a user name.
  static QByteArray loggableUrl(const QUrl& url);

 private:
  struct Request {
    QUrl url;
    bool redirect;
  };

  QUrl server_;
  QUrl lastStep_;
  std::optional<Request> requested_;
  bool ended_ = false;
};
