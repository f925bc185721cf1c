// Resource copies and the deletion of a feed's resource against a FakeCoreApi:
// the request each copy sends, refusals before sending, one completion per
// command however many pending answers come first, and the delete's result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/bridge/QVModelWrapper.h"
#include "model/feed/QVFeed.h"
#include "model/file/QVFolder.h"
#include "model/file/QVResource.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/OneHandleFixture.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;

constexpr char kCopyBinder[] = "B1";
// Read back through Note(), this becomes "error 404 no such resource".
constexpr char kCopyRefused[] =
    R"({"code":"RESPONSE_FAILED","error":{"detail_code":404,"description":"no such resource"}})";

class BinderResourcesTest : public qvtest::OneHandleFixture {
 protected:
  BinderResourcesTest() : OneHandleFixture(kCopyBinder) {}
};

TEST_F(BinderResourcesTest, EachCopySendsItsOwnData) {
  const auto resource = std::make_shared<QVResource>("R1", kCopyBinder);
  const auto feed = std::make_shared<QVFeed>("F1", kCopyBinder);
  // The folder lies in B2 while the resource and the feed lie in B1, so a mix-up of source and
  // destination shows in the request.
  const auto folder = std::make_shared<QVFolder>("D1", "B2");
  struct Case {
    const char* name;
    std::function<void()> copy;
    // The whole data object that the request must carry, as JSON.
    const char* data;
  };
  // The copies differ in two ways: the source is named by resource_id or feed_id, and the
  // destination is a new binder's name or an existing binder's id, with a folder id just when a
  // folder is given.
  const std::vector<Case> cases{
      {"resource to a new binder", [&] { imp().copyResourceToNewBinder(resource, "New", Note()); },
       R"({"resource_id":"R1","to_new_board_name":"New"})"},
      {"resource to a folder", [&] { imp().copyResourceToFolder(resource, folder, "B2", Note()); },
       R"({"resource_id":"R1","to_board_id":"B2","to_folder_id":"D1"})"},
      {"resource to the top level", [&] { imp().copyResourceToFolder(resource, nullptr, "B2", Note()); },
       R"({"resource_id":"R1","to_board_id":"B2"})"},
      {"feed to a new binder", [&] { imp().copyResourceOfFeedToNewBinder(feed, "New", Note()); },
       R"({"feed_id":"F1","to_new_board_name":"New"})"},
      {"feed to a binder", [&] { imp().copyResourceOfFeedToBinder(feed, "B2", Note()); },
       R"({"feed_id":"F1","to_board_id":"B2"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Requests and completions are cleared for each case, so the checks below count what this copy
    // alone did.
    core().ClearRequests();
    heard_.clear();
    c.copy();
    const std::vector<Json::Value> sent = core().RequestsOf("BOARD_COPY_RESOURCE");
    ASSERT_EQ(sent.size(), 1u);
    // The data is compared as a whole, so an extra key fails too. A copy to the top level, for
    // instance, must not mention to_folder_id.
    EXPECT_EQ(sent[0]["data"], qvtest::JsonOf(c.data));
    // The request is addressed to the source binder; the destination appears in the data alone.
    EXPECT_EQ(sent[0]["object_id"], kCopyBinder);
    EXPECT_FALSE(sent[0].isMember("item_id"));
    EXPECT_FALSE(sent[0]["request_id"].asString().empty());
    EXPECT_EQ(heard_, (std::vector<std::string>{"ok"}));
  }
}

TEST_F(BinderResourcesTest, CopyWithoutItsArgumentsIsRefusedUnsent) {
  const auto resource = std::make_shared<QVResource>("R1", kCopyBinder);
  const auto feed = std::make_shared<QVFeed>("F1", kCopyBinder);
  imp().copyResourceToNewBinder(nullptr, "New", Note());
  imp().copyResourceToNewBinder(resource, std::nullopt, Note());
  // What is refused here is the missing binder id. A null folder by itself is valid and means the
  // top level, as in the cases above.
  imp().copyResourceToFolder(resource, nullptr, std::nullopt, Note());
  imp().copyResourceOfFeedToNewBinder(nullptr, "New", Note());
  imp().copyResourceOfFeedToBinder(feed, std::nullopt, Note());
  // Five calls give five equal errors: each refusal completes, and with no description.
  EXPECT_EQ(heard_, std::vector<std::string>(5, "error 400 "));
  EXPECT_TRUE(core().RequestsOf("BOARD_COPY_RESOURCE").empty());
}

TEST_F(BinderResourcesTest, CopyEndsOnceAfterItsPendingAnswers) {
  // The server's copy is reported pending first: the copy waits for the end.
  core().Script("BOARD_COPY_RESOURCE", {10001, qvtest::kPending, {}, {qvtest::kPending, qvtest::kSuccess}});
  // The copy starts with a pending answer, which must leave the completion uncalled until the
  // later answers are played.
  imp().copyResourceOfFeedToBinder(std::make_shared<QVFeed>("F1", kCopyBinder), "B2", Note());
  EXPECT_TRUE(heard_.empty());
  core().PlayLater();
  EXPECT_EQ(heard_, (std::vector<std::string>{"ok"}));

  heard_.clear();
  // A refusal after the pending answers ends the copy with its own code and description, and again
  // once.
  core().Script("BOARD_COPY_RESOURCE", {10001, qvtest::kPending, {}, {qvtest::kPending, kCopyRefused}});
  imp().copyResourceToNewBinder(std::make_shared<QVResource>("R1", kCopyBinder), "New", Note());
  core().PlayLater();
  EXPECT_EQ(heard_, (std::vector<std::string>{"error 404 no such resource"}));
}

TEST_F(BinderResourcesTest, DeleteOfAFeedsResource) {
  // A null feed is refused in both ways: the call returns false and the completion gets a 400
  // error, this time with a description.
  EXPECT_FALSE(imp().deleteBinderResourceOfFeed(nullptr, Note()));
  EXPECT_EQ(heard_, (std::vector<std::string>{"error 400 feed can't be nil"}));
  EXPECT_TRUE(core().RequestsOf("BOARD_DELETE_RESOURCE").empty());

  // Pending: YES now, and a later failure reaches only the completion.
  heard_.clear();
  core().Script("BOARD_DELETE_RESOURCE", {10001, qvtest::kPending, {}, {kCopyRefused}});
  // The return value tells whether the command was accepted, not how it ended: it is true here
  // although the deletion fails later.
  EXPECT_TRUE(imp().deleteBinderResourceOfFeed(std::make_shared<QVFeed>("F1", kCopyBinder), Note()));
  EXPECT_TRUE(heard_.empty());
  core().PlayLater();
  EXPECT_EQ(heard_, (std::vector<std::string>{"error 404 no such resource"}));
  Json::Value sent = core().RequestsOf("BOARD_DELETE_RESOURCE").at(0);
  EXPECT_EQ(sent["data"]["feed_id"], "F1");
  EXPECT_FALSE(sent["options"]["silent"].asBool());

  // Refused at once: NO; muted binder: silent.
  heard_.clear();
  // Without this, at(0) below would read the request of the first deletion again.
  core().ClearRequests();
  // The switch lives in the shared wrapper and not in the fixture, so the end of the test sets it
  // back to keep it from reaching later tests.
  QVModelWrapper::sharedInstance()->setSendNotificationOff(true, kCopyBinder);
  core().Script("BOARD_DELETE_RESOURCE", {10002, kCopyRefused, {}, {}});
  // With the refusal as the first answer, the completion has already run when the call returns
  // false.
  EXPECT_FALSE(imp().deleteBinderResourceOfFeed(std::make_shared<QVFeed>("F1", kCopyBinder), Note()));
  EXPECT_EQ(heard_, (std::vector<std::string>{"error 404 no such resource"}));
  sent = core().RequestsOf("BOARD_DELETE_RESOURCE").at(0);
  EXPECT_TRUE(sent["options"]["silent"].asBool());
  QVModelWrapper::sharedInstance()->setSendNotificationOff(false, kCopyBinder);
}

}  // namespace
