// test-label: peer
// The notification centre over real Qt D-Bus on a private session bus, with a
// notification server we did not write the bus side of (python3-dbus) that
// records each call and sends the signals: the exact Notify arguments of each
// kind, silent delivery, clicks through ActionInvoked, the clicked id closed,
// other clients' ids ignored, signals of another sender on the bus ignored,
// clearing, and a bus without a server.
#include "app/notify/QVDBusNotificationServer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTest>
#include <QTimer>
#include <json/reader.h>

#include <set>

#include <gtest/gtest.h>

#include "testing/fakes/RecordingNotificationDelegate.h"

#include "testing/PrivateSessionBus.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"

namespace {

// Registered during static initialisation, so gtest sets up the application before it runs any
// test. gtest owns the environment object, and nothing here may delete it.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(
    new qvtest::QtTestApplication<QCoreApplication>("QVDBusNotificationServer_test"));

Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

// The alert body holds markup, so a "BIA" push that falls back to it shows whether tags reach the
// server escaped.
Json::Value Push(const std::string& kind, const std::vector<std::string>& args) {
  Json::Value payload = Parse(R"({"aps":{"alert":{"body":"alert <b>body</b>"}},
      "request":{"object":{"board":{"id":"B1"}},"action":{"session_key":"S1"}}})");
  payload["aps"]["alert"]["action-loc-key"] = kind;
  // With no arguments the loop does not run and "loc-args" stays absent, which the model reads as
  // an empty list.
  for (const std::string& arg : args) payload["aps"]["alert"]["loc-args"].append(arg);
  return payload;
}

// The result tells whether the condition came true in time, so callers have to assert or expect on
// it.
bool WaitUntil(const std::function<bool()>& done) {
  return qvtest::QtWaitFor(done, 10000);
}

// Every test gets its own bus, peer process, connection, server and centre, so ids and recorded
// calls do not carry over from one test to the next.
class DBusNotifications : public ::testing::Test {
 protected:
  // The bus must have an address before anything connects to it, and the peer must report ready
  // before a test sends its first notification. A failed assertion here skips the test body, but
  // gtest still runs TearDown.
  void SetUp() override {
    ASSERT_FALSE(bus_.Address().empty());
    ASSERT_TRUE(stub_.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/notification_server.py"}, true));
    ASSERT_TRUE(WaitForReady());
    connection_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QString::fromStdString(bus_.Address()), "qv-notify-test"));
    ASSERT_TRUE(connection_->isConnected());
    server_ = std::make_unique<QVDBusNotificationServer>(*connection_);
    center_ = std::make_unique<QVUserNotificationCenter>(*server_);
    // The centre takes the server by reference in its constructor, so the server is built first
    // and learns of the centre afterwards.
    server_->setCenter(center_.get());
    center_->setDelegate(&delegate_);
  }
  // "ready" is the whole line, so the rest after it is empty: look at the lines.
  bool WaitForReady() {
    stub_.WaitForLine("ready");
    return !stub_.Lines().empty() && stub_.Lines().back() == "ready";
  }
  // Runs in the reverse order of SetUp: the centre's destructor closes what is still delivered
  // through the server, so the server must outlive it. The named connection is dropped last.
  // connectToBus returns an existing connection of the same name, so without this the next test
  // would get the old bus. After a failed SetUp the pointers may be null, and reset accepts that.
  void TearDown() override {
    center_.reset();
    server_.reset();
    connection_.reset();
    QDBusConnection::disconnectFromBus("qv-notify-test");
  }

  // The next Notify the server got, once its id is known here.
  Json::Value NextNotify() {
    const std::string line = stub_.WaitForLine("notify ");
    Json::Value call = Parse(line);
    const uint32_t id = call["id"].asUInt();
    // The peer writes its line when it gets the call, which can be before the reply with the id is
    // handled here. A click sent in that gap would be ignored as an unknown id.
    EXPECT_TRUE(WaitUntil([this, id] { return center_->hasDelivered(id); })) << line;
    return call;
  }
  // Waiting for the "sent " line keeps commands one at a time. It does not show that the signal
  // was handled in this process, so tests wait for their own condition afterwards.
  void Send(const std::string& command) {
    ASSERT_TRUE(stub_.WriteInput(command + "\n"));
    ASSERT_FALSE(stub_.WaitForLine("sent ").empty());
  }
  Json::Value NextClose() { return Parse(stub_.WaitForLine("close ")); }

  // Declared first and so destroyed last, after the peer process that uses it.
  qvtest::PrivateSessionBus bus_;
  qvtest::QvPeerProcess stub_;
  std::unique_ptr<QDBusConnection> connection_;
  std::unique_ptr<QVDBusNotificationServer> server_;
  std::unique_ptr<QVUserNotificationCenter> center_;
  // Destroyed before the other members, which is fine only because TearDown has already dropped
  // the centre that points to it.
  qvfake::RecordingNotificationDelegate delegate_;
};

TEST_F(DBusNotifications, NotifyCarriesEachKindExactly) {
  struct Case {
    const char* kind;
    std::vector<std::string> args;
    const char* body;
    bool accept;
  };
  // "MCA" reads the second and third arguments, so one argument is too few and the body is empty.
  // "BIA" needs two and gets one, but its row allows the fallback to the alert body. The "%1" in
  // the "MVA" meeting name has to arrive as text.
  const std::vector<Case> cases{
      {"MIA", {"Ann & <Bob>", "Weekly"}, "Ann &amp; &lt;Bob&gt; is inviting you to a meeting.", false},
      {"MVA", {"Ann", "%1 plan", "9:00"}, "Ann invited you to the meeting %1 plan at 9:00.", true},
      {"MCA", {"Ann"}, "", false},
      {"BIA", {"Ann"}, "alert &lt;b&gt;body&lt;/b&gt;", true},
      {"CIA", {"Ann"}, "Ann wants to add you as a contact.", true},
      {"PMA", {}, "Your participants are waiting in your personal Meet room.", false},
  };
  for (const Case& c : cases) {
    center_->createNotificationFromIsdk(Push(c.kind, c.args));
    const Json::Value call = NextNotify();
    EXPECT_EQ(call["app_name"].asString(), "Quorvel") << c.kind;
    EXPECT_EQ(call["replaces_id"].asUInt(), 0u);
    EXPECT_EQ(call["summary"].asString(), "Quorvel");
    EXPECT_EQ(call["body"].asString(), c.body) << c.kind;
    // The actions are a flat list of key and label pairs: "default" with an empty label for a
    // click on the body, then "accept" for kinds with the button.
    Json::Value actions(Json::arrayValue);
    actions.append("default");
    actions.append("");
    if (c.accept) {
      actions.append("accept");
      actions.append("Accept");
    }
    EXPECT_EQ(call["actions"], actions) << c.kind;
    EXPECT_FALSE(call["hints"].isMember("suppress-sound")) << c.kind;
    // -1 leaves the expiry time to the notification server.
    EXPECT_EQ(call["timeout"].asInt(), -1);
  }
  // Of these kinds only "MIA" asks for a ring. It carries the second argument as meeting name,
  // although the body shows just the first.
  EXPECT_EQ(delegate_.calls, std::vector<std::string>{"ring B1 S1 Weekly"});
}

TEST_F(DBusNotifications, SilentDeliverySuppressesTheSound) {
  // Must come before the request, because the flag is copied into the notification when that is
  // built.
  center_->setSlient(true);
  center_->createNotificationFromWeb(R"({"title":"Page","message":"hello","binder_id":"B9"})");
  const Json::Value call = NextNotify();
  EXPECT_EQ(call["summary"].asString(), "Page");
  EXPECT_EQ(call["body"].asString(), "hello");
  EXPECT_EQ(call["hints"]["suppress-sound"], Json::Value(true));
}

TEST_F(DBusNotifications, ClicksReachTheDelegateAndCloseTheClickedId) {
  struct Case {
    const char* kind;
    const char* action;
    const char* call;
  };
  const std::vector<Case> cases{{"MVA", "accept", "accept B1"}, {"MVA", "default", "timeline"},
                                {"MIA", "default", "join S1"},  {"BIA", "accept", "accept B1"},
                                {"PMA", "default", "timeline"}};
  for (const Case& c : cases) {
    center_->createNotificationFromIsdk(Push(c.kind, {"Ann", "Weekly", "9:00"}));
    const uint32_t id = NextNotify()["id"].asUInt();
    // Creating the "MIA" push has already recorded a ring. Left in place, it would end the wait
    // below at once and spoil the comparison.
    delegate_.calls.clear();
    Send("action " + std::to_string(id) + " " + c.action);
    ASSERT_TRUE(WaitUntil([this] { return !delegate_.calls.empty(); })) << c.kind << " " << c.action;
    EXPECT_EQ(delegate_.calls, std::vector<std::string>{c.call});
    EXPECT_EQ(NextClose()["id"].asUInt(), id);
  }
}

TEST_F(DBusNotifications, OtherClientsIdsAndClosedIdsAreIgnored) {
  center_->createNotificationFromIsdk(Push("MVA", {"Ann", "Weekly", "9:00"}));
  const uint32_t ours = NextNotify()["id"].asUInt();
  // An id the centre has no record of, as if it belonged to another program.
  Send("action " + std::to_string(ours + 100) + " accept");
  Send("closed " + std::to_string(ours) + " 2");
  // The closing must have been handled before the next click goes out, or that click would still
  // find its record.
  ASSERT_TRUE(WaitUntil([this] { return center_->deliveredCount() == 0; }));
  Send("action " + std::to_string(ours) + " accept");
  // A later click that is ours shows the earlier ones were seen and dropped.
  center_->createNotificationFromIsdk(Push("PMA", {}));
  const uint32_t next = NextNotify()["id"].asUInt();
  Send("action " + std::to_string(next) + " default");
  ASSERT_TRUE(WaitUntil([this] { return !delegate_.calls.empty(); }));
  // Had either "accept" been taken, "accept B1" would stand here before "timeline".
  EXPECT_EQ(delegate_.calls, std::vector<std::string>{"timeline"});
  // The first close seen is for the new id, so neither the dropped clicks nor the server's own
  // closing led to a close call.
  EXPECT_EQ(NextClose()["id"].asUInt(), next);
}

// Another process on the bus sends the server's signals for a notification
// it can guess: its click and its closing change nothing; the server's own
// click after them is taken.
TEST_F(DBusNotifications, SignalsOfAnotherSenderAreIgnored) {
  center_->createNotificationFromIsdk(Push("MVA", {"Ann", "Weekly", "9:00"}));
  const uint32_t id = NextNotify()["id"].asUInt();
  Send("other action " + std::to_string(id) + " accept");
  Send("other closed " + std::to_string(id) + " 2");
  // This click decides the test: a forged click that was taken would have recorded "accept B1",
  // and a forged closing would have removed the record, leaving this one without effect.
  Send("action " + std::to_string(id) + " default");
  ASSERT_TRUE(WaitUntil([this] { return !delegate_.calls.empty(); }));
  EXPECT_EQ(delegate_.calls, std::vector<std::string>{"timeline"});
  EXPECT_EQ(NextClose()["id"].asUInt(), id);
  for (const char* member : {"ActionInvoked", "NotificationClosed"}) {
    // The text stops at the colon because a sender's unique bus name starts with one and the rest
    // differs from run to run.
    const std::string ignored = std::string(member) + " of notification " + std::to_string(id) + " from :";
    EXPECT_TRUE(WaitUntil([&ignored] { return qvtest::ReadAppLog().find(ignored) != std::string::npos; })) << ignored;
  }
}

TEST_F(DBusNotifications, ClearingClosesEveryDeliveredId) {
  for (int i = 0; i < 3; ++i) center_->createNotificationFromIsdk(Push("PMA", {}));
  std::set<uint32_t> ids;
  // Clearing closes just the ids already recorded, so all three must be known before it is called.
  for (int i = 0; i < 3; ++i) ids.insert(NextNotify()["id"].asUInt());
  center_->clearNotifications();
  std::set<uint32_t> closed;
  for (int i = 0; i < 3; ++i) closed.insert(NextClose()["id"].asUInt());
  // Compared as sets, since the order of the close calls does not matter here.
  EXPECT_EQ(closed, ids);
}

TEST(DBusNotificationsWithoutServer, DeliveryFailsWithoutBlockingTheLoop) {
  qvtest::PrivateSessionBus bus;
  ASSERT_FALSE(bus.Address().empty());
  {
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(bus.Address()), "qv-empty");
    ASSERT_TRUE(connection.isConnected());
    // Declared before the centre and so destroyed after it, as the centre's destructor may still
    // call close. The inner block ends all three objects before the connection name is dropped.
    QVDBusNotificationServer server(connection);
    QVUserNotificationCenter center(server);
    server.setCenter(&center);
    bool ticked = false;
    // The timer can fire only when the event loop turns, so a delivery that blocked while waiting
    // for an answer would hold it back.
    QTimer::singleShot(0, [&ticked] { ticked = true; });
    center.createNotificationFromIsdk(Push("PMA", {}));
    EXPECT_TRUE(WaitUntil([&ticked] { return ticked; }));
    // The bus answers that nobody owns the name; nothing is recorded.
    QTest::qWait(500);
    // An id is recorded only through the delivered callback, so a failed call must leave the count
    // at zero.
    EXPECT_EQ(center.deliveredCount(), 0u);
  }
  QDBusConnection::disconnectFromBus("qv-empty");
}

}  // namespace
