// Shows the login window under an X server and saves a picture of each of its
// states into the folder given as the only argument (run by "capture"): the
// login form, a long password beside SHOW, the locked account's banner, the
// carousel on its third page, the sign-up form with an unmet
// checklist, the error banner, the verification step with each result badge,
// the tray item's icons (normal, active, in a meeting, disabled, with a
// count, with the reminder badge), the single-sign-on window on the test server's sign-on page, and the
// legacy controller's login and sign-up forms hosted by a second window.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include "app/desktop/QtMainLoop.h"
#include "app/login/QVEmailVerifyView.h"
#include "app/login/QVErrorView.h"
#include "app/login/QVLeftPageView.h"
#include "app/login/QVLoginView.h"
#include "app/login/QVSignUpView.h"
#include "app/login/QVUserStoryViewController.h"
#include "app/login/QVUserStoryWindowController.h"
#include "app/login/QVVerifyTextView.h"
#include "app/shell/QVAppManager.h"
#include "app/shell/QVTrayStatusItem.h"
#include "app/web/QVSSOLoginWindowController.h"
#include "testing/fakes/FakeAppParts.h"
#include "testing/gui/PictureSteps.h"
#include "testing/server/QvTestServer.h"

#include <QWebEngineView>
#include <cstdlib>

namespace {

// Answers nothing but the password rule; the pictures drive the views.
class PictureServices final : public QVUserStoryServices {
 public:
  uint64_t networkState() const override { return 2; }
  // The completion is dropped, so a login started here stays unanswered and no result changes the
  // form behind the pictures.
  void loginWithEmail(const std::string&, const std::string&, LoginCompletion) override {}
  // Answers inside the call with an empty optional, so the sign-up click can move on to the
  // verification step without any server.
  void sendVerifyCodeToEmail(const std::string&, Completion completion) override { completion(std::nullopt); }
  // Left unanswered, because the steps below set each result badge themselves through
  // verifyEmailCompletedWithType.
  void verifyEmail(const std::string&, const std::string&, Completion) override {}
  void registerWithEmail(const std::string&, const std::string&, const std::string&, const std::string&,
                         const std::string&, LoginCompletion) override {}
  // The rule is handed over before this returns, so a form that asks for it has its checklist
  // items by the time the steps type a password.
  void fetchPasswordRule(QVPassValidView::RuleCompletion completion) override {
    QVPasswordRule rule;
    rule.maxLength = 8;
    rule.includeNumber = 1;
    rule.includeLowercaseChar = 1;
    rule.includeUppercaseChar = 1;
    completion(rule);
  }
  void openUrl(const std::string&) override {}
  void showModleMessage(const QString&) override {}
  void loginWithUserId(const std::string&, const std::string&, LoginCompletion) override {}
  void loginWithGoogleToken(const std::string&, LoginCompletion) override {}
  QObject* startGoogleSignIn(QObject*, bool, QVGoogleSignIn::Completion) override { return nullptr; }
  QAbstractNetworkCache* urlCache() override { return nullptr; }
};

// The item's icons side by side, each on a light and a dark strip.
void SaveIcons(QVTrayStatusItem& item, const QString& path) {
  // Six columns of 90 pixels and two rows of 30. The 6 here, the number of entries in the table
  // and the loop bound have to change together.
  QImage sheet(6 * 90, 60, QImage::Format_ARGB32);
  sheet.fill(Qt::white);
  QPainter painter(&sheet);
  painter.fillRect(QRect(0, 30, sheet.width(), 30), QColor(0x30, 0x30, 0x32));
  // The entries are functions because the last two change the shared item before they read its
  // icon. They must run in table order: the fifth puts a count on the item and the sixth clears it
  // again before starting the reminder.
  const std::function<QIcon()> icons[] = {
      [] { return QVTrayStatusItem::iconForImage("status_logo_blackTemplate"); },
      [] { return QVTrayStatusItem::iconForImage("status_logo_white"); },
      [] { return QVTrayStatusItem::iconForImage("status_logo_yellow"); },
      [] { return QVTrayStatusItem::iconForImage("status_logo_grey"); },
      [&item] {
        item.setEnable(true);
        item.updateText("12", "status_logo_blackTemplate");
        return item.trayIcon();
      },
      [&item] {
        item.updateText("", "status_logo_blackTemplate");
        item.startReminder();
        // The icon is read between start and stop and kept by value, so stopping the reminder
        // leaves the badged one in hand.
        const QIcon badged = item.trayIcon();
        item.stopReminder();
        return badged;
      },
  };
  for (int index = 0; index < 6; ++index) {
    const QIcon icon = icons[index]();
    // An icon that lists no sizes falls back to 22 by 22, so it still gets a rectangle to be
    // painted in.
    const QSize size = icon.availableSizes().value(0, QSize(22, 22));
    // Icon 2, for example, is painted at x = 190, at y = 4 on the light strip and y = 34 on the
    // dark one.
    for (int row = 0; row < 2; ++row) icon.paint(&painter, QRect(QPoint(10 + index * 90, 4 + row * 30), size));
  }
  // The painter lets go of the sheet before it is written to disk.
  painter.end();
  std::printf("%s %s\n", sheet.save(path) ? "saved" : "failed", path.toLocal8Bit().constData());
}

}  // namespace

// Everything is built before the event loop starts, and the steps then run from timers inside
// exec. Their lambdas refer to the locals of this function, which stay alive because exec returns
// only on quit.
int main(int argc, char** argv) {
  // Both variables have to be in the environment before Qt WebEngine starts, since it reads them
  // at that moment.
  setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
  QApplication application(argc, argv);
  qvpictures::SetUpLook();
  // The single-sign-on window's page.
  qvtest::QvTestServer server;
  // Ends the run before any window is shown, as the single-sign-on picture needs the server's
  // page.
  if (!server.Start()) {
    std::printf("failed: no test server\n");
    return 1;
  }
  const std::string url = server.Url("http", "");
  // Keeps what follows the two slashes: with "http:" in front they start at 5, so the text from 7
  // on becomes the domain. It is set before the manager and the windows exist, so that whatever
  // they read from it is already the test server's.
  setenv("QV_SERVER_DOMAIN", url.substr(url.find("//") + 2).c_str(), 1);
  // Installed before the manager and the controllers, so work they post to the main loop lands in
  // Qt's event loop.
  MainLoop::Install(std::make_shared<QtMainLoop>());
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
  qvfake::FakeAppParts fakes;
  // Locals are destroyed in reverse order, so the controllers and the tray item go before the
  // manager they refer to, and the manager goes before the fakes behind its parts. Keep the
  // declarations in this order.
  QVAppManager manager(fakes.parts());
  QVTrayStatusItem item(manager);
  QVUserStoryWindowController login(manager, std::make_unique<PictureServices>());
  QuorvelUserStoryViewController* flow = login.quorvelUserStoryViewController();
  QVUserStoryWindowController legacy(manager, std::make_unique<PictureServices>());
  auto save = [&folder](const char* name) { qvpictures::SaveScreen(folder + "/" + name); };

  // An action and its picture are separate steps, because a widget repaints only after control is
  // back in the event loop; the delay between them gives it that time. Saving in the same step
  // would catch the state before the change.
  qvpictures::RunSteps(
      {
          [&] {
            login.showWindow();
            // Key events go through the field as typing does and also raise textEdited, which
            // setText would not.
            QTest::keyClicks(flow->loginView()->emailAddressTextView()->textField(), "ada@example.com");
          },
          [&] { save("login-form.png"); },
          [&] {
            QVCustomTextView* password = flow->loginView()->passwordTextView();
            password->becomeFirstResponder();
            QTest::keyClicks(password->secureField(), "a long password that fills the field");
          },
          [&] { save("login-password.png"); },
          [&] { flow->showErrorMessage(QuorvelUserStoryViewController::loginErrorMessage(2080)); },
          [&] { save("login-locked-banner.png"); },
          [&] { flow->errorView()->hide(); },
          [&] { flow->leftPageView()->setCurrentImageWithIndex(2); },
          [&] { save("login-carousel-page3.png"); },
          [&] {
            flow->switchToSignUpButtonClick();
            QVSignUpView* form = flow->signUpView();
            QTest::keyClicks(form->emailAddressTextView()->textField(), "new@example.com");
            QTest::keyClicks(form->firstNameTextView()->textField(), "New");
            QTest::keyClicks(form->lastNameTextView()->textField(), "User");
            form->passwordTextView()->becomeFirstResponder();
            // This password has lowercase letters and a digit but no uppercase letter, so the
            // checklist shows met and unmet items together.
            QTest::keyClicks(form->passwordTextView()->secureField(), "abc1");
          },
          [&] { save("login-signup-checklist.png"); },
          [&] { flow->signUpButtonClick(); },
          [&] { save("login-banner.png"); },
          [&] {
            // The first sign-up click was made with the terms unticked and the password
            // incomplete, and it gave the error banner. This step supplies both and clicks again.
            flow->signUpView()->termsCheckbox()->setChecked(true);
            flow->signUpView()->passwordTextView()->secureField()->setFocus();
            // Focus set from code does not select the text, so the keys are added at the end and
            // the field holds "abc1ABCDE", which now has the uppercase letter.
            QTest::keyClicks(flow->signUpView()->passwordTextView()->secureField(), "ABCDE");
            flow->signUpButtonClick();
          },
          [&] { save("login-verify.png"); },
          [&] { flow->emailVerifyView()->verifyEmailCompletedWithType(0); },
          [&] { save("login-verify-invalid.png"); },
          [&] { flow->emailVerifyView()->verifyEmailCompletedWithType(1); },
          [&] { save("login-verify-confirmed.png"); },
          [&] { flow->emailVerifyView()->verifyEmailCompletedWithType(2); },
          [&] { save("login-verify-expired.png"); },
          [&] { SaveIcons(item, folder + "/tray-icons.png"); },
          [&] { flow->ssoLoginButtonClick(); },
          [&] {
            QVSSOLoginWindowController* sso = flow->ssoLoginWindowController();
            // This wait runs the event loop itself, and the next step is scheduled only after this
            // one returns, so the picture cannot overtake the page. After 15 seconds it gives up
            // with a message and the picture is still taken.
            if (!QTest::qWaitFor([sso] { return sso->isPageShown(); }, 15000)) std::printf("page not loaded\n");
            // Leaves the web view time to paint once the page counts as shown.
            QTest::qWait(500);
          },
          [&] { save("login-sso.png"); },
          [&] {
            // The first flow's windows are closed so that they do not cover the legacy one, since
            // each picture is of the whole screen.
            flow->ssoLoginWindowController()->close();
            login.close();
            // The window gets its controller before it is shown and before the next lines reach
            // into that controller's fields.
            legacy.setUserStoryViewControllerForWindow();
            legacy.showWindow();
            legacy.userStoryViewController()->loginEmailAddressTextField()->setText("ada@example.com");
          },
          [&] { save("legacy-login.png"); },
          [&] { legacy.userStoryViewController()->switchToSignUpButtonClick(); },
          [&] { save("legacy-signup.png"); },
          [&] { QApplication::quit(); },
      },
      400);
  return application.exec();
}
