// test-label: e2e
// test-timeout: 180
// The application put together as the entry point does, against the protocol
// test server, signing in through its login window: Ada's password closes the
// window and enables the tray item; a wrong password shows its message with
// the form usable and focused; a sign-up of a new address shows
// the server's rule, mails the code and registers with it; a taken address
// shows its banner; Return twice during a held login sends one LOGIN; a
// click on the disabled item brings the window back.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QCheckBox>
#include <QTest>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "app/desktop/QtMainLoop.h"
#include "app/login/QVCustomTextView.h"
#include "app/login/QVEmailVerifyView.h"
#include "app/login/QVErrorView.h"
#include "app/login/QVLoginView.h"
#include "app/login/QVSignUpView.h"
#include "app/login/QVUserStoryWindowController.h"
#include "app/shell/QVAppAssembly.h"
#include "app/shell/QVTrayStatusItem.h"
#include "app/uikit/QVCursorButton.h"
#include "platform/services/MemorySettingsStore.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/ScopedEnvironment.h"
#include "testing/fakes/AppTestServer.h"
#include "testing/fakes/FakeAppParts.h"
#include "testing/server/QvTestServer.h"

namespace {

// The limit of a single wait, 15 seconds; a test makes several in turn within the whole program's
// timeout.
constexpr int kWaitMs = 15000;

// Registered during static initialisation, so the environment is known before the first test runs;
// Google Test owns and deletes it.
const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVLoginWindowScenario_test"));

// Reports each registration as successful but drops the callback, so the application starts
// normally while no key of the desktop is taken.
class NoKeyGrabs final : public QVHotKeyRegistry {
 public:
  bool registerHotKey(const std::string&, const std::string&, std::function<void()>) override { return true; }
  void unregisterHotKey(const std::string&) override {}
};

class QVLoginWindowScenario : public ::testing::Test {
 protected:
  qvtest::ScopedEnvironment environment_;
  // The order matters: the main loop is installed first, and the server runs before the
  // environment is pointed at it, which in turn happens before the application is built. A failed
  // assertion here skips the test's body.
  void SetUp() override {
    MainLoop::Install(std::make_shared<QtMainLoop>());
    ASSERT_TRUE(server_.Start());
    qvtest::PointAppAtServer(server_, environment_);
    QVAppAssembly::Options options;
    options.acceptBadCertificates = true;  // the server speaks plain HTTP
    // Only the address is handed over; the fixture keeps the fake and must outlive the
    // application.
    options.webContent = &web_;
    app_ = std::make_unique<QVAppAssembly>(settings_, keyGrabs_, std::move(options));
    app_->manager().setUp();
    // Nobody is signed in: the login window, with the core connected.
    ASSERT_TRUE(qvtest::QtWaitFor([this] { return flow() && qvtest::AppCoreConnected(); }, kWaitMs));
  }
  // The application goes first, while the main loop and the environment it was built with are
  // still in place.
  void TearDown() override {
    app_.reset();
    environment_.Restore();
    MainLoop::Install(nullptr);
  }

  // Null while the manager has no login window. flow() passes that null on, which lets a wait poll
  // for the window; loginView() and banner() dereference flow() and need it to be there.
  QVUserStoryWindowController* window() const {
    return dynamic_cast<QVUserStoryWindowController*>(app_->manager().userStoryWindowController());
  }
  QuorvelUserStoryViewController* flow() const { return window() ? window()->quorvelUserStoryViewController() : nullptr; }
  QVLoginView* loginView() const { return flow()->loginView(); }
  // An empty string stands for a hidden banner, so a test can wait for a message by waiting for
  // text.
  QString banner() const {
    return flow()->errorView()->isVisibleTo(flow()) ? flow()->errorView()->text() : QString();
  }
  bool Online() const {
    return qvtest::QtWaitFor(
        [this] { return app_->manager().parts().core->currentUserState() == QVAppManager::kUserStateOnline; },
        kWaitMs);
  }
  // Real key events, not setText: QLineEdit emits textEdited only for user edits, and the form's
  // Log In button depends on hearing of them.
  void TypeLogin(const QString& email, const QString& password) {
    QTest::keyClicks(loginView()->emailAddressTextView()->textField(), email);
    QTest::keyClicks(loginView()->passwordTextView()->secureField(), password);
  }
  // Counts the requests of one type that the server lists. A reply without the list counts as 0,
  // since a null Json::Value has size 0.
  int Arrived(const std::string& type) const {
    std::string body;
    server_.Control("GET", "/requests?type=" + type, {}, &body);
    Json::Value requests;
    Json::Reader().parse(body, requests);
    return static_cast<int>(requests["requests"].size());
  }

  qvtest::QvTestServer server_;
  MemorySettingsStore settings_;
  NoKeyGrabs keyGrabs_;
  // Declared before the fake web content, whose initializer takes it: members are built in the
  // order of declaration.
  qvfake::CallLog log_;
  qvfake::FakeWebContent web_{log_};
  std::unique_ptr<QVAppAssembly> app_;
};

TEST_F(QVLoginWindowScenario, AdaSignsInAndTheWindowComesBackAfterSignOut) {
  EXPECT_TRUE(window()->isVisible());
  EXPECT_FALSE(app_->statusItem().isEnable());
  TypeLogin("ada@example.test", "lovelace-1815");
  loginView()->loginButton()->click();
  ASSERT_TRUE(Online());
  EXPECT_TRUE(app_->manager().isUserLogin());
  EXPECT_TRUE(qvtest::QtWaitFor([this] { return app_->statusItem().isEnable(); }, kWaitMs));
  // One click must have led to exactly one request; a repeated login would also end online and
  // pass the checks above.
  EXPECT_EQ(Arrived("USER_REQUEST_LOGIN"), 1);

  // Signed out: a fresh window with empty fields; hidden, a click on the
  // disabled item shows it again.
  QTimer::singleShot(100, [] {
    // The timer is set before userLogout so that it can fire while the confirmation is open and
    // press its button. Without an open message box it does nothing.
    auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!alert) return;
    for (QAbstractButton* button : alert->buttons()) {
      if (button->text() == "Log Out") button->click();
    }
  });
  app_->manager().userLogout();
  ASSERT_TRUE(qvtest::QtWaitFor(
      [this] {
        // The state alone is not enough: the checks below read the form, so the wait also lasts
        // until a login window exists again.
        return app_->manager().parts().core->currentUserState() == QVAppManager::kUserStateNone && flow();
      },
      kWaitMs));
  EXPECT_TRUE(loginView()->emailAddressTextView()->text().isEmpty());
  EXPECT_TRUE(loginView()->passwordTextView()->text().isEmpty());
  // The window is hidden first, so the visibility check below can only pass if the click on the
  // item brought it back.
  window()->close();
  app_->statusItem().mouseDown();
  EXPECT_TRUE(window()->isVisible());
}

TEST_F(QVLoginWindowScenario, AWrongPasswordShowsItsMessage) {
  TypeLogin("ada@example.test", "wrong");
  QTest::keyClick(loginView()->passwordTextView()->secureField(), Qt::Key_Return);
  ASSERT_TRUE(qvtest::QtWaitFor([this] { return !banner().isEmpty(); }, kWaitMs));
  EXPECT_EQ(banner(), "Incorrect Email or Password");
  // A refused login must undo the disabling that setEnabled(false) does while a login runs, or the
  // user could not try again.
  EXPECT_TRUE(loginView()->loginButton()->isEnabled());
  EXPECT_TRUE(loginView()->emailAddressTextView()->textField()->isEnabled());
}

TEST_F(QVLoginWindowScenario, ReturnTwiceDuringAHeldLoginSendsOne) {
  // Holds the first login's answer back for 1500 ms, so the second Return and the direct call
  // below come while it is still pending.
  ASSERT_EQ(server_.Control("POST", "/rules", R"({"type":"USER_REQUEST_LOGIN","delay_ms":1500,"times":1})"), 200);
  TypeLogin("ada@example.test", "lovelace-1815");
  QTest::keyClick(loginView()->passwordTextView()->secureField(), Qt::Key_Return);
  QTest::keyClick(loginView()->passwordTextView()->secureField(), Qt::Key_Return);
  // Calls the controller directly, past the form's disabled controls, so a count of one shows that
  // it too refuses a second login.
  flow()->loginButtonClick();
  ASSERT_TRUE(Online());
  EXPECT_EQ(Arrived("USER_REQUEST_LOGIN"), 1);
}

TEST_F(QVLoginWindowScenario, SignUpOfANewAddress) {
  flow()->switchToSignUpButtonClick();
  QVSignUpView* form = flow()->signUpView();
  QTest::keyClicks(form->emailAddressTextView()->textField(), "grace@example.test");
  QTest::keyClicks(form->firstNameTextView()->textField(), "Grace");
  QTest::keyClicks(form->lastNameTextView()->textField(), "Hopper");
  form->termsCheckbox()->setChecked(true);
  // The server's rule as four lines.
  ASSERT_TRUE(
      qvtest::QtWaitFor([form] { return form->passValidView()->passwordRule().has_value(); }, kWaitMs));
  form->passwordTextView()->becomeFirstResponder();
  // "cobol" alone leaves the button disabled. With "-Nav1" the password becomes "cobol-Nav1", ten
  // characters with a capital, a digit and a symbol, and the button is enabled. The names and the
  // terms are filled in earlier, so the password alone makes the difference.
  QTest::keyClicks(form->passwordTextView()->secureField(), "cobol");
  EXPECT_EQ(form->passValidView()->passwordStrengthViews().size(), 4u);
  EXPECT_FALSE(form->signUpButton()->isEnabled());
  QTest::keyClicks(form->passwordTextView()->secureField(), "-Nav1");
  ASSERT_TRUE(form->signUpButton()->isEnabled());
  form->signUpButton()->click();
  ASSERT_TRUE(qvtest::QtWaitFor([this] { return flow()->emailVerifyView()->isVisibleTo(flow()); }, kWaitMs));
  EXPECT_EQ(Arrived("USER_REQUEST_RESEND_VERIFICATION_CODE_EMAIL"), 1);

  // A wrong code, then the mailed one.
  ASSERT_EQ(server_.Control("POST", "/rules",
                            R"({"type":"USER_REQUEST_VERIFY_EMAIL_CODE","code":400,"detail_code":2070,"times":1})"),
            200);
  flow()->emailVerifyView()->codeCompleted("1111");
  // The resend button becoming enabled marks the end of the refused check; the second code is
  // entered only then. The rule has "times" 1, so it no longer applies to that code.
  ASSERT_TRUE(
      qvtest::QtWaitFor([this] { return flow()->emailVerifyView()->resendButton()->isEnabled(); }, kWaitMs));
  flow()->emailVerifyView()->codeCompleted("2468");
  ASSERT_TRUE(Online());
  // The window may be gone or merely hidden by now; either counts as closed.
  EXPECT_FALSE(window() && window()->isVisible());
  // Two codes were entered but only one registration was sent, so the refused code did not lead to
  // one.
  EXPECT_EQ(Arrived("USER_REQUEST_REGISTER"), 1);
}

TEST_F(QVLoginWindowScenario, ATakenAddressAtRegistrationShowsItsBanner) {
  // The rule concerns the registration only, so the address gets through the form and the code
  // screen and is refused at the last step.
  ASSERT_EQ(server_.Control("POST", "/rules", R"({"type":"USER_REQUEST_REGISTER","code":409,"times":1})"), 200);
  flow()->switchToSignUpButtonClick();
  QVSignUpView* form = flow()->signUpView();
  QTest::keyClicks(form->emailAddressTextView()->textField(), "alan@example.test");
  QTest::keyClicks(form->firstNameTextView()->textField(), "Alan");
  QTest::keyClicks(form->lastNameTextView()->textField(), "Turing");
  form->termsCheckbox()->setChecked(true);
  ASSERT_TRUE(
      qvtest::QtWaitFor([form] { return form->passValidView()->passwordRule().has_value(); }, kWaitMs));
  QTest::keyClicks(form->passwordTextView()->secureField(), "Enigma-1912");
  form->signUpButton()->click();
  ASSERT_TRUE(qvtest::QtWaitFor([this] { return flow()->emailVerifyView()->isVisibleTo(flow()); }, kWaitMs));
  flow()->emailVerifyView()->codeCompleted("2468");
  // The banner is awaited before the slide: the message is checked first, then that the code
  // screen leaves.
  ASSERT_TRUE(qvtest::QtWaitFor([this] { return !banner().isEmpty(); }, kWaitMs));
  EXPECT_EQ(banner(), "There is already an account with this email address");
  // The code screen slides away and leaves the form with its banner.
  EXPECT_TRUE(qvtest::QtWaitFor([this] { return !flow()->emailVerifyView()->isVisibleTo(flow()); }, kWaitMs));
}

}  // namespace
