// The binder entity against a FakeCoreApi: the class it is made as, its
// memos and what forgets them, the derived reads, and the requests of its
// operations with one completion each.
#include "model/binder/QVBinder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "model/binder/QVCategory.h"
#include "model/binder/QVMeetBinder.h"
#include "model/binder/QVOrgPublicBinder.h"
#include "model/feed/QVFeed.h"
#include "model/feed/QVFlow.h"
#include "model/feed/QVTodo.h"
#include "model/member/QVBinderMember.h"
#include "model/member/QVTeam.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::JsonOf;
using qvtest::kSuccess;

// The byte count has a fraction on purpose: the upload test expects it to be heard as 10, cut off
// and not rounded to 11.
constexpr char kPending[] = R"({"code":"RESPONSE_PENDING","data":{"bytes":10.7,"total_bytes":100}})";
constexpr char kRefused[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":403,"description":"no"}})";

// Collects the answers of one or more completions in call order, "ok" or the error code as text.
// The closure points back at this object, which must therefore outlive every call that can still
// answer.
struct Heard {
  QVEntryBase::Completion completion() {
    return [this](const QVErrorOpt& error) { calls.push_back(error ? std::to_string(error->code) : "ok"); };
  }
  std::vector<std::string> calls;
};

// A given flag beats what the core reads, and public beats meeting: with both true the result is
// the public class. Where a flag is not given, the core's value decides.
TEST(QVBinder, TheClassItIsMadeAs) {
  struct Case {
    const char* name;
    bool meet, publicBinder;  // what the core reads
    std::optional<bool> givenMeet, givenPublic;
    const char* made;
  } const cases[] = {
      {"plain", false, false, {}, {}, "binder"},
      {"meeting", true, false, {}, {}, "meet"},
      {"public meeting", true, true, {}, {}, "public"},
      {"public", false, true, {}, {}, "public"},
      {"the flag wins", true, false, false, {}, "binder"},
      {"the public flag wins", false, true, {}, false, "binder"},
      {"a meeting given both flags", true, false, true, false, "meet"},
      {"a public meeting given both flags", true, true, true, true, "public"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModelCore model;
    model.core().SetProperty("U0", "B1", "is_meet", c.meet);
    model.core().SetProperty("U0", "B1", "is_org_public_board", c.publicBinder);
    const std::shared_ptr<QVBinder> binder = QVBinder::initWithId("B1", "U0", c.givenMeet, c.givenPublic);
    // Public is asked first, so an object that passed both casts would be named "public".
    const std::string made = std::dynamic_pointer_cast<QVOrgPublicBinder>(binder) ? "public"
                             : std::dynamic_pointer_cast<QVMeetBinder>(binder)    ? "meet"
                                                                                  : "binder";
    EXPECT_EQ(made, c.made);
    EXPECT_EQ(binder->uuid(), "B1");
    EXPECT_EQ(binder->objectId(), "U0");
    // The binder made for the class keeps both flags: each is read through
    // the core at most once, and not at all when given.
    EXPECT_EQ(binder->isMeet(), c.givenMeet.value_or(c.meet));
    EXPECT_EQ(binder->isPublicBinder(), c.givenPublic.value_or(c.publicBinder));
    // By now each flag may have been needed twice, once to choose the class and once by the getter
    // above. Counting the recorded property names shows that the second use came from the memo.
    int isMeetReads = 0;
    int isPublicReads = 0;
    for (const auto& read : model.core().reads) {
      isMeetReads += std::get<2>(read) == "is_meet";
      isPublicReads += std::get<2>(read) == "is_org_public_board";
    }
    EXPECT_EQ(isMeetReads, c.givenMeet ? 0 : 1);
    EXPECT_EQ(isPublicReads, c.givenPublic ? 0 : 1);
  }
}

TEST(QVBinder, IdsAndDerivedReads) {
  FakeModelCore model;
  FakeCoreApi& core = model.core();
  const auto binder = std::make_shared<QVBinder>("B1", "U0");
  // No inner board: its reads go to the object id.
  EXPECT_TRUE(binder->isInnerBoard());
  // With no inner_board_id in the core, the id falls back to the object id.
  EXPECT_EQ(binder->interBinderId(), "U0");
  core.SetProperty("U0", "B1", "inner_board_id", "I1");
  EXPECT_FALSE(binder->isInnerBoard());
  // isInnerBoard follows the core's new value while this id does not: the fallback "U0" was kept
  // as well. A binder made afterwards reads "I1".
  EXPECT_EQ(binder->interBinderId(), "U0");  // kept once it read non-empty
  const auto fresh = std::make_shared<QVBinder>("B1", "U0");
  EXPECT_EQ(fresh->interBinderId(), "I1");
  // binderId prefers board_id and falls back to id. This binder has kept R1 from the fallback, so
  // the board_id set next is seen only by a new object, which reads R2.
  core.SetProperty("U0", "B1", "id", "R1");
  EXPECT_EQ(fresh->binderId(), "R1");
  core.SetProperty("U0", "B1", "board_id", "R2");
  EXPECT_EQ(fresh->binderId(), "R1");
  EXPECT_EQ(std::make_shared<QVBinder>("B1", "U0")->binderId(), "R2");
  core.SetProperty("U0", "B1", "name", "Plans");
  // The topic falls back to the binder's name while meet_topic is empty. It is not kept, so the
  // same object returns the meeting's own topic once that is set.
  EXPECT_EQ(fresh->meetTopic(), "Plans");
  core.SetProperty("U0", "B1", "meet_topic", "Standup");
  EXPECT_EQ(fresh->meetTopic(), "Standup");
  // Properties of the inner board itself are stored under its id with an empty item id.
  core.SetProperty("I1", "", "board_total_signatures", 4);
  EXPECT_EQ(fresh->totalSignaturesCount(), 4u);
  EXPECT_EQ(fresh->subscriptionURL(), "https://server.example/latest/webapp/#/subscription/R1");
  // Members: reused by board-user id, from the inner board.
  core.SetProperty("I1", "", "users", JsonOf(R"(["BU1","","BU2"])"));
  core.SetProperty("I1", "BU2", "is_myself", true);
  const auto members = fresh->members();
  // The core lists three ids, but the empty one is skipped and leaves two members.
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0]->objectId(), "I1");
  EXPECT_EQ(fresh->selfMember(), members[1]);
  // BU2 moves from second place to first, and the same object must come back, so the reuse goes by
  // id and not by position.
  core.SetProperty("I1", "", "users", JsonOf(R"(["BU2","BU3"])"));
  EXPECT_EQ(fresh->members()[0], members[1]);
  // To-dos: plain ones only.
  core.SetProperty("I1", "", "assign_to_me_todo", JsonOf(R"(["T1","T2","T3"])"));
  core.SetProperty("I1", "T2", "todo_type", "flow_todo");
  core.SetProperty("I1", "T3", "todo_type", "invalid_todo");
  // Of the three to-dos, T2 and T3 have a type that excludes them; T1, with no type set, is the
  // plain one.
  const auto todos = fresh->todosAssignedToMe();
  ASSERT_EQ(todos.size(), 1u);
  EXPECT_EQ(todos[0]->uuid(), "T1");
  EXPECT_EQ(fresh->todosAssignedToMe()[0], todos[0]);
  EXPECT_TRUE(fresh->todosCreatedByMe().empty());
}

// Three lifetimes are told apart: values kept until the cache is cleaned, entities that a deleted
// binder holds on to even then, and values that no cleaning removes.
TEST(QVBinder, MemosAndWhatForgetsThem) {
  FakeModelCore model;
  FakeCoreApi& core = model.core();
  const auto binder = std::make_shared<QVBinder>("B1", "U0");
  binder->setInterBinderId("I1");
  // Switches on the memo for plain values, which the timestamp and unread count below rely on.
  binder->setEnableCatch(true);
  // Zero is not kept as a timestamp, so the next read sees 50; that value is kept and the later 60
  // stays hidden. The unread count keeps its first value, 3.
  core.SetProperty("U0", "B1", "last_feed_timestamp", 0);
  core.SetProperty("U0", "B1", "feed_unread_count", 3);
  EXPECT_EQ(binder->lastFeedTimestamp(), 0u);
  EXPECT_EQ(binder->unreadFeedCount(), 3u);
  core.SetProperty("U0", "B1", "last_feed_timestamp", 50);
  core.SetProperty("U0", "B1", "feed_unread_count", 4);
  EXPECT_EQ(binder->lastFeedTimestamp(), 50u);  // a 0 is read again
  EXPECT_EQ(binder->unreadFeedCount(), 3u);
  core.SetProperty("U0", "B1", "last_feed_timestamp", 60);
  EXPECT_EQ(binder->lastFeedTimestamp(), 50u);
  // Entities named by ids: kept while the id reads empty.
  core.SetProperty("U0", "B1", "category", "CAT1");
  core.SetProperty("I1", "", "last_feed", "F1");
  core.SetProperty("I1", "", "owner", "BU1");
  core.SetProperty("U0", "B1", "is_org_public_board", true);
  const auto category = binder->category();
  const auto feed = binder->lastFeed();
  const auto owner = binder->owner();
  EXPECT_EQ(feed->objectId(), "I1");
  EXPECT_TRUE(binder->isPublicBinder());
  // With the id now empty the category read earlier is still returned, and the public flag keeps
  // its true.
  core.SetProperty("U0", "B1", "category", "");
  core.SetProperty("U0", "B1", "is_org_public_board", false);
  EXPECT_EQ(binder->category(), category);
  EXPECT_TRUE(binder->isPublicBinder());
  // A deleted binder keeps what it kept.
  core.SetProperty("U0", "B1", "is_deleted", true);
  // For a deleted binder this drops only the local values, so the timestamp reads 60 while
  // category, last feed and flag stay.
  binder->cleanLocalCache();
  EXPECT_EQ(binder->lastFeedTimestamp(), 60u);  // the local cache went in any case
  EXPECT_EQ(binder->category(), category);
  EXPECT_EQ(binder->lastFeed(), feed);
  EXPECT_TRUE(binder->isPublicBinder());
  core.SetProperty("U0", "B1", "is_deleted", false);
  binder->cleanLocalCache();
  // Now the entities are dropped as well. The category's id reads empty, so there is none; feed
  // and owner still have ids and are made anew.
  EXPECT_EQ(binder->category(), nullptr);
  // The pointer comparison is sound because the local variable still holds the old feed, so a new
  // one cannot take its address.
  EXPECT_NE(binder->lastFeed(), feed);
  EXPECT_NE(binder->owner(), owner);
  EXPECT_FALSE(binder->isPublicBinder());
  // Kept for life.
  core.SetProperty("U0", "B1", "isconversation", true);
  EXPECT_TRUE(binder->isPrivateConversation());
  core.SetProperty("U0", "B1", "isconversation", false);
  binder->cleanLocalCache();
  EXPECT_TRUE(binder->isPrivateConversation());
  EXPECT_EQ(binder->interBinderId(), "I1");
}

TEST(QVBinder, SetMemosStandForWhatTheCoreNamesByTheSameId) {
  FakeModelCore model;
  FakeCoreApi& core = model.core();
  const auto binder = std::make_shared<QVBinder>("B1", "U0");
  binder->setInterBinderId("I1");
  // The lists read their ids from the core and look each one up in the map that was set, so the
  // core must name BU1, T1 and T2 for those objects to appear.
  core.SetProperty("I1", "", "users", JsonOf(R"(["BU1"])"));
  core.SetProperty("I1", "", "assign_to_me_todo", JsonOf(R"(["T1"])"));
  core.SetProperty("I1", "", "created_by_me_todo", JsonOf(R"(["T2"])"));
  const auto member = std::make_shared<QVBinderMember>("BU1", "I1");
  // Only plain to-dos are listed: flows made around one.
  const auto assigned = std::make_shared<QVFlow>(std::make_shared<QVTodo>("T1", "I1"));
  const auto created = std::make_shared<QVFlow>(std::make_shared<QVTodo>("T2", "I1"));
  // The core names no last feed, owner or category here. The objects set by hand are returned all
  // the same, because an empty id does not displace them.
  const auto feed = std::make_shared<QVFeed>("F9", "I1");
  const auto owner = std::make_shared<QVBinderMember>("BU9", "I1");
  const auto category = std::make_shared<QVCategory>("CAT9", "U0");
  const auto meet = std::make_shared<QVMeetBinder>("M1", "U0");
  // Each row sets a memo and then reads it back, joined by the comma operator so that the
  // comparison is the result. The pointers must match, so an equal object made anew would fail.
  const std::function<bool()> rows[] = {
      [&] { return binder->setMembersMap({{"BU1", member}}), binder->members().at(0) == member; },
      [&] { return binder->setAssignToMeTodoMap({{"T1", assigned}}), binder->todosAssignedToMe().at(0) == assigned; },
      [&] { return binder->setCreateByMeTodoMap({{"T2", created}}), binder->todosCreatedByMe().at(0) == created; },
      [&] { return binder->setLastFeed(feed), binder->lastFeed() == feed; },
      [&] { return binder->setOwner(owner), binder->owner() == owner; },
      [&] { return binder->setCategory(category), binder->category() == category; },
      [&] {
        // The core does not call M1 a meeting in this test, so the view can only come from the
        // setter.
        const auto other = std::make_shared<QVBinder>("M1", "U0");
        return other->setMeetBinderCatch(meet), other->toMeetBinder() == meet;
      },
  };
  for (size_t row = 0; row < std::size(rows); ++row) EXPECT_TRUE(rows[row]()) << "row " << row;
}

TEST(QVBinder, Tags) {
  FakeModelCore model;
  FakeCoreApi& core = model.core();
  const auto binder = std::make_shared<QVBinder>("B1", "U0");
  binder->setInterBinderId("I1");
  core.Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"tags":[{"id":"T1"},{"id":"T2"},{"id":""},{"id":"T3"},{"id":"T4"}]}})", {}, {}});
  // Sets a tag's key and value as properties of the inner board, where they are read after
  // RETRIEVE_LIST has given the ids.
  const auto tag = [&](const char* id, const char* key, const char* value) {
    core.SetProperty("I1", id, "key", key);
    core.SetProperty("I1", id, "value", value);
  };
  tag("T1", "colour", "red");
  tag("T2", "size", "");
  tag("T3", "colour", "blue");
  tag("T4", "", "x");
  // T1 gives colour red and T3, later in the list, overwrites it with blue. T2 has no value, T4
  // has no key and one id is empty, so none of these appears.
  EXPECT_EQ(binder->tags(), (std::map<std::string, std::string>{{"colour", "blue"}}));
  const Json::Value sent = core.RequestsOf("RETRIEVE_LIST").at(0);
  EXPECT_EQ(sent["object_id"].asString(), "I1");
  EXPECT_EQ(sent["data"]["property"].asString(), "tags");
  EXPECT_FALSE(sent.isMember("options"));
  // The list was answered at once, so no updates handler may stay registered under its request id.
  EXPECT_FALSE(model.wrapper->hasUpdatesHandler(sent["request_id"].asString()));
  core.Script("RETRIEVE_LIST", {10002, kRefused, {}, {}});
  // A refusal gives no value at all, which callers can tell from a binder that has no tags.
  EXPECT_FALSE(binder->tags());
}

// The requests of the operations, each with one completion.
TEST(QVBinder, OperationRequests) {
  using Call = std::function<void(QVBinder&, QVEntryBase::Completion)>;
  struct Case {
    const char* type;
    Call call;
    // The next two fields are the expected object_id and item_id. An empty item also matches a
    // request without that member, since both read as an empty string.
    const char* object;
    const char* item;
    const char* data;  // null: no data
  } const cases[] = {
      {"FAVORITE_BOARD", [](QVBinder& b, auto c) { b.updateFavorite(true, c); }, "U0", "B1", nullptr},
      {"UNFAVORITE_BOARD", [](QVBinder& b, auto c) { b.updateFavorite(false, c); }, "U0", "B1", nullptr},
      {"MUTE_BOARD", [](QVBinder& b, auto c) { b.toggleReceiveNotification(true, c); }, "U0", "B1", nullptr},
      {"UNMUTE_BOARD", [](QVBinder& b, auto c) { b.toggleReceiveNotification(false, c); }, "U0", "B1", nullptr},
      {"USER_CLEAR_USERBOARD_UNREAD_BADGE", [](QVBinder& b, auto c) { b.clearUnReadMessagesWithCompletionHandler(c); },
       "U0", "", R"({"userboard_id":"B1"})"},
      {"UPDATE_BOARD", [](QVBinder& b, auto c) { b.renameBinderWithName("New", c); }, "R1", "", R"({"name":"New"})"},
      {"UPDATE_NOTIFICATION_LEVEL", [](QVBinder& b, auto c) { b.updateBinderNotificationLevel(10, c); }, "U0", "B1",
       R"({"push_notification_level":10})"},
      {"BOARD_CREATE_TAG", [](QVBinder& b, auto c) { b.setTags({}, false, c); }, "I1", "", R"({"tags":[]})"},
      {"BOARD_CREATE_OR_UPDATE_TAG", [](QVBinder& b, auto c) { b.setTags({{"k", "v"}, {"", "x"}, {"e", ""}}, true, c); },
       "I1", "", R"({"tags":[{"key":"k","value":"v"}]})"},
  };
  // Each case gets its own core, so exactly one request may have been sent.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    FakeModelCore model;
    const auto binder = std::make_shared<QVBinder>("B1", "U0");
    // U0, R1 and I1 are three different ids on purpose: they show whether an operation addresses
    // the user's object, the binder itself or its inner board.
    binder->setBinderId("R1");
    binder->setInterBinderId("I1");
    Heard heard;
    c.call(*binder, heard.completion());
    ASSERT_EQ(model.core().requests().size(), 1u);
    const Json::Value sent = model.core().requests()[0].json;
    EXPECT_EQ(sent["type"].asString(), c.type);
    EXPECT_EQ(sent["object_id"].asString(), c.object);
    EXPECT_EQ(sent["item_id"].asString(), c.item);
    // A null Json value equals an absent member, so a null row demands that no data is sent.
    // Elsewhere the whole object must match, which proves that tags with an empty key or value
    // were dropped.
    EXPECT_EQ(sent["data"], c.data ? JsonOf(c.data) : Json::Value());
    EXPECT_EQ(heard.calls, std::vector<std::string>{"ok"});
  }
  // A public binder of the organisation has its own request for both.
  FakeModelCore model;
  const auto publicBinder = std::make_shared<QVOrgPublicBinder>("B1", "U0");
  Heard heard;
  publicBinder->updateFavorite(true, heard.completion());
  publicBinder->clearUnReadMessagesWithCompletionHandler(heard.completion());
  const auto sent = model.core().RequestsOf("UPDATE_ORG_PUBLIC_BOARD");
  ASSERT_EQ(sent.size(), 2u);
  // The same request type serves both operations: marking a favourite sends is_favorite, and
  // clearing the unread count sends no data.
  EXPECT_EQ(sent[0]["data"], JsonOf(R"({"is_favorite":true})"));
  EXPECT_FALSE(sent[1].isMember("data"));
  // A rename without a name is refused without a request.
  publicBinder->renameBinderWithName(std::nullopt, heard.completion());
  EXPECT_EQ(heard.calls, (std::vector<std::string>{"ok", "ok", "400"}));
  // Still the two requests from before: the refused rename added an answer but sent nothing.
  EXPECT_EQ(model.core().requests().size(), 2u);
}

// Tags are set with one completion from whichever final answer comes, also
// an immediate success.
TEST(QVBinder, SettingTagsAnswersOnce) {
  struct Case {
    const char* name;
    // In a reply, the first pair is what the send returns, and the third member holds answers
    // delivered from inside the send, before it returns. The second row uses both, and still only
    // one "ok" may be heard.
    FakeCoreApi::Reply reply;
    std::vector<std::string> later;
    std::vector<std::string> heard;
  } const cases[] = {
      {"answered at once", {10000, kSuccess, {}, {}}, {}, {"ok"}},
      {"answered at once and from inside the send", {10000, kSuccess, {kSuccess}, {}}, {kRefused}, {"ok"}},
      {"refused at once", {10002, kRefused, {}, {}}, {kSuccess}, {"403"}},
      {"later", {10001, R"({"code":"RESPONSE_PENDING"})", {}, {}}, {kRefused, kSuccess}, {"403"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModelCore model;
    model.core().Script("BOARD_CREATE_TAG", c.reply);
    const auto binder = std::make_shared<QVBinder>("B1", "U0");
    binder->setInterBinderId("I1");
    Heard heard;
    binder->setTags({{"k", "v"}}, false, heard.completion());
    // Later answers are played by this id, also after the request has ended, to show that a late
    // one is not heard.
    const std::string id = model.core().requests().at(0).requestId;
    for (const std::string& answer : c.later) model.core().Play(id, answer);
    EXPECT_EQ(heard.calls, c.heard);
    // After its one answer, each case must have removed its updates handler, whether it ended at
    // once or later.
    EXPECT_FALSE(model.wrapper->hasUpdatesHandler(id));
  }
}

TEST(QVBinder, UploadsEndWithTheirFirstFinalAnswer) {
  // QV_TEST_HOME has to be set, since a std::string cannot be made from a null pointer. The folder
  // is removed first so that files from an earlier run play no part.
  const std::string home = std::string(std::getenv("QV_TEST_HOME")) + "/upload";
  std::filesystem::remove_all(home);
  // This is U0's temporary folder under the cache path configured below. It must exist before the
  // upload, because the copy is made there.
  std::filesystem::create_directories(home + "/data/U0/tmp");
  const std::string file = home + "/notes.txt";
  ASSERT_TRUE(std::ofstream(file) << "notes");
  QVISDKConfigure configure = FakeModelCore::TestConfigure();
  configure.cachePath = home + "/data";
  struct Case {
    const char* name;
    FakeCoreApi::Reply reply;
    std::vector<std::string> later;
    std::vector<std::string> heard;
  } const cases[] = {
      {"progress, then success", {10001, R"({"code":"RESPONSE_PENDING"})", {}, {}}, {kPending, kSuccess, kRefused},
       {"progress 10/100", "ok"}},
      // A failure ends the upload: nothing after it is heard.
      {"a later failure ends it", {10001, R"({"code":"RESPONSE_PENDING"})", {}, {}}, {kRefused, kPending, kSuccess},
       {"403"}},
      {"refused at once", {10002, kRefused, {}, {}}, {kSuccess}, {"403"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModelCore model(configure);
    // Selects whose temporary folder is used: for U0 the copy is expected in data/U0/tmp.
    model.wrapper->setCurrentUserId("U0");
    model.core().Script("COMMON_UPLOAD_FILE_TO_BOARD", c.reply);
    const auto binder = std::make_shared<QVBinder>("B1", "U0");
    binder->setBinderId("R1");
    std::vector<std::string> heard;
    binder->uploadFileWithPath(
        file, std::string("notes.txt"),
        [&](uint64_t bytes, uint64_t total) {
          // With 10.7 of 100 bytes in the answer, this hears "progress 10/100".
          heard.push_back("progress " + std::to_string(bytes) + "/" + std::to_string(total));
        },
        [&](const QVErrorOpt& error) { heard.push_back(error ? std::to_string(error->code) : "ok"); });
    ASSERT_EQ(model.core().requests().size(), 1u);
    const Json::Value sent = model.core().requests()[0].json;
    EXPECT_EQ(std::filesystem::path(sent["data"]["file_path"].asString()).parent_path(), home + "/data/U0/tmp");
    EXPECT_EQ(sent["data"]["file_name"].asString(), "notes.txt");
    EXPECT_EQ(sent["data"]["board_id"].asString(), "R1");
    // All the answers are played even after the final one, so anything heard too late would
    // lengthen the list.
    for (const std::string& answer : c.later) model.core().Play(model.core().requests()[0].requestId, answer);
    EXPECT_EQ(heard, c.heard);
  }
  // No name, or a file that cannot be copied: refused without a request.
  FakeModelCore model(configure);
  const auto binder = std::make_shared<QVBinder>("B1", "U0");
  Heard heard;
  // The first call has a file but no name, the second a name but no file, and both answer 400
  // before anything is sent.
  binder->uploadFileWithPath(file, std::nullopt, nullptr, heard.completion());
  binder->uploadFileWithPath(std::nullopt, std::string("x"), nullptr, heard.completion());
  EXPECT_EQ(heard.calls, (std::vector<std::string>{"400", "400"}));
  EXPECT_TRUE(model.core().requests().empty());
}

TEST(QVBinder, Invitations) {
  FakeModelCore model;
  // Only G1 is known to the core as a team; G9 is left without properties so that it can be told
  // apart.
  model.core().SetProperty("U0", "G1", "id", "G1");
  model.core().SetProperty("U0", "G1", "type", 10);
  const auto binder = std::make_shared<QVBinder>("B1", "U0");
  binder->setBinderId("R1");
  Heard heard;
  // Three entries go in and one comes out: X is a binder and not a team, and G9 has no data in the
  // core, so team_ids holds G1 alone.
  const std::vector<std::shared_ptr<QVEntryBase>> teams = {std::make_shared<QVTeam>("G1", "U0"),
                                                           std::make_shared<QVBinder>("X", "U0"),
                                                           std::make_shared<QVTeam>("G9", "U0")};
  binder->inviteToBinderWithEmails(std::vector<std::string>{"a@x"}, std::nullopt, teams, 200, std::string("hi"), true,
                                   true, heard.completion());
  // Set between the two invitations, so only the second carries silent. It is keyed by the binder
  // id R1, not by B1.
  model.wrapper->setSendNotificationOff(true, "R1");
  binder->inviteToBinderDirectlyWithEmails(std::nullopt, std::vector<std::string>{"X1"}, std::vector<std::string>{"U2"},
                                           100, std::nullopt, false, heard.completion());
  // Nobody is named here, neither by mail nor by team, so the invitation is refused with 400 and
  // no request goes out.
  binder->inviteToBinderWithEmails(std::nullopt, std::nullopt, {}, 300, std::nullopt, false, false, heard.completion());
  EXPECT_EQ(heard.calls, (std::vector<std::string>{"ok", "ok", "400"}));
  const auto sent = model.core().RequestsOf("BOARD_INVITE");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["object_id"].asString(), "R1");
  EXPECT_EQ(sent[0]["data"], JsonOf(R"({"access_type":200,"emails":["a@x"],"team_ids":["G1"],"message":"hi"})"));
  // The flag travels where the core reads it: asking for the mail is
  // email_off false.
  EXPECT_EQ(sent[0]["options"], JsonOf(R"({"invite_directly":true,"email_off":false})"));
  EXPECT_EQ(sent[1]["data"], JsonOf(R"({"access_type":100,"unique_ids":["X1"],"user_ids":["U2"]})"));
  // This call did not ask for the mail, hence email_off true; invite_directly is set by the method
  // itself, which takes no flag for it.
  EXPECT_EQ(sent[1]["options"], JsonOf(R"({"invite_directly":true,"email_off":true,"silent":true})"));
}

TEST(QVBinder, TheMeetingInterfaceOfABinderThatIsNoMeeting) {
  FakeModelCore model;
  model.core().SetProperty("U0", "M1", "is_meet", true);
  model.core().SetProperty("U0", "M1", "meet_session_key", "SK1");
  const auto binder = std::make_shared<QVBinder>("B1", "U0");
  // On a plain binder the meeting's reads give neutral values: false, zero and no key.
  EXPECT_FALSE(binder->isMeetStarted());
  EXPECT_EQ(binder->meetStartTime(), 0u);
  EXPECT_FALSE(binder->meetSessionKey());
  std::vector<std::string> heard;
  binder->deleteMeetWithCompletionHandler([&](const QVErrorOpt& error) {
    heard.push_back(std::to_string(error->code) + " " + error->description.value_or(""));
  });
  // The completion has a second argument for the answer, which must be empty on a refusal;
  // otherwise the text would end in "with an answer".
  binder->updateMeetWithName("x", 0, 0, std::nullopt, std::nullopt, 0, [&](const QVErrorOpt& error, auto response) {
    heard.push_back(std::to_string(error->code) + (response ? " with an answer" : ""));
  });
  EXPECT_EQ(heard, (std::vector<std::string>{"400 Can't call QVMeetBinder's method/property from QVBinder", "400"}));
  EXPECT_TRUE(model.core().requests().empty());
  // B1 is not marked is_meet in the core, so there is no meeting view, unlike M1 below.
  EXPECT_FALSE(binder->toMeetBinder());
  // A meeting's own view of itself, made once.
  const auto meet = std::make_shared<QVBinder>("M1", "U0");
  const auto view = meet->toMeetBinder();
  ASSERT_TRUE(view);
  EXPECT_EQ(meet->toMeetBinder(), view);
  EXPECT_EQ(view->meetSessionKey(), "SK1");
  // A view is already a meeting, so it returns itself instead of making another one.
  EXPECT_EQ(view->toMeetBinder(), view);
}

TEST(QVCategory, ReadsAndRenaming) {
  FakeModelCore model;
  const auto category = std::make_shared<QVCategory>("CAT1", "U0");
  // Each type sets at most one of the three flags, and type 10 sets none of them.
  struct Case {
    int type;
    bool isDefault, isTeam, isOrg;
  } const cases[] = {{0, true, false, false}, {20, false, true, false}, {30, false, false, true}, {10, false, false, false}};
  // The same object is asked again after each change, which works because its memo is still off
  // and every read reaches the core.
  for (const Case& c : cases) {
    model.core().SetProperty("U0", "CAT1", "category_type", c.type);
    EXPECT_EQ(category->isDefault(), c.isDefault) << c.type;
    EXPECT_EQ(category->isTeam(), c.isTeam) << c.type;
    EXPECT_EQ(category->isOrg(), c.isOrg) << c.type;
  }
  // With the memo on, read once until the cache is cleared.
  category->setEnableCatch(true);
  model.core().SetProperty("U0", "CAT1", "name", "Work");
  EXPECT_EQ(category->name(), "Work");
  model.core().SetProperty("U0", "CAT1", "name", "Play");
  EXPECT_EQ(category->name(), "Work");
  // The name "Play" was already in the core, but only clearing the cache makes it visible.
  category->cleanLocalCache();
  EXPECT_EQ(category->name(), "Play");
  // Renaming: one completion, also for an immediate success.
  Heard heard;
  // Renaming without a name answers 400 and sends nothing, which is why the first recorded request
  // further down is the one for "Home".
  category->updateWithNewName(std::nullopt, heard.completion());
  category->updateWithNewName("Home", heard.completion());
  // The refusal comes first and ends the request, so the success played after it must not add a
  // fourth entry.
  model.core().Script("UPDATE_CATEGORY", {10001, R"({"code":"RESPONSE_PENDING"})", {}, {kRefused, kSuccess}});
  category->updateWithNewName("Again", heard.completion());
  model.core().PlayLater();
  EXPECT_EQ(heard.calls, (std::vector<std::string>{"400", "ok", "403"}));
  const Json::Value sent = model.core().RequestsOf("UPDATE_CATEGORY").at(0);
  EXPECT_EQ(sent["object_id"].asString(), "U0");
  EXPECT_EQ(sent["item_id"].asString(), "CAT1");
  EXPECT_EQ(sent["data"], JsonOf(R"({"category_name":"Home"})"));
}

}  // namespace
