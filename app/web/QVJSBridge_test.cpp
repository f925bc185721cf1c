// The bridge's messages acted on for a fake window against fake services,
// and the scripts it puts into pages: their string literals read back by
// jsoncpp.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <cstdlib>

#include "app/web/QVJSBridge.h"
#include "testing/ScopedEnvironment.h"
#include "testing/fakes/FakeWebServices.h"

namespace {

// Keeps what the bridge does to its window: the state written through the reference, the reports
// in order, and how often it asked for the download control or a reload.
class RecordingWindow final : public QVJSBridge::Window {
 public:
  QVWebMeetState& meetState() override { return state; }
  void reportMeetStatus(uint32_t status, const std::string& sessionKey) override {
    reports.emplace_back(status, sessionKey);
  }
  void showDownloadFileListSegmentedControl() override { ++downloadControlShown; }
  void reloadPage() override { ++reloads; }

  QVWebMeetState state;
  std::vector<std::pair<uint32_t, std::string>> reports;
  int downloadControlShown = 0;
  int reloads = 0;
};

class JSBridgeTest : public ::testing::Test {
 protected:
  // The download test expects this host and port in the full address, so it is set before a
  // message is posted.
  void SetUp() override { environment_.Set("QV_SERVER_DOMAIN", "server.example:8080"); }
  qvtest::ScopedEnvironment environment_;
  void Post(const std::string& message, bool fromServerPage = true) { bridge_.jsPostMessage(message, fromServerPage); }

  // Declared before bridge_, which is built from the fakes and the window: members are destroyed
  // in reverse order, so both outlive it.
  qvfake::FakeWebServiceSet fakes_;
  RecordingWindow window_;
  QVJSBridge bridge_{window_, fakes_.services()};
};

TEST_F(JSBridgeTest, MeetingReports) {
  // The key is a JSON number here and must arrive as text.
  Post(R"({"action":"start","session_key":12345})");
  EXPECT_EQ(window_.state.sessionKey, "12345");
  EXPECT_EQ(window_.state.meetStatus, QVWebMeetStatusStart);
  EXPECT_TRUE(window_.state.isInMeet);

  Post(R"({"action":"join","session_key":"J"})");
  EXPECT_EQ(window_.state.meetStatus, QVWebMeetStatusJoin);
  EXPECT_EQ(window_.state.sessionKey, "J");

  // Leave clears the key but reports it.
  Post(R"({"action":"leave","session_key":"K"})");
  EXPECT_FALSE(window_.state.isInMeet);
  EXPECT_EQ(window_.state.sessionKey, "");
  EXPECT_EQ(window_.state.meetStatus, QVWebMeetStatusLeave);

  Post(R"({"action":"end","session_key":"E"})");
  EXPECT_EQ(window_.state.meetStatus, QVWebMeetStatusEnd);

  // Left-as-ended twice reports once.
  Post(R"({"action":"leave_as_ended","session_key":"L"})");
  Post(R"({"action":"leave_as_ended","session_key":"L"})");
  // Six messages, five reports. The numbers are the QVWebMeetStatus values; K and E are reported
  // although the state's key is empty by then.
  const std::vector<std::pair<uint32_t, std::string>> expected = {
      {1, "12345"}, {2, "J"}, {3, "K"}, {4, "E"}, {5, "L"}};
  EXPECT_EQ(window_.reports, expected);
}

TEST_F(JSBridgeTest, ServiceActions) {
  const std::string notification = R"({"action":"request_desktop_notification","title":"t"})";
  Post(notification);
  // The notification service gets the whole message, not its parts.
  EXPECT_EQ(fakes_.notifications.messages, std::vector<std::string>{notification});

  Post(R"({"action":"request_download_resource","url":"/board/B/1"})");
  EXPECT_EQ(fakes_.downloads.requested, std::vector<std::string>{"https://server.example:8080/board/B/1"});
  EXPECT_EQ(window_.downloadControlShown, 1);
  // Without a url the action returns before it reaches the service, so the count stays at 1.
  Post(R"({"action":"request_download_resource"})");
  EXPECT_EQ(fakes_.downloads.requested.size(), 1u);

  Post(R"({"action":"request_copy_text","text":""})");
  Post(R"({"action":"request_copy_text"})");
  EXPECT_TRUE(fakes_.desktop.copied.empty());
  Post(R"({"action":"request_copy_text","text":"copied"})");
  EXPECT_EQ(fakes_.desktop.copied, std::vector<std::string>{"copied"});

  // A failed check still tells the user and reloads the page, so both are expected from the one
  // message.
  fakes_.plugin.error = "no plug-in";
  Post(R"({"action":"request_download_plugin"})");
  EXPECT_EQ(fakes_.plugin.checks, 1);
  EXPECT_EQ(fakes_.desktop.messages, std::vector<std::string>{"Upgrading Failed: error : no plug-in"});
  EXPECT_EQ(window_.reloads, 1);
}

TEST_F(JSBridgeTest, IgnoredMessages) {
  // They fall out at different points: the first action is known but does nothing, "unknown" is
  // not in the table, a missing or numeric action is no string, and the rest fail the parse or are
  // no object.
  for (const char* message : {R"({"action":"publish_binder_feed"})", R"({"action":"unknown"})", R"({"nothing":1})",
                              "not json", "[1,2]", R"({"action":7})", ""}) {
    Post(message);
  }
  EXPECT_TRUE(window_.reports.empty());
  EXPECT_TRUE(fakes_.notifications.messages.empty());
  EXPECT_TRUE(fakes_.downloads.requested.empty());
}

// A download must stay on the server: "@evil.example/x" after the server URL
// names another host.
TEST_F(JSBridgeTest, DownloadsOutsideTheServerAreRefused) {
  // The second form names a host without a scheme. The third is "/\evil.example/x" once the JSON
  // is parsed, and browsers take the backslash for a slash, which gives the second form again.
  for (const char* message : {R"({"action":"request_download_resource","url":"@evil.example/x"})",
                              R"({"action":"request_download_resource","url":"//evil.example/x"})",
                              R"({"action":"request_download_resource","url":"/\\evil.example/x"})"}) {
    Post(message);
  }
  EXPECT_TRUE(fakes_.downloads.requested.empty());
  // The refusal returns before the window is asked to show the control.
  EXPECT_EQ(window_.downloadControlShown, 0);
}

// Messages of a page outside the server's origin (or of a frame) reach
// nothing.
TEST_F(JSBridgeTest, OtherSendersReachNothing) {
  // These actions work in the tests above when the server's page sends them; here the sender flag
  // alone has to stop them.
  for (const char* message :
       {R"({"action":"start","session_key":"S"})", R"({"action":"request_desktop_notification"})",
        R"({"action":"request_download_resource","url":"/board/B/1"})", R"({"action":"request_copy_text","text":"x"})",
        R"({"action":"request_download_plugin"})"}) {
    Post(message, false);
  }
  EXPECT_TRUE(window_.reports.empty());
  EXPECT_FALSE(window_.state.isInMeet);
  EXPECT_TRUE(fakes_.notifications.messages.empty());
  EXPECT_TRUE(fakes_.downloads.requested.empty());
  EXPECT_TRUE(fakes_.desktop.copied.empty());
  EXPECT_EQ(fakes_.plugin.checks, 0);
}

TEST(JSBridgeScripts, ValuesStayText) {
  // Holds what could end a string, a statement or a script block: both kinds of quote, "</script>"
  // and the U+2028 separator.
  const std::string value = "x'); alert(1); ('\"</script>\u2028";
  const std::string write = QVJSBridge::storageWriteScript(value);
  // The value's literal is the last argument: read back as JSON it is the
  // value whole.
  const size_t start = write.find(", ") + 2;
  // The 2 taken off are the closing ");" so that only the quoted literal is left.
  const std::string literal = write.substr(start, write.size() - start - 2);
  Json::Value parsed;
  ASSERT_TRUE(Json::Reader().parse(literal, parsed)) << literal;
  // Parsing undoes the escapes put in for "</" and the separator, so the text must match byte for
  // byte.
  EXPECT_EQ(parsed.asString(), value);
  EXPECT_EQ(write.substr(0, start), "sessionStorage.setItem(\"appstatus\", ");
  EXPECT_EQ(write.find("</script>"), std::string::npos);

  // Single quotes need no escape between double quotes.
  const std::string redirect = QVJSBridge::redirectScript("http://s/#/x?a='b'");
  EXPECT_EQ(redirect, "location.href=\"http://s/#/x?a='b'\"");
  EXPECT_EQ(QVJSBridge::storageReadScript(), "sessionStorage.getItem(\"appstatus\");");
}

TEST(JSBridgeScripts, LogLinesCutMessages) {
  const std::string message(100, 'm');
  EXPECT_EQ(QVJSBridge::loggable(message), std::string(30, 'm'));
  EXPECT_EQ(QVJSBridge::loggable("short"), "short");
}

}  // namespace
