// The login window: a borderless, translucent window centred on the screen
// that holds the login flow and nothing else, on its rounded background and
// with a shadow around it where the desktop composes translucent windows;
// it shows on every workspace. The flow draws its own close button and the
// window is dragged by its background. A closed window can be shown again as
// it was left. The application manager makes one for each sign-out and hears
// the flow's begin, finish and cancel. Main thread; the manager must outlive
// it.
#pragma once

#include <QPointer>
#include <memory>

#include "app/login/QVUserStoryViewController.h"
#include "app/login/QVUserStoryWindow.h"
#include "app/login/QuorvelUserStoryViewController.h"
#include "app/uikit/QVKeyWindow.h"

class QPushButton;
class QVUserStoryBackgroundView;

class QVUserStoryWindowController final : public QVUserStoryWindow,
                                          QuorvelUserStoryViewControllerDelegate,
                                          QVUserStoryViewControllerDelegate {
 public:
  // services: the flow's requests.
  QVUserStoryWindowController(QVUserStoryLoginReports& manager,
                              std::unique_ptr<QVUserStoryServices> services);
  ~QVUserStoryWindowController() override;

  void showWindow() override;
  bool isVisible() const override;
  void close() override;
  // The failure in the banner; the window manager's close and Escape then
  // end the program as the close button does.
  void showStartFailure(const QString& message) override;

  QWidget* window() const { return window_; }
  // The flow's background, which fills the window less its shadow's room on
  // each side (0 without a shadow).
  QVUserStoryBackgroundView* backgroundView() const { return background_; }
  int shadowMargin() const { return shadowMargin_; }
  // Null once the legacy controller is hosted.
  QuorvelUserStoryViewController* quorvelUserStoryViewController() const { return controller_; }

  // The legacy controller in place of the current one, sized and centred
  // alike, with a close button of its own at the top left; this window
  // controller is its delegate until setDelegate names another.
  void setUserStoryViewControllerForWindow();
  QVUserStoryViewController* userStoryViewController() const { return legacyController_; }
  QPushButton* loginCloseButton() const { return loginCloseButton_; }
  void setDelegate(QVUserStoryViewControllerDelegate* delegate);
  // A single-sign-on answer for the legacy controller.
  void loginWithSSOURL(const QUrl& url);
  // The window's origin for a screen and view size: centred by the
  // screen's size alone.
  static QPoint centredOrigin(const QSize& screen, const QSize& view);

 private:
  void quorvelUserStoryViewControllerBeginLogin(QuorvelUserStoryViewController*) override;
  void quorvelUserStoryViewControllerLoginFinished(QuorvelUserStoryViewController*) override;
  void quorvelUserStoryViewControllerLoginCancle(QuorvelUserStoryViewController*) override;
  void userStoryViewControllerBeginLogin(QVUserStoryViewController*) override;
  void userStoryViewControllerLoginFinished(QVUserStoryViewController*) override;
  void userStoryViewControllerLoginCancle(QVUserStoryViewController*) override;
  // The view, and the shadow's room around it, centred on the screen.
  void placeWindow(const QSize& view);

  QVUserStoryLoginReports& manager_;
  std::unique_ptr<QVUserStoryServices> services_;
  QPointer<QVKeyWindow> window_;
  QVUserStoryBackgroundView* background_;
  int shadowMargin_;
  QuorvelUserStoryViewController* controller_;
  QVUserStoryViewController* legacyController_ = nullptr;
  QPushButton* loginCloseButton_ = nullptr;
};
