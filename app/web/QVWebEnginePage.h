// The page of a web window: main-frame navigations follow the web policy
// (other sites go to the browser, mail links to the system, other schemes
// nowhere), new windows go to the window controller or, for the credential
// markers, to the browser, and file choosers and page alerts are the window
// controller's. Main thread; the window controller must outlive the page.
#pragma once

#include <QWebEnginePage>

class QVWebContentWindowController;

class QVWebEnginePage final : public QWebEnginePage {
 public:
  QVWebEnginePage(QWebEngineProfile* profile, QVWebContentWindowController& window, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                          const QStringList& acceptedMimeTypes) override;
  void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;

 private:
  void newWindowRequested(QWebEngineNewWindowRequest& request);

  QVWebContentWindowController& window_;
};
