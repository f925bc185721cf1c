/*
 * Drives a cache holder through its public methods and judges it by the object it then holds, its
 * changed and full flags, and how often its delegate was called. Objects are written as protobuf
 * text and turned into messages by Parse, and CountingDelegate supplies the call count. One table
 * runs merges of pushed changes through a single test body; the single tests after it take
 * revision gaps, presence, tokens, queued local requests and silent changes.
 */
#include "core/object/PBObject.h"

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "testing/QvTracerTesting.h"

namespace {

// A text that does not parse fails the test and prints itself, but the test runs on with the
// returned object: the ASSERT macros, which stop a test, cannot be used in a function that returns
// a value.
CacheObject Parse(const std::string& text) {
  CacheObject object;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &object)) << text;
  return object;
}

// The holder does not own its delegate, so the tests declare this one before the holder, and it is
// destroyed after it.
struct CountingDelegate : IPBObjectDelegate {
  void OnPBObjectChanged(PBObject*) override { ++calls; }
  int calls = 0;
};

struct UpdateCase {
  const char* name;
  const char* stored;    // CacheObject
  const char* update;    // CacheObject
  const char* expected;  // CacheObject
  // Also decides the flags: above 0, the holder must end both changed and full, and at 0 neither.
  int notifications;
};

class UpdateObject : public testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateObject, MergesEachPartByRevision) {
  const UpdateCase& c = GetParam();
  CountingDelegate delegate;
  PBObject holder("u1", &delegate);
  // Silent, so that the count and the flags checked below come from UpdateObject alone.
  holder.SetObject(Parse(c.stored), true);
  holder.UpdateObject(Parse(c.update));
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(holder.GetObject(), Parse(c.expected)))
      << holder.GetObject().DebugString();
  EXPECT_EQ(delegate.calls, c.notifications);
  EXPECT_EQ(holder.IsChanged(), c.notifications > 0);
  // A merged change is not in any change file yet.
  EXPECT_EQ(holder.IsFull(), c.notifications > 0);
}

// In user_merged the id that the push leaves out survives the merge. A user part is passed over
// when it has no revision, and also, even at revision 9, when the push carries contacts. In
// each_part_notifies five parts arrive but four notify and are stored, since partner is not
// merged. An older part (4 against the stored 5) changes no content, yet one notification is
// expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateObject,
    testing::Values(
        UpdateCase{"user_merged", R"(user { id: "u1" revision: 1 name: "a" })",
                   R"(user { revision: 2 local_revision: 1 name: "b" })",
                   R"(user { id: "u1" revision: 2 local_revision: 1 name: "b" })", 1},
        UpdateCase{"part_without_revision_ignored", R"(user { id: "u1" revision: 1 name: "a" })",
                   R"(user { name: "b" } board { id: "x" })", R"(user { id: "u1" revision: 1 name: "a" })",
                   0},
        UpdateCase{"contacts_only_change_presence", R"(user { id: "u1" revision: 1 })",
                   R"(contacts { contacts { id: "c1" online: true } } user { revision: 9 name: "b" })",
                   R"(user { id: "u1" revision: 1 })", 0},
        UpdateCase{
            "each_part_notifies", R"()",
            R"(user { revision: 2 } group { revision: 3 } board { revision: 4 } session { revision: 5 }
                      partner { revision: 6 })",
            R"(user { revision: 2 } group { revision: 3 } board { revision: 4 } session { revision: 5 })", 4},
        UpdateCase{"older_part_left_as_is", R"(board { id: "b" revision: 5 name: "kept" })",
                   R"(board { revision: 4 name: "old" local_revision: 1 })",
                   R"(board { id: "b" revision: 5 name: "kept" })", 1}),
    [](const testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

// The holder is at 7 while the push claims to lead from 5 to 8, so the log must show local=7,
// server=5:8. The merge still takes place and the name becomes "n".
TEST(PBObject, RevisionGapIsLoggedAndMergedAllTheSame) {
  PBObject holder("gap-key");
  holder.SetObject(Parse(R"(user { id: "u1" revision: 7 })"), true);
  holder.UpdateObject(
      Parse(R"(previous_revision: 5 revision: 8 user { revision: 8 local_revision: 1 name: "n" })"));
  EXPECT_EQ(holder.GetObject().user().name(), "n");
  EXPECT_NE(qvtest::ReadAppLog().find("UpdateObject [#"), std::string::npos);
  EXPECT_NE(qvtest::ReadAppLog().find("WARN >key=gap-key, local=7, server=5:8"), std::string::npos);
}

// The contact whose id equals the holder's key, "me", supplies the SIP state, and an entry with an
// empty id is not recorded as online.
TEST(PBObject, PresenceTracksOnlineContacts) {
  CountingDelegate delegate;
  PBObject holder("me", &delegate);
  holder.UpdateObject(Parse(R"(contacts { contacts { id: "a" online: true } contacts { id: "b" online: true }
                                          contacts { id: "" online: true }
                                          contacts { id: "me" online: true
                                                     sip_registration_status: true } })"));
  EXPECT_TRUE(holder.IsContactOnline("a"));
  EXPECT_TRUE(holder.IsContactOnline("b"));
  EXPECT_FALSE(holder.IsContactOnline(""));
  EXPECT_TRUE(holder.IsSipRegistered());

  // A contact without `online` goes offline.
  holder.UpdateObject(Parse(R"(contacts { contacts { id: "a" } })"));
  EXPECT_FALSE(holder.IsContactOnline("a"));
  EXPECT_TRUE(holder.IsContactOnline("b"));

  // previous_revision 0: a complete list, here an empty one.
  holder.UpdateObject(Parse(R"(contacts { previous_revision: 0 })"));
  // "b" was not named in the push; it goes offline because a complete list replaces the whole set.
  EXPECT_FALSE(holder.IsContactOnline("b"));
  EXPECT_EQ(delegate.calls, 0);
  EXPECT_FALSE(holder.IsChanged());
}

TEST(PBObject, SetUserTokenMakesItTheOnlyToken) {
  CountingDelegate delegate;
  PBObject holder("u1", &delegate);
  holder.SetObject(Parse(R"(user { id: "u1" tokens: "t" })"), true);
  holder.SetUserToken("t");
  EXPECT_EQ(delegate.calls, 0);
  EXPECT_FALSE(holder.IsChanged());

  // "t" is already among the tokens here, but the list is not exactly ["t"], so the call counts as
  // a change, unlike the one above.
  holder.SetObject(Parse(R"(user { id: "u1" tokens: "s" tokens: "t" })"), true);
  holder.SetUserToken("t");
  ASSERT_EQ(holder.GetObject().user().tokens_size(), 1);
  EXPECT_EQ(holder.GetObject().user().tokens(0), "t");
  EXPECT_EQ(delegate.calls, 1);
  // Tokens never reach a change file: the holder must be written whole.
  EXPECT_TRUE(holder.IsChanged());
  EXPECT_TRUE(holder.IsFull());
}

// From a, b, c, removing index 1 takes b and removing the first takes a, which leaves c. Three
// additions and two effective removals make five notifications; a removal that finds nothing makes
// none.
TEST(PBObject, LocalRequestsKeepTheirOrder) {
  CountingDelegate delegate;
  PBObject holder("b1", &delegate);
  holder.RemoveFirstLocalRequest();
  EXPECT_EQ(delegate.calls, 0);
  for (const char* text : {"a", "b", "c"}) {
    LocalRequest request;
    request.set_request(text);
    holder.AddLocalRequest(request);
  }
  EXPECT_EQ(delegate.calls, 3);
  EXPECT_TRUE(holder.IsOfflineChanged());
  EXPECT_FALSE(holder.IsChanged());

  holder.RemoveLocalRequestAt(-1);
  holder.RemoveLocalRequestAt(3);
  EXPECT_EQ(delegate.calls, 3);
  holder.RemoveLocalRequestAt(1);
  holder.RemoveFirstLocalRequest();
  ASSERT_EQ(holder.GetOfflineObject().local_requests_size(), 1);
  EXPECT_EQ(holder.GetOfflineObject().local_requests(0).request(), "c");
  EXPECT_EQ(delegate.calls, 5);
}

TEST(PBObject, SilentChangesSetNoFlag) {
  CountingDelegate delegate;
  PBObject holder("b1", &delegate);
  CacheObject object = Parse(R"(board { id: "b1" })");
  // SwapObject exchanges contents, so from here on "object" has what the holder held before.
  holder.SwapObject(object, true);
  holder.SetOfflineObject(Parse(R"(local_requests { })"), true);
  EXPECT_EQ(delegate.calls, 0);
  EXPECT_FALSE(holder.IsChanged() || holder.IsOfflineChanged() || holder.IsFull());
  EXPECT_EQ(holder.GetObject().board().id(), "b1");

  holder.SetObject(Parse(R"(board { id: "b2" })"), false);
  EXPECT_EQ(delegate.calls, 1);
  EXPECT_TRUE(holder.IsChanged() && holder.IsFull());
  // Clearing a flag must not notify, so the count stays at 1.
  holder.SetChanged(false);
  EXPECT_EQ(delegate.calls, 1);
}

}  // namespace
