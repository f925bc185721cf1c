// test-label: gui
// The login flow against fake services that answer inside the call or later:
// the login's checks and messages by code, one login at a time, a refusal
// inside the call leaving the form usable, the sign-up checks in order with
// their focus, the code check's result types, a refused registration
// bringing the user back to the form where its banner shows, the single
// sign-on's answer rule and the Google sign-in's error rule.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QUrl>
#include <QTest>
#include <cstdlib>
#include <utility>

#include <gtest/gtest.h>

#include "app/desktop/QtMainLoop.h"
#include "app/login/QVEmailVerifyView.h"
#include "app/login/QVErrorView.h"
#include "app/login/QVLeftPageView.h"
#include "app/login/QVLoginView.h"
#include "app/login/QVSignUpView.h"
#include "app/login/QVVerifyCenterView.h"
#include "app/login/QuorvelUserStoryViewController.h"
#include "app/uikit/QVCursorButton.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/fakes/FakeUserStoryServices.h"

namespace {

// Each test runs the real controller over fake services. A fake whose answer is set replies inside
// the call; with no answer set, the completion stays in its pending member until the test calls
// it, so a test can look at the state between request and reply. Requests are logged as text in
// services_.calls, while delegate callbacks and window hooks share one list, so their relative
// order can be compared. Most tests fill the form fields, call a click method directly and then
// read banner, focus, enabled state and both logs. The initialiser here registers the Qt
// application before main runs the tests, and gtest owns the environment.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(
    new qvtest::QtTestApplication<QApplication>("QuorvelUserStoryViewController_test"));

using FakeServices = qvfake::FakeUserStoryServices;

// Writes each callback down as a short word. The fixture's orderOut and orderFront hooks push into
// the same vector, which lets a test assert that the window went away before the login was
// reported.
class RecordingDelegate final : public QuorvelUserStoryViewControllerDelegate {
 public:
  std::vector<std::string> heard;
  void quorvelUserStoryViewControllerBeginLogin(QuorvelUserStoryViewController*) override { heard.push_back("begin"); }
  void quorvelUserStoryViewControllerLoginFinished(QuorvelUserStoryViewController*) override {
    heard.push_back("finished");
  }
  void quorvelUserStoryViewControllerLoginCancle(QuorvelUserStoryViewController*) override {
    heard.push_back("cancel");
  }
};

class QuorvelUserStoryFlow : public ::testing::Test {
 protected:
  // The main loop is installed before the controller is built and removed only after it is
  // destroyed, so the controller never exists without one. TearDown mirrors the order.
  void SetUp() override {
    MainLoop::Install(std::make_shared<QtMainLoop>());
    controller_ = std::make_unique<QuorvelUserStoryViewController>(services_);
    controller_->setDelegate(&delegate_);
    // The hooks capture the fixture, which is valid because TearDown destroys the controller that
    // holds them first.
    controller_->orderOut = [this] { delegate_.heard.push_back("orderOut"); };
    controller_->orderFront = [this] { delegate_.heard.push_back("orderFront"); };
    controller_->show();
    // Qt gives keyboard focus only inside the active window, so without this the focus checks of
    // the tests would have nothing to read.
    QApplication::setActiveWindow(controller_.get());
  }
  void TearDown() override {
    controller_.reset();
    MainLoop::Install(nullptr);
  }

  void FillLogin(const QString& email, const QString& password) {
    loginView()->emailAddressTextView()->textField()->setText(email);
    loginView()->passwordTextView()->secureField()->setText(password);
  }
  // Overwrites every field and the checkbox, so a table row leaves nothing behind for the next
  // one.
  void FillSignUp(const QString& email, const QString& first, const QString& last, bool terms,
                  const QString& password) {
    QVSignUpView* form = controller_->signUpView();
    form->emailAddressTextView()->textField()->setText(email);
    form->firstNameTextView()->textField()->setText(first);
    form->lastNameTextView()->textField()->setText(last);
    form->termsCheckbox()->setChecked(terms);
    form->passwordTextView()->secureField()->setText(password);
  }
  QVLoginView* loginView() const { return controller_->loginView(); }
  // Gives the empty string while the banner is hidden. isVisibleTo asks whether the banner would
  // show if the controller did, so the result does not depend on the window really being on
  // screen.
  QString banner() const { return controller_->errorView()->isVisibleTo(controller_.get()) ? controller_->errorView()->text() : QString(); }

  // The services and the delegate are declared before the controller because they must outlive it:
  // members are destroyed in reverse order.
  FakeServices services_;
  RecordingDelegate delegate_;
  std::unique_ptr<QuorvelUserStoryViewController> controller_;
};

TEST_F(QuorvelUserStoryFlow, StartsOnTheLoginForm) {
  EXPECT_TRUE(loginView()->isVisibleTo(controller_.get()));
  EXPECT_FALSE(controller_->signUpView()->isVisibleTo(controller_.get()));
  EXPECT_FALSE(controller_->emailVerifyView()->isVisibleTo(controller_.get()));
  EXPECT_EQ(controller_->emailVerifyOffset(), 0);
  EXPECT_EQ(banner(), "");
  EXPECT_TRUE(loginView()->emailAddressTextView()->textField()->hasFocus());
}

// Runs the checks made before a request, then the message for each refusal code. The address
// "a@example" fails since an address needs more than a bare name after the at sign, and neither
// bad address reaches the services.
TEST_F(QuorvelUserStoryFlow, LoginChecksAndMessagesByCode) {
  FillLogin("", "pw");
  controller_->loginButtonClick();
  EXPECT_EQ(banner(), "Invalid email address ()");
  FillLogin("a@example", "pw");
  controller_->loginButtonClick();
  EXPECT_EQ(banner(), "Invalid email address (a@example)");
  EXPECT_TRUE(services_.calls.empty());
  services_.network = 0;
  FillLogin("ada@example.com", "pw");
  controller_->loginButtonClick();
  // The whole log is compared, so this also shows that no login was sent while the network was
  // down.
  EXPECT_EQ(services_.calls, (std::vector<std::string>{"alert network disconnected!"}));
  services_.network = 1;

  const struct {
    uint64_t code;
    QString message;
  } cases[] = {
      {2000, "Your org administrator has deactivated your account."},
      {2010, "Either the org is disabled or org's subscription is expired."},
      {2080, "The account has been locked. Please try again later."},
      {2001, "Incorrect Email or Password"},
      {403, "Incorrect Email or Password"},
  };
  // The fields stay filled between rows. Each new click gets through only because the refusal
  // before it ended the login and enabled the form again.
  for (const auto& c : cases) {
    services_.loginAnswer = QVErrorOpt(QVError::errorWithCode(c.code));
    controller_->loginButtonClick();
    EXPECT_EQ(banner(), c.message) << c.code;
    EXPECT_TRUE(loginView()->loginButton()->isEnabled()) << c.code;
    EXPECT_TRUE(loginView()->passwordTextView()->secureField()->isEnabled()) << c.code;
    EXPECT_TRUE(loginView()->emailAddressTextView()->textField()->hasFocus()) << c.code;
  }
  // An empty password is sent as it is.
  FillLogin("ada@example.com", "");
  // With no answer set the request stays pending. The expected entry ends in a blank because the
  // empty password follows the separator.
  services_.loginAnswer.reset();
  services_.calls.clear();
  controller_->loginButtonClick();
  EXPECT_EQ(services_.calls, (std::vector<std::string>{"login ada@example.com "}));
}

// The refusal answered inside the call must leave the form usable.
TEST_F(QuorvelUserStoryFlow, RefusalInsideTheCallEnablesTheForm) {
  FillLogin("ada@example.com", "wrong");
  // A code without a message of its own, such as 3000, falls back to the general text.
  services_.loginAnswer = QVErrorOpt(QVError::errorWithCode(3000));
  controller_->loginButtonClick();
  EXPECT_EQ(banner(), "Incorrect Email or Password");
  EXPECT_TRUE(loginView()->emailAddressTextView()->textField()->isEnabled());
  EXPECT_TRUE(loginView()->loginButton()->isEnabled());
  EXPECT_FALSE(controller_->loginInFlight());
}

// No answer is set, so the first login stays open while the second click arrives. That click must
// be dropped without a second request or a second "begin".
TEST_F(QuorvelUserStoryFlow, OneLoginAtATime) {
  FillLogin("ada@example.com", "pw");
  controller_->loginButtonClick();
  EXPECT_FALSE(loginView()->passwordTextView()->secureField()->isEnabled());
  controller_->loginButtonClick();  // as a second Return would
  EXPECT_EQ(services_.calls.size(), 1u);
  EXPECT_EQ(delegate_.heard, (std::vector<std::string>{"begin"}));
  services_.pendingLogin(true, std::nullopt);
  // The window is ordered out before the delegate hears that the login finished.
  EXPECT_EQ(delegate_.heard, (std::vector<std::string>{"begin", "orderOut", "finished"}));
  // Success does not release the login: the in-flight state and the disabled form remain, so this
  // click sends nothing.
  controller_->loginButtonClick();  // after a success the form stays done
  EXPECT_EQ(services_.calls.size(), 1u);
  EXPECT_FALSE(loginView()->loginButton()->isEnabled());
}

// Each row passes the checks of the rows before it and fails the next, which pins the order:
// nothing typed, first name, last name, address format, terms, password rule. In the third row the
// first name is a single blank and passes, so names are not trimmed before the check.
TEST_F(QuorvelUserStoryFlow, SignUpChecksInOrder) {
  controller_->switchToSignUpButtonClick();
  QVSignUpView* form = controller_->signUpView();
  const struct {
    const char* name;
    QString email, first, last;
    bool terms;
    QString password;
    QString message;
    // Null means that the focus must stay where it was, as for the terms message, which belongs to
    // no text field.
    QWidget* focus;
  } cases[] = {
      {"all empty", "", "", "", false, "", "Incorrect Email or Password", form->emailAddressTextView()->textField()},
      {"only the e-mail", "ada@example.com", "", "", false, "", "First name can't be empty!",
       form->firstNameTextView()->textField()},
      {"no last name", "ada@example.com", " ", "", false, "", "Last name can't be empty!",
       form->lastNameTextView()->textField()},
      {"bad e-mail", "a@example", "A", "L", false, "", "Invalid email address (a@example)",
       form->emailAddressTextView()->textField()},
      {"terms before the password", "ada@example.com", "A", "L", false, "x", "Please Agree to the Terms & Policies",
       nullptr},
      {"password against the rule", "ada@example.com", "A", "L", true, "short1",
       "Invalid password. Please verify and try again.", form->passwordTextView()->secureField()},
  };
  for (const auto& c : cases) {
    // Gives every row the same starting focus, so a row that expects another field proves that the
    // click moved it.
    form->emailAddressTextView()->textField()->setFocus();
    FillSignUp(c.email, c.first, c.last, c.terms, c.password);
    QWidget* before = QApplication::focusWidget();
    controller_->signUpButtonClick();
    EXPECT_EQ(banner(), c.message) << c.name;
    EXPECT_EQ(QApplication::focusWidget(), c.focus ? c.focus : before) << c.name;
  }
  EXPECT_TRUE(services_.calls.empty());
}

TEST_F(QuorvelUserStoryFlow, CodeResultTypes) {
  controller_->switchToSignUpButtonClick();
  FillSignUp("new@example.com", "New", "User", true, "longenough1");
  // A set answer with no error in it means success inside the call, unlike an unset answer, which
  // leaves the request pending.
  services_.codeAnswer = QVErrorOpt();
  controller_->signUpButtonClick();
  EXPECT_TRUE(controller_->emailVerifyView()->isVisibleTo(controller_.get()));
  EXPECT_FALSE(controller_->leftPageView()->isVisibleTo(controller_.get()));
  // On the way in the overlay is at its full offset as soon as the click returns; only the way
  // back is animated.
  EXPECT_EQ(controller_->emailVerifyOffset(), 570);

  QLabel* badge = controller_->emailVerifyView()->centerView()->titleField();
  const struct {
    uint64_t code;
    QString text;
  } cases[] = {{2070, "Code Expired"}, {4001, "Invalid Code"}};
  // Code 2070 is the controller's kExpiredCode and has its own text, while 4001 stands for the
  // other refusals. The second row also shows that a refused code does not block another try.
  for (const auto& c : cases) {
    services_.verifyAnswer = QVErrorOpt(QVError::errorWithCode(c.code));
    controller_->verifyEmailWithCode("1357");
    EXPECT_EQ(badge->text(), c.text) << c.code;
  }
  // The address sent with the code is the one typed in the sign-up form.
  EXPECT_EQ(services_.calls.back(), "verify new@example.com 1357");
}

// Back slides the overlay up in view over the empty window; the form and
// the carousel come back once it has gone, with the fields as typed.
TEST_F(QuorvelUserStoryFlow, BackSlidesTheOverlayAway) {
  controller_->switchToSignUpButtonClick();
  FillSignUp("new@example.com", "New", "User", true, "longenough1");
  services_.codeAnswer = QVErrorOpt();
  controller_->signUpButtonClick();
  ASSERT_EQ(controller_->emailVerifyOffset(), 570);
  QWidget* overlay = controller_->emailVerifyView();
  // Clicks the real button instead of calling the controller's method, so the connection between
  // them is covered too.
  controller_->emailVerifyView()->backButton()->click();
  EXPECT_TRUE(overlay->isVisibleTo(controller_.get()));
  EXPECT_FALSE(controller_->signUpView()->isVisibleTo(controller_.get()));
  EXPECT_FALSE(controller_->leftPageView()->isVisibleTo(controller_.get()));
  // Waits first for an offset below 570, to see the slide under way, and then for the overlay to
  // hide. The checks below hold only once the slide has ended.
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return controller_->emailVerifyOffset() < 570; }));
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return !overlay->isVisibleTo(controller_.get()); }));
  EXPECT_EQ(controller_->emailVerifyOffset(), 0);
  // QRect::bottom() is the last row inside the rectangle, hence the added 1. An overlay 570 high
  // with its top at -570 has bottom() -1, so its edge lies exactly at 0.
  EXPECT_EQ(overlay->geometry().bottom() + 1, 0);  // above the view again
  EXPECT_TRUE(controller_->signUpView()->isVisibleTo(controller_.get()));
  EXPECT_TRUE(controller_->leftPageView()->isVisibleTo(controller_.get()));
  EXPECT_EQ(controller_->signUpView()->firstNameTextView()->text(), "New");
}

// The registration has no answer set, so "Confirmed" can be read while it is pending. The later
// 409, kAccountTakenCode, must slide the overlay away first, since it covers the form and the
// banner.
TEST_F(QuorvelUserStoryFlow, RefusedRegistrationShowsItsBanner) {
  controller_->switchToSignUpButtonClick();
  FillSignUp("ada@example.com", "Ada", "Lovelace", true, "longenough1");
  services_.codeAnswer = QVErrorOpt();
  controller_->signUpButtonClick();
  services_.verifyAnswer = QVErrorOpt();
  controller_->verifyEmailWithCode("246810");
  EXPECT_EQ(controller_->emailVerifyView()->centerView()->titleField()->text(), "Confirmed");
  services_.pendingRegister(false, QVError::errorWithCode(409));
  EXPECT_TRUE(qvtest::QtWaitFor([this] { return !controller_->emailVerifyView()->isVisibleTo(controller_.get()); }));
  EXPECT_TRUE(controller_->signUpView()->isVisibleTo(controller_.get()));
  EXPECT_EQ(banner(), "There is already an account with this email address");
  EXPECT_EQ(controller_->signUpView()->firstNameTextView()->text(), "Ada");
  // A registration does not announce a login at its start, so a refused one leaves the delegate
  // with nothing to undo.
  EXPECT_TRUE(delegate_.heard.empty());
}

// With all three answers set, the finished code runs verification, registration and success within
// one call. The register entry is the last in the log, so no separate login request follows, and
// the delegate hears no "begin".
TEST_F(QuorvelUserStoryFlow, RegistrationSignsIn) {
  controller_->switchToSignUpButtonClick();
  FillSignUp("new@example.com", "New", "User", true, "longenough1");
  services_.codeAnswer = QVErrorOpt();
  services_.verifyAnswer = QVErrorOpt();
  services_.registerAnswer = QVErrorOpt();
  controller_->signUpButtonClick();
  controller_->emailVerifyView()->codeCompleted("2468");
  EXPECT_EQ(services_.calls.back(), "register new@example.com New User longenough1 2468");
  EXPECT_EQ(delegate_.heard, (std::vector<std::string>{"orderOut", "finished"}));
}

TEST_F(QuorvelUserStoryFlow, CloseAndForgotPassword) {
  controller_->forgotPasswordButtonClick();
  ASSERT_EQ(services_.calls.size(), 1u);
  // rfind with position 0 tests for a prefix. Only the start and the page's path are checked; the
  // server part between them is left open.
  EXPECT_EQ(services_.calls[0].rfind("open ", 0), 0u);
  EXPECT_NE(services_.calls[0].find("/latest/#forgetpass"), std::string::npos);
  controller_->closeButtonClick();
  EXPECT_EQ(delegate_.heard, (std::vector<std::string>{"orderOut", "cancel"}));
}

// The window's own close button draws a round mark on each ground it lies
// on (the carousel's blue panel, the verification step): the inked pixels
// span at least 10 points with the middle inked and the corners of their
// span left to the ground, two pixels deep. A style's framed title-bar glyph, which reads as a
// picture that failed to load, inks those corners.
TEST_F(QuorvelUserStoryFlow, CloseButtonIsARoundMarkOnItsGround) {
  // Sums the differences of the three channels, which absorbs slight shading: 10, 10 and 3 give 23
  // and count as the same colour, 8, 8 and 8 give 24 and do not.
  const auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
  };
  for (const bool verifying : {false, true}) {
    if (verifying) controller_->showEmailVerifyView();
    QApplication::processEvents();
    const QImage picture = controller_->grab().toImage();
    const QRect button = controller_->closeButton()->geometry();
    // Samples the ground four pixels past the button's last column, on its middle row. The
    // button's geometry is used directly as picture coordinates, which needs it to be placed
    // relative to the controller and one picture pixel per point.
    const QColor ground = picture.pixelColor(button.right() + 4, button.center().y());
    const auto inked = [&](QPoint at) { return !near(picture.pixelColor(at), ground); };
    QRect span;
    for (int y = button.top(); y <= button.bottom(); ++y) {
      for (int x = button.left(); x <= button.right(); ++x) {
        // Uniting with the initially null rectangle yields the pixel itself, so the span grows
        // from the first inked pixel. If nothing is inked its width stays 0 and the size checks
        // fail.
        if (inked(QPoint(x, y))) span |= QRect(x, y, 1, 1);
      }
    }
    const char* where = verifying ? "verifying" : "login";
    EXPECT_GE(span.width(), 10) << where;
    EXPECT_GE(span.height(), 10) << where;
    EXPECT_TRUE(inked(span.center())) << where;
    // A disc leaves its span's corners two pixels deep along the diagonals.
    const std::pair<QPoint, QPoint> corners[] = {{span.topLeft(), QPoint(1, 1)},
                                                 {span.topRight(), QPoint(-1, 1)},
                                                 {span.bottomLeft(), QPoint(1, -1)},
                                                 {span.bottomRight(), QPoint(-1, -1)}};
    // Each corner is tested with its diagonal neighbour towards the middle: for a span starting at
    // (20,20) these are (20,20) and (21,21).
    for (const auto& [corner, inward] : corners) {
      EXPECT_FALSE(inked(corner) || inked(corner + inward)) << where << " " << corner.x() << "," << corner.y();
    }
  }
}

TEST_F(QuorvelUserStoryFlow, SingleSignOnAnswerRule) {
  // Both values must be present and not empty. The query is split before it is decoded: "abc=def"
  // is cut at its second equals sign to "abc", while "a%3Db" survives the split and decodes to
  // "a=b". A token that decodes to one with a semicolon, as "a%3Bb" does, is ignored.
  const struct {
    const char* url;
    const char* call;  // none: ignored
  } cases[] = {
      {"quorvel-sso://?c_user=U1", nullptr},
      {"quorvel-sso://?c_user=&token=t-1", nullptr},
      {"quorvel-sso://?c_user=U1&token=a%3Bb", nullptr},
      {"quorvel-sso://?token=t-1&c_user", nullptr},
      {"quorvel-sso://?c_user=U1&token=abc=def", "user id U1 abc"},
      {"quorvel-sso://?c_user=U1&token=a%3Db", "user id U1 a=b"},
  };
  for (const auto& c : cases) {
    services_.calls.clear();
    delegate_.heard.clear();
    controller_->SSOLoginWindowControllerLoginWithUrl(nullptr, QUrl(c.url));
    if (!c.call) {
      EXPECT_TRUE(services_.calls.empty()) << c.url;
      EXPECT_TRUE(delegate_.heard.empty()) << c.url;
      EXPECT_TRUE(loginView()->emailAddressTextView()->textField()->isEnabled()) << c.url;
      continue;
    }
    EXPECT_EQ(services_.calls, (std::vector<std::string>{c.call})) << c.url;
    EXPECT_EQ(delegate_.heard, (std::vector<std::string>{"begin"})) << c.url;
    EXPECT_FALSE(loginView()->emailAddressTextView()->textField()->isEnabled()) << c.url;
    // Ends this row's login with a refusal, so the form is enabled and no login is in flight when
    // the next row starts.
    services_.pendingLogin(false, QVError::errorWithCode(401));
  }
  controller_->SSOLoginWindowControllerCancled(nullptr);
  EXPECT_EQ(delegate_.heard.back(), "orderFront");
}

// A refusal inside the call of a single sign-on or a Google login leaves the
// form usable.
TEST_F(QuorvelUserStoryFlow, SingleSignOnAndGoogleRefusedInsideTheCall) {
  // The answer stays set for the whole test and refuses both the single sign-on and the Google
  // login below.
  services_.loginAnswer = QVErrorOpt(QVError::errorWithCode(2000));
  controller_->SSOLoginWindowControllerLoginWithUrl(nullptr, QUrl("quorvel-sso://?c_user=U1&token=t-1"));
  EXPECT_EQ(banner(), "Your org administrator has deactivated your account.");
  EXPECT_TRUE(loginView()->emailAddressTextView()->textField()->isEnabled());
  EXPECT_FALSE(controller_->loginInFlight());

  controller_->loginWithGoogleButtonClick();
  // Only the browser step is answered by hand; the login with its token is then sent and refused
  // before this call returns.
  services_.pendingGoogle(std::nullopt, "g-token");
  EXPECT_EQ(services_.calls.back(), "google g-token");
  EXPECT_EQ(banner(), "Your org administrator has deactivated your account.");
  EXPECT_TRUE(loginView()->emailAddressTextView()->textField()->isEnabled());
  EXPECT_FALSE(controller_->loginInFlight());
}

// Codes -1000 and 0 bring the window back silently, while 1 and 2 also show the error's own text.
TEST_F(QuorvelUserStoryFlow, GoogleErrorRule) {
  const struct {
    int code;
    QString banner;
  } cases[] = {{-1000, ""}, {0, ""}, {1, "token exchange failed: HTTP 400"}, {2, "access_denied: no"}};
  for (const auto& c : cases) {
    // Clears the banner of the row before, so that a silent code is not judged by an old message.
    controller_->errorView()->hide();
    delegate_.heard.clear();
    controller_->loginWithGoogleButtonClick();
    // The window goes away and the login is announced at the click, before the browser has
    // answered.
    EXPECT_EQ(delegate_.heard, (std::vector<std::string>{"orderOut", "begin"})) << c.code;
    services_.pendingGoogle(QVGoogleSignIn::Error{c.code, c.banner}, QString());
    EXPECT_EQ(banner(), c.banner) << c.code;
    EXPECT_EQ(delegate_.heard.back(), "orderFront") << c.code;
  }
}

TEST_F(QuorvelUserStoryFlow, GoogleTokenRefusedBringsTheWindowBack) {
  controller_->loginWithGoogleButtonClick();
  // A QPointer turns null when its object is deleted. No events are processed before the check
  // below, so the second click must destroy the first sign-in at once, not at a later turn of the
  // loop.
  QPointer<QObject> first = services_.googleSignIn;
  ASSERT_TRUE(first);
  // Abandoned in the browser: the next click replaces it.
  controller_->loginWithGoogleButtonClick();
  EXPECT_FALSE(first);
  EXPECT_EQ(controller_->googleSignIn(), services_.googleSignIn.data());
  services_.pendingGoogle(std::nullopt, "g-token");
  // The form is locked from the moment the token goes to the server, as with a typed login.
  EXPECT_FALSE(loginView()->emailAddressTextView()->textField()->isEnabled());
  delegate_.heard.clear();
  services_.pendingLogin(false, QVError::errorWithCode(403));
  EXPECT_EQ(banner(), "Incorrect Email or Password");
  EXPECT_TRUE(loginView()->emailAddressTextView()->textField()->isEnabled());
  EXPECT_EQ(delegate_.heard, (std::vector<std::string>{"orderFront"}));
  // A success orders the window out and reports the login.
  controller_->loginWithGoogleButtonClick();
  services_.pendingGoogle(std::nullopt, "g-2");
  delegate_.heard.clear();
  services_.pendingLogin(true, std::nullopt);
  EXPECT_EQ(delegate_.heard, (std::vector<std::string>{"orderOut", "finished"}));
}

}  // namespace
