// Hand-off activities: one activity per type whatever the number of calls,
// the restoration handler of the incoming activity's type run with the
// incoming activity, attached user info published on save, and nothing run
// after a type is unregistered.
#include "app/desktop/QVUserActicvityManager.h"

#include <gtest/gtest.h>

namespace {

const char kType[] = "com.quorvel.desktop.handoff.meet";

// Records the activities a handler was called with, tagged.
struct Heard {
  std::vector<std::string> calls;
  // The handler captures this, so the Heard object must be alive whenever the handler runs.
  QVUserActicvityManager::Handler handler(const std::string& tag) {
    return [this, tag](const QVUserActivity& a) { calls.push_back(tag + " " + a.activityType + " " + a.webpageURL); };
  }
};

QVUserActivity Incoming(const std::string& type) {
  QVUserActivity activity;
  activity.activityType = type;
  // Cached activities in these tests never carry this URL, so a recorded call shows which of the
  // two objects reached the handler.
  activity.webpageURL = "incoming";
  return activity;
}

TEST(UserActivityRegistry, RegisteringTwiceKeepsOneActivityAndTheSecondHandler) {
  QVUserActicvityManager manager;
  Heard heard;
  manager.qv_registerAnActivityWithType(kType, heard.handler("first"));
  const QVUserActivity* activity = manager.activity(kType);
  manager.qv_registerAnActivityWithType(kType, heard.handler("second"));
  // The same pointer means the second registration reused the cached object and replaced only the
  // handler.
  EXPECT_EQ(manager.activity(kType), activity);
  EXPECT_FALSE(activity->current);

  manager.qv_handleRestorationWithActivity(Incoming(kType));
  // The incoming activity, not the cached one, reaches the handler.
  EXPECT_EQ(heard.calls, (std::vector<std::string>{"second " + std::string(kType) + " incoming"}));
  EXPECT_EQ(manager.cachePoolLimit(), 0u);
}

TEST(UserActivityRegistry, UnknownOrHandlerlessTypesRunNothing) {
  QVUserActicvityManager manager;
  Heard heard;
  manager.qv_registerAnActivityWithType(kType, heard.handler("meet"));
  manager.qv_handleRestorationWithActivity(Incoming("other.type"));
  // An empty handler still creates an entry, so this type gets past the lookup and is stopped by
  // the check for an empty handler, while "other.type" is stopped by the lookup itself.
  manager.qv_registerAnActivityWithType("bare", nullptr);
  manager.qv_handleRestorationWithActivity(Incoming("bare"));
  // Erasing a type that has no entry does nothing.
  manager.qv_unregisterActivityWithType("never.registered");
  EXPECT_TRUE(heard.calls.empty());

  manager.qv_unregisterActivityWithType(kType);
  EXPECT_EQ(manager.activity(kType), nullptr);
  manager.qv_handleRestorationWithActivity(Incoming(kType));
  EXPECT_TRUE(heard.calls.empty());
  // Unregistering leaves no trace that blocks the type: a new registration makes a fresh entry,
  // and its handler runs once.
  manager.qv_registerAnActivityWithType(kType, heard.handler("again"));
  manager.qv_handleRestorationWithActivity(Incoming(kType));
  EXPECT_EQ(heard.calls.size(), 1u);
}

TEST(UserActivityRegistry, ActivatingKeepsEarlierUserInfoAndHandlersNotGivenAgain) {
  QVUserActicvityManager manager;
  Heard heard;
  const std::map<std::string, std::string> info = {{"sessionKey", "K1"}};
  manager.qv_activeAnActivityWithType(kType, &info, "https://a.test/1", heard.handler("continued"),
                                      heard.handler("restored"));
  // Null user info and empty handlers leave the first call's values in place; the URL alone is
  // overwritten.
  manager.qv_activeAnActivityWithType(kType, nullptr, "", nullptr, nullptr);
  QVUserActivity* activity = manager.activity(kType);
  ASSERT_NE(activity, nullptr);
  EXPECT_TRUE(activity->current);
  EXPECT_TRUE(activity->needsSave);
  EXPECT_EQ(activity->webpageURL, "");  // an absent URL clears it

  // Written to the activity itself, not to the entry's attached info, so the save below has to
  // merge the two sources: "own" stays and "sessionKey" comes from the first activation.
  activity->userInfo["own"] = "kept";
  manager.userActivityWillSave(*activity);
  EXPECT_EQ(activity->userInfo, (std::map<std::string, std::string>{{"own", "kept"}, {"sessionKey", "K1"}}));

  manager.userActivityWasContinued(*activity);
  manager.qv_handleRestorationWithActivity(Incoming(kType));
  // The first text ends in a space because the cached activity's URL was cleared by the second
  // activation; the second text carries the URL of the incoming activity.
  EXPECT_EQ(heard.calls, (std::vector<std::string>{"continued " + std::string(kType) + " ",
                                                   "restored " + std::string(kType) + " incoming"}));
}

}  // namespace
