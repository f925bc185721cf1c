// The board entries made at sign-in read their records in the user's cache
// holder until the main loop gives them copies of their own, and take those
// copies before the holder changes its boards, whoever changes them.
#include "core/user/CQVBorrowedRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/useritems/CQVUserBoard.h"
#include "testing/fakes/UserTestSupport.h"
#include "testing/server/QvTestLoop.h"

namespace {

using qvusertest::UserFixture;

constexpr const char* kUser = R"(id: "U1" revision: 1
    boards { sequence: 1 revision: 1 status: BOARD_MEMBER board { id: "B1" name: "one" } }
    boards { sequence: 2 revision: 1 status: BOARD_MEMBER board { id: "B2" name: "two" } }
    boards { sequence: 3 status: BOARD_MEMBER
             board { id: "M3" name: "meet" islive: true sessions { session { session_status: SESSION_STARTED } } } })";

// The entry's record, when it is one of the holder's.
bool ReadsTheHolder(const CQVUserBoardPtr& entry, const PBObject& holder) {
  for (const UserBoard& record : holder.GetObject().user().boards()) {
    if (entry->GetUserBoard() == &record) return true;
  }
  return false;
}

std::vector<CQVUserBoardPtr> Entries(const UserFixture& f) {
  return {f.user->GetUserBoardBySequence(1), f.user->GetUserBoardBySequence(2), f.user->GetUserBoardBySequence(3)};
}

TEST(CQVBorrowedRecords, EntriesReadTheCachesRecordsUntilTheLoopCopiesThem) {
  qvtest::QvTestLoop loop;
  UserFixture f;
  f.Make(kUser);
  std::vector<CQVUserBoardPtr> entries = Entries(f);
  ASSERT_NE(entries[2], nullptr);
  EXPECT_TRUE(ReadsTheHolder(entries[0], *f.holder));
  EXPECT_TRUE(ReadsTheHolder(entries[1], *f.holder));
  // A meeting copies its record at once.
  EXPECT_FALSE(ReadsTheHolder(entries[2], *f.holder));

  ASSERT_TRUE(loop.RunUntil([&] {
    return !ReadsTheHolder(entries[0], *f.holder) && !ReadsTheHolder(entries[1], *f.holder);
  }));
  EXPECT_EQ(entries[0]->GetUserBoard()->board().name(), "one");
  EXPECT_EQ(entries[1]->GetUserBoard()->board().name(), "two");
  EXPECT_EQ(entries[1]->GetUserBoard()->SerializeAsString(), f.holder->GetObject().user().boards(1).SerializeAsString());
}

TEST(CQVBorrowedRecords, TheHoldersChangesFirstGiveEveryEntryItsOwnCopy) {
  CacheObject renamed;
  renamed.mutable_user()->set_revision(2);
  UserBoard* change = renamed.mutable_user()->add_boards();
  change->set_sequence(1);
  change->set_revision(2);
  change->mutable_board()->set_name("renamed");
  struct Case {
    const char* change;
    std::function<void(PBObject&)> make;
    bool copied;
  };
  const Case cases[] = {
      {"a merged push", [&](PBObject& holder) { holder.UpdateObject(renamed); }, true},
      {"a set", [&](PBObject& holder) { holder.SetObject(renamed, true); }, true},
      // The swapped-out object is overwritten: an entry still reading it would see that.
      {"a swap",
       [&](PBObject& holder) {
         CacheObject other = renamed;
         holder.SwapObject(other, true);
         for (UserBoard& record : *other.mutable_user()->mutable_boards()) record.mutable_board()->set_name("gone");
       },
       true},
      {"a token", [](PBObject& holder) { holder.SetUserToken("T"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // The loop never runs: only the change can make the copies.
    qvtest::QvTestLoop loop;
    UserFixture f;
    f.Make(kUser);
    std::vector<CQVUserBoardPtr> entries = Entries(f);
    // An entry someone holds after the user went copies too.
    f.user.reset();
    c.make(*f.holder);
    EXPECT_EQ(f.holder->GetObject().user().boards(0).board().name(), c.copied ? "renamed" : "one");
    EXPECT_EQ(entries[0]->GetUserBoard()->board().name(), "one");
    EXPECT_EQ(entries[1]->GetUserBoard()->board().name(), "two");
    if (!c.copied) {
      EXPECT_TRUE(ReadsTheHolder(entries[0], *f.holder));
      continue;
    }
    // After the copies the holder's next changes reach no entry.
    CacheObject empty;
    f.holder->SetObject(empty, true);
    EXPECT_EQ(entries[0]->GetUserBoard()->board().name(), "one");
    EXPECT_EQ(entries[1]->GetUserBoard()->board().id(), "B2");
  }
}

TEST(CQVBorrowedRecords, TheSharedFormIsAlwaysTheEntrysOwn) {
  qvtest::QvTestLoop loop;
  UserFixture f;
  f.Make(kUser);
  CQVUserBoardPtr entry = f.user->GetUserBoardBySequence(1);
  std::shared_ptr<const UserBoard> shared = entry->GetSharedUserBoard();
  EXPECT_FALSE(ReadsTheHolder(entry, *f.holder));
  EXPECT_EQ(entry->GetUserBoard(), shared.get());
  CacheObject empty;
  f.holder->SetObject(empty, true);
  EXPECT_EQ(shared->board().name(), "one");
}

TEST(CQVBorrowedRecords, WithoutAMainLoopEveryEntryCopiesAtSignIn) {
  UserFixture f;
  f.Make(kUser);
  for (const CQVUserBoardPtr& entry : Entries(f)) EXPECT_FALSE(ReadsTheHolder(entry, *f.holder));
}

}  // namespace
