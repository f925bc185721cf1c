// A small browser for a window that a page opens, shown in a modal overlay
// over its web window: a toolbar with back, forward, refresh and close, a
// spinner until the first load ends, attachments handed to the download
// manager, and the page's file choosers, alerts and confirmations answered
// here. Its page is a page of its own on the opener's profile (the session
// cookies) with no bridge, web channel or script of the opener: whatever site
// loads in it reaches nothing native. A further window it asks for opens in
// the default browser (http and https only). Main thread; the services and
// the delegate must outlive it.
#pragma once

#include <QWidget>
#include <string>

#include "app/web/QVWebServices.h"

class QVCursorButton;
class QVLineSpinnerView;
class QVWKWebPopUpViewController;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

class QVWKWebPopUpViewControllerDelegate {
 public:
  virtual ~QVWKWebPopUpViewControllerDelegate() = default;
  virtual void wkWebPopUpViewControllerWillClose(QVWKWebPopUpViewController& popUp) = 0;
};

class QVWKWebPopUpViewController final : public QWidget {
 public:
  QVWKWebPopUpViewController(QWebEngineProfile* profile, const QVWebServices& services,
                             QVWKWebPopUpViewControllerDelegate* delegate, QWidget* parent = nullptr);
  ~QVWKWebPopUpViewController() override;

  // The page into which the opener's new window loads; none once closed.
  QWebEnginePage* page() const;
  QWebEngineView* wkWebView() const { return wkWebView_; }
  QVCursorButton* backButton() const { return backButton_; }
  QVCursorButton* forwordButton() const { return forwordButton_; }
  QVCursorButton* refreshButton() const { return refreshButton_; }
  QVCursorButton* closeButton() const { return closeButton_; }
  QVLineSpinnerView* loadProgressIndicator() const { return loadProgressIndicator_; }

  void updateButton();
  // Detaches and drops the web view, then tells the delegate.
  void closeButtonClick();

  // The files a chooser hands the page for the paths the user chose: a
  // folder as a zip of its contents made in this process's private
  // temporary folder (left out when zipping fails), anything else as it is.
  static QStringList filesForChosenPaths(const std::vector<std::string>& paths);

 private:
  friend class QVPopUpPage;
  void detachWebView();
  QStringList runOpenPanel();
  void runAlert(const QString& message);
  bool runConfirm(const QString& message);
  void openFurtherWindow(const QUrl& url);

  QVWebServices services_;
  QVWKWebPopUpViewControllerDelegate* delegate_;
  QWebEngineView* wkWebView_ = nullptr;
  QVCursorButton* backButton_ = nullptr;
  QVCursorButton* forwordButton_ = nullptr;
  QVCursorButton* refreshButton_ = nullptr;
  QVCursorButton* closeButton_ = nullptr;
  QVLineSpinnerView* loadProgressIndicator_ = nullptr;
};
