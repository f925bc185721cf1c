/*
 * Hosts the login flow in a translucent window: a rounded background inset by a shadow margin,
 * with one login controller filling it. The window controller is that login controller's delegate
 * and passes its begin, finish and cancel reports on to the manager, while the orderOut and
 * orderFront callbacks let the login controller hide the window and bring it back. It starts with
 * the current controller; setUserStoryViewControllerForWindow replaces that with the legacy one
 * for good. Both work on the same services, which this class owns and which must outlive the
 * window's widgets.
 */
#include "app/login/QVUserStoryWindowController.h"

#include <QGuiApplication>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <utility>

#include "app/login/QVLoginCloseButton.h"
#include "app/login/QVUserStoryBackgroundView.h"
#include "app/uikit/QVWindowCancel.h"
#include "app/uikit/QVWindowDrag.h"
#include "app/uikit/QVWindowFront.h"
#include "app/uikit/QVWindowHints.h"
#include "app/uikit/QVWindowShadow.h"
#include "base/QvTracerClient.h"

// Members are initialised in the order of their declaration, so window_ has to be declared before
// background_, which takes it as its parent.
QVUserStoryWindowController::QVUserStoryWindowController(QVUserStoryLoginReports& manager,
                                                         std::unique_ptr<QVUserStoryServices> services)
    : manager_(manager),
      services_(std::move(services)),
      window_(new QVKeyWindow),
      background_(new QVUserStoryBackgroundView(window_)),
      shadowMargin_(QVWindowShadow::margin()) {
  QV_LOG_INFO("");
  // Dragged by its background; a press on a control is the control's.
  QVWindowDrag::install(window_);
  // Without this the strip around the background would be painted opaque and the shadow could not
  // blend with what lies behind.
  window_->setAttribute(Qt::WA_TranslucentBackground);
  window_->setWindowTitle(QString::fromStdString("Log In"));
  QVWindowShadow::install(*window_, shadowMargin_, QVUserStoryBackgroundView::kCornerRadius);
  QVWindowHints::showOnEveryWorkspace(*window_);
  auto* frame = new QVBoxLayout(window_);
  frame->setContentsMargins(shadowMargin_, shadowMargin_, shadowMargin_, shadowMargin_);
  frame->addWidget(background_);
  controller_ = new QuorvelUserStoryViewController(*services_, background_);
  controller_->setDelegate(this);
  QPointer<QVKeyWindow> window = window_;
  // Holds the window weakly instead of capturing this: once the window is gone, a late call does
  // nothing.
  controller_->orderOut = [window] {
    if (window) window->hide();
  };
  // The window goes with this controller.
  controller_->orderFront = [this] { showWindow(); };
  // However the window is closed, it ends as its close button does, which
  // ends the program: nothing else of it runs beside a window that asks for a
  // sign-in (or tells of a failed start), so it must not go on unseen.
  QVWindowCancel::install(*window_, [this] {
    if (controller_) controller_->closeButtonClick();
  });
  auto* layout = new QVBoxLayout(background_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(controller_);
  placeWindow(controller_->size());
}

// The view is centred first and the margins added after, equally on each side, so the shadow does
// not shift it. On a 1920 by 1080 screen a 350 by 570 view starts at 785, 255; with a margin of 20
// the window starts at 765, 235 and measures 390 by 610.
void QVUserStoryWindowController::placeWindow(const QSize& view) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize screenSize = screen ? screen->size() : QSize();
  const QMargins shadow(shadowMargin_, shadowMargin_, shadowMargin_, shadowMargin_);
  window_->setGeometry(QRect(centredOrigin(screenSize, view), view).marginsAdded(shadow));
}

// Works once; later calls return at the first line. The current controller is deleted on the spot,
// not by deleteLater, so this must not be called from inside one of its own handlers.
void QVUserStoryWindowController::setUserStoryViewControllerForWindow() {
  if (legacyController_) return;
  legacyController_ = new QVUserStoryViewController(*services_, background_);
  legacyController_->setDelegate(this);
  QPointer<QVKeyWindow> window = window_;
  legacyController_->orderOut = [window] {
    if (window) window->hide();
  };
  legacyController_->orderFront = [this] { showWindow(); };
  background_->layout()->removeWidget(controller_);
  delete controller_;
  controller_ = nullptr;
  background_->layout()->addWidget(legacyController_);
  placeWindow(legacyController_->size());
  // The window's close control, 6 from the left and from the top.
  loginCloseButton_ = new QVLoginCloseButton(legacyController_);
  QObject::connect(loginCloseButton_, &QPushButton::clicked, legacyController_,
                   &QVUserStoryViewController::closeButtonClick);
  loginCloseButton_->raise();
}

// Replaces this object as the legacy controller's delegate, so the manager stops getting its
// reports unless the new delegate passes them on. It has no effect before the legacy controller
// exists.
void QVUserStoryWindowController::setDelegate(QVUserStoryViewControllerDelegate* delegate) {
  if (legacyController_) legacyController_->setDelegate(delegate);
}

void QVUserStoryWindowController::loginWithSSOURL(const QUrl& url) {
  if (legacyController_) legacyController_->loginWithSSOURL(url);
}

void QVUserStoryWindowController::userStoryViewControllerBeginLogin(QVUserStoryViewController*) {
  manager_.userStoryBeginLogin();
}

void QVUserStoryWindowController::userStoryViewControllerLoginFinished(QVUserStoryViewController*) {
  manager_.userStoryLoginFinished();
}

void QVUserStoryWindowController::userStoryViewControllerLoginCancle(QVUserStoryViewController*) {
  manager_.userStoryLoginCancle();
}

// The window goes first, while the services its controllers refer to are still alive, as members
// are destroyed after this body. If the window has already been deleted the QPointer is null, and
// deleting null does nothing.
QVUserStoryWindowController::~QVUserStoryWindowController() {
  QV_LOG_INFO("");
  delete window_.data();
}

// The cast drops the half pixel of an odd difference: 1367 and 350 give 508.5, so 508. A view
// larger than the screen gets a negative origin.
QPoint QVUserStoryWindowController::centredOrigin(const QSize& screen, const QSize& view) {
  return QPoint(static_cast<int>((screen.width() - view.width()) * 0.5),
                static_cast<int>((screen.height() - view.height()) * 0.5));
}

void QVUserStoryWindowController::showWindow() {
  if (!window_) return;
  QVWindowFront::bringForward(*window_);
}

bool QVUserStoryWindowController::isVisible() const {
  return window_ && window_->isVisible();
}

// The message is set before the window comes forward, so a window that was hidden does not show
// the sign-in form first.
void QVUserStoryWindowController::showStartFailure(const QString& message) {
  if (controller_ && window_) {
    controller_->showStartFailure(message);
  }
  showWindow();
}

// Only hides: showWindow can bring the same window back, and the controller's closeButtonClick is
// not run.
void QVUserStoryWindowController::close() {
  if (window_) window_->hide();
}

void QVUserStoryWindowController::quorvelUserStoryViewControllerBeginLogin(QuorvelUserStoryViewController*) {
  manager_.userStoryBeginLogin();
}

void QVUserStoryWindowController::quorvelUserStoryViewControllerLoginFinished(QuorvelUserStoryViewController*) {
  manager_.userStoryLoginFinished();
}

void QVUserStoryWindowController::quorvelUserStoryViewControllerLoginCancle(QuorvelUserStoryViewController*) {
  manager_.userStoryLoginCancle();
}
