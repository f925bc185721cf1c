// Session and waiting rosters against a FakeCoreApi: their reads, the voice
// query blocks, the memos, the tag command and the picture, and when two
// waiting entries are the same person.
#include "model/meet/QVSessionRoster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/meet/QVWaitingRoster.h"
#include "model/member/QVTeam.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::Heard;

constexpr char kSession[] = "M1";
// Its detail code is what the rows below expect to hear as "error 409".
constexpr char kRefused[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":409,"description":"no"}})";

class SessionRosterTest : public ::testing::Test {
 protected:
  // The blocks are class-wide and outlive each test. Left in place, one that captured a test's
  // locals by reference would be called by a later test after those locals are gone.
  void TearDown() override {
    QVSessionRoster::setUpQueryIsInVoipInVoipComponentBlock(nullptr);
    QVSessionRoster::setUpQueryIsMutedInVoipComponentBlock(nullptr);
  }
  FakeCoreApi& core() { return model_.core(); }
  // A new object on each call, so its memos start empty; two rosters of one id share just what the
  // core holds.
  std::shared_ptr<QVSessionRoster> Roster(const std::string& id = "R1") {
    return std::make_shared<QVSessionRoster>(id, kSession);
  }
  FakeModelCore model_;
};

TEST_F(SessionRosterTest, ReadsByTheirCoreNames) {
  const auto roster = Roster();
  // Each read is turned into text so that one table can cover strings, numbers and flags; a true
  // flag reads as "1". The keys are spelled out here, the capital S of is_in_telephony_Session
  // included, so a changed key in a getter fails its row.
  struct Row {
    const char* key;
    Json::Value value;
    std::function<std::string()> read;
    const char* expected;
  };
  const std::vector<Row> rows = {
      {"id", "R1", [&] { return roster->rosterId(); }, "R1"},
      {"user_id", "U7", [&] { return roster->userId(); }, "U7"},
      {"email", "a@b.c", [&] { return roster->email(); }, "a@b.c"},
      {"time_zone", "UTC", [&] { return roster->timeZone(); }, "UTC"},
      {"invite_response", Json::UInt64(3), [&] { return std::to_string(roster->inviteResponse()); }, "3"},
      {"is_in_telephony_Session", true, [&] { return std::to_string(roster->isInTelephonySession()); }, "1"},
      {"is_broadcast", true, [&] { return std::to_string(roster->isVideoBroadcast()); }, "1"},
      {"isonline", true, [&] { return std::to_string(roster->isRosterOnline()); }, "1"},
      {"is_deleted", true, [&] { return std::to_string(roster->isDeletedRoster()); }, "1"},
      {"roster_tag", "-42", [&] { return std::to_string(roster->tag()); }, "-42"},
  };
  EXPECT_EQ(roster->tag(), 0);  // absent
  for (const Row& row : rows) {
    // Set after the roster was made and read at once: these getters ask the core on each call.
    core().SetProperty(kSession, "R1", row.key, row.value);
    EXPECT_EQ(row.read(), row.expected) << row.key;
  }
}

TEST_F(SessionRosterTest, OwnRosterIsInVoiceOnlyWhenABlockSaysSo) {
  const auto mine = Roster("R1");
  const auto other = Roster("R2");
  core().SetProperty(kSession, "R1", "is_myself", true);
  // The core says true for both rosters, so the false expected for the user's own one can come
  // just from the rule in isInVoipSession.
  for (const char* id : {"R1", "R2"}) core().SetProperty(kSession, id, "is_in_voip_session", true);
  EXPECT_FALSE(mine->isInVoipSession());
  EXPECT_TRUE(other->isInVoipSession());
  // A block that leaves the question open changes nothing.
  QVSessionRoster::setUpQueryIsInVoipInVoipComponentBlock([](uint64_t, bool*, bool) { return true; });
  // The block returned true but left the flag false, so its answer is dropped and the own-roster
  // rule applies again.
  EXPECT_FALSE(mine->isInVoipSession());
  std::vector<std::string> asked;
  QVSessionRoster::setUpQueryIsInVoipInVoipComponentBlock([&](uint64_t ssrc, bool* handled, bool myself) {
    // Notes what the block was given, to check the ssrc and the own-roster flag of each question.
    asked.push_back(std::to_string(ssrc) + (myself ? " mine" : " other"));
    *handled = true;
    return myself;
  });
  // The block before this one was already asked with an ssrc of 0. As 0 is not kept, the 77 set
  // now is still picked up.
  core().SetProperty(kSession, "R1", "ssrc", Json::UInt64(77));
  EXPECT_TRUE(mine->isInVoipSession());
  // The block's false wins over the true the core holds for this roster.
  EXPECT_FALSE(other->isInVoipSession());
  // R2 has no ssrc in the core, so its question carries 0. Each read asks the block once.
  EXPECT_EQ(asked, (std::vector<std::string>{"77 mine", "0 other"}));
}

TEST_F(SessionRosterTest, MuteBlockDecidesWhenItHandles) {
  const auto roster = Roster();
  core().SetProperty(kSession, "R1", "is_voip_muted", true);
  EXPECT_TRUE(roster->isVoipMuted());
  QVSessionRoster::setUpQueryIsMutedInVoipComponentBlock([](uint64_t, bool* handled, bool) {
    *handled = true;
    return false;
  });
  // The core still says muted; the handled false overrides it.
  EXPECT_FALSE(roster->isVoipMuted());
}

TEST_F(SessionRosterTest, MemosOfSsrcSelfAndTeam) {
  const auto roster = Roster();
  core().SetProperty(kSession, "R1", "ssrc", Json::UInt64(5));
  core().SetProperty(kSession, "R1", "is_myself", true);
  EXPECT_EQ(roster->ssrc(), 5u);
  EXPECT_TRUE(roster->isMyself());
  // The core's values change behind the memos: the next read must still give 5, and 6 just after
  // the cache is cleaned.
  core().SetProperty(kSession, "R1", "ssrc", Json::UInt64(6));
  core().SetProperty(kSession, "R1", "is_myself", false);
  EXPECT_EQ(roster->ssrc(), 5u);
  roster->cleanLocalCache();
  EXPECT_EQ(roster->ssrc(), 6u);
  EXPECT_TRUE(roster->isMyself());  // kept for good

  // With no team id and no earlier team there is nothing to return.
  EXPECT_EQ(roster->team(), nullptr);
  core().SetProperty(kSession, "R1", "team", "T1");
  const auto team = roster->team();
  ASSERT_NE(team, nullptr);
  EXPECT_EQ(team->uuid(), "T1");
  // Compares pointers: an unchanged id must give back the same object, not an equal one.
  EXPECT_EQ(roster->team(), team);
  core().SetProperty(kSession, "R1", "team", "");
  // An emptied id keeps the last team, T1; the new id further down replaces it.
  EXPECT_EQ(roster->team(), team);
  core().SetProperty(kSession, "R1", "team", "T2");
  EXPECT_EQ(roster->team()->uuid(), "T2");
}

TEST_F(SessionRosterTest, TagCommandAnswersItsFinalAnswerOnce) {
  struct Row {
    const char* name;
    FakeCoreApi::Reply reply;
    std::vector<std::string> heard;
  };
  // The first two rows answer pending and leave the final answer for PlayLater. Each list holds a
  // single entry, so a pending answer passed on to the completion would fail its row.
  const std::vector<Row> rows = {
      {"later success", {10001, qvtest::kPending, {}, {qvtest::kSuccess}}, {"ok"}},
      {"later failure", {10001, qvtest::kPending, {}, {kRefused}}, {"error 409"}},
      // The core refusing at once is a final answer too.
      {"refused at once", {10002, kRefused, {}, {}}, {"error 409"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    core().Script("ROSTER_SET_TAG", row.reply);
    // Captured by reference in the completion, so it has to live until PlayLater has run.
    std::vector<std::string> heard;
    // The test keeps no reference to this roster past the statement, yet the later answer must
    // still reach the completion.
    Roster()->setTag(42, [&](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
    core().PlayLater();
    EXPECT_EQ(heard, row.heard);
    // Requests pile up over the rows, so the last one belongs to this row.
    const Json::Value sent = core().RequestsOf("ROSTER_SET_TAG").back();
    EXPECT_EQ(sent["data"]["tag"], "42");
    EXPECT_EQ(sent["object_id"], kSession);
    EXPECT_EQ(sent["item_id"], "R1");
  }
}

TEST_F(SessionRosterTest, PictureOfAnUnknownTypeIsRefused) {
  std::vector<std::string> heard;
  // 3 is the first value past kPicture4x, which is 2.
  Roster()->fetchProfilePicturePathWithType(3, [&](const QVErrorOpt& error, const std::optional<std::string>&) {
    heard.push_back(Heard(error));
  });
  EXPECT_EQ(heard, (std::vector<std::string>{"error 400"}));
  // The type is checked before anything is sent, so the refusal never reaches the core.
  EXPECT_TRUE(core().RequestsOf("RETRIEVE_PROPERTY").empty());
  // A null completion is accepted here; the request for the picture still goes out.
  Roster()->fetchProfilePicturePathWithType(QVSessionRoster::kPicture4x, nullptr);
  ASSERT_EQ(core().RequestsOf("RETRIEVE_PROPERTY").size(), 1u);
  EXPECT_EQ(core().RequestsOf("RETRIEVE_PROPERTY")[0]["data"]["properties"][0], "picture4x");
}

TEST_F(SessionRosterTest, WaitingEntriesOfTheSamePerson) {
  struct Person {
    const char* id;
    const char* email;
    const char* userId;
  };
  struct Row {
    const char* name;
    Person a, b;
    bool equal;
  };
  // A shared roster id, e-mail or user id is enough for a match: the second row matches on e-mail
  // though its user ids differ. Empty values must not match each other, or the fourth row would
  // make one person of two entries that have nothing set.
  const std::vector<Row> rows = {
      {"same roster id", {"W1", "", ""}, {"W1", "", ""}, true},
      {"same e-mail", {"W1", "a@x", "U1"}, {"W2", "a@x", "U2"}, true},
      {"same user id, no e-mail", {"W1", "", "U1"}, {"W2", "", "U1"}, true},
      {"nothing set on either", {"W1", "", ""}, {"W2", "", ""}, false},
      // Two guests without e-mail are not one person for their user ids.
      {"no e-mail, different user ids", {"W1", "", "U1"}, {"W2", "", "U2"}, false},
      {"one e-mail only, different user ids", {"W1", "a@x", "U1"}, {"W2", "", "U2"}, false},
      {"different e-mails and user ids", {"W1", "a@x", "U1"}, {"W2", "b@x", "U2"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // All three properties are written for both entries in each row, empty ones too, so nothing
    // remains from the row before under the reused ids W1 and W2.
    for (const Person& p : {row.a, row.b}) {
      core().SetProperty(kSession, p.id, "id", p.id);
      core().SetProperty(kSession, p.id, "email", p.email);
      core().SetProperty(kSession, p.id, "user_id", p.userId);
    }
    const auto a = std::make_shared<QVWaitingRoster>(row.a.id, kSession);
    const auto b = std::make_shared<QVWaitingRoster>(row.b.id, kSession);
    // Asked in both directions, since the answer must not depend on which entry does the asking.
    EXPECT_EQ(a->isEqual(b.get()), row.equal);
    EXPECT_EQ(b->isEqual(a.get()), row.equal);
  }
  const auto waiting = std::make_shared<QVWaitingRoster>("W1", kSession);
  // The same id in the same session, but a session roster is not a waiting roster, so the two are
  // not equal.
  EXPECT_FALSE(waiting->isEqual(Roster("W1").get()));
}

}  // namespace
