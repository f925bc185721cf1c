// The notification centre without a bus: what a push's payload gives, what
// each kind shows (arguments, fallbacks, the Accept button), the ring request
// of an incoming meeting, and that a click acts only on ids delivered here.
#include "app/notify/QVUserNotificationCenter.h"

#include <json/reader.h>

#include <gtest/gtest.h>

#include "testing/fakes/RecordingNotificationDelegate.h"

namespace {

Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

// A push of the kind with the "loc-args" given, for binder B1 and meeting S1.
Json::Value Push(const std::string& kind, const std::vector<std::string>& args) {
  // The "id" of "7_x" gives the sequence "7", and "feeds" has one element for the payload test to
  // count.
  Json::Value payload = Parse(R"({"aps":{"alert":{"body":"alert body","loc-key":"K"}},"id":"7_x",
      "request":{"object":{"board":{"id":"B1","feeds":[1]}},"action":{"session_key":"S1"}}})");
  // A reference into payload, so the kind and arguments added below land in the value that is
  // returned.
  Json::Value& alert = payload["aps"]["alert"];
  alert["action-loc-key"] = kind;
  for (const std::string& arg : args) alert["loc-args"].append(arg);
  return payload;
}

// Stands in for the desktop's server without a bus. It answers inside deliver, so the centre has
// recorded the id by the time a create call returns. Its close only notes the id and does not
// report a closing back to the centre.
class RecordingServer final : public QVNotificationServer {
 public:
  void deliver(const QVUserNotification& notification, std::function<void(uint32_t)> delivered) override {
    shown.push_back(notification);
    // The id is the count after the push, so ids run 1, 2, 3 for as long as a test leaves shown
    // alone.
    delivered(static_cast<uint32_t>(shown.size()));
  }
  void close(uint32_t id) override { closed.push_back(id); }
  std::vector<QVUserNotification> shown;
  std::vector<uint32_t> closed;
};

class NotificationCenterRules : public ::testing::Test {
 protected:
  NotificationCenterRules() { center_.setDelegate(&delegate_); }
  RecordingServer server_;
  qvfake::RecordingNotificationDelegate delegate_;
  // Declared last and so destroyed first: its destructor still calls close on server_, and it
  // holds a pointer to delegate_.
  QVUserNotificationCenter center_{server_};
};

TEST(NotificationPayload, ReadsEveryKeyPathAndLeavesMissingOnesEmpty) {
  const QVIsdkNotificationModel full = QVIsdkNotificationModel::initWithUserInfo(Push("MIA", {"Ann", "Weekly"}));
  EXPECT_EQ(full.args, (std::vector<std::string>{"Ann", "Weekly"}));
  EXPECT_EQ(full.actionkey, "MIA");
  EXPECT_EQ(full.locKey, "K");
  EXPECT_EQ(full.body, "alert body");
  EXPECT_EQ(full.boardid, "B1");
  EXPECT_EQ(full.feeds.size(), 1u);
  EXPECT_EQ(full.boardSquence, "7");
  EXPECT_EQ(full.sessionKey, "S1");
  EXPECT_EQ(full.meetName, "Weekly");

  struct Case {
    const char* payload;
    const char* boardSquence;
  };
  // The id is cut at the first underscore, so "12_x_y" gives "12", and without one it is kept
  // whole. In the last case "aps" is a text and "request" an array, so the walk ends in null and
  // the fields stay empty.
  for (const Case& c : {Case{R"({"id":"12_x_y"})", "12"}, Case{R"({"id":"12"})", "12"}, Case{R"({})", ""},
                        Case{R"({"aps":"text","request":[1]})", ""}}) {
    const QVIsdkNotificationModel model = QVIsdkNotificationModel::initWithUserInfo(Parse(c.payload));
    EXPECT_EQ(model.boardSquence, c.boardSquence) << c.payload;
    EXPECT_TRUE(model.args.empty() && model.actionkey.empty() && model.boardid.empty() && model.meetName.empty())
        << c.payload;
  }
}

TEST_F(NotificationCenterRules, EachKindShowsItsBodyFallbackAndButton) {
  struct Case {
    const char* kind;
    std::vector<std::string> args;
    const char* body;
    bool accept;
  };
  // The short lists test the argument count. "MCA" with two arguments shows nothing, because it
  // reads the second and third. "BIA" with one falls back to the alert's body. "MVA" with two has
  // an empty body but keeps its Accept button, as the button depends on the kind alone.
  const std::vector<Case> cases{
      {"MIA", {}, "", false},
      {"MIA", {"Ann", "Weekly"}, "Ann is inviting you to a meeting.", false},
      {"MVA", {"Ann", "Weekly"}, "", true},
      {"MVA", {"Ann", "Weekly", "9:00"}, "Ann invited you to the meeting Weekly at 9:00.", true},
      {"MCA", {"Ann", "Bob", "Weekly"}, "Bob cancelled the meeting Weekly.", false},
      {"MCA", {"Ann", "Bob"}, "", false},
      {"MUA", {"Ann", "Bob", "Weekly"}, "Bob updated the meeting Weekly.", false},
      {"MAA", {"Ann", "Weekly", "9:00"}, "Ann accepted the meeting Weekly at 9:00.", false},
      {"PMA", {}, "Your participants are waiting in your personal Meet room.", false},
      {"BIA", {"Ann"}, "alert body", true},
      {"BIA", {"Ann", "Plans"}, "Ann invited you to the binder Plans.", true},
      {"CIA", {}, "", true},
      {"CIA", {"Ann"}, "Ann wants to add you as a contact.", true},
      // A placeholder inside a name stays text.
      {"MVA", {"%2 Ann", "%3", "9:00"}, "%2 Ann invited you to the meeting %3 at 9:00.", true},
  };
  for (const Case& c : cases) {
    // This also restarts the fake's numbering, so every case is delivered as id 1 and replaces the
    // record before it. That does no harm here, as nothing is clicked.
    server_.shown.clear();
    center_.createNotificationFromIsdk(Push(c.kind, c.args));
    // Has to be fatal, because the next line takes the first element.
    ASSERT_EQ(server_.shown.size(), 1u) << c.kind;
    const QVUserNotification& shown = server_.shown[0];
    EXPECT_EQ(shown.title, "Quorvel");
    EXPECT_EQ(shown.body, c.body) << c.kind << " " << c.args.size();
    EXPECT_EQ(shown.actionButtonTitle.has_value(), c.accept) << c.kind;
    EXPECT_EQ(shown.actionButtonTitle.value_or(""), c.accept ? "Accept" : "");
    EXPECT_EQ(shown.userInfo.type, QVNotificationUserInfoModel::kTypeIsdk);
    EXPECT_EQ(shown.userInfo.actionKey, c.kind);
    EXPECT_EQ(shown.userInfo.binderId, "B1");
    EXPECT_EQ(shown.userInfo.sessionKey, "S1");
  }
}

TEST_F(NotificationCenterRules, UnknownOrMissingKindShowsNothing) {
  // "mia" shows that the match is case-sensitive.
  for (const char* kind : {"", "mia", "XYZ"}) center_.createNotificationFromIsdk(Push(kind, {"Ann"}));
  center_.createNotificationFromIsdk(Parse("{}"));
  EXPECT_TRUE(server_.shown.empty());
  // The ring request belongs to a matched kind, so an unknown kind must not reach the delegate
  // either.
  EXPECT_TRUE(delegate_.calls.empty());
}

TEST_F(NotificationCenterRules, IncomingMeetingAsksForARingAndStillShows) {
  center_.createNotificationFromIsdk(Push("MIA", {}));
  center_.createNotificationFromIsdk(Push("MIA", {"Ann", "Weekly"}));
  // Without arguments the meeting name is empty, so the first entry ends in a space. Too few
  // arguments for the body do not hold back the ring or the notification.
  EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"ring B1 S1 ", "ring B1 S1 Weekly"}));
  EXPECT_EQ(server_.shown.size(), 2u);
}

TEST_F(NotificationCenterRules, SilentWhileAMeetingRuns) {
  center_.setSlient(true);
  center_.createNotificationFromIsdk(Push("PMA", {}));
  center_.createNotificationFromWeb(R"({"title":"T","message":"M"})");
  // The flag is read when a notification is built, so turning it off affects the third one and
  // leaves the first two silent.
  center_.setSlient(false);
  center_.createNotificationFromIsdk(Push("PMA", {}));
  ASSERT_EQ(server_.shown.size(), 3u);
  EXPECT_TRUE(server_.shown[0].silent);
  EXPECT_TRUE(server_.shown[1].silent);
  EXPECT_FALSE(server_.shown[2].silent);
}

TEST_F(NotificationCenterRules, ClicksFollowTheKindAndCloseTheClickedId) {
  struct Case {
    const char* kind;
    int activation;
    std::vector<std::string> calls;
  };
  const int body = QVUserNotificationCenter::kActivationContentsClicked;
  const int button = QVUserNotificationCenter::kActivationActionButtonClicked;
  // "MIA" joins the meeting for either kind of click, although it has no button. "MVA", "BIA" and
  // "CIA" accept only through the button, and a click on the body opens the timeline. "MCA", "MUA"
  // and "MAA" expect no call at all.
  const std::vector<Case> cases{
      {"MIA", body, {"join S1"}},   {"MIA", button, {"join S1"}},     {"PMA", body, {"timeline"}},
      {"MVA", body, {"timeline"}},  {"MVA", button, {"accept B1"}},   {"BIA", button, {"accept B1"}},
      {"CIA", body, {"timeline"}},  {"CIA", button, {"accept B1"}},   {"MCA", button, {}},
      {"MUA", body, {}},            {"MAA", body, {}},
  };
  for (const Case& c : cases) {
    center_.createNotificationFromIsdk(Push(c.kind, {"Ann", "Weekly", "9:00"}));
    // The fake numbers by count and shown is not cleared in this loop, so its size is the id just
    // given.
    const auto id = static_cast<uint32_t>(server_.shown.size());
    // Drops the ring that creating an "MIA" push has recorded, so that only the click's calls are
    // compared.
    delegate_.calls.clear();
    server_.closed.clear();
    center_.didActivateNotification(id, c.activation);
    EXPECT_EQ(delegate_.calls, c.calls) << c.kind << " " << c.activation;
    // Holds for the kinds without a delegate call too: the centre closes the clicked id before it
    // looks at the kind.
    EXPECT_EQ(server_.closed, std::vector<uint32_t>{id}) << c.kind;
    // Once clicked the id is no longer ours.
    delegate_.calls.clear();
    // The first click removed the record, so the same id now counts as unknown.
    center_.didActivateNotification(id, c.activation);
    EXPECT_TRUE(delegate_.calls.empty()) << c.kind;
  }
}

TEST_F(NotificationCenterRules, ActsOnlyOnIdsItDelivered) {
  center_.createNotificationFromIsdk(Push("MVA", {"Ann", "Weekly", "9:00"}));
  // The fake has given out only id 1, so 99 stands for another program's notification.
  center_.didActivateNotification(99, QVUserNotificationCenter::kActivationActionButtonClicked);
  // The server reports id 1 as closed, so the button click that follows comes too late to accept
  // the binder.
  center_.didCloseNotification(1);
  center_.didActivateNotification(1, QVUserNotificationCenter::kActivationActionButtonClicked);
  EXPECT_TRUE(delegate_.calls.empty());
  // Neither a click on an unknown id nor a closing reported by the server may send a close.
  EXPECT_TRUE(server_.closed.empty());
}

TEST_F(NotificationCenterRules, PageRequestsShowUnlessAMeetingSchedule) {
  for (const char* type : {"FEED_SESSION_SCHEDULE", "FEED_SESSION_UPDATE", "FEED_SESSION_RESCHEDULE",
                           "FEED_SESSION_START", "FEED_SESSION_CANCEL"}) {
    // These are dropped by type alone, although they have a title that could be shown.
    center_.createNotificationFromWeb(std::string(R"({"title":"T","type":")") + type + R"("})");
  }
  center_.createNotificationFromWeb("not json");
  // Nothing has been delivered so far, so the next request gets id 1, which the click at the end
  // relies on.
  EXPECT_TRUE(server_.shown.empty());
  center_.createNotificationFromWeb(R"({"title":"New file","message":"a.pdf","binder_id":"B7","session_id":"S7"})");
  // A type outside the schedule list is shown, and the missing "message" gives an empty body.
  center_.createNotificationFromWeb(R"({"title":"Only a title","type":"FEED_FILE"})");
  ASSERT_EQ(server_.shown.size(), 2u);
  EXPECT_EQ(server_.shown[0].title, "New file");
  EXPECT_EQ(server_.shown[0].body, "a.pdf");
  EXPECT_FALSE(server_.shown[0].actionButtonTitle);
  EXPECT_EQ(server_.shown[0].userInfo.type, QVNotificationUserInfoModel::kTypeWeb);
  EXPECT_EQ(server_.shown[0].userInfo.sessionKey, "S7");
  EXPECT_EQ(server_.shown[1].body, "");
  // A button click on a notification without a button: for a page's request the centre ignores how
  // it was clicked and opens binder B7.
  center_.didActivateNotification(1, QVUserNotificationCenter::kActivationActionButtonClicked);
  EXPECT_EQ(delegate_.calls, std::vector<std::string>{"open B7"});
}

TEST(NotificationCenterLife, ClearingAndEndingCloseEveryDeliveredId) {
  // Declared outside the block so that it outlives the centre and can record what the destructor
  // closes.
  RecordingServer server;
  {
    QVUserNotificationCenter center(server);
    for (int i = 0; i < 3; ++i) center.createNotificationFromIsdk(Push("PMA", {}));
    center.clearNotifications();
    // The ids come in ascending order because the centre keeps them in a std::map.
    EXPECT_EQ(server.closed, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(center.deliveredCount(), 0u);
    center.createNotificationFromIsdk(Push("PMA", {}));
  }
  // The fake keeps counting, so the last push is id 4. The destructor closes that one alone, since
  // clearing has already forgotten the first three.
  EXPECT_EQ(server.closed, (std::vector<uint32_t>{1, 2, 3, 4}));
}

}  // namespace
