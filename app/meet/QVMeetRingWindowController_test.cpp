// test-label: gui
// The meeting ring window on the offscreen platform: who it shows for each
// kind of binder, the rings' course, the buttons answering once, the join
// status closing and showing it (a window that faded out shows whole again),
// and the status subscription living as long as the window.
#include "app/meet/QVMeetRingWindowController.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/meet/QVMeetRingCallers.h"
#include "app/uikit/QVAvatarImageView.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/fakes/FakeModelCore.h"

namespace {

// Registered during static initialisation, so the application exists before any test makes a
// widget. GoogleTest owns the environment and deletes it.
const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVMeetRingWindowController_test"));

bool WaitUntil(const std::function<bool()>& done) {
  return qvtest::QtWaitFor(done, 5000);
}

// Keeps the answers in order as text such as "accept S1", so one comparison checks the button, the
// session key and the number of calls.
class RecordingRingDelegate final : public QVMeetRingWindowControllerDelegate {
 public:
  void meetRingWindowControllerAcceptMeetWithSessionKey(const std::string& key) override {
    calls.push_back("accept " + key);
  }
  void meetRingWindowControllerDeclineMeetWithSessionKey(const std::string& key) override {
    calls.push_back("decline " + key);
  }
  std::vector<std::string> calls;
};

// The ids here are the ones that the fixture's lookup and the expected strings below rely on.
QVNotificationUserInfoModel Record() {
  QVNotificationUserInfoModel record;
  record.binderId = "B1";
  record.sessionKey = "S1";
  record.meetName = "Weekly";
  return record;
}

TEST(MeetRingContent, ShowsTheCallerTheBinderOrThePushsName) {
  struct Case {
    QVRingCaller::Kind kind;
    const char* picture;
    const char* image;
    const char* topic;
    bool fetches;
  };
  const std::vector<Case> cases{
      {QVRingCaller::kUnknownBinder, "", "liveshare_meet_ringcall", "Weekly", false},
      {QVRingCaller::kMeetBinder, "", "liveshare_meet_ringcall", "Plans", false},
      {QVRingCaller::kCall, "", "user_default_avatar", "Plans", true},
      {QVRingCaller::kCall, "/p.png", "", "Plans", true},
  };
  for (const Case& c : cases) {
    // Each case gets the name "Plans", even the unknown binder, whose topic must still be the
    // record's "Weekly". The differing names show which source was used.
    QVRingCaller caller;
    caller.kind = c.kind;
    caller.name = "Plans";
    caller.picture4xPath = c.picture;
    const QVMeetRingRules::Content content = QVMeetRingRules::contentFor(caller, Record());
    EXPECT_EQ(content.imageName, c.image) << c.kind;
    EXPECT_EQ(content.topic, c.topic) << c.kind;
    EXPECT_EQ(content.fetchesPicture, c.fetches) << c.kind;
  }
}

TEST(MeetRingContent, RingsGrowFadeAndThinHalfASecondApart) {
  struct Case {
    double seconds;
    int index;
    double scale;
    double opacity;
    double border;
  };
  // Ring 0 began 0.2 s into its second, ring 1 0.7 s; eased in and out, a
  // ring is half way (1.4 times, half faded, 3.5 wide) half a second in and
  // an eighth of the way a quarter second in.
  const std::vector<Case> cases{
      {0.3, 0, 1.4, 0.5, 3.5},       {0.8, 1, 1.4, 0.5, 3.5}, {2.3, 0, 1.4, 0.5, 3.5},
      {0.05, 0, 1.1, 0.875, 5.375}, {0.55, 1, 1.1, 0.875, 5.375},
  };
  for (const Case& c : cases) {
    // Worked through for 0.3 s and ring 0: 0.3 + 2.2 = 2.5, phase 0.5, eased 0.5, so scale 1.4. At
    // 0.05 s the phase is 0.25, eased to 2 * 0.25 * 0.25 = 0.125, so scale 1.1. The case at 2.3 s
    // has the phase of 0.3 s and shows that the course repeats.
    const QVMeetRingRules::Ring ring = QVMeetRingRules::ringAt(c.seconds, c.index);
    // Sums such as 0.3 + 2.2 are not exact in binary, so the values are compared within a
    // tolerance.
    EXPECT_NEAR(ring.scale, c.scale, 1e-9) << c.seconds << " " << c.index;
    EXPECT_NEAR(ring.opacity, c.opacity, 1e-9) << c.seconds << " " << c.index;
    EXPECT_NEAR(ring.borderWidth, c.border, 1e-9) << c.seconds << " " << c.index;
  }
}

// Runs the window against a faked model core, so status reports travel through the real
// subscription code. The tests hold their windows as locals, which go before the fixture's
// delegate and model do.
class MeetRingWindow : public ::testing::Test {
 protected:
  std::unique_ptr<QVMeetRingWindowController> Make(QVRingCaller caller = {}) {
    QVMeetRingParts parts;
    // Answers only for the record's binder id; a window asking for another id would show an
    // unknown binder and fail the topic checks.
    parts.findCaller = [caller](const std::string& binderId) {
      return binderId == "B1" ? caller : QVRingCaller{};
    };
    parts.makeStatusModel = [this](QVMeetStatusModelDelegate& window, const std::string& key,
                                   const std::string& binder) {
      subscribed_ = key + " " + binder;
      std::shared_ptr<void> watch = QVMeetRingCallers::watchJoinStatus(window, key, binder);
      // Held weakly, so that the fixture does not itself prolong the subscription whose end is
      // tested.
      statusWatch_ = watch;
      return watch;
    };
    return std::make_unique<QVMeetRingWindowController>(Record(), &delegate_, parts);
  }

  void SetUp() override { model_.signIn("U0"); }
  // An update of the meeting's join-status subscription.
  void StatusUpdate(const std::string& data) {
    // Plays the reply to the latest subscription, so a window must have been made first. A failed
    // ASSERT leaves only this helper; the calling test goes on.
    const auto sent = model_.core().RequestsOf("SUBSCRIBE_MEET_JOIN_STATUS");
    ASSERT_FALSE(sent.empty());
    model_.core().Play(sent.back()["request_id"].asString(),
                       std::string(R"({"code":"RESPONSE_SUCCESS","data":)") + data + "}");
  }

  qvtest::FakeModelCore model_;
  RecordingRingDelegate delegate_;
  std::string subscribed_;
  std::weak_ptr<void> statusWatch_;
};

TEST_F(MeetRingWindow, FillsTopicStatusButtonsAndAvatar) {
  // No caller is given, so the topic comes from the record.
  const auto window = Make();
  EXPECT_EQ(window->topicTextField()->text(), "Weekly");
  EXPECT_EQ(window->statusTextField()->text(), "Calling...");
  EXPECT_EQ(window->acceptButton()->text(), "Accept");
  EXPECT_EQ(window->declineButton()->text(), "Dismiss");
  EXPECT_TRUE(window->acceptButton()->isEnabled() && window->declineButton()->isEnabled());
  EXPECT_FALSE(window->avatarImageView()->avatorImage().isNull());
  EXPECT_FALSE(window->avatarImageView()->online());
}

TEST_F(MeetRingWindow, ACallShowsTheOwnersPictureOnceFetched) {
  QTemporaryDir folder;
  const QString path = folder.filePath("owner.png");
  QImage picture(40, 40, QImage::Format_ARGB32);
  picture.fill(Qt::green);
  ASSERT_TRUE(picture.save(path));
  // Captures the completion, which lets the test decide when the fetch answers and answer it
  // twice.
  std::function<void(const std::string&)> answer;
  QVRingCaller caller;
  caller.kind = QVRingCaller::kCall;
  caller.name = "Ann";
  caller.fetchPicture = [&answer](std::function<void(const std::string&)> done) { answer = std::move(done); };
  const auto window = Make(caller);
  EXPECT_EQ(window->topicTextField()->text(), "Ann");
  const QImage first = window->avatarImageView()->avatorImage();
  EXPECT_FALSE(first.isNull());
  ASSERT_TRUE(answer);
  // An empty path stands for a failed fetch and must leave the first picture in place.
  answer("");
  EXPECT_EQ(window->avatarImageView()->avatorImage(), first);
  answer(path.toStdString());
  // PNG is lossless, so the colour in the middle of the 40 by 40 picture can be compared exactly.
  EXPECT_EQ(window->avatarImageView()->avatorImage().pixelColor(20, 20), QColor(Qt::green));
}

TEST_F(MeetRingWindow, TheSoundIsTheResourcePlayedOnce) {
  const auto window = Make();
  // The window stays silent when the sound is missing, so only this check would notice a resource
  // left out of the build. The ":/" and "qrc:/" forms name the same resource.
  EXPECT_TRUE(QFile::exists(":/sounds/meetcalling.wav"));
  EXPECT_EQ(window->audioPlayer().source(), QUrl("qrc:/sounds/meetcalling.wav"));
  EXPECT_EQ(window->audioPlayer().loopCount(), 1);
}

TEST_F(MeetRingWindow, EachButtonAnswersOnceAndDisablesBoth) {
  for (const bool accept : {true, false}) {
    delegate_.calls.clear();
    const auto window = Make();
    QPushButton* button = accept ? window->acceptButton() : window->declineButton();
    button->click();
    // Both buttons are disabled after the first click, and click() does nothing on a disabled
    // button, so neither this click nor the next may add an answer.
    button->click();
    (accept ? window->declineButton() : window->acceptButton())->click();
    EXPECT_FALSE(window->acceptButton()->isEnabled());
    EXPECT_FALSE(window->declineButton()->isEnabled());
    // The answer is queued, so it arrives only once events are processed.
    ASSERT_TRUE(WaitUntil([this] { return !delegate_.calls.empty(); }));
    // Gives a wrongly queued second answer the chance to arrive before the list is compared.
    QApplication::processEvents();
    EXPECT_EQ(delegate_.calls, std::vector<std::string>{accept ? "accept S1" : "decline S1"});
  }
}

TEST_F(MeetRingWindow, TheDelegateMayDropTheWindowOnAccept) {
  struct Dropping final : QVMeetRingWindowControllerDelegate {
    std::unique_ptr<QVMeetRingWindowController> window;
    // Destroys the window from inside its own notification, the case for which the answer is
    // posted rather than sent from the click.
    void meetRingWindowControllerAcceptMeetWithSessionKey(const std::string&) override { window.reset(); }
    void meetRingWindowControllerDeclineMeetWithSessionKey(const std::string&) override {}
  } dropping;
  // Empty parts make a window with no status subscription and an unknown caller.
  dropping.window = std::make_unique<QVMeetRingWindowController>(Record(), &dropping, QVMeetRingParts{});
  dropping.window->showMeetRingWindow();
  dropping.window->acceptButton()->click();
  EXPECT_TRUE(WaitUntil([&dropping] { return !dropping.window; }));
}

TEST_F(MeetRingWindow, StatusClosesByFadingAndAWindowFadedOutShowsWhole) {
  const auto window = Make();
  EXPECT_EQ(subscribed_, "S1 B1");
  const auto sent = model_.core().RequestsOf("SUBSCRIBE_MEET_JOIN_STATUS");
  // One window makes exactly one subscription, which carries the record's session key.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["data"]["meet_key"], "S1");
  window->showMeetRingWindow();
  ASSERT_TRUE(window->isVisible());
  StatusUpdate(R"({"event":[{"name":"MEET_ENDED"}]})");
  EXPECT_TRUE(window->isVisible());  // fading
  ASSERT_TRUE(WaitUntil([&window] { return !window->isVisible(); }));
  // The fade leaves the hidden window at opacity 0; the next report has to undo that on the same
  // object.
  EXPECT_EQ(window->windowOpacity(), 0.0);
  StatusUpdate(R"({"event":[{"name":"MEET_STATUS_USER_NOT_JOINED"}]})");
  // Checked without waiting, since showing is immediate, whereas closing takes the length of the
  // fade.
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowOpacity(), 1.0);
  // Shown already: nothing changes; a roster entering closes it again.
  StatusUpdate(R"({"event":[{"name":"MEET_STATUS_USER_NOT_JOINED"}]})");
  // A roster being added counts as the user entering the meeting and starts the same fade as its
  // end.
  StatusUpdate(R"({"rosters":[{"id":"R1","operation":"ADD"}]})");
  ASSERT_TRUE(WaitUntil([&window] { return !window->isVisible(); }));
  // Closing a hidden window does nothing.
  window->closeMeetRingWindow();
  EXPECT_FALSE(window->isVisible());
}

TEST_F(MeetRingWindow, TheSubscriptionEndsWithTheWindow) {
  auto window = Make();
  // The window now holds the only strong reference to the handle, so destroying it must expire the
  // weak one at once.
  EXPECT_FALSE(statusWatch_.expired());
  window.reset();
  EXPECT_TRUE(statusWatch_.expired());
}

}  // namespace
