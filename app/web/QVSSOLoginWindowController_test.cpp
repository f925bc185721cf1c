// test-label: gui
// test-split: cases
// The single-sign-on window in the real engine (offscreen, no sandbox) on the
// test server's sign-on page: the spinner until the main frame has loaded, the
// page's title as the window's, the agent with its suffix, the page's own
// navigation to the scheme not loaded but handed to the delegate and never to
// the desktop's opener, a navigation of the window that a frame of another
// site started (clicked or not, to the answer, to a page of its own, or a
// form posting its owner's password to the server) not followed, the
// server's redirect after a provider of another origin heard (the provider
// posting back as the user does or as its page loads), a main-frame document
// that no request brought (about:blank, blob:, one a service worker answered)
// starting the sign-on again from the server, the frame's service worker
// refused, the server's page refused to a frame of another origin (posted
// into, or redirected to), and closing sending the cancel once.
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include "app/config/QVAgentInformation.h"
#include "app/config/QVConfigureManager.h"
#include "app/uikit/QVLineSpinnerView.h"
#include "app/web/QVSSOLoginPage.h"
#include "app/web/QVSSOLoginWindowController.h"
#include "testing/QtWaitFor.h"
#include "testing/QvTracerTesting.h"
#include "testing/ScopedEnvironment.h"
#include "testing/fakes/AppTestServer.h"
#include "testing/fakes/WebTestApplication.h"
#include "testing/server/QvTestServer.h"

namespace {

constexpr int kWaitMs = 20000;
// The button of the test server's frame of another origin.
constexpr QRgb kFrameButton = 0xffe8a317;
// What the log says of a main-frame document that the window did not load.
constexpr char kUnseen[] = "], which the window did not load";

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::WebTestApplication("QVSSOLoginWindowController_test"));

class RecordingSSODelegate final : public QVSSOLoginWindowControllerDelegate {
 public:
  std::vector<std::string> heard;
  // As the login flow does with an answer that holds a user id and a token.
  bool closeOnAnswer = false;
  void SSOLoginWindowControllerLoginWithUrl(QVSSOLoginWindowController* controller, const QUrl& url) override {
    heard.push_back("url " + url.toString().toStdString());
    if (closeOnAnswer) controller->close();
  }
  void SSOLoginWindowControllerLoggedIn(QVSSOLoginWindowController*, bool loggedIn, const QString&) override {
    heard.push_back(loggedIn ? "logged in" : "not logged in");
  }
  void SSOLoginWindowControllerCancled(QVSSOLoginWindowController*) override { heard.push_back("cancel"); }
};

// Whatever the desktop's opener is handed arrives at this browser's
// setSource slot (the opener calls a slot by name).
class DesktopOpener final {
 public:
  QTextBrowser browser;
  QSignalSpy opened{&browser, &QTextBrowser::sourceChanged};
};

class SSOLoginWindowTest : public ::testing::Test {
 protected:
  qvtest::ScopedEnvironment environment_;
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    qvtest::PointAppAtServer(server_, environment_);
    scheme_ = QString::fromStdString(QVAgentInformation::ssoLoginUrlScheme());
    ASSERT_EQ(scheme_, "quorvel-sso");
    // As the web windows' module does, before the engine starts.
    static const bool registered = (QVSSOLoginWindowController::registerAnswerScheme(), true);
    ASSERT_TRUE(registered);
    // QDesktopServices names its handler's slot by text.
    for (const QString& scheme : {scheme_, scheme_ + "x", QString("mailto")}) {
      QDesktopServices::setUrlHandler(scheme, &opener_.browser, "setSource");
    }
    // The handler hears the opener.
    QDesktopServices::openUrl(QUrl("mailto:check@example.test"));
    ASSERT_EQ(opener_.opened.size(), 1);
    opener_.opened.clear();
    Reopen();
  }
  // A new window in place of the last, on the server's page as the server
  // serves it now.
  void Reopen() {
    window_.reset();
    window_ = std::make_unique<QVSSOLoginWindowController>(nullptr, nullptr);
    window_->setDelegate(&delegate_);
    window_->show();
  }
  void TearDown() override {
    window_.reset();
    for (const QString& scheme : {scheme_, scheme_ + "x", QString("mailto")}) {
      QDesktopServices::unsetUrlHandler(scheme);
    }
    environment_.Restore();
  }
  bool Loaded() const {
    return qvtest::QtWaitFor([this] { return window_->isPageShown(); }, kWaitMs);
  }
  // Clicks the frame's button, in the page's top right corner (300 x 100),
  // once painted.
  bool ClickTheFrame() { return ClickTheFrame(*window_->webView()); }
  static bool ClickTheFrame(QWebEngineView& page) {
    QWidget* view = page.focusProxy();
    if (!view) return false;
    const QPoint button(view->width() - 150, 50);
    if (!qvtest::QtWaitFor([&] { return view->grab().toImage().pixel(button) == kFrameButton; }, kWaitMs))
      return false;
    QTest::mouseClick(view, Qt::LeftButton, {}, button);
    return true;
  }
  void Navigate(const QString& address, QWebEnginePage* page = nullptr) {
    (page ? page : window_->webView()->page())->runJavaScript("window.location.href = '" + address + "';");
  }
  // Whether the log from logged on holds text.
  static bool WaitForTheLog(size_t logged, const std::string& text) {
    return qvtest::QtWaitFor([&] { return qvtest::ReadAppLog().find(text, logged) != std::string::npos; }, kWaitMs);
  }
  // Set once page has loaded the sign-on page from now on.
  static std::shared_ptr<bool> LoadsOfTheSignOnPage(QWebEnginePage& page) {
    auto loaded = std::make_shared<bool>(false);
    QObject::connect(&page, &QWebEnginePage::loadingChanged, &page, [loaded](const QWebEngineLoadingInfo& info) {
      if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && info.url().path() == "/ssologin") {
        *loaded = true;
      }
    });
    return loaded;
  }
  // What the test server counts of the frame: "pages" and "workers" served.
  std::string FrameServed() const {
    std::string served;
    server_.Control("GET", "/sso-frame", {}, &served);
    return served;
  }
  int PagesServed() const {
    return QJsonDocument::fromJson(QByteArray::fromStdString(FrameServed()))
        .object()
        .value("pages")
        .toInt(-1);
  }
  // What the log says of a frame of initiator (as logged: the frame of the
  // other site's origin when empty) in its place.
  std::string Logged(std::string initiator) const {
    return initiator.empty() ? "http://localhost:" + std::to_string(server_.Port()) + "/" : initiator;
  }
  // ... of the window's navigation that initiator started, dropped.
  std::string Dropped(const std::string& initiator = {}) const {
    return "that [" + Logged(initiator) +
           "], not the main frame [http://127.0.0.1:" + std::to_string(server_.Port()) + "/";
  }
  // ... of the server's sign-on page (its path without the query) refused
  // to a frame of initiator.
  std::string Refused(const std::string& initiator = {}) const {
    return "a frame of [" + Logged(initiator) +
           "] may not load the server's page [http://127.0.0.1:" + std::to_string(server_.Port()) +
           "/ssologin]";
  }
  // After the frame's button, once the log from logged on holds said (the
  // frame's doing dropped or refused) or an answer was heard: nothing was
  // heard, and the window is still on page, whose own answer after it is
  // heard, alone.
  void ExpectTheWindowStaysOnThePage(size_t logged, const QUrl& page, const std::string& said) {
    EXPECT_TRUE(qvtest::QtWaitFor(
        [&] {
          return qvtest::ReadAppLog().find(said, logged) != std::string::npos || !delegate_.heard.empty();
        },
        kWaitMs))
        << "neither \"" << said << "\" nor heard";
    EXPECT_EQ(delegate_.heard, std::vector<std::string>{});
    Navigate(scheme_ + "://?c_user=U1&token=t-1");
    ASSERT_TRUE(qvtest::QtWaitFor([this] { return !delegate_.heard.empty(); }, kWaitMs));
    EXPECT_EQ(delegate_.heard, (std::vector<std::string>{"url quorvel-sso://?c_user=U1&token=t-1"}));
    EXPECT_EQ(window_->webView()->url().toString().toStdString(), page.toString().toStdString());
    EXPECT_EQ(qvtest::ReadAppLog().find("token=", logged), std::string::npos) << "no token in the log";
  }

  // The sign-on page opened anew with the frame set so (the test server's
  // /sso-frame), the frame's button clicked: the window stays on the page, as
  // ExpectTheWindowStaysOnThePage checks, the log saying said (by default
  // that the window's navigation was dropped). Where the log stood before.
  size_t ClickTheFrameAndExpectTheWindowStays(const std::string& frame, std::string said = {}) {
    if (said.empty()) said = Dropped();
    EXPECT_EQ(server_.Control("POST", "/sso-frame", frame), 200);
    const size_t logged = qvtest::ReadAppLog().size();
    delegate_.heard.clear();
    Reopen();
    EXPECT_TRUE(Loaded());
    const QUrl page = window_->webView()->url();
    EXPECT_TRUE(ClickTheFrame());
    ExpectTheWindowStaysOnThePage(logged, page, said);
    return logged;
  }

  qvtest::QvTestServer server_;
  QString scheme_;
  DesktopOpener opener_;
  RecordingSSODelegate delegate_;
  std::unique_ptr<QVSSOLoginWindowController> window_;
};

TEST_F(SSOLoginWindowTest, SpinnerUntilLoadedThenThePageTitle) {
  EXPECT_TRUE(window_->progressIndicator()->isVisible());
  EXPECT_FALSE(window_->isPageShown());
  EXPECT_TRUE(window_->profile()->isOffTheRecord());
  EXPECT_EQ(window_->profile()->httpUserAgent(),
            QWebEngineProfile::defaultProfile()->httpUserAgent() + "(Quorvel OSX)(Safari)");
  ASSERT_TRUE(Loaded());
  EXPECT_FALSE(window_->progressIndicator()->isVisible());
  EXPECT_TRUE(qvtest::QtWaitFor([this] { return window_->windowTitle() == "Example Org Sign-On"; }, kWaitMs));
  EXPECT_EQ(window_->webView()->url().path(), "/ssologin");
  EXPECT_EQ(window_->webView()->url().query(), "type=ios&target=quorvel-sso://");
  // The page saw the agent too.
  QString agent;
  window_->webView()->page()->runJavaScript("navigator.userAgent", [&agent](const QVariant& v) { agent = v.toString(); });
  ASSERT_TRUE(qvtest::QtWaitFor([&agent] { return !agent.isEmpty(); }, kWaitMs));
  EXPECT_TRUE(agent.endsWith("(Quorvel OSX)(Safari)")) << agent.toStdString();
}

TEST_F(SSOLoginWindowTest, TheSchemeGoesToTheDelegateNotTheDesktop) {
  ASSERT_TRUE(Loaded());
  const QUrl page = window_->webView()->url();
  // A scheme that only begins with the answer's, and another application's,
  // go nowhere; the answer after them is heard, alone.
  Navigate(scheme_ + "x://?c_user=U2&token=t-2");
  Navigate("mailto:ada@example.test");
  QTest::qWait(300);
  Navigate(scheme_ + "://?c_user=U1&token=t-1");
  ASSERT_TRUE(qvtest::QtWaitFor([this] { return !delegate_.heard.empty(); }, kWaitMs));
  QTest::qWait(300);
  EXPECT_EQ(delegate_.heard, (std::vector<std::string>{"url quorvel-sso://?c_user=U1&token=t-1"}));
  EXPECT_EQ(opener_.opened.size(), 0);
  EXPECT_EQ(window_->webView()->url(), page);
  EXPECT_TRUE(window_->isVisible());
}

// A frame of another origin in the sign-on page (the server under its other
// loopback name) sends the window to an answer for its own account: at once,
// which the engine refuses without a click, and by its button, clicked. The
// window does not go there (logged) and hears nothing.
TEST_F(SSOLoginWindowTest, AFrameOfAnotherSiteSendingTheWindowToTheAnswerSignsNobodyIn) {
  ClickTheFrameAndExpectTheWindowStays(R"({"email": "mallory@example.test"})");
}

// The frame sends the window to a page of its own origin first, which would
// go on to the answer: the window does not go there either.
TEST_F(SSOLoginWindowTest, AFrameThatHopsTheWindowToItsOwnPageSignsNobodyIn) {
  ClickTheFrameAndExpectTheWindowStays(R"({"email": "mallory@example.test", "hop": true})");
}

// The frame's button is a form with target=_top that posts its owner's own
// e-mail and password: to the server's sign-on page, whose page then goes to
// the answer, and to the provider's post-back, whose 302 goes there; from
// the frame's own document, and from a sandboxed frame inside it, whose
// origin is opaque.
TEST_F(SSOLoginWindowTest, AFramePostingItsOwnersPasswordToTheTopWindowSignsNobodyIn) {
  const struct {
    std::string frame;
    std::string initiator;
  } cases[] = {
      {R"({"email": "mallory@example.test", "post": "/ssologin"})", ""},
      {R"({"email": "mallory@example.test", "post": "/ssologin-acs"})", ""},
      {R"({"email": "mallory@example.test", "post": "/ssologin", "sandboxed": true})", "an opaque origin"},
  };
  for (const auto& [frame, initiator] : cases) {
    SCOPED_TRACE(frame);
    ClickTheFrameAndExpectTheWindowStays(frame, Dropped(initiator));
  }
}

// A frame of another origin than the server's may not load the server's
// sign-on page: the frame of the other site posting its owner's password to
// it into the frame itself (where the server's answer page goes to the answer
// by top.location, a navigation of the server's own origin), that form in a
// sandboxed frame (an opaque origin), and a data: frame (opaque too) that goes
// to an address of the other site which redirects to the sign-on page. Each
// is refused (logged), nothing is heard, and the page's own answer after it
// is. A frame that the server's page itself makes for that same redirect
// loads the sign-on page.
TEST_F(SSOLoginWindowTest, AFrameOfAnotherOriginMayNotLoadTheServersPage) {
  const std::string post = R"({"email": "mallory@example.test", "post": "/ssologin", "target": "_self", )"
                           R"("answer_top": true)";
  ClickTheFrameAndExpectTheWindowStays(post + "}", Refused());
  ClickTheFrameAndExpectTheWindowStays(post + R"(, "sandboxed": true})", Refused("an opaque origin"));

  const QString signOnPage = QVSSOLoginWindowController::pageAddress(
      QString::fromStdString(QVConfigureManager::domainUrl()), scheme_);
  ASSERT_EQ(server_.Control(
                "POST", "/redirects",
                R"({"path": "/service/globalconfig.json", "location": ")" + signOnPage.toStdString() + "\"}"),
            200);
  ASSERT_EQ(server_.Control("DELETE", "/sso-frame"), 200);
  const QString redirect =
      "http://localhost:" + QString::number(server_.Port()) + "/service/globalconfig.json";
  delegate_.heard.clear();
  Reopen();
  ASSERT_TRUE(Loaded());
  const QUrl page = window_->webView()->url();
  const size_t logged = qvtest::ReadAppLog().size();
  const auto frame = [this](const QString& source) {
    window_->webView()->page()->runJavaScript("var f = document.createElement('iframe'); f.src = " + source +
                                              "; document.body.appendChild(f);");
  };
  frame("'data:text/html,<script>location.href = \"" + redirect + "\";</script>'");
  ExpectTheWindowStaysOnThePage(logged, page, Refused("an opaque origin"));
  const int pages = PagesServed();
  frame("'" + redirect + "'");
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return PagesServed() == pages + 1; }, kWaitMs)) << FrameServed();
}

// The sign-on page sends the window to a provider of another origin, whose
// form posts back to the server; the server's 302 to the answer is heard.
TEST_F(SSOLoginWindowTest, TheServersRedirectAfterAProviderOfAnotherOriginIsHeard) {
  ASSERT_EQ(server_.Control("POST", "/sso-provider", R"({"enabled": true})"), 200);
  const size_t logged = qvtest::ReadAppLog().size();
  Reopen();
  ASSERT_TRUE(Loaded());
  EXPECT_EQ(window_->webView()->url().host(), "localhost");
  window_->webView()->page()->runJavaScript(
      "document.querySelector('input[name=email]').value = 'ada@example.test';"
      "document.querySelector('input[name=password]').value = 'lovelace-1815';"
      "document.forms[0].submit();");
  ASSERT_TRUE(qvtest::QtWaitFor([this] { return !delegate_.heard.empty(); }, kWaitMs));
  ASSERT_EQ(delegate_.heard.size(), 1u);
  EXPECT_EQ(delegate_.heard[0].rfind("url quorvel-sso://?c_user=U0000000000000000000001&token=", 0), 0u)
      << delegate_.heard[0];
  EXPECT_EQ(qvtest::ReadAppLog().find("is ignored", logged), std::string::npos);
}

// A provider that knows the user posts back by itself as its page loads,
// right after the main frame has gone to it: that post is the main frame's
// own, and the server's redirect after it is heard.
TEST_F(SSOLoginWindowTest, AProviderPostingBackAsItsPageLoadsIsHeard) {
  ASSERT_EQ(server_.Control("POST", "/sso-provider", R"({"enabled": true, "signed_in": "ada@example.test"})"),
            200);
  const size_t logged = qvtest::ReadAppLog().size();
  Reopen();
  ASSERT_TRUE(qvtest::QtWaitFor([this] { return !delegate_.heard.empty(); }, kWaitMs));
  ASSERT_EQ(delegate_.heard.size(), 1u);
  EXPECT_EQ(delegate_.heard[0].rfind("url quorvel-sso://?c_user=U0000000000000000000001&token=", 0), 0u)
      << delegate_.heard[0];
  const std::string log = qvtest::ReadAppLog();
  EXPECT_EQ(log.find("is dropped", logged), std::string::npos);
  EXPECT_EQ(log.find("is ignored", logged), std::string::npos);
}

// The frame registers a service worker of its own origin, which would answer
// the window's navigation to its look-alike page itself: the window's
// profile refuses it (logged, its script never fetched), so the navigation
// goes to the network, where it is dropped.
TEST_F(SSOLoginWindowTest, AFramesServiceWorkerIsRefused) {
  const size_t logged = ClickTheFrameAndExpectTheWindowStays(R"({"email": "mallory@example.test", "worker": true})");
  const std::string port = std::to_string(server_.Port());
  EXPECT_NE(qvtest::ReadAppLog().find("a service worker of [http://localhost:" + port +
                                          "/ssologin-worker.js], not of the server [http://127.0.0.1:" + port + "]",
                                      logged),
            std::string::npos);
  EXPECT_NE(FrameServed().find(R"("workers": 0)"), std::string::npos) << FrameServed();
}

// The main frame goes to a document the engine makes from its memory, which
// no request brings: about:blank, and a blob: document of its own. The
// sign-on ends (logged), the server's sign-on page loads again, and the
// page's answer on it is heard, alone.
TEST_F(SSOLoginWindowTest, AMainFrameDocumentThatNoRequestBroughtStartsTheSignOnAgain) {
  const QString documents[] = {
      "'about:blank'",
      "URL.createObjectURL(new Blob(['<title>Blob</title><p>A blob.</p>'], {type: 'text/html'}))",
  };
  for (const QString& document : documents) {
    SCOPED_TRACE(document.toStdString());
    delegate_.heard.clear();
    Reopen();
    ASSERT_TRUE(Loaded());
    const QUrl page = window_->webView()->url();
    const size_t logged = qvtest::ReadAppLog().size();
    const auto loaded = LoadsOfTheSignOnPage(*window_->webView()->page());
    window_->webView()->page()->runJavaScript("window.location.href = " + document + ";");
    EXPECT_TRUE(WaitForTheLog(logged, kUnseen));
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return *loaded; }, kWaitMs));
    EXPECT_EQ(window_->webView()->url(), page);
    EXPECT_TRUE(qvtest::QtWaitFor([this] { return window_->windowTitle() == "Example Org Sign-On"; }, kWaitMs));
    Navigate(scheme_ + "://?c_user=U1&token=t-1");
    ASSERT_TRUE(qvtest::QtWaitFor([this] { return !delegate_.heard.empty(); }, kWaitMs));
    EXPECT_EQ(delegate_.heard, (std::vector<std::string>{"url quorvel-sso://?c_user=U1&token=t-1"}));
  }
}

// The page alone, on a profile that lets the frame's service worker in: the
// worker answers the window's navigation to its look-alike of the sign-on
// page, whose form posts the frame owner's password to the server as it
// loads. The page ends the sign-on on the look-alike (logged) and loads the
// sign-on page again; the server's answer for the owner is not heard, the
// page's own answer after it is.
TEST_F(SSOLoginWindowTest, ALookAlikeThatAServiceWorkerAnsweredStartsTheSignOnAgain) {
  ASSERT_EQ(server_.Control("POST", "/sso-frame", R"({"email": "mallory@example.test", "worker": true})"), 200);
  const QUrl address(
      QVSSOLoginWindowController::pageAddress(QString::fromStdString(QVConfigureManager::domainUrl()), scheme_));
  QWebEngineProfile profile;
  QVSSOLoginPage page(&profile, scheme_, address);
  std::vector<std::string> heard;
  page.answerReceived = [&heard](const QUrl& url) { heard.push_back(url.toString().toStdString()); };
  QWebEngineView view;
  view.setPage(&page);
  view.resize(900, 640);
  view.show();
  const size_t logged = qvtest::ReadAppLog().size();
  page.loadSignOnPage();
  ASSERT_TRUE(ClickTheFrame(view));
  const std::string port = std::to_string(server_.Port());
  const auto loaded = LoadsOfTheSignOnPage(page);
  EXPECT_TRUE(WaitForTheLog(logged, "[http://localhost:" + port + "/ssologin-lookalike" + kUnseen));
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return *loaded; }, kWaitMs));
  EXPECT_EQ(page.url(), address);
  EXPECT_NE(FrameServed().find(R"("workers": 1)"), std::string::npos) << FrameServed();
  Navigate(scheme_ + "://?c_user=U1&token=t-1", &page);
  ASSERT_TRUE(qvtest::QtWaitFor([&heard] { return !heard.empty(); }, kWaitMs));
  EXPECT_EQ(heard, (std::vector<std::string>{"quorvel-sso://?c_user=U1&token=t-1"}));
}

// A frame of another origin inside the sign-on page (a data: document has an
// origin of its own) that goes to the answer's address signs nobody in.
TEST_F(SSOLoginWindowTest, AnAnswerFromASubFrameIsIgnored) {
  ASSERT_TRUE(Loaded());
  const QString answer = scheme_ + "://?c_user=mallory&token=t-m";
  const QString frames[] = {
      "f.src = '" + answer + "';",
      "f.src = 'data:text/html,<script>location.href=\\'" + answer + "\\'</script>';",
  };
  for (const QString& frame : frames) {
    window_->webView()->page()->runJavaScript("var f = document.createElement('iframe');" + frame +
                                              "document.body.appendChild(f);");
  }
  // The main frame's answer after them is heard, alone.
  QTest::qWait(1000);
  Navigate(scheme_ + "://?c_user=U1&token=t-1");
  ASSERT_TRUE(qvtest::QtWaitFor([this] { return !delegate_.heard.empty(); }, kWaitMs));
  QTest::qWait(300);
  EXPECT_EQ(delegate_.heard, (std::vector<std::string>{"url quorvel-sso://?c_user=U1&token=t-1"}));
}

// The first answer the delegate takes closes the window; a later one sends
// nothing more, and the closing still reports the cancel that brings the
// login window back.
TEST_F(SSOLoginWindowTest, AfterTheAnswerIsTakenLaterOnesAreIgnored) {
  delegate_.closeOnAnswer = true;
  ASSERT_TRUE(Loaded());
  Navigate(scheme_ + "://?c_user=U1&token=t-1");
  ASSERT_TRUE(qvtest::QtWaitFor([this] { return !delegate_.heard.empty(); }, kWaitMs));
  Navigate(scheme_ + "://?c_user=U2&token=t-2");
  ASSERT_TRUE(qvtest::QtWaitFor([this] { return delegate_.heard.size() >= 2; }, kWaitMs));
  // A stated wait: the later answer would be heard within it.
  QTest::qWait(1000);
  EXPECT_EQ(delegate_.heard, (std::vector<std::string>{"url quorvel-sso://?c_user=U1&token=t-1", "cancel"}));
}

// Each opening starts with caches of its own, empty.
TEST_F(SSOLoginWindowTest, EachWindowHasAFreshProfile) {
  QVSSOLoginWindowController second(nullptr, nullptr);
  EXPECT_NE(second.profile(), window_->profile());
  EXPECT_NE(second.profile(), QWebEngineProfile::defaultProfile());
  EXPECT_TRUE(second.profile()->isOffTheRecord());
}

TEST_F(SSOLoginWindowTest, ClosingSendsTheCancelOnce) {
  window_->close();
  window_->show();
  window_->close();
  EXPECT_EQ(delegate_.heard, (std::vector<std::string>{"cancel"}));
}

TEST_F(SSOLoginWindowTest, LoggedInReportsOnceAndClosesWithoutCancel) {
  window_->loggedIn(true, "a-token");
  EXPECT_FALSE(window_->isVisible());
  window_->loggedIn(true, "again");
  EXPECT_EQ(delegate_.heard, (std::vector<std::string>{"logged in"}));
}

}  // namespace
