/*
 * Puts a web view, a toolbar and a spinner together and routes what the page asks for to the
 * services passed in. QVPopUpPage turns the engine's callbacks into calls on the pop-up, which
 * answers them through services_.desktop; downloads arrive by way of the profile and go to
 * services_.downloads. Either service may be null, and the request is then dropped. wkWebView_
 * doubles as the open or closed state: detachWebView clears it, and the toolbar, page() and
 * updateButton test it before they use the view.
 */
#include "app/web/QVWKWebPopUpViewController.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <limits>

#include "app/uikit/QVControlName.h"
#include "app/uikit/QVCursorButton.h"
#include "app/uikit/QVLineSpinnerView.h"
#include "app/web/QVFileChoosing.h"
#include "app/web/QVWebPolicy.h"
#include "base/QvTracerClient.h"

namespace {

constexpr int kSpinnerSize = 32;
constexpr int64_t kFirstButton = 1000;

QVCursorButton* ToolbarButton(QWidget* parent, QStyle::StandardPixmap icon, const QString& tip) {
  auto* button = new QVCursorButton(parent);
  button->setCursor(Qt::PointingHandCursor);
  button->setFlat(true);
  button->setIcon(parent->style()->standardIcon(icon));
  QVSetControlName(*button, tip);
  return button;
}

}  // namespace

// The pop-up's page: the page's own requests come back to the pop-up.
class QVPopUpPage final : public QWebEnginePage {
 public:
  // The pop-up is the page's parent, so deleting the view leaves the page alive until the pop-up
  // goes. The profile must outlive the page.
  QVPopUpPage(QWebEngineProfile* profile, QVWKWebPopUpViewController& popUp)
      : QWebEnginePage(profile, &popUp), popUp_(popUp) {
    // Only the address is taken from the request. It is not given a page to open in, so the engine
    // creates no window of its own.
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) { popUp_.openFurtherWindow(request.requestedUrl()); });
  }

 protected:
  QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override {
    return popUp_.runOpenPanel();
  }
  void javaScriptAlert(const QUrl&, const QString& message) override { popUp_.runAlert(message); }
  bool javaScriptConfirm(const QUrl&, const QString& message) override { return popUp_.runConfirm(message); }

 private:
  QVWKWebPopUpViewController& popUp_;
};

QVWKWebPopUpViewController::QVWKWebPopUpViewController(QWebEngineProfile* profile, const QVWebServices& services,
                                                       QVWKWebPopUpViewControllerDelegate* delegate,
                                                       QWidget* parent)
    : QWidget(parent), services_(services), delegate_(delegate) {
  setAutoFillBackground(true);
  auto* toolBarView = new QWidget(this);
  toolBarView->setAutoFillBackground(true);
  QPalette palette = toolBarView->palette();
  palette.setColor(QPalette::Window, Qt::white);
  toolBarView->setPalette(palette);
  backButton_ = ToolbarButton(toolBarView, QStyle::SP_ArrowBack, tr("Back"));
  forwordButton_ = ToolbarButton(toolBarView, QStyle::SP_ArrowForward, tr("Forward"));
  refreshButton_ = ToolbarButton(toolBarView, QStyle::SP_BrowserReload, tr("Refresh"));
  closeButton_ = ToolbarButton(toolBarView, QStyle::SP_TitleBarCloseButton, tr("Close"));
  auto* tools = new QHBoxLayout(toolBarView);
  tools->setContentsMargins(8, 4, 8, 4);
  tools->addWidget(backButton_);
  tools->addWidget(forwordButton_);
  tools->addWidget(refreshButton_);
  tools->addStretch();
  tools->addWidget(closeButton_);

  wkWebView_ = new QWebEngineView(this);
  auto* page = new QVPopUpPage(profile, *this);
  // Pages may open windows; each goes to the browser (openFurtherWindow).
  page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
  wkWebView_->setPage(page);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolBarView);
  layout->addWidget(wkWebView_, 1);

  // A child of the web view, so it floats above the page outside the layout and is destroyed with
  // the view; updateButton positions it.
  loadProgressIndicator_ = new QVLineSpinnerView(wkWebView_);
  loadProgressIndicator_->setFixedSize(kSpinnerSize, kSpinnerSize);

  connect(backButton_, &QPushButton::clicked, this, [this] { if (wkWebView_) wkWebView_->back(); });
  connect(forwordButton_, &QPushButton::clicked, this, [this] { if (wkWebView_) wkWebView_->forward(); });
  connect(refreshButton_, &QPushButton::clicked, this, [this] { if (wkWebView_) wkWebView_->reload(); });
  connect(closeButton_, &QPushButton::clicked, this, [this] { closeButtonClick(); });
  connect(wkWebView_, &QWebEngineView::loadFinished, this, [this](bool ok) {
    if (ok) {
      loadProgressIndicator_->hide();
    } else {
      QV_LOG_INFO("pop-up load failed");  // the spinner keeps turning
    }
    updateButton();
  });
  // The history can move without a load, as when a fragment link is followed, so an address change
  // refreshes the buttons too.
  connect(wkWebView_, &QWebEngineView::urlChanged, this, [this] { updateButton(); });
  // A response the engine downloads is the download manager's.
  connect(profile, &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest* download) {
    // The profile signals for the opener's pages as well, so downloads of other pages are left
    // alone here. The engine's transfer is cancelled before the address is handed on; otherwise
    // the file would be fetched twice.
    if (!wkWebView_ || download->page() != wkWebView_->page()) return;
    const std::string url = download->url().toString(QUrl::FullyEncoded).toStdString();
    download->cancel();
    QV_LOG_INFO("pop-up download: %s", QVWebPolicy::loggableUrl(url).c_str());
    if (services_.downloads) services_.downloads->downloadFileWithURLRequest(url);
  });
  updateButton();
}

QVWKWebPopUpViewController::~QVWKWebPopUpViewController() { detachWebView(); }

QWebEnginePage* QVWKWebPopUpViewController::page() const { return wkWebView_ ? wkWebView_->page() : nullptr; }

// Runs at construction and again after loads, address changes and closing. Without a view the
// history is null and both buttons are disabled. The spinner is centred from the view's current
// size: at 800 by 600 its corner lands at (384, 284). It is moved only while wkWebView_ is set,
// since it dies with the view.
void QVWKWebPopUpViewController::updateButton() {
  const QWebEngineHistory* history = wkWebView_ ? wkWebView_->history() : nullptr;
  backButton_->setEnabled(history && history->canGoBack());
  forwordButton_->setEnabled(history && history->canGoForward());
  if (loadProgressIndicator_ && wkWebView_) {
    loadProgressIndicator_->move((wkWebView_->width() - kSpinnerSize) / 2, (wkWebView_->height() - kSpinnerSize) / 2);
  }
}

// The close button and the destructor both come here, so a repeated call returns at once. The
// member is cleared before the view is hidden, so whatever hiding sets off already finds the
// pop-up closed. deleteLater leaves the deletion to the event loop, which lets a handler of the
// view that is still running finish.
void QVWKWebPopUpViewController::detachWebView() {
  if (!wkWebView_) return;
  wkWebView_->stop();
  QWebEngineView* view = wkWebView_;
  wkWebView_ = nullptr;
  view->hide();
  view->deleteLater();
}

// The delegate is told last, when page() already returns null and back and forward are disabled.
void QVWKWebPopUpViewController::closeButtonClick() {
  detachWebView();
  updateButton();
  if (delegate_) delegate_->wkWebPopUpViewControllerWillClose(*this);
}

// Compares the scheme in lower case and lets just two through: a file or javascript address, or
// one with no scheme, is logged and goes nowhere.
void QVWKWebPopUpViewController::openFurtherWindow(const QUrl& url) {
  const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
  const QString scheme = url.scheme().toLower();
  if (scheme != "http" && scheme != "https") {
    QV_LOG_WARN("pop-up window of another scheme refused: %s", QVWebPolicy::loggableUrl(text).c_str());
    return;
  }
  if (services_.desktop) services_.desktop->openInBrowser(text);
}

// No desktop service and no answer from the panel both give an empty list, which the page sees as
// no file chosen.
QStringList QVWKWebPopUpViewController::runOpenPanel() {
  if (!services_.desktop) return {};
  const std::optional<std::vector<std::string>> chosen = services_.desktop->runOpenPanel(false);
  if (!chosen) return {};
  return filesForChosenPaths(*chosen);
}

QStringList QVWKWebPopUpViewController::filesForChosenPaths(const std::vector<std::string>& paths) {
  // No size limit here: the pop-up's pages take what the user chose.
  const QVFileChoosing::Answer answer = QVFileChoosing::answerForPaths(
      paths, std::numeric_limits<uint64_t>::max(), QVFileChoosing::privateTemporaryFolder());
  QStringList files;
  for (const std::string& path : answer.paths) files << QString::fromStdString(path);
  return files;
}

void QVWKWebPopUpViewController::runAlert(const QString& message) {
  if (services_.desktop) services_.desktop->showModleMessage(message.toStdString(), std::string());
}

// "Yes" is the first label, so choosing it is expected back as kFirstButton, 1000. Any other
// answer, or no desktop service, tells the page false.
bool QVWKWebPopUpViewController::runConfirm(const QString& message) {
  return services_.desktop && services_.desktop->askModal(message.toStdString(), {"Yes", "No"}) == kFirstButton;
}
