// The host of a web window's page: the view with its page on the default
// profile (whose cookie store holds the session cookies and whose user agent
// carries the product's suffix), the bridge object "QVNAtive" on a web
// channel with its document-start script in the main frame only, load
// reports to the window controller, downloads handed to the download manager,
// and a reload after the page's process ended. Main thread; made and owned by
// its window controller.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

class QVWKWebView;
class QVWebContentWindowController;
class QVWebEnginePage;
class QVariant;
class QWebChannel;

class QVWKWebViewController final : public QWidget {
 public:
  static constexpr char kUserAgentSuffix[] = "(Quorvel OSX | %@)(Safari)";

  QVWKWebViewController(QVWebContentWindowController& window, QWidget* parent);
  ~QVWKWebViewController() override;

  void loadRequestWithUrlString(const std::string& url);
  void reload();
  // Runs script in the page's main frame; the result (when wanted) arrives
  // later on the main thread, invalid when the script failed.
  void evaluateJavaScript(const std::string& script, std::function<void(const QVariant&)> result = nullptr);
  std::string currentUrl() const;
  QVWKWebView* webView() const { return webView_; }
  QVWebEnginePage* page() const { return page_; }
  // The default profile, once: its agent with the suffix, and no HTTP cache
  // (the windows' pages are always fetched anew).
  static void setUpProfile();

 private:
  void setUPUI();

  QVWebContentWindowController& window_;
  QVWKWebView* webView_ = nullptr;
  QVWebEnginePage* page_ = nullptr;
  QWebChannel* channel_ = nullptr;
};
