// test-label: gui
// The general helpers: meeting links of the configured server, system version
// codes, the browser order for meeting links (with a recording workspace),
// desktop entries' Exec lines, and the URL check against a loopback server.
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

#include "app/desktop/QVAppGeneralManager.h"
#include "platform/services/DesktopWorkspace.h"
#include "testing/QtWaitFor.h"

namespace {

// Drives the general helpers from a table of cases or a few direct calls, comparing what comes
// back with the value expected. Link, version-code and Exec-line checks call static functions. The
// browser and URL checks go through the shared manager, which is handed a recording workspace in
// one case and real loopback sockets in the other. The sockets need Qt's event loop, so this
// environment creates the application object before the first test runs.
class GeneralApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    // Set before the application is constructed, because Qt picks its platform plugin there; the 1
    // overrides a value already in the environment, so no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Static because QGuiApplication keeps a reference to argc and uses argv for as long as it
    // lives, well past the end of SetUp.
    static int argc = 1;
    static char name[] = "QVAppGeneralManager_test";
    static char* argv[] = {name, nullptr};
    application_ = new QGuiApplication(argc, argv);
  }

 private:
  QGuiApplication* application_ = nullptr;
};
// Runs during static initialization, so it only registers the environment; the application itself
// waits for SetUp. googletest takes ownership of the pointer.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new GeneralApplication);

constexpr char kDomain[] = "https://meet.quorvel.com";

TEST(QVGeneralMeetUrl, LinksOfTheServer) {
  // The lengths sit on both sides of the accepted range: 23 and 40 pass, 22 and 41 do not. The
  // numeric links do the same with 9 and 15 digits against 8 and 16.
  const std::string key23(23, 'a'), key40(40, 'B'), key22(22, 'a'), key41(41, 'a');
  const std::string cases[][2] = {
      {"https://meet.quorvel.com/123456789", "1"},
      {"https://meet.quorvel.com/123456789012345", "1"},
      {"https://meet.quorvel.com/12345678", "0"},          // 8 digits
      {"https://meet.quorvel.com/1234567890123456", "0"},  // 16 digits
      {"HTTPS://MEET.QUORVEL.COM/123456789", "1"},         // case does not matter
      {"meet.quorvel.com/123456789", "0"},                 // the domain URL carries its scheme
      {"https://meet.quorvel.com/#meet/" + key23, "1"},
      {"https://meet.quorvel.com/web/#/meet/" + key40, "1"},
      {"https://meet.quorvel.com/#meet/" + key22, "0"},
      {"https://meet.quorvel.com/#meet/" + key41, "0"},
      {"https://meet.quorvel.com/a-b/#meet/" + key23, "0"},  // the path segment is letters and digits only
      // Look-alike hosts: each dot of the domain is a dot, nothing else.
      {"https://meetxquorvel.com/123456789", "0"},
      {"https://meet.quorvelxcom/123456789", "0"},
      {"https://meet-quorvel.com/#meet/" + key23, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    EXPECT_EQ(QVAppGeneralManager::isMeetUrlForDomain(c[0], kDomain), c[1] == "1");
  }
}

TEST(QVGeneralMeetUrl, WholeTextIgnoringCaseAndDiacritics) {
  EXPECT_TRUE(QVAppGeneralManager::fetchResultWithUrlString("Café", "cafe"));
  // The extra words make it fail, so a match at the start of the text is not enough.
  EXPECT_FALSE(QVAppGeneralManager::fetchResultWithUrlString("cafe au lait", "cafe"));
}

TEST(QVGeneralSystemVersion, Codes) {
  // From 10.10 to 10.14 the code is major * 10000 + minor * 100, so 10.13 gives 100000 + 1300 =
  // 101300. Older versions give 0, and 10.15 and later share 201500.
  const struct {
    int major, minor;
    uint64_t code;
  } cases[] = {{9, 5, 0},        {10, 0, 0},       {10, 9, 0},       {10, 10, 101000}, {10, 13, 101300},
               {10, 14, 101400}, {10, 15, 201500}, {10, 16, 201500}, {11, 0, 201500},  {14, 2, 201500}};
  for (const auto& c : cases) {
    EXPECT_EQ(QVAppGeneralManager::systemVersionFor(c.major, c.minor), c.code) << c.major << "." << c.minor;
  }
  EXPECT_EQ(QVAppGeneralManager::sharedInstance().systemVersion(), 201500u);
}

// Records what it was asked to open; opens with the browsers named in it.
class RecordingWorkspace final : public DesktopWorkspace {
 public:
  std::set<std::string> installed;
  std::set<std::string> failing;
  std::vector<std::string> opened;
  bool isAppInstalled(const std::string& id) const override { return installed.count(id) > 0; }
  bool openUrlWithApp(const std::string& url, const std::string& id) override {
    // Recorded before the outcome is known, so a failed attempt shows up in the order too.
    opened.push_back(id + " " + url);
    return installed.count(id) > 0 && failing.count(id) == 0;
  }
  bool openUrl(const std::string& url) override {
    opened.push_back("default " + url);
    return true;
  }
};

TEST(QVGeneralBrowser, ChromeThenFirefoxEsrThenFirefoxThenTheDefault) {
  const std::string chrome = QVAppGeneralManager::kChromeEntry, esr = QVAppGeneralManager::kFirefoxEsrEntry,
                    firefox = QVAppGeneralManager::kFirefoxEntry;
  // An entry that is not installed must not even be tried, since the attempt would be recorded:
  // with Chrome failing and only Firefox beside it, the list goes from Chrome to Firefox with no
  // ESR between.
  const struct {
    std::set<std::string> installed, failing;
    std::vector<std::string> opened;
  } cases[] = {
      {{chrome, firefox}, {}, {chrome + " u"}},
      {{firefox}, {}, {firefox + " u"}},
      {{esr, firefox}, {}, {esr + " u"}},
      {{esr, firefox}, {esr}, {esr + " u", firefox + " u"}},
      {{chrome, firefox}, {chrome}, {chrome + " u", firefox + " u"}},
      {{chrome}, {chrome}, {chrome + " u", "default u"}},
      {{}, {}, {"default u"}},
  };
  for (const auto& c : cases) {
    RecordingWorkspace workspace;
    workspace.installed = c.installed;
    workspace.failing = c.failing;
    DesktopWorkspace::install(&workspace);
    QVAppGeneralManager::sharedInstance().openMeetWithBrowser("u");
    // Withdrawn before the iteration ends, because the installed pointer refers to a local that
    // dies there.
    DesktopWorkspace::install(nullptr);
    EXPECT_EQ(workspace.opened, c.opened);
  }
}

TEST(QVGeneralBrowser, ExecLines) {
  using Command = std::vector<std::string>;
  EXPECT_EQ(DesktopWorkspace::commandForExec("/usr/bin/google-chrome-stable %U", "u"),
            (Command{"/usr/bin/google-chrome-stable", "u"}));
  EXPECT_EQ(DesktopWorkspace::commandForExec("firefox-esr %u", "u"), (Command{"firefox-esr", "u"}));
  // Quotes keep the space inside one argument. %i and %c vanish, and with no %u or %U in the line
  // the URL goes last.
  EXPECT_EQ(DesktopWorkspace::commandForExec("\"/opt/my browser/run\" --new %i %c", "u"),
            (Command{"/opt/my browser/run", "--new", "u"}));
  // %% becomes a literal percent sign and stays an argument of its own.
  EXPECT_EQ(DesktopWorkspace::commandForExec("run --rate 50 %% %U", "u"),
            (Command{"run", "--rate", "50", "%", "u"}));
  EXPECT_TRUE(DesktopWorkspace::commandForExec("", "u").empty());
}

// A loopback server that answers every connection with response (or closes
// it at once when response is empty).
class AnsweringServer {
 public:
  explicit AnsweringServer(QByteArray response) : response_(std::move(response)) {
    // With no port given the system picks a free one, so servers alive at the same time do not
    // collide.
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      QTcpSocket* socket = server_.nextPendingConnection();
      // The request is not parsed: the first bytes to arrive trigger the answer, whatever the
      // path.
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        socket->readAll();
        if (!response_.isEmpty()) socket->write(response_);
        // Closes only after the pending bytes are written, so the response is not cut off.
        socket->disconnectFromHost();
      });
    });
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/check"; }

 private:
  QTcpServer server_;
  QByteArray response_;
};

// Turns the callback into a return value by waiting up to five seconds. The test servers live in
// this same thread, so they can answer only while the wait processes events. On a timeout the
// result stays empty, which equals neither true nor false, so the caller's comparison fails as
// well.
std::optional<bool> Validate(const std::string& url) {
  std::optional<bool> answer;
  QVAppGeneralManager::sharedInstance().validateUrl(url, [&answer](bool valid) { answer = valid; });
  EXPECT_TRUE(qvtest::QtWaitFor([&answer] { return answer.has_value(); }, 5000));
  return answer;
}

TEST(QVGeneralValidateUrl, AnyAnswerCounts) {
  AnsweringServer found("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(Validate(found.url()), true);
  // An error status still proves that a server is there, so 404 counts like 200.
  AnsweringServer missing("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(Validate(missing.url()), true);
  AnsweringServer silent("");
  EXPECT_EQ(Validate(silent.url()), false);
  // Listens only to obtain a port that was free, then closes it so that the connection finds no
  // listener.
  QTcpServer closed;
  closed.listen(QHostAddress::LocalHost);
  // Built before close(), since serverPort() returns 0 once the server has stopped listening.
  const std::string url = "http://127.0.0.1:" + std::to_string(closed.serverPort()) + "/";
  closed.close();
  EXPECT_EQ(Validate(url), false);
}

}  // namespace
