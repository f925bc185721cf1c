// What the application manager uses of the login window, which login/
// builds (shell/ gives a stand-in where there is no display), and what the
// window's login flow reports to it. Main thread.
#pragma once

class QString;

// The login window (made anew for each sign-out).
class QVUserStoryWindow {
 public:
  virtual ~QVUserStoryWindow() = default;
  virtual void showWindow() = 0;
  virtual bool isVisible() const = 0;
  virtual void close() = 0;
  // The start could not be made (a module of the client cannot be loaded):
  // the window, shown, says so in place of the sign-in, which takes no input;
  // closing it ends the program.
  virtual void showStartFailure(const QString& message) = 0;
};

// The login flow's reports: a sign-in began, finished or was cancelled.
class QVUserStoryLoginReports {
 public:
  virtual ~QVUserStoryLoginReports() = default;
  virtual void userStoryBeginLogin() = 0;
  virtual void userStoryLoginFinished() = 0;
  virtual void userStoryLoginCancle() = 0;
};
