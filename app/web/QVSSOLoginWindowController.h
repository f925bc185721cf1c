// The single-sign-on window: the organisation's sign-on page in a web view
// of its own (its own profile, no bridge to the application, no navigation
// rules but two), a spinner until the page's main frame has loaded, the
// page's title as the window's. The page's navigation to the application's
// single-sign-on scheme is not loaded but handed to the delegate, when it
// followed a step of the server's origin (QVSSOAnswerGate); a frame of
// another origin cannot navigate the window, and a document that the page
// did not load starts the sign-on again (QVSSOLoginPage). The window's
// profile refuses the service workers of every origin but the server's, and
// the server's documents in a frame that a document of another origin
// navigates. Closing the window, for whatever reason, tells the delegate
// once. Main thread; the delegate must outlive the window or be cleared.
#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractNetworkCache;
class QVLineSpinnerView;
class QVSSOLoginPage;
class QVSSOLoginWindowController;
class QWebEngineProfile;
class QWebEngineView;

class QVSSOLoginWindowControllerDelegate {
 public:
  virtual ~QVSSOLoginWindowControllerDelegate() = default;
  virtual void SSOLoginWindowControllerLoginWithUrl(QVSSOLoginWindowController* controller, const QUrl& url) = 0;
  virtual void SSOLoginWindowControllerLoggedIn(QVSSOLoginWindowController* controller, bool loggedIn,
                                                const QString& token) = 0;
  virtual void SSOLoginWindowControllerCancled(QVSSOLoginWindowController* controller) = 0;
};

class QVSSOLoginWindowController final : public QWidget {
 public:
  static constexpr char kUserAgentSuffix[] = "(Quorvel OSX)(Safari)";
  static constexpr int kSpinnerSize = 25;

  // A window of its own, though a child of parent. urlCache: the
  // application's shared cache, emptied before the load (may be null).
  QVSSOLoginWindowController(QWidget* parent, QAbstractNetworkCache* urlCache);
  ~QVSSOLoginWindowController() override;

  // A new window titled with the application's name, shown, in place of
  // current (closed without telling anybody, then deleted).
  static void replace(QPointer<QVSSOLoginWindowController>& current, QWidget* parent, QAbstractNetworkCache* urlCache,
                      QVSSOLoginWindowControllerDelegate* delegate);

  void setDelegate(QVSSOLoginWindowControllerDelegate* delegate) { delegate_ = delegate; }
  QWebEngineView* webView() const { return webView_; }
  QVLineSpinnerView* progressIndicator() const { return progressIndicator_; }
  // The main frame has loaded: the page shows, the spinner has gone.
  bool isPageShown() const;
  QWebEngineProfile* profile() const { return profile_; }

  // Reports a finished login to the delegate, once; closes the window when
  // loggedIn.
  void loggedIn(bool loggedIn, const QString& token);

  // Makes the application's single-sign-on scheme one the engine hands to
  // the window's page (QVSSOLoginPage); before the engine starts.
  static void registerAnswerScheme();

  // The page's address: "<domain>/ssologin?type=ios&target=<scheme>://".
  static QString pageAddress(const QString& domainUrl, const QString& scheme);
  // The engine's own agent followed directly by the suffix.
  static QString userAgent(const QString& defaultAgent);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void windowDidLoad(QAbstractNetworkCache* urlCache);
  void placeSpinner();

  QVSSOLoginWindowControllerDelegate* delegate_ = nullptr;
  QWebEngineProfile* profile_;
  QVSSOLoginPage* page_;
  QWebEngineView* webView_;
  QVLineSpinnerView* progressIndicator_;
  bool closed_ = false;
};
