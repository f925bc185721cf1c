/*
 * Tests the index with hand-picked cases for the kinds of key, then with random crowds whose
 * answers come from comparing everybody through Same. Both tests ask through ExpectMatches, so the
 * look-up by keys and the one by prepared hashes have to agree. The index holds views only, so the
 * kept members are named objects that outlive the look-ups.
 */
#include "core/meet/QVMeetPersonIndex.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "boarddef.pb.h"

namespace {

BoardUser Member(const std::string& id, const std::string& email, const std::string& facebook = "",
                 const std::string& team = "") {
  BoardUser member;
  if (!id.empty()) member.mutable_user()->set_id(id);
  if (!email.empty()) member.mutable_user()->set_email(email);
  if (!facebook.empty()) member.mutable_user()->set_facebook_id(facebook);
  // Of takes a group id for a team's only with GROUP_TYPE_TEAM, so the two are set together.
  if (!team.empty()) {
    member.mutable_group()->set_id(team);
    member.mutable_group()->set_type(GROUP_TYPE_TEAM);
  }
  return member;
}

// Both ways of asking: by the keys, and by the keys' hashes with the record.
void ExpectMatches(const QVMeetPersonIndex& index, const BoardUser& member, bool expected) {
  const QVMeetPersonIndex::Keys keys = QVMeetPersonIndex::Of(&member);
  EXPECT_EQ(index.Matches(keys), expected);
  EXPECT_EQ(index.Matches(QVMeetPersonIndex::HashesOf(keys), &member), expected);
}

TEST(QVMeetPersonIndex, AKeyMatchesOnlyTheSameKindOfKey) {
  const BoardUser kept = Member("U1", "a@x", "F1", "T1");
  QVMeetPersonIndex index;
  index.Add(QVMeetPersonIndex::Of(&kept));
  const struct {
    const char* name;
    BoardUser member;
    bool matches;
  } cases[] = {
      {"same user id", Member("U1", ""), true},
      {"same e-mail", Member("", "a@x"), true},
      {"same facebook id", Member("", "", "F1"), true},
      {"same team", Member("", "", "", "T1"), true},
      {"the user id as e-mail", Member("", "U1"), false},
      {"the e-mail as user id", Member("a@x", ""), false},
      {"the team as user id", Member("T1", ""), false},
      {"nothing in common", Member("U2", "b@x", "F2", "T2"), false},
      {"no keys at all", Member("", ""), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectMatches(index, c.member, c.matches);
  }
  index.Clear();
  EXPECT_TRUE(index.empty());
  ExpectMatches(index, Member("U1", "a@x"), false);
}

// Refilled many times and grown past what it was sized for, the index finds
// exactly whom a comparison with every kept person finds.
TEST(QVMeetPersonIndex, FindsWhomAComparisonWithEveryoneFinds) {
  std::mt19937 random(7);
  const auto pick = [&](const char* prefix, int range) {
    // n runs from 0 to range, and 0 gives no key: about one facebook id in 41 is missing.
    const int n = static_cast<int>(random() % (range + 1));
    return n == 0 ? std::string() : prefix + std::to_string(n);
  };
  const auto someone = [&] {
    return Member(pick("U", 300), pick("m", 300), pick("F", 40), random() % 5 == 0 ? pick("T", 20) : "");
  };
  QVMeetPersonIndex index;
  // Room for 10 keys means 32 slots, which hold 16 keys before they grow; the first round's 50
  // people outrun that.
  index.Reserve(10);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    // Rounds of 50, 200, 350 and 500 people.
    std::vector<BoardUser> kept(50 + 150 * round);
    for (BoardUser& person : kept) person = someone();
    // Last round's people are destroyed by now, so the slots hold dead views; Clear overwrites
    // them without reading a text, and must run before the next Add.
    index.Clear();
    for (const BoardUser& person : kept) index.Add(QVMeetPersonIndex::Of(&person));
    for (int probe = 0; probe < 400; ++probe) {
      const BoardUser asked = someone();
      const QVMeetPersonIndex::Keys keys = QVMeetPersonIndex::Of(&asked);
      bool expected = false;
      for (const BoardUser& person : kept)
        expected = expected || QVMeetPersonIndex::Same(keys, QVMeetPersonIndex::Of(&person));
      ExpectMatches(index, asked, expected);
    }
  }
}

}  // namespace
