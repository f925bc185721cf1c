// The long poll names what the signed-in user holds, with the revisions held,
// so that the server answers with what changed since.
#include "core/net/LongPollSession.h"

#include <gtest/gtest.h>

#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

using quorvel::internal_sdk_core::LongPollSession;

// The user belongs to an organisation and a team. Being listed here does not load a group, which
// is what the second case below relies on.
constexpr const char* kUser = R"(user { id: 'U1' revision: 3 tokens: 'tok'
  groups { group { id: 'G_ORG' type: GROUP_TYPE_ORG } status: GROUP_MEMBER sequence: 1 }
  groups { group { id: 'T1' type: GROUP_TYPE_TEAM } status: GROUP_MEMBER sequence: 2 } })";

TEST(LongPollSession, TheLongPollCarriesTheRevisionsHeld) {
  struct Case {
    const char* name;
    const char* org_holder;  // the cached organisation, or ""
    uint64_t org_revision;
  } cases[] = {
      {"organisation held", "group { id: 'G_ORG' type: GROUP_TYPE_ORG revision: 9 }", 9},
      {"no organisation yet", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::ManagerOnFakeConnection m(kUser);
    // The holder has to be there before InitGroups, which can then find the organisation in it.
    if (*c.org_holder) m.AddHolder("G_ORG", c.org_holder);
    m.Manager().InitGroups(false);
    // Checks the setup itself, so that a wrong revision further down is not blamed on the builder.
    ASSERT_EQ(m.Manager().GetOrgGroup() != nullptr, *c.org_holder != '\0');
    ClientRequestPtr poll = LongPollSession::BuildMultipleSubscribeRequest(m.Manager());
    ASSERT_NE(poll, nullptr);
    EXPECT_EQ(poll->type(), BOARD_REQUEST_SUBSCRIBE_MULTIPLE);
    EXPECT_FALSE(poll->sequence().empty());
    EXPECT_EQ(poll->object().user().id(), "U1");
    EXPECT_EQ(poll->object().user().revision(), 3u);
    // A revision of 0 must be sent as a value and not left unset, hence the separate check for
    // presence.
    EXPECT_TRUE(poll->object().group().has_revision());
    EXPECT_EQ(poll->object().group().revision(), c.org_revision);
  }
}

TEST(LongPollSession, NobodySignedInSendsNoLongPoll) {
  // Made without a user record, so the builder has nobody to name.
  qvtest::ManagerOnFakeConnection m;
  EXPECT_EQ(LongPollSession::BuildMultipleSubscribeRequest(m.Manager()), nullptr);
}

}  // namespace
