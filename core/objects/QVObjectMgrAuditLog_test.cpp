// Audit-log events made from server answers: which activity gives which
// action, what the request's tag adds, and who hears of it.
#include <gtest/gtest.h>

#include <string>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/json/QVJsonUtility.h"
#include "core/objects/QVObjectMgr.h"
#include "core/request/CQVResponseTag.h"
#include "testing/fakes/MakeTestBoard.h"
#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

// The parse result is not checked, so the text must be valid JSON. It returns a shared pointer
// because the subscriber functions take one.
JsonValuePtr Json(const std::string& text) {
  auto value = std::make_shared<Json::Value>();
  QVJsonUtility::ParseJson(text, *value);
  return value;
}

// A core with the board "B1" loaded and one audit-log subscription "a1" of
// the signed-in user.
class QVObjectMgrAuditLog : public ::testing::Test {
 protected:
  // The board is empty, which is enough for answers with activities: the handler only needs to
  // find a board under the id. Answers without activities look up comments on it, so the test for
  // those puts a filled board in its place.
  QVObjectMgrAuditLog() {
    Manager().AddObject("B1", std::make_shared<CQVBoard>());
    Subscribe("a1", Manager().GetCurrentUserId());
  }
  QVObjectMgr& Manager() { return env_.Manager(); }
  void Subscribe(const std::string& request_id, const std::string& user_id) {
    QVObjectMgr::AddSubscriber(Manager().m_auditLogSubscribers, user_id,
                               Json(R"({"request_id":")" + request_id + R"(","type":"SUBSCRIBE_USER_AUDIT_LOG"})"),
                               nullptr);
  }
  // Every answer posted for the answer (in text format) and the tag, as
  // (request id, answer).
  std::vector<std::pair<std::string, Json::Value>> AuditAll(const std::string& response_text,
                                                            CQVResponseTagPtr tag = nullptr) {
    // Drops what was posted earlier, so the return value holds only the answers to this response.
    env_.TakePosted();
    auto response = std::make_shared<ClientResponse>(qvtest::ParseText<ClientResponse>(response_text));
    // Stays null; the handler does not use its request parameter.
    ClientRequestPtr request;
    Manager().OnClientResponseForAudit(response, request, tag);
    return env_.TakePosted();
  }
  // The events "a1" receives; fails when anybody else hears of it.
  std::vector<Json::Value> Audit(const std::string& response_text, CQVResponseTagPtr tag = nullptr) {
    std::vector<Json::Value> events;
    for (const auto& [request_id, answer] : AuditAll(response_text, std::move(tag))) {
      // EXPECT and not ASSERT: a fatal assertion returns without a value and so does not compile
      // in a function that returns one.
      EXPECT_EQ(request_id, "a1");
      events.push_back(answer);
    }
    return events;
  }

  // Googletest builds a new fixture object for each test, so boards, subscriptions and posted
  // answers do not carry over from one test to the next.
  qvtest::ManagerOnFakeConnection env_;
};

// The first argument is placed after the board's id and may be any board content, not only
// activities. Answer("pages { }", "BOARD_REQUEST_DELETE_PAGE_COMMENT") gives a successful answer
// of that type whose object is board { id: "B1" pages { } }.
std::string Answer(const std::string& feeds, const char* type = "BOARD_REQUEST_UPDATE", const char* code = "RESPONSE_SUCCESS",
                   const char* board_id = "B1") {
  return std::string("type: ") + type + " code: " + code + " object { board { id: \"" + board_id + "\" " + feeds +
         " } }";
}

// Runs the rule table without a tag. The tests of a board comment go in a fixed order and the
// first hit wins: with original_signature and original_session both set, the signature is tested
// earlier and gives 501, not 401. original_comment: 0 gives 104 on a board comment, where being
// present counts, but on a page comment a zero is no reply, so the position flag decides and gives
// 210.
TEST_F(QVObjectMgrAuditLog, EachActivityGivesItsAction) {
  struct Case {
    const char* feed;  // one ObjectFeed in text format, sequence 7
    int action;        // 0: no event
  } cases[] = {
      // Board comments: the presence of a field decides, its value does not.
      {"type: FEED_BOARD_COMMENT board { comments { original_comment: 0 } }", 104},
      {"type: FEED_BOARD_COMMENT board { comments { original_page_group: \"\" } }", 216},
      {"type: FEED_BOARD_COMMENT board { comments { original_signature: 3 original_session: 4 } }", 501},
      {"type: FEED_BOARD_COMMENT board { comments { original_session: 4 } }", 401},
      {"type: FEED_BOARD_COMMENT board { comments { sequence: 9 } }", 101},
      {"type: FEED_BOARD_COMMENT board { }", 0},
      {"type: FEED_BOARD_COMMENT_DELETE board { comments { original_comment: 2 } }", 106},
      {"type: FEED_BOARD_COMMENT_DELETE board { comments { original_page_group: \"g\" } }", 218},
      {"type: FEED_BOARD_COMMENT_DELETE board { comments { original_signature: 1 } }", 503},
      {"type: FEED_BOARD_COMMENT_DELETE board { comments { original_session: 1 } }", 403},
      {"type: FEED_BOARD_COMMENT_DELETE board { comments { } }", 103},
      {"type: FEED_PAGES_CREATE", 201},
      {"type: FEED_PAGES_ANNOTATION", 202},
      {"type: FEED_PAGES_UPDATE", 221},
      {"type: FEED_PAGES_DELETE", 203},
      {"type: FEED_PAGES_RENAME", 204},
      // Page comments: the values decide.
      {"type: FEED_PAGES_COMMENT board { pages { comments { original_comment: 5 is_position_comment: true } } }", 213},
      {"type: FEED_PAGES_COMMENT board { pages { comments { original_comment: 0 is_position_comment: true } } }", 210},
      {"type: FEED_PAGES_COMMENT board { pages { comments { is_position_comment: false } } }", 205},
      {"type: FEED_PAGES_COMMENT board { pages { } }", 0},
      {"type: FEED_PAGES_COMMENT_DELETE board { pages { comments { original_comment: 5 } } }", 215},
      {"type: FEED_PAGES_COMMENT_DELETE board { pages { comments { is_position_comment: true } } }", 212},
      {"type: FEED_PAGES_COMMENT_DELETE board { pages { comments { } } }", 207},
      {"type: FEED_PAGES_CREATE_WITH_ANNOTATION", 0},
      {"type: FEED_BOARD_NAME_CHANGE", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feed);
    // A comment update's own rule never applies when the answer has activities.
    const std::vector<Json::Value> events =
        Audit(Answer(std::string("feeds { sequence: 7 ") + c.feed + " }", "BOARD_REQUEST_UPDATE_COMMENT"));
    // Zero events has two causes in the table: the type has no rule, as with
    // FEED_BOARD_NAME_CHANGE, or the rule's comment is missing and the action comes out as 0.
    ASSERT_EQ(events.size(), c.action ? 1u : 0u);
    // The checks below read events[0], which does not exist for these rows.
    if (!c.action) continue;
    const Json::Value& audit = events[0]["data"]["audit_log"];
    EXPECT_EQ(events[0]["code"].asString(), "RESPONSE_SUCCESS");
    EXPECT_EQ(audit["board_id"].asString(), "B1");
    EXPECT_EQ(audit["feed_id"].asUInt64(), 7u);
    EXPECT_EQ(audit["action_id"].asInt(), c.action);
    // Holds for the deletion rows as well, although their rules list keys: without a tag no key is
    // written.
    EXPECT_FALSE(audit.isMember("extra_info"));
  }
}

// The rule's keys drive the copying, not the tag's content. A key the tag lacks is still written,
// as an empty text: file_hash is never set below and comes out as "". A rule without keys writes
// no extra_info even when there is a tag.
TEST_F(QVObjectMgrAuditLog, TheTagFillsEveryKeyOfTheRule) {
  struct Case {
    const char* feed;
    bool with_tag;
    const char* extra_info;  // JSON; null: none written
  } cases[] = {
      {"type: FEED_PAGES_DELETE", true,
       R"({"file_name":"a.pdf","file_hash":"","creator_user_id":"U2","creator_org_id":"","creator_unique_id":""})"},
      {"type: FEED_PAGES_DELETE", false, nullptr},
      {"type: FEED_BOARD_COMMENT_DELETE board { comments { } }", true, R"({"old_message":"was"})"},
      {"type: FEED_PAGES_COMMENT_DELETE board { pages { comments { } } }", true, R"({"old_message":"was"})"},
      {"type: FEED_PAGES_CREATE", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feed);
    CQVResponseTagPtr tag;
    if (c.with_tag) {
      tag = std::make_shared<CQVResponseTag>();
      tag->SetVariant("file_name", CQVVariant(std::string("a.pdf")));
      tag->SetVariant("creator_user_id", CQVVariant(std::string("U2")));
      tag->SetVariant("old_message", CQVVariant(std::string("was")));
      // In no rule's list, so it must not show up in an event.
      tag->SetVariant("unrelated", CQVVariant(std::string("x")));
    }
    const std::vector<Json::Value> events = Audit(Answer(std::string("feeds { sequence: 3 ") + c.feed + " }"), tag);
    ASSERT_EQ(events.size(), 1u);
    const Json::Value& audit = events[0]["data"]["audit_log"];
    if (c.extra_info) {
      // Compares whole objects, so a surplus key such as "unrelated" fails as surely as a missing
      // one.
      EXPECT_EQ(audit["extra_info"], *Json(c.extra_info));
    } else {
      EXPECT_FALSE(audit.isMember("extra_info"));
    }
  }
}

// The middle activity has no rule and is passed over without ending the loop: activities 1, 2 and
// 3 give events for 1 (action 201) and 3 (action 204).
TEST_F(QVObjectMgrAuditLog, OneEventPerActivityInOrder) {
  const std::vector<Json::Value> events = Audit(
      Answer("feeds { sequence: 1 type: FEED_PAGES_CREATE } feeds { sequence: 2 type: FEED_BOARD_NAME_CHANGE } "
             "feeds { sequence: 3 type: FEED_PAGES_RENAME }"));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["data"]["audit_log"]["feed_id"].asUInt64(), 1u);
  EXPECT_EQ(events[1]["data"]["audit_log"]["action_id"].asInt(), 204);
}

// The fixture's board holds no comments, so the activity's id can come only from the tag. A page
// in the answer, a tag and a nonzero feed_sequence are all needed; each row after the first takes
// one of them away, which leaves the action at 0 and so posts nothing.
TEST_F(QVObjectMgrAuditLog, ADeletedPageCommentWithoutActivitiesNamesItsActivityInTheTag) {
  struct Case {
    const char* board;
    bool with_tag;
    uint64_t feed_sequence;
    bool event;
  } cases[] = {
      {"pages { }", true, 9, true},
      {"pages { }", false, 9, false},
      {"pages { }", true, 0, false},
      {"", true, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.board) + (c.with_tag ? " tag " : " no tag ") + std::to_string(c.feed_sequence));
    CQVResponseTagPtr tag;
    if (c.with_tag) {
      tag = std::make_shared<CQVResponseTag>();
      // A zero here reads the same as an absent value: the handler takes feed_id 0 to mean that no
      // activity is named.
      tag->SetVariant("feed_sequence", CQVVariant(c.feed_sequence));
    }
    const std::vector<Json::Value> events = Audit(Answer(c.board, "BOARD_REQUEST_DELETE_PAGE_COMMENT"), tag);
    ASSERT_EQ(events.size(), c.event ? 1u : 0u);
    if (!c.event) continue;
    EXPECT_EQ(events[0]["data"]["audit_log"]["action_id"].asInt(), 207);
    EXPECT_EQ(events[0]["data"]["audit_log"]["feed_id"].asUInt64(), 9u);
  }
}

// An answer without activities to a comment change: the activity of the
// changed comment on the loaded board, and the texts its request's tag holds.
TEST_F(QVObjectMgrAuditLog, ACommentChangeWithoutActivitiesNamesTheCommentsActivity) {
  // Comments 21 to 25 belong to activities 51 to 55, and page comments 31 to 33 to activities 61
  // to 63. As the two ranges differ, an event that carried the comment's sequence in place of its
  // activity's would fail.
  CQVBoardPtr board = MakeTestBoard(R"(id: "B1"
    comments { sequence: 21 } comments { sequence: 22 original_comment: 21 }
    comments { sequence: 23 original_page_group: "F1" } comments { sequence: 24 original_signature: 5 }
    comments { sequence: 25 original_session: 6 }
    pages { sequence: 10 client_uuid: "P10" comments { sequence: 31 }
            comments { sequence: 32 is_position_comment: true } comments { sequence: 33 original_comment: 31 } }
    feeds { sequence: 51 type: FEED_BOARD_COMMENT board { comments { sequence: 21 } } }
    feeds { sequence: 52 type: FEED_BOARD_COMMENT board { comments { sequence: 22 original_comment: 21 } } }
    feeds { sequence: 53 type: FEED_BOARD_COMMENT board { comments { sequence: 23 original_page_group: "F1" } } }
    feeds { sequence: 54 type: FEED_BOARD_COMMENT board { comments { sequence: 24 original_signature: 5 } } }
    feeds { sequence: 55 type: FEED_BOARD_COMMENT board { comments { sequence: 25 original_session: 6 } } }
    feeds { sequence: 61 type: FEED_PAGES_COMMENT board { pages { sequence: 10 comments { sequence: 31 } } } }
    feeds { sequence: 62 type: FEED_PAGES_COMMENT
            board { pages { sequence: 10 comments { sequence: 32 is_position_comment: true } } } }
    feeds { sequence: 63 type: FEED_PAGES_COMMENT
            board { pages { sequence: 10 comments { sequence: 33 original_comment: 31 } } } })");
  board->Reset();
  // Takes the place of the fixture's empty board, so the handler's lookup of "B1" finds these
  // comments.
  Manager().AddObject("B1", board);
  // The answers name the changed comment by sequence alone, so its kind has to come from the
  // loaded board. Comment 22 arrives without original_comment and still gives 105, because
  // activity 52 on the board shows it to be a reply.
  struct Case {
    const char* type;
    const char* changed;  // the answer's board besides its id
    int action;           // 0: no event
    uint64_t feed;
  } const cases[] = {
      {"BOARD_REQUEST_UPDATE_COMMENT", "comments { sequence: 21 }", 102, 51},
      {"COMMENT_FLOW_REQUEST_COMMENT_UPDATE", "comments { sequence: 22 }", 105, 52},
      {"FILE_FLOW_REQUEST_COMMENT_UPDATE", "comments { sequence: 23 }", 217, 53},
      {"SIGN_FLOW_REQUEST_COMMENT_UPDATE", "comments { sequence: 24 }", 502, 54},
      {"SESSION_FLOW_REQUEST_COMMENT_UPDATE", "comments { sequence: 25 }", 402, 55},
      {"BOARD_REQUEST_UPDATE_COMMENT", "comments { sequence: 99 }", 0, 0},
      {"BOARD_REQUEST_UPDATE_PAGE_COMMENT", "pages { sequence: 10 comments { sequence: 31 } }", 206, 61},
      {"BOARD_REQUEST_UPDATE_PAGE_POSITION_COMMENT", "pages { sequence: 10 comments { sequence: 32 } }", 211, 62},
      {"BOARD_REQUEST_UPDATE_PAGE_COMMENT", "pages { sequence: 10 comments { sequence: 33 } }", 214, 63},
      {"BOARD_REQUEST_UPDATE_PAGE_COMMENT", "pages { sequence: 11 comments { sequence: 31 } }", 0, 0},
      {"BOARD_REQUEST_UPDATE", "comments { sequence: 21 }", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.changed);
    auto tag = std::make_shared<CQVResponseTag>();
    tag->SetVariant("old_message", CQVVariant(std::string("was")));
    tag->SetVariant("new_message", CQVVariant(std::string("is")));
    const std::vector<Json::Value> events = Audit(Answer(c.changed, c.type), tag);
    // The rows with action 0 fail in different places: comment 99 has no activity, page 11 is not
    // on the board, and BOARD_REQUEST_UPDATE is not among the comment changes, although comment 21
    // exists.
    ASSERT_EQ(events.size(), c.action ? 1u : 0u);
    if (!c.action) continue;
    const Json::Value& audit = events[0]["data"]["audit_log"];
    EXPECT_EQ(audit["action_id"].asInt(), c.action);
    EXPECT_EQ(audit["feed_id"].asUInt64(), c.feed);
    // Unlike the events made from activities, these carry both the old and the new text, for board
    // and page comments alike.
    EXPECT_EQ(audit["extra_info"], *Json(R"({"old_message":"was","new_message":"is"})"));
  }
}

// Each of the first five rows breaks a single condition for an activity that otherwise gives 201,
// so an empty result can be put down to that condition. The last row meets the conditions but has
// an activity without a rule.
TEST_F(QVObjectMgrAuditLog, NothingUnlessEveryConditionHolds) {
  const std::string feed = "feeds { sequence: 1 type: FEED_PAGES_CREATE }";
  struct Case {
    const char* why;
    std::string answer;
  } cases[] = {
      {"failed answer", Answer(feed, "BOARD_REQUEST_UPDATE", "RESPONSE_ERROR_FAILED")},
      {"subscription", Answer(feed, "BOARD_REQUEST_SUBSCRIBE")},
      {"multiple subscription", Answer(feed, "BOARD_REQUEST_SUBSCRIBE_MULTIPLE")},
      {"no board id", Answer(feed, "BOARD_REQUEST_UPDATE", "RESPONSE_SUCCESS", "")},
      {"board not loaded", Answer(feed, "BOARD_REQUEST_UPDATE", "RESPONSE_SUCCESS", "B2")},
      // Activities present: the answer's type is never looked at.
      {"feeds beside a page-comment deletion",
       Answer("pages { } feeds { sequence: 1 type: FEED_BOARD_NAME_CHANGE }", "BOARD_REQUEST_DELETE_PAGE_COMMENT")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto tag = std::make_shared<CQVResponseTag>();
    // Needed by the last row: if the handler fell back to the request type despite the activity,
    // this value would give action 207 for activity 9 and the row would fail.
    tag->SetVariant("feed_sequence", CQVVariant(uint64_t{9}));
    EXPECT_TRUE(AuditAll(c.answer, tag).empty());
  }
  env_.TakePosted();
  // A null response is tried by calling the handler directly, since AuditAll builds one from text
  // each time.
  ClientResponsePtr none;
  ClientRequestPtr request;
  CQVResponseTagPtr tag;
  Manager().OnClientResponseForAudit(none, request, tag);
  EXPECT_TRUE(env_.TakePosted().empty());
}

// Subscriptions are filed by user id, and one activity is posted once to each subscription of the
// signed-in user. Here that makes two answers, for "a1" and "a2", and none for "other".
TEST_F(QVObjectMgrAuditLog, OnlyTheSignedInUsersSubscriptionsHearIt) {
  const std::string answer = Answer("feeds { sequence: 1 type: FEED_PAGES_CREATE }");
  Subscribe("a2", Manager().GetCurrentUserId());
  Subscribe("other", "U-somebody-else");
  // AuditAll and not Audit, which would fail on the answer for "a2".
  const auto posted = AuditAll(answer);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].first, "a1");
  EXPECT_EQ(posted[1].first, "a2");

  // Subscriptions under other ids only: the conditions hold, nothing is posted.
  for (const char* id : {"a1", "a2"}) {
    // The request id is enough to pick the subscription to remove; the type used when subscribing
    // is not repeated.
    QVObjectMgr::RemoveSubscriber(Manager().m_auditLogSubscribers, Manager().GetCurrentUserId(),
                                  Json(std::string(R"({"request_id":")") + id + R"("})"));
  }
  // Shows that "other" is still filed. The handler therefore gets past its early return for an
  // empty list, and the silence checked next comes from choosing subscribers by the signed-in
  // user's id.
  EXPECT_FALSE(Manager().m_auditLogSubscribers.empty());
  EXPECT_TRUE(AuditAll(answer).empty());
}

}  // namespace
