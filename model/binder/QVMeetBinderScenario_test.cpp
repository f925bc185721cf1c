// test-label: e2e
// test-timeout: 300
// A scheduled meeting of the signed-in user over the whole core against the
// protocol test server: its times and key, then updated (the agenda read
// back), invited to by e-mail and deleted, each completion once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVBinderListModelImp.h"
#include "model/binder/QVMeetBinder.h"
#include "testing/fakes/ModelScenarioServer.h"

namespace {

constexpr char kScheduledMeeting[] = "BM00000000000000000002";

class MeetBinderScenario : public testing::Test {
 protected:
  // The fatal assertions end SetUp at the first failed step, so the list is created only after a
  // successful sign-in.
  void SetUp() override {
    ASSERT_TRUE(scenario_.Start("user.textproto"));
    ASSERT_TRUE(scenario_.SignIn("grace@example.test", "cobol-1959"));
    list_ = QVBinderListModel::initWithDelegate(nullptr);
    // The list fills while the loop runs, so the test waits until the meeting appears.
    ASSERT_TRUE(scenario_.loop.RunUntil([&] { return Listed() != nullptr; }));
    // The cast leaves meet_ null if the listed binder is of another kind; the test body checks
    // that first.
    meet_ = std::dynamic_pointer_cast<QVMeetBinder>(Listed());
  }
  // Searches the list's current binders at each call, so it can show both the arrival and the
  // removal of the meeting.
  std::shared_ptr<QVBinder> Listed() {
    for (const auto& binder : (*list_)->binders()) {
      if (binder->binderId() == kScheduledMeeting) return binder;
    }
    return nullptr;
  }

  // Declared first and so destroyed last: the list and the meeting are released before the
  // scenario they run on.
  qvtest::ModelScenarioServer scenario_;
  std::shared_ptr<QVBinderListModel> list_;
  std::shared_ptr<QVMeetBinder> meet_;
};

TEST_F(MeetBinderScenario, TimesKeyUpdateInvitationAndDeletion) {
  ASSERT_TRUE(meet_) << "the scheduled meeting is no meeting binder";
  EXPECT_EQ(meet_->meetScheduleStartTime(), 4102441200000u);
  // One hour after the start (3600000 ms), at the first moment of 2100 UTC, which is why
  // isValidMeet holds below.
  EXPECT_EQ(meet_->meetScheduleEndTime(), 4102444800000u);
  EXPECT_EQ(meet_->meetSessionKey(), std::optional<std::string>("100000002"));
  EXPECT_FALSE(meet_->isMeetStarted());
  EXPECT_TRUE(meet_->isValidMeet());

  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) {
              meet_->updateMeetWithName(std::nullopt, 0, 0, std::string("Plans for the year"), std::nullopt,
                                        QVMeetBinder::kRecordingUnspecified,
                                        [done](const QVErrorOpt& error, const auto&) { done(error); });
            }),
            std::vector<std::string>{"ok"});
  // The completion alone doesn't show that the new agenda can be read, so the loop runs until it
  // can.
  EXPECT_TRUE(scenario_.loop.RunUntil([&] { return meet_->meetAgenda() == "Plans for the year"; }))
      << meet_->meetAgenda().value_or("(none)");
  // The times were not sent, so they stay.
  EXPECT_EQ(meet_->meetScheduleStartTime(), 4102441200000u);

  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) {
              meet_->inviteToMeetWithEmails(std::vector<std::string>{"alan@example.test"}, std::nullopt, {}, done);
            }),
            std::vector<std::string>{"ok"});
  // The core turns the client's MEET_INVITE into this request, so the check looks at what reached
  // the server.
  const Json::Value invited = scenario_.Arrived("BOARD_REQUEST_INVITE");
  ASSERT_EQ(invited.size(), 1u);
  // Searching the styled text finds the address and the binder id wherever they are nested.
  const std::string text = invited[0].toStyledString();
  EXPECT_NE(text.find("alan@example.test"), std::string::npos) << text;
  EXPECT_NE(text.find(kScheduledMeeting), std::string::npos) << text;

  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) { meet_->deleteMeetWithCompletionHandler(done); }),
            std::vector<std::string>{"ok"});
  // Deletion has to reach the list as well as the completion, and that may take further turns of
  // the loop.
  EXPECT_TRUE(scenario_.loop.RunUntil([&] { return Listed() == nullptr; }));
}

}  // namespace
