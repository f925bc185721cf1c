// test-label: gui
// The legacy login controller, alone and hosted by the login window: its
// login and sign-up checks in order with their alerts, the two messages of a
// refused login, a refusal inside the call leaving the form usable (login,
// single sign-on), sign-up without verification, the Google sign-in of the
// earlier registration; hosted, its close button at x 6 and its begin-login
// starting the tray item's refresh animation. And the login window's
// rounded background and the shadow it draws around it.
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QUrl>
#include <algorithm>

#include <gtest/gtest.h>

#include "app/desktop/QtMainLoop.h"
#include "app/login/QVUserStoryBackgroundView.h"
#include "app/login/QVUserStoryViewController.h"
#include "app/login/QVUserStoryWindowController.h"
#include "app/shell/QVAppManager.h"
#include "app/uikit/QVLineSpinnerView.h"
#include "testing/QtTestApplication.h"
#include "testing/fakes/FakeAppParts.h"
#include "testing/fakes/FakeUserStoryServices.h"

namespace {

// Registered during static initialisation, before the tests run, since the widgets they make need
// a QApplication. Googletest owns the environment from then on, so nothing here may delete it.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(
    new qvtest::QtTestApplication<QApplication>("QVUserStoryViewController_test"));

// Writes down the order of the reports. The fixture's orderOut and orderFront push into the same
// list, so a test can also check whether the window went away before or after a report.
class LegacyDelegate final : public QVUserStoryViewControllerDelegate {
 public:
  std::vector<std::string> heard;
  void userStoryViewControllerBeginLogin(QVUserStoryViewController*) override { heard.push_back("begin"); }
  void userStoryViewControllerLoginFinished(QVUserStoryViewController*) override { heard.push_back("finished"); }
  void userStoryViewControllerLoginCancle(QVUserStoryViewController*) override { heard.push_back("cancel"); }
};

class LegacyUserStory : public ::testing::Test {
 protected:
  // The main loop is installed first because the controller's alerts start from it. The controller
  // is then shown and its window made active, as a focus set in an inactive window would not show
  // in QApplication::focusWidget(), which the login and sign-up tests read.
  void SetUp() override {
    MainLoop::Install(std::make_shared<QtMainLoop>());
    controller_ = std::make_unique<QVUserStoryViewController>(services_);
    controller_->setDelegate(&delegate_);
    controller_->orderOut = [this] { delegate_.heard.push_back("orderOut"); };
    controller_->orderFront = [this] { delegate_.heard.push_back("orderFront"); };
    controller_->show();
    QApplication::setActiveWindow(controller_.get());
  }
  // The controller goes while the main loop is still installed, and before the services and the
  // delegate it refers to.
  void TearDown() override {
    controller_.reset();
    MainLoop::Install(nullptr);
  }
  // The alerts shown since the last call; they start from the main loop.
  std::vector<std::string> Alerts() {
    // Runs the event loop for 20 ms, so that an alert queued by the call under test reaches the
    // fake's call list. Without it the list would still lack the alert.
    QTest::qWait(20);
    std::vector<std::string> alerts;
    for (const std::string& call : services_.calls) {
      // rfind with position 0 matches at the start only, and "alert " is 6 characters long: "alert
      // access_denied: no" gives "access_denied: no".
      if (call.rfind("alert ", 0) == 0) alerts.push_back(call.substr(6));
    }
    // Taking the alerts out leaves the service calls alone in the list, so a test can compare it
    // with the requests it expects, or with nothing.
    std::erase_if(services_.calls, [](const std::string& call) { return call.rfind("alert ", 0) == 0; });
    return alerts;
  }

  qvfake::FakeUserStoryServices services_;
  LegacyDelegate delegate_;
  // Declared last and so destroyed first: the services and the delegate above must outlive it.
  std::unique_ptr<QVUserStoryViewController> controller_;
};

// The first two rows show that an empty email is told before the password matters; the third has
// only the password missing. The last has both, but an address without a dot in its domain, and
// that alert quotes the address.
TEST_F(LegacyUserStory, LoginChecksInOrder) {
  QVUserStoryViewController& c = *controller_;
  const struct {
    const char* email;
    const char* password;
    const char* alert;
    QWidget* focus;  // none: the focus stays
  } cases[] = {
      {"", "", "Incorrect Email or Password", c.loginEmailAddressTextField()},
      {"", "pw", "Incorrect Email or Password", c.loginEmailAddressTextField()},
      {"ada@example.com", "", "Incorrect Email or Password", c.loginPasswordTextField()},
      {"a@example", "pw", "Invalid email address (a@example)", nullptr},
  };
  for (const auto& x : cases) {
    // Each row starts with the focus on the button, so a focus moved by the check can be told from
    // one left alone. The last row expects it still here.
    c.loginButton()->setFocus();
    c.loginEmailAddressTextField()->setText(x.email);
    c.loginPasswordTextField()->setText(x.password);
    c.loginButtonClick();
    EXPECT_EQ(Alerts(), (std::vector<std::string>{x.alert})) << x.email << "/" << x.password;
    EXPECT_EQ(QApplication::focusWidget(), x.focus ? x.focus : c.loginButton()) << x.email << "/" << x.password;
  }
  // Alerts() has removed its own entries, so an empty list means that none of the refused rows
  // reached the login service.
  EXPECT_TRUE(services_.calls.empty());
  // No network check: a login goes out without one.
  services_.network = 0;
  c.loginEmailAddressTextField()->setText("ada@example.com");
  c.loginPasswordTextField()->setText("pw");
  c.loginButtonClick();
  // No loginAnswer is set, so the login stays unanswered and the checks below see the form as it
  // is while one runs.
  EXPECT_EQ(services_.calls, (std::vector<std::string>{"login ada@example.com pw"}));
  EXPECT_EQ(delegate_.heard, (std::vector<std::string>{"begin"}));
  EXPECT_FALSE(c.loginButton()->isEnabled());
  EXPECT_FALSE(c.longinWithSingleSignOnButton()->isEnabled());
  // isVisibleTo tells whether the button itself has been hidden within the controller, whatever
  // the state of the window around it.
  EXPECT_FALSE(c.switchToSignUpButton()->isVisibleTo(&c));
  EXPECT_TRUE(c.loginProgressIndicator()->isVisibleTo(&c));
}

// Only 2000, the controller's kDeactivatedCode, has a text of its own. The other three codes share
// the one that an empty field gives.
TEST_F(LegacyUserStory, TwoMessagesOfARefusal) {
  QVUserStoryViewController& c = *controller_;
  c.loginEmailAddressTextField()->setText("ada@example.com");
  c.loginPasswordTextField()->setText("pw");
  const struct {
    uint64_t code;
    const char* alert;
  } cases[] = {{2000, "Your org administrator has deactivated your account."},
               {2010, "Incorrect Email or Password"},
               {2080, "Incorrect Email or Password"},
               {401, "Incorrect Email or Password"}};
  for (const auto& x : cases) {
    // Refused inside the call: the form must come back usable.
    services_.loginAnswer = QVErrorOpt(QVError::errorWithCode(x.code));
    // The completion runs before the service call returns, so the form has to be disabled before
    // that call. Disabling it afterwards would undo what the completion had just enabled, and the
    // checks below would fail.
    c.loginButtonClick();
    EXPECT_EQ(Alerts(), (std::vector<std::string>{x.alert})) << x.code;
    EXPECT_TRUE(c.loginButton()->isEnabled()) << x.code;
    EXPECT_TRUE(c.loginPasswordTextField()->isEnabled()) << x.code;
    EXPECT_TRUE(c.longinWithSingleSignOnButton()->isEnabled()) << x.code;
    EXPECT_FALSE(c.loginProgressIndicator()->isVisibleTo(&c)) << x.code;
  }
}

// Follows three addresses through loginWithSSOURL: one that starts no login, one refused at once
// and one left running.
TEST_F(LegacyUserStory, SingleSignOnAnswerRefusedInsideTheCall) {
  QVUserStoryViewController& c = *controller_;
  // %3B is an encoded semicolon, and an address with one in its token makes no service call. It
  // raises no alert either: the event loop first runs in Alerts() below, which finds only the
  // alert of the second address.
  c.loginWithSSOURL(QUrl("quorvel-sso://?c_user=U1&token=a%3Bb"));
  EXPECT_TRUE(services_.calls.empty());
  services_.loginAnswer = QVErrorOpt(QVError::errorWithCode(2000));
  c.loginWithSSOURL(QUrl("quorvel-sso://?c_user=U1&token=t-1"));
  // Compared before Alerts() is called: the alert is still queued, so the list holds just the
  // login, with the c_user and token values of the address.
  EXPECT_EQ(services_.calls, (std::vector<std::string>{"user id U1 t-1"}));
  EXPECT_EQ(Alerts(), (std::vector<std::string>{"Your org administrator has deactivated your account."}));
  EXPECT_TRUE(c.loginEmailAddressTextField()->isEnabled());
  EXPECT_TRUE(c.loginButton()->isEnabled());
  // While one runs, the single-sign-on buttons stay usable.
  services_.loginAnswer.reset();
  c.loginWithSSOURL(QUrl("quorvel-sso://?c_user=U1&token=t-2"));
  // A login by email turns the single-sign-on button off as well, as LoginChecksInOrder shows.
  // Here only the email form is locked.
  EXPECT_FALSE(c.loginButton()->isEnabled());
  EXPECT_TRUE(c.longinWithSingleSignOnButton()->isEnabled());
  EXPECT_TRUE(c.loginWithOtherButton()->isEnabled());
}

// Each of the first four rows fills in one more field than the row before and fails at the next
// empty one. The fifth has all four but a malformed address; unlike the login form, sign-up then
// moves the focus to the email field.
TEST_F(LegacyUserStory, SignUpChecksInOrderThenRegistersWithoutCode) {
  QVUserStoryViewController& c = *controller_;
  // The form has to be showing before the loop, since a field in a hidden view cannot take the
  // focus.
  c.switchToSignUpButtonClick();
  EXPECT_TRUE(c.signUpView()->isVisibleTo(&c));
  const struct {
    const char* first;
    const char* last;
    const char* email;
    const char* password;
    const char* alert;
    QWidget* focus;
  } cases[] = {
      {"", "", "", "", "First name can't be empty!", c.signUpFirstNameTextField()},
      {"Ada", "", "", "", "Last name can't be empty!", c.signUpLastNameTextField()},
      {"Ada", "L", "", "", "Incorrect Email or Password", c.signUpEmailAddressTextField()},
      {"Ada", "L", "ada@example.com", "", "Incorrect Email or Password", c.signUpPasswordTextField()},
      {"Ada", "L", "ada@example", "x", "Invalid email address (ada@example)", c.signUpEmailAddressTextField()},
  };
  for (const auto& x : cases) {
    c.signUpFirstNameTextField()->setText(x.first);
    c.signUpLastNameTextField()->setText(x.last);
    c.signUpEmailAddressTextField()->setText(x.email);
    c.signUpPasswordTextField()->setText(x.password);
    c.signUpButtonClick();
    EXPECT_EQ(Alerts(), (std::vector<std::string>{x.alert})) << x.alert;
    // No reset of the focus is needed between rows: each expects a different field from the row
    // before, so a focus that failed to move would be noticed.
    EXPECT_EQ(QApplication::focusWidget(), x.focus) << x.alert;
  }
  // Only the address changes. The names and the password "x" remain from the last row, and the
  // one-letter password is accepted.
  c.signUpEmailAddressTextField()->setText("ada@example.com");
  c.signUpButtonClick();
  // The entry ends in a space with nothing after it: the verification code goes out empty.
  EXPECT_EQ(services_.calls, (std::vector<std::string>{"register ada@example.com Ada L x "}));
  EXPECT_EQ(delegate_.heard, (std::vector<std::string>{"begin"}));
  EXPECT_FALSE(c.signUpFirstNameTextField()->isEnabled());
  EXPECT_FALSE(c.switchToLogInButton()->isVisibleTo(&c));
  // The fake keeps the completion until the test calls it, which let the checks above see the
  // locked form. 409 is the controller's kAccountTakenCode.
  services_.pendingRegister(false, QVError::errorWithCode(409));
  EXPECT_EQ(Alerts(), (std::vector<std::string>{"There is already an account with this email address"}));
  EXPECT_TRUE(c.signUpFirstNameTextField()->isEnabled());
  EXPECT_TRUE(c.switchToLogInButton()->isVisibleTo(&c));
  // Pressed again without refilling: the refusal left the texts in place, so this goes straight to
  // a second registration.
  c.signUpButtonClick();
  services_.pendingRegister(true, std::nullopt);
  // One "begin" for each attempt and nothing for the refusal. On success the window is ordered out
  // before the delegate hears that the login finished.
  EXPECT_EQ(delegate_.heard, (std::vector<std::string>{"begin", "begin", "orderOut", "finished"}));
}

// The window leaves before the sign-in is reported as begun. A failure shows the error's own text
// and brings the window back, without a cancel report.
TEST_F(LegacyUserStory, GoogleWithTheEarlierRegistration) {
  controller_->loginWithGoogleButtonClick();
  EXPECT_EQ(services_.calls, (std::vector<std::string>{"google sign-in legacy"}));
  services_.pendingGoogle(QVGoogleSignIn::Error{2, "access_denied: no"}, QString());
  EXPECT_EQ(Alerts(), (std::vector<std::string>{"access_denied: no"}));
  EXPECT_EQ(delegate_.heard, (std::vector<std::string>{"orderOut", "begin", "orderFront"}));
}

TEST(LegacyUserStoryHosted, CloseButtonAndBeginLogin) {
  MainLoop::Install(std::make_shared<QtMainLoop>());
  qvfake::FakeAppParts fakes;
  QVAppManager manager(fakes.parts());
  auto owned = std::make_unique<qvfake::FakeUserStoryServices>();
  // Taken before the pointer is moved away. It stays valid as long as the window controller, the
  // new owner, lives, so it is used inside the block only.
  qvfake::FakeUserStoryServices& services = *owned;
  {
    // The block ends the window controller before the manager and fakes it uses, and before the
    // main loop is taken away.
    QVUserStoryWindowController window(manager, std::move(owned));
    window.setUserStoryViewControllerForWindow();
    QVUserStoryViewController* legacy = window.userStoryViewController();
    ASSERT_TRUE(legacy);
    EXPECT_EQ(window.quorvelUserStoryViewController(), nullptr);
    // Its size, and the shadow's room around it.
    const int shadow = window.shadowMargin();
    // The margin counts on both sides: with one of 20, a window of 390 by 610 around the 350 by
    // 570 controller.
    EXPECT_EQ(window.window()->size(), QSize(QVUserStoryViewController::kWidth + 2 * shadow,
                                             QVUserStoryViewController::kHeight + 2 * shadow));
    ASSERT_TRUE(window.loginCloseButton());
    // As a child of the controller, the button has its position measured from the controller's
    // corner, so the shadow margin is not part of the 6.
    EXPECT_EQ(window.loginCloseButton()->parentWidget(), legacy);
    EXPECT_EQ(window.loginCloseButton()->x(), 6);
    EXPECT_EQ(window.loginCloseButton()->y(), 6);
    window.showWindow();
    legacy->loginEmailAddressTextField()->setText("ada@example.com");
    legacy->loginPasswordTextField()->setText("pw");
    EXPECT_FALSE(fakes.statusItem.isRefreshing());
    // A real click, so the button's connection is tested too. The report passes from the legacy
    // controller through the window controller to the manager, which sets the status item
    // refreshing.
    legacy->loginButton()->click();
    EXPECT_EQ(services.calls, (std::vector<std::string>{"login ada@example.com pw"}));
    EXPECT_TRUE(fakes.statusItem.isRefreshing());
    // The close button orders the window out and quits through the manager.
    window.loginCloseButton()->click();
    EXPECT_FALSE(window.isVisible());
    // Searched for rather than compared, as the log may hold other entries.
    EXPECT_NE(std::find(fakes.log.begin(), fakes.log.end(), "shell.terminate"), fakes.log.end());
  }
  MainLoop::Install(nullptr);
}

// On the offscreen platform translucent windows are composed: the window
// keeps the shadow's room around the flow, centred as the flow alone would
// be, and draws a shadow there that fades outwards, under a background
// whose corners are rounded.
TEST(UserStoryWindow, TheFlowLiesOnARoundedBackgroundInAShadow) {
  MainLoop::Install(std::make_shared<QtMainLoop>());
  qvfake::FakeAppParts fakes;
  QVAppManager manager(fakes.parts());
  {
    QVUserStoryWindowController login(manager, std::make_unique<qvfake::FakeUserStoryServices>());
    const int shadow = login.shadowMargin();
    // Keeps the sampled columns apart: a margin of 5 gives columns 1 and 3, both off the edge
    // column 0 and with the outer one further left.
    ASSERT_GT(shadow, 4);
    QWidget& window = *login.window();
    const QSize view = login.quorvelUserStoryViewController()->size();
    const QSize screen = QGuiApplication::primaryScreen()->size();
    EXPECT_EQ(window.geometry(), QRect(QVUserStoryWindowController::centredOrigin(screen, view), view)
                                     .marginsAdded(QMargins(shadow, shadow, shadow, shadow)));
    login.showWindow();
    // The background gets its place from the window's layout, so its geometry is read only after
    // the window has been shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(login.backgroundView()->geometry(), window.rect().adjusted(shadow, shadow, -shadow, -shadow));
    EXPECT_EQ(QVUserStoryBackgroundView::startColor(), QColor(Qt::white));
    EXPECT_EQ(QVUserStoryBackgroundView::endColor(), QColor(Qt::white));

    // The columns below are window coordinates used as pixel positions, which holds at a device
    // pixel ratio of 1.
    const QImage picture = window.grab().toImage();
    // Half-way down, far from the corners, the shadow's strength depends only on the distance from
    // the flow's side edge.
    const int middle = window.height() / 2;
    EXPECT_EQ(qAlpha(picture.pixel(0, middle)), 0) << "a shadow at the window's edge";
    const int outer = qAlpha(picture.pixel(shadow / 4, middle));
    const int inner = qAlpha(picture.pixel(shadow - 2, middle));
    EXPECT_GT(inner, outer) << "the shadow does not fade outwards";
    EXPECT_GT(inner, 20);
    EXPECT_LT(inner, 128) << "the shadow is not soft";
    // The background alone: white, its corners rounded off.
    QImage background(login.backgroundView()->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents; without this the corner's alpha would mean nothing.
    background.fill(Qt::transparent);
    // Empty flags leave out DrawChildren, which is on by default, so the login controller is not
    // painted over the background.
    login.backgroundView()->render(&background, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_LT(qAlpha(background.pixel(0, 0)), 128);
    // Bounds the rounding: a circular corner of radius r crosses the diagonal about 0.29 r in from
    // each side, so a radius of 14 or more would already cut into this pixel.
    EXPECT_EQ(background.pixel(4, 4), qRgb(255, 255, 255));
    EXPECT_EQ(background.pixel(background.width() / 2, background.height() / 2), qRgb(255, 255, 255));
  }
  MainLoop::Install(nullptr);
}

}  // namespace
