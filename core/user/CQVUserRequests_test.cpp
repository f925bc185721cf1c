// The signed-in user's request handlers and the answers of their server
// requests: the checks that refuse a request, the ClientRequest each sends,
// the values its tag carries, and the JSON answer each server answer becomes.
#include <gtest/gtest.h>

#include <google/protobuf/util/message_differencer.h>

#include <chrono>
#include <deque>

#include "core/cache/QVOfflineCacheMgr.h"
#include "core/group/CQVGroup.h"
#include "core/object/PBObject.h"
#include "core/object/Singleton.h"
#include "core/request/CQVResponseTag.h"
#include "core/user/CQVUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserBoardCategory.h"
#include "core/useritems/CQVUserContact.h"
#include "platform/MainLoop.h"
#include "testing/fakes/UserTestSupport.h"

namespace {

using qvusertest::Compact;
using qvusertest::ParseText;
using qvusertest::UserFixture;

// A user with a contact, a team, two categories and three boards.
constexpr char kUser[] = R"(id: "U1" email: "me@x.org" unique_id: "me-u"
  groups { sequence: 1 group { id: "T1" name: "Design" type: GROUP_TYPE_TEAM } }
  groups { sequence: 2 group_sequence: 77 group { id: "ORG" name: "Org" type: GROUP_TYPE_ORG } }
  categories { sequence: 4 name: "work" order_number: "300" }
  categories { sequence: 5 name: "home" order_number: "100" }
  boards { sequence: 10 status: BOARD_MEMBER category: 4
           board { id: "B10" users { type: BOARD_OWNER user { id: "U1" } } } }
  boards { sequence: 11 status: BOARD_INVITED category: 4 board { id: "B11" } }
  boards { sequence: 12 status: BOARD_MEMBER board { id: "B12" } }
  contacts { sequence: 20 status: CONTACT_INVITED
             user { id: "C1" email: "ann@x.org" first_name: "Ann" last_name: "Lee"
                    groups { department: "Sales" division: "North" } } }
  contacts { sequence: 21 user { email: "bob@x.org" } }
  tags { sequence: 30 name: "SIGNATURE" string_value: "old" }
  tags { sequence: 31 name: "SIGNATURE" string_value: "older" }
  tags { sequence: 32 name: "signature" string_value: "lower" }
)";

// Turns the sequence used in the test data into the item id that requests carry. The sequence has
// to exist in the fixture's user, because the found item is dereferenced unchecked. A kind other
// than "board" or "contact" is looked up as a category.
std::string ItemId(UserFixture& f, uint64_t sequence, const char* kind) {
  if (std::string(kind) == "board") return f.user->GetUserBoardBySequence(sequence)->GetId();
  if (std::string(kind) == "contact") return f.user->GetUserContactBySequence(sequence)->GetId();
  return f.user->GetUserBoardCategory(sequence)->GetId();
}

// The sent request without what changes with every send.
ClientRequest Stable(const ClientRequest& sent) {
  // Works on a copy, because the recorded request is still needed with its note: one test checks
  // the note separately.
  ClientRequest copy = sent;
  copy.clear_sequence();
  copy.clear_note();
  return copy;
}

// Compares one recorded request, counted from 0 in the order of sending, with an expected protobuf
// text.
void ExpectSent(const UserFixture& f, size_t index, const std::string& expected, const std::string& label) {
  // A failure here leaves this helper but not the calling test, so callers that index the sent
  // requests themselves need their own size check.
  ASSERT_GT(f.fake.sent().size(), index) << label;
  const ClientRequest want = ParseText<ClientRequest>(expected);
  const ClientRequest got = Stable(*f.fake.sent()[index].request);
  // Equals is strict: in proto2 a field set to its default differs from one left unset, and
  // repeated fields must come in the same order. That is why an expected text can spell out
  // "initials: 0" and why the order of users or tags in it matters.
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(want, got))
      << label << "\nwant: " << want.ShortDebugString() << "\ngot:  " << got.ShortDebugString();
}

// Data and options are pasted in as raw JSON, so they must be complete values. Request("r1",
// "SEARCH_BOARD", "{}") gives an object with the request id r1, the object id U1, and empty data
// and options. No item id is written, so the user itself handles the request.
std::string Request(const std::string& id, const std::string& type, const std::string& data,
                    const std::string& options = "{}") {
  return R"({"request_id":")" + id + R"(","type":")" + type + R"(","object_id":"U1","data":)" + data +
         R"(,"options":)" + options + "}";
}

// Each row is a request with a missing, unknown or invalid value. It has to end in exactly one
// failed answer with the given detail code and text, and nothing may reach the server.
TEST(CQVUserRequests, ChecksRefuseBeforeAnythingIsSent) {
  struct Case {
    const char* type;
    // Some rows look valid at first sight. The address a@b with the user id U1 is still a self
    // invitation, as the id alone decides it. GET_BOARD with sequence 99 and the existing id B10
    // fails, because a given sequence is not backed up by the id. The tag id "30" is a sequence,
    // not an item id, and so finds no tag.
    const char* data;
    // The codes are not uniform across types: a missing category name is 404 while an unknown
    // category is 406, and an unknown contact is 404 again. A change to one handler must keep its
    // own code.
    int detail;
    // Compared as a whole, including the full stop that some texts end with and others lack.
    const char* description;
  } const cases[] = {
      {"ADD_CONTACT", R"({"email":"me@x.org"})", 406, "self invitation is not allowed"},
      {"ADD_CONTACT", R"({"email":"a@b","contact_user_id":"U1"})", 406, "self invitation is not allowed"},
      {"ADD_CONTACT", R"({})", 406, "invite nobody"},
      {"DELETE_CONTACT", R"({})", 406, "contact id is required"},
      {"DELETE_CONTACT", R"({"contact_id":"nothing"})", 404, "contact not found"},
      {"CONTACT_ACCEPT_INVITATION", R"({})", 406, "accept nobody's invitation"},
      {"CONTACT_ACCEPT_INVITATION", R"({"contact_id":"nothing"})", 404, "contact not found"},
      {"CONTACT_DECLINE_INVITATION", R"({"contact_id":"nothing"})", 404, "decline not found"},
      {"CONTACT_CANCEL_INVITATION", R"({})", 406, "cancel nobody's invitation"},
      {"CREATE_CONVERSATION", R"({})", 406, "nobody in conversation list"},
      {"CREATE_CONVERSATION", R"({"emails":["me@x.org"],"user_ids":["U1"],"unique_ids":["me-u"]})", 406,
       "nobody in conversation list"},
      {"LOOKUP_EMAIL", R"({})", 406, "email is required."},
      {"SEARCH_CONTACT", R"({"keyword":""})", 406, "keyword is required."},
      {"CREATE_TEAM", R"({})", 406, "team name is required."},
      {"GET_ORG_GROUP_CAP", R"({})", 403, "org group id is empty"},
      {"SEARCH_BOARD", R"({})", 406, "keyword is required."},
      {"DELETE_USERBOARD", R"({"userboard_id":"nothing"})", 404, "userboard not found"},
      {"CONVERSATION_CHECK_USER_ISRESTRICT", R"({"emails":[]})", 406, "no users in request"},
      {"CREATE_CATEGORY", R"({})", 404, "category name is missing"},
      {"DELETE_CATEGORY", R"({"category_id":"nothing"})", 406, "category not found in parameters"},
      {"UPDATE_ME_EMAIL", R"({})", 406, "no email found"},
      {"UPDATE_ME_UPDATE_THUMBNAIL", R"({"thumbnail_path":"/no/such/file.png"})", 404, "thumbnail Path not found"},
      {"UPDATE_ME_UPDATE_INITIALS", R"({"initials":null})", 404, "insufficient parameters"},
      {"USER_UPDATE_SIGNATURE", R"({"content":""})", 406, "empty signature data"},
      {"USER_CREATE_TAG", R"({"tags":[{"key":"","value":"v"}]})", 400, "no key-values in request"},
      {"USER_DELETE_TAG", R"({"usertag_id":"30"})", 404, "usertag not found"},
      {"USER_CREATE_CALL_LOG", R"({"call_type":null})", 404, "insufficient parameters"},
      {"USER_CREATE_CALL_LOG", R"({"call_type":15})", 400, "invalid call_type"},
      {"USER_CREATE_CALL_LOG", R"({"peer_client_type":25})", 400, "invalid peer_client_type"},
      {"USER_CREATE_CALL_LOG", R"({"call_status":999})", 400, "invalid call_status"},
      {"USER_CREATE_CALL_LOG", R"({"call_client_type":999})", 400, "invalid call_client_type"},
      {"USER_CREATE_BOARD_CALL_LOG", R"({"status":999})", 400, "invalid status"},
      {"CHANGE_PASSWORD", R"({})", 406, "old password, new password are needed"},
      {"QUERY_BOARD_EXISTS", R"({})", 400, "board id is empty"},
      {"UPDATE_GROUP_MEMBER_ALIAS", R"({"alias":"a"})", 406, "CurrentOrgId is empty"},
      {"USER_REMOVE_MENTIONME", R"({"mention_board_id":""})", 406, "mention board not exist"},
      {"GET_BOARD", R"({})", 406, "sequence or board id is required"},
      {"GET_BOARD", R"({"sequence":99,"id":"B10"})", 404, "userboard not found"},
      {"USER_QUERY_USERBOARD_BY_BOARD_ID", R"({})", 406, "empty board id"},
      {"USER_CLEAR_USERBOARD_UNREAD_BADGE", R"({"userboard_id":"nothing"})", 406,
       "userboard not found in parameters"},
      {"USER_LOAD_OLD_MEETING", R"({"FROM_TIMESTAMP":1,"TO_TIMESTAMP":2})", 406, "from & to timestamp are needed"},
      {"USER_LOAD_DURATION_MEETINGS", R"({"from_timestamp":1})", 406, "from & to timestamp are needed"},
      {"USER_REORDER_CATEGORY", R"({"src_category":"nothing"})", 406, "no valid category found"},
      {"GET_CONVERSATION", R"({"emails":[1],"cross_org_unique_ids":[{"org_id":"","unique_ids":["u"]}]})", 406,
       "incorrect parameters"},
      {"GET_SIMILAR_BOARD", R"({"email":[],"team_ids":[]})", 406, "nobody in list"},
  };
  for (const Case& c : cases) {
    // A fresh user for each row, so that the request id r1 can be used again and no earlier answer
    // or sent request is counted.
    UserFixture f;
    f.Make(kUser);
    // Signed in, so that a row for a deletion fails for its own reason and not with "user not
    // logged in".
    f.SignIn();
    EXPECT_EQ(f.Call(Request("r1", c.type, c.data)), QV_RESULT_FAILED) << c.type << " " << c.data;
    const auto answers = f.fake.AnswersOf("r1");
    // Stops the test before answers[0] is read from an empty list. More than one answer would be
    // wrong too, since the refusal is final.
    ASSERT_EQ(answers.size(), 1u) << c.type;
    EXPECT_EQ((*answers[0])["code"].asString(), "RESPONSE_FAILED") << c.type;
    EXPECT_EQ((*answers[0])["error"]["detail_code"].asInt(), c.detail) << c.type << " " << c.data;
    EXPECT_EQ((*answers[0])["error"]["description"].asString(), c.description) << c.type << " " << c.data;
    // The refusal must come before sending. A request that went out as well could change data on
    // the server although the client was told it failed.
    EXPECT_TRUE(f.fake.sent().empty()) << c.type;
    EXPECT_TRUE(f.fake.AnswerProblems().empty()) << c.type;
  }
}

// The counterpart of the refusals: requests that pass the checks, each with the one server request
// it must become. No server answer is given, so the result stays pending.
TEST(CQVUserRequests, EachHandlerSendsItsPayload) {
  struct Case {
    const char* type;
    // A std::string, unlike in the other tables, because some rows splice in item ids that are
    // known at run time only. Contact ids show an order of choice: accepting with a known contact
    // sends its C1 and ignores X, while declining with the unknown "gone" falls back on X.
    std::string data;
    // Kept apart from the data because the place matters. "silent" in the options adds the
    // parameter that turns the notification off for board 10; the same word in the data of board
    // 11 has no effect.
    std::string options;
    // The protobuf text holds what must be left out as well. In UPDATE_ME the null last name and
    // the session level 15 are missing, level 10 becomes NOTIFICATION_LEVEL_RELATED and the string
    // "yes" becomes true. A board search from index 0 has no start parameter, one from 40 has.
    std::string sent;
  };
  // Exists to read item ids before the table is built. The rows use them with other fixtures, so
  // the test relies on users made from the same text giving their items the same ids.
  UserFixture probe;
  probe.Make(kUser);
  const std::string contact = ItemId(probe, 20, "contact");
  // U1 owns board 10, so deleting it sends BOARD_REQUEST_DELETE for B10.
  const std::string board10 = ItemId(probe, 10, "board");
  // On board 11 the user is merely invited, so the same client request becomes BOARD_REQUEST_LEAVE
  // for B11.
  const std::string board11 = ItemId(probe, 11, "board");
  const std::string work = ItemId(probe, 4, "category");
  // Signature rows: of the tags 30, 31 and 32, the first two are named "SIGNATURE" and the third
  // is in lower case. An update writes the later match, 31, and a deletion marks both 30 and 31,
  // while 32 is left alone. Category row: the highest order number is 300, so the new one gets 300
  // + 100, written as "400.000000". User check: the empty id and the number 3 are dropped, and the
  // e-mail comes before the user id.
  const Case cases[] = {
      {"ADD_CONTACT", R"({"contact_team_id":"T9"})", "{}",
       R"(type: USER_REQUEST_CONTACT_INVITE object { user { contacts { group { id: "T9" } } } })"},
      {"ADD_CONTACT", R"({"email":"ME@x.org","first_name":"A"})", "{}",
       R"(type: USER_REQUEST_CONTACT_INVITE
          object { user { contacts { user { email: "ME@x.org" first_name: "A" } } } })"},
      {"DELETE_CONTACT", R"({"contact_id":")" + contact + R"("})", "{}",
       R"(type: USER_REQUEST_DELETE_CONTACT object { user { contacts { sequence: 20 is_deleted: true } } })"},
      {"CONTACT_ACCEPT_INVITATION", R"({"contact_id":")" + contact + R"(","contact_user_id":"X"})", "{}",
       R"(type: USER_REQUEST_CONTACT_ACCEPT object { user { contacts { user { id: "C1" } } } })"},
      {"CONTACT_DECLINE_INVITATION", R"({"contact_id":"gone","contact_user_id":"X"})", "{}",
       R"(type: USER_REQUEST_CONTACT_DENY object { user { contacts { user { id: "X" } } } })"},
      {"LOOKUP_EMAIL", R"({"email":"New@X.org"})", "{}",
       R"(type: USER_REQUEST_EMAIL_LOOKUP object { user { email: "new@x.org" } })"},
      {"LOOKUP_EMAIL_REGISTER_STATUS", R"({"email":"bob@x.org"})", "{}",
       R"(type: USER_REQUEST_EMAIL_LOOKUP object { user { email: "bob@x.org" } })"},
      {"CREATE_GROUP", R"({"name":"G","plan_code":""})", "{}",
       R"(type: GROUP_REQUEST_CREATE object { group { name: "G" } })"},
      {"GET_ORG_GROUP_CAP", R"({"group_id":"ORG"})", "{}",
       R"(type: GROUP_REQUEST_READ object { group { id: "ORG" } }
          params { name: BOARD_REQUEST_READ_WITHOUT_MEMBERS })"},
      {"SEARCH_BOARD", R"({"keyword":"Plan Q3","from_index":40,"size":20})", "{}",
       R"(type: BOARD_REQUEST_SEARCH_BOARD
          params { name: BOARD_REQUEST_SEARCH_TEXT string_value: "plan q3" }
          params { name: BOARD_REQUEST_SEARCH_START string_value: "40" }
          params { name: BOARD_REQUEST_SEARCH_SIZE string_value: "20" })"},
      {"SEARCH_BOARD", R"({"keyword":"x","from_index":0,"supress_feed":true})", "{}",
       R"(type: BOARD_REQUEST_SEARCH_BOARD params { name: BOARD_REQUEST_SEARCH_TEXT string_value: "x" }
          params { name: BOARD_REQUEST_SUPPRESS_FEED })"},
      {"DELETE_USERBOARD", R"({"userboard_id":")" + board10 + R"("})", R"({"silent":true})",
       R"(type: BOARD_REQUEST_DELETE object { board { id: "B10" } }
          params { name: BOARD_REQUEST_PUSH_NOTIFICATION_OFF })"},
      {"DELETE_USERBOARD", R"({"userboard_id":")" + board11 + R"(","silent":true})", "{}",
       R"(type: BOARD_REQUEST_LEAVE object { board { id: "B11" } })"},
      {"CONVERSATION_CHECK_USER_ISRESTRICT", R"({"user_ids":["A",""],"emails":["e@x"],"unique_ids":[3]})", "{}",
       R"(type: BOARD_REQUEST_CHECK_ISRESTRICT
          object { board { users { user { email: "e@x" } } users { user { id: "A" } } } })"},
      {"CREATE_CATEGORY", R"({"category_name":"new"})", "{}",
       R"(type: USER_REQUEST_CATEGORY_CREATE
          object { user { categories { name: "new" order_number: "400.000000" } } })"},
      {"DELETE_CATEGORY", R"({"category_id":")" + work + R"("})", "{}",
       R"(type: USER_REQUEST_CATEGORY_DELETE object { user { categories { sequence: 4 } } })"},
      {"UPDATE_ME_EMAIL", R"({"email":"n@x"})", "{}",
       R"(type: USER_REQUEST_UPDATE_EMAIL object { user { id: "U1" email: "n@x" } })"},
      {"UPDATE_ME", R"({"first_name":"F","last_name":null,"board_notification_level":10,
                        "session_notification_level":15,"enable_notification_emails":"yes"})", "{}",
       R"(type: USER_REQUEST_UPDATE object { user { id: "U1" first_name: "F"
          board_notification_level: NOTIFICATION_LEVEL_RELATED enable_notification_emails: true } })"},
      {"UPDATE_ME_CLEAR_INITIALS", "{}", "{}",
       R"(type: USER_REQUEST_UPDATE object { user { id: "U1" initials: 0 initials_path: "" } })"},
      {"USER_UPDATE_SIGNATURE", R"({"content":"new"})", "{}",
       R"(type: USER_REQUEST_UPDATE object { user { tags { sequence: 31 string_value: "new" } } })"},
      {"USER_DELETE_SINGATURE", "{}", "{}",
       R"(type: USER_REQUEST_UPDATE object { user { tags { sequence: 30 is_deleted: true }
                                                      tags { sequence: 31 is_deleted: true } } })"},
      {"USER_SEND_FEEDBACK", "{}", "{}",
       R"(type: USER_REQUEST_FEEDBACK object { user { } }
          params { name: USER_REQUEST_FEEDBACK_SUBJECT string_value: "" }
          params { name: USER_REQUEST_FEEDBACK_MESSAGE string_value: "" })"},
      {"USER_CREATE_BOARD_CALL_LOG", R"({"board_id":"B1","to_user_id":"T","start_time":0,"status":130})", "{}",
       R"(type: BOARD_REQUEST_CALL_LOG object { board { id: "B1" calls {
          from { user { id: "" } } to { user { id: "T" } } call_status: CALL_STATUS_CONNECTED } } })"},
      {"USER_CREATE_TAG", R"({"tags":[{"key":"color","value":1},{"key":"color","value":"red"}]})", "{}",
       R"(type: USER_REQUEST_UPDATE object { user { tags { name: "color" string_value: "1" }
                                                      tags { name: "color" string_value: "red" } } })"},
      {"USER_CREATE_CALL_LOG", R"({"peer_sip_address":"sip:1"})", "{}",
       R"(type: USER_REQUEST_CREATE_CALL_LOG object { user { call_logs { peer { sip_address: "sip:1" } } } })"},
      {"CHANGE_PASSWORD", R"({"old_password":"o","new_password":"n"})", "{}",
       R"(type: USER_REQUEST_CHANGE_PASSWORD object { user { old_pass: "o" pass: "n" } })"},
      {"USER_LOAD_OLD_MEETING", R"({"FROM_TIMESTAMP":"b","TO_TIMESTAMP":"a"})", "{}",
       R"(type: USER_REQUEST_READ_SESSIONS
          params { name: USER_REQUEST_READ_TIMESTAMP_FROM string_value: "b" }
          params { name: USER_REQUEST_READ_TIMESTAMP_TO string_value: "a" })"},
      {"USER_QUERY_USERBOARD_BY_MEET_KEY", R"({"meet_key":"123"})", "{}",
       R"(type: BOARD_REQUEST_READ object { session { session_key: "123" } })"},
  };
  for (const Case& c : cases) {
    UserFixture f;
    f.Make(kUser);
    // Needed by the rows that delete a board or a category, which are refused while nobody is
    // signed in.
    f.SignIn();
    const long result = f.Call(Request("r1", c.type, c.data, c.options));
    // Pending means that the request waits for the server and no final answer was given yet.
    EXPECT_EQ(result, QV_RESULT_PENDING) << c.type << " " << c.data;
    ExpectSent(f, 0, c.sent, std::string(c.type) + " " + c.data);
    // Guards the indexing below, as a failure inside ExpectSent does not end this test. It also
    // catches a handler that sends twice.
    ASSERT_EQ(f.fake.sent().size(), 1u) << c.type;
    // The tag has to repeat the client's type and request id, because the server's answer is
    // matched to the client's request through them.
    EXPECT_EQ(f.fake.sent()[0].tag->request_type, c.type);
    EXPECT_EQ(f.fake.sent()[0].tag->request_id, "r1");
    // The passwords never travel again as the note.
    EXPECT_EQ(f.fake.sent()[0].request->note().empty(), std::string(c.type) == "CHANGE_PASSWORD") << c.type;
  }
}

// Sends five requests and reads what was stored beside them for the time of the answer. The fifth
// is answered locally, so four are recorded, at indexes 0 to 3 in the order of the calls.
TEST(CQVUserRequests, TagsCarryWhatTheAnswerNeeds) {
  UserFixture f;
  f.Make(kUser);
  f.SignIn();
  f.host.org_id = "ORG";
  // The ids are read before the deletions are requested, while both categories are certainly
  // there.
  const std::string work = ItemId(f, 4, "category");
  const std::string home = ItemId(f, 5, "category");
  // The address list holds a number on purpose, the cross-organisation user is in O2 while the
  // user's own organisation is ORG, and direct invitation is switched off in the options.
  f.Call(Request("conv", "CREATE_CONVERSATION",
                 R"({"emails":[5,"b@x"],"cross_org_unique_ids":[{"org_id":"O2","unique_ids":["u9"]}],
                     "is_restricted":true})",
                 R"({"invite_directly":false})"));
  f.Call(Request("del4", "DELETE_CATEGORY", R"({"category_id":")" + work + R"("})"));
  f.Call(Request("del5", "DELETE_CATEGORY", R"({"category_id":")" + home + R"("})"));
  f.Call(Request("meet", "USER_QUERY_USERBOARD_BY_MEET_KEY", R"({"meet_key":"1"})"));
  // From 4000 to 9000 with old meetings wanted. That alone does not cause a server request as long
  // as it is not known where the old meetings begin.
  f.Call(Request("old", "USER_LOAD_DURATION_MEETINGS", R"({"from_timestamp":4000,"to_timestamp":9000})",
                 R"({"include_old_zmeets":true})"));
  // Four for five calls; the missing one is "old".
  ASSERT_EQ(f.fake.sent().size(), 4u);
  const CQVResponseTag& conversation = *f.fake.sent()[0].tag;
  // The tag keeps the list as the client sent it, so the number 5 counts beside "b@x". Choosing
  // valid addresses is left to a later step.
  EXPECT_EQ(conversation.GetVariantList("emails").size(), 2u);
  // The organisation id is the key of the map and the unique ids are its list.
  EXPECT_EQ(conversation.GetStringListMap("cross_org_unique_ids").count("O2"), 1u);
  // Switched off, the option leaves no entry in the tag, so its presence alone can be tested
  // later.
  EXPECT_FALSE(conversation.HasVariant("invite_directly"));
  const Board& board = f.fake.sent()[0].request->object().board();
  // The request named no title, so the new board gets this fixed one.
  EXPECT_EQ(board.name(), "Conversation");
  EXPECT_TRUE(board.isconversation() && board.is_restricted());
  // The length of a UUID in text form: 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(board.client_uuid().size(), 36u);
  // The boards of the category go with its deletion; an empty one names none.
  const auto boards = f.fake.sent()[1].tag->GetVariantList("item_id");
  // Boards 10 and 11 are in category 4. Board 12 has no category and must not be listed.
  ASSERT_EQ(boards.size(), 2u);
  EXPECT_EQ(boards[0].StringValue(), ItemId(f, 10, "board"));
  EXPECT_EQ(boards[1].StringValue(), ItemId(f, 11, "board"));
  // No board is in category 5, so its deletion has nothing to move afterwards.
  EXPECT_TRUE(f.fake.sent()[2].tag->GetVariantList("item_id").empty());
  EXPECT_TRUE(f.fake.sent()[3].tag->HasVariant("fetch_latest"));
  // The entry is there although its value is false, so reading its presence as true would be a
  // mistake here, unlike with invite_directly.
  EXPECT_FALSE(f.fake.sent()[3].tag->GetVariant("fetch_latest").BoolValue());
  // Without an old-meeting boundary the window is answered locally.
  EXPECT_EQ(f.LastData("old"), R"({"meets":null})");
}

// Requests that the stored user data can answer: the result is final at once, nothing is sent, and
// no sign-in is needed.
TEST(CQVUserRequests, LocalLookupsAnswerAtOnce) {
  struct Case {
    const char* type;
    const char* data;
    // Null stands for a list with the contact of sequence 20, whose id is not known when the table
    // is written. The same contact Ann is answered with 200 by LOOKUP_EMAIL and with 300 by
    // LOOKUP_EMAIL_REGISTER_STATUS, so the two handlers must not be merged. A search without a
    // match gives null and not an empty list.
    const char* answer_data;
  } const cases[] = {
      {"LOOKUP_EMAIL", R"({"email":"ME@X.org"})", R"({"email":"me@x.org","register_status":300})"},
      {"LOOKUP_EMAIL", R"({"email":"ANN@x.org"})", R"({"email":"ann@x.org","register_status":200})"},
      {"LOOKUP_EMAIL_REGISTER_STATUS", R"({"email":"ann@x.org"})", R"({"email":"ann@x.org","register_status":300})"},
      {"SEARCH_CONTACT", R"({"keyword":"NORTH"})", nullptr},
      {"SEARCH_CONTACT", R"({"keyword":"zzz"})", R"({"contacts":null})"},
      {"QUERY_BOARD_EXISTS", R"({"board_id":"B12"})", R"({"is_exist":true})"},
      {"QUERY_BOARD_EXISTS", R"({"board_id":"B99"})", R"({"is_exist":false})"},
      {"USER_QUERY_USERBOARD_BY_BOARD_ID", R"({"id":"B99"})", R"({"board_id":"","id":""})"},
  };
  for (const Case& c : cases) {
    UserFixture f;
    f.Make(kUser);
    // Without SignIn, which shows that these handlers do not depend on the signed-in user.
    EXPECT_EQ(f.Call(Request("r1", c.type, c.data)), QV_RESULT_ANSWERED) << c.type << " " << c.data;
    EXPECT_TRUE(f.fake.sent().empty()) << c.type;
    // Built inside the loop, because the contact's id is read from the fixture that answered.
    const std::string expected =
        c.answer_data ? c.answer_data : R"({"contacts":[{"id":")" + ItemId(f, 20, "contact") + R"("}]})";
    EXPECT_EQ(f.LastData("r1"), expected) << c.type << " " << c.data;
  }
}

// A timeline must come as one complete answer, even when a requested property depends on a
// download that has not finished.
TEST(CQVUserRequests, TimelineIsCompleteWhenAnswered) {
  UserFixture f;
  f.Make(kUser);
  // Leaves downloads of the host pending, so an answer that waited for the cover would not arrive
  // in this test.
  f.host.download_result = QV_RESULT_PENDING;
  // Asks for the cover path and subscribes. The result has to be final and not pending.
  EXPECT_EQ(f.Call(R"({"request_id":"t","type":"RETRIEVE_TIMELINE_V1","object_id":"U1",
                       "data":{"properties":["cover_path"]},"options":{"is_subscribe":true}})"),
            QV_RESULT_ANSWERED);
  const auto answers = f.fake.AnswersOf("t");
  ASSERT_EQ(answers.size(), 1u);
  const Json::Value& boards = (*answers[0])["data"]["boards"];
  // Boards 10, 11 and 12, the invited one included.
  ASSERT_EQ(boards.size(), 3u);
  for (Json::ArrayIndex i = 0; i < boards.size(); ++i) {
    // The first board has nothing before it, and i - 1 would wrap around for an unsigned 0.
    if (i > 0) {
      // The order is by item id and not by sequence. Strictly ascending also rules out that a
      // board is listed twice.
      EXPECT_LT(boards[i - 1]["id"].asString(), boards[i]["id"].asString());
    }
    EXPECT_FALSE(boards[i]["board_id"].asString().empty());
  }
  // The real board id is the one from the user's data, such as B10, as opposed to the item id used
  // for sorting.
  EXPECT_EQ(boards[0]["real_board_id"].asString().substr(0, 1), "B");
  // Nothing waits for a later answer under the request's id.
  EXPECT_FALSE(f.user->GetPendingReplies().Contains("t"));
  EXPECT_TRUE(f.fake.AnswerProblems().empty());
}

// Binders by their members: conversations and plain binders of two, one of
// three beside a deleted member, a team binder and a meeting.
constexpr char kMembersUser[] = R"(id: "U1" email: "me@x.org" unique_id: "me-u"
  contacts { sequence: 20 user { id: "P3" groups { group { id: "O2" } } } }
  contacts { sequence: 21 is_deleted: true user { id: "P3" groups { group { id: "O9" } } } }
  boards { sequence: 9 status: BOARD_MEMBER board { id: "B9" isconversation: true
           users { sequence: 1 user { id: "U1" email: "me@x.org" } }
           users { sequence: 2 user { id: "P1" email: "ann@x.org" } } } }
  boards { sequence: 40 status: BOARD_MEMBER board { id: "B40" isconversation: true
           users { sequence: 1 user { id: "U1" email: "me@x.org" } }
           users { sequence: 2 user { id: "P1" email: "Ann@x.org" } } } }
  boards { sequence: 41 status: BOARD_MEMBER board { id: "B41" isconversation: true
           users { sequence: 1 user { id: "U1" } } users { sequence: 2 user { id: "P1" } }
           users { sequence: 3 user { id: "P2" } } users { sequence: 4 is_deleted: true user { id: "P9" } } } }
  boards { sequence: 42 status: BOARD_MEMBER board { id: "B42"
           users { sequence: 1 user { id: "U1" email: "me@x.org" } }
           users { sequence: 2 user { id: "P1" email: "ann@x.org" } } } }
  boards { sequence: 43 status: BOARD_MEMBER board { id: "B43" isconversation: true
           users { sequence: 1 user { id: "U1" unique_id: "me-u" } }
           users { sequence: 2 user { id: "P3" unique_id: "u3" } } } }
  boards { sequence: 44 status: BOARD_MEMBER board { id: "B44"
           users { sequence: 1 user { id: "U1" } }
           users { sequence: 2 group { id: "T1" type: GROUP_TYPE_TEAM } } } }
  boards { sequence: 45 status: BOARD_MEMBER board { id: "B45" islive: true
           sessions { session { session_status: SESSION_STARTED } }
           users { sequence: 1 user { id: "U1" email: "me@x.org" } }
           users { sequence: 2 user { id: "P1" email: "ann@x.org" } } } }
)";

// Both searches compare whole member sets: a binder with one member too many or too few is no
// match. They differ in what they search and in how they treat case and odd elements, which the
// rows put side by side.
TEST(CQVUserRequests, BindersFoundByTheirExactMembers) {
  struct Case {
    const char* type;
    // User ids are compared with their case, so "p1" finds nothing, and P1 without U1 is an
    // incomplete set. Three ids find board 41 although it has four entries, since the fourth is
    // deleted. The number 7 is dropped by GET_CONVERSATION but makes the set one too large for
    // GET_SIMILAR_BOARD.
    const char* data;
    // Sequence numbers of kMembersUser. Boards 9 and 40 hold the same two people as 42, which is
    // no conversation, so 42 shows up in the answers of GET_SIMILAR_BOARD alone.
    std::vector<uint64_t> boards;  // in answer order
  } const cases[] = {
      // E-mails in either case; the signed-in user is one of the members.
      {"GET_CONVERSATION", R"({"emails":["ANN@x.org","Me@X.org"]})", {9, 40}},
      {"GET_CONVERSATION", R"({"user_ids":["P1"]})", {}},
      {"GET_CONVERSATION", R"({"user_ids":["p1","U1"]})", {}},
      {"GET_CONVERSATION", R"({"user_ids":["U1","P1","P2"]})", {41}},
      {"GET_CONVERSATION", R"({"user_ids":["U1","P1",7]})", {9, 40}},
      // The organisation of a member without groups is its live contact's.
      {"GET_CONVERSATION", R"({"user_ids":["U1"],"cross_org_unique_ids":[{"org_id":"O2","unique_ids":["u3"]}]})",
       {43}},
      {"GET_CONVERSATION", R"({"user_ids":["U1"],"cross_org_unique_ids":[{"org_id":"O9","unique_ids":["u3"]}]})",
       {}},
      // Meetings never; binders and conversations alike.
      {"GET_SIMILAR_BOARD", R"({"user_ids":["U1","P1"]})", {9, 40, 42}},
      // The given address is lower-cased, the member's stored one is not.
      {"GET_SIMILAR_BOARD", R"({"email":["ANN@X.ORG"],"user_ids":["U1"]})", {9, 42}},
      {"GET_SIMILAR_BOARD", R"({"user_ids":["P1"]})", {}},
      {"GET_SIMILAR_BOARD", R"({"user_ids":["U1"],"team_ids":["T1"]})", {44}},
      {"GET_SIMILAR_BOARD", R"({"user_ids":["U1","T1"]})", {}},
      // Every element counts towards the size, strings or not.
      {"GET_SIMILAR_BOARD", R"({"user_ids":["U1","P1",7]})", {}},
  };
  for (const Case& c : cases) {
    UserFixture f;
    f.Make(kMembersUser);
    // Board 45 has the same two members as board 40. Without this check its absence from the
    // answers could also mean that it was never loaded.
    ASSERT_TRUE(f.user->GetUserBoardBySequence(45)) << "the meeting is among the user's boards";
    // An empty result counts as answered and not as a failure.
    EXPECT_EQ(f.Call(Request("r1", c.type, c.data)), QV_RESULT_ANSWERED) << c.type << " " << c.data;
    EXPECT_TRUE(f.fake.sent().empty());
    const auto answers = f.fake.AnswersOf("r1");
    ASSERT_EQ(answers.size(), 1u) << c.type << " " << c.data;
    EXPECT_EQ((*answers[0])["code"].asString(), "RESPONSE_SUCCESS");
    std::vector<std::string> want;
    for (uint64_t sequence : c.boards) {
      // The expected ids are read from the user, because the table knows sequences and the answer
      // holds item ids.
      CQVUserBoardPtr board = f.user->GetUserBoardBySequence(sequence);
      // Item id and board id are joined, so that a right item with a wrong board id fails as well.
      want.push_back(board->GetId() + " " + board->GetInnerBoardId());
    }
    // A conversation search answers a list even when nothing matches.
    if (c.type == std::string("GET_CONVERSATION")) {
      EXPECT_TRUE((*answers[0])["data"]["boards"].isArray()) << c.data;
    }
    std::vector<std::string> got;
    // A null or missing list is simply iterated zero times, so a search for similar boards may
    // answer either way when nothing matches.
    for (const Json::Value& board : (*answers[0])["data"]["boards"]) {
      got.push_back(board["id"].asString() + " " + board["board_id"].asString());
    }
    // Compares as lists, so the order of the boards is checked too.
    EXPECT_EQ(got, want) << c.type << " " << c.data;
    EXPECT_TRUE(f.fake.AnswerProblems().empty()) << c.type << " " << c.data;
  }
}

// The organisation's public boards: one followed, one the user belongs to
// (and follows too), one followed no longer.
constexpr char kOrgBoardsUser[] = R"(id: "U1" revision: 1
  boards { sequence: 12 status: BOARD_MEMBER board { id: "PB2" } }
  group_boards { sequence: 50 accessed_time: 7 is_favorite: true board { id: "PB1" } }
  group_boards { sequence: 51 board { id: "PB2" } }
  group_boards { sequence: 52 is_deleted: true board { id: "PB3" } }
)";
// Lists all three public boards, so what a timeline shows depends on the user's own entries: PB1
// through following, PB2 through membership, and PB3 not at all until it is followed again.
constexpr char kOrganization[] = R"(id: "ORG" type: GROUP_TYPE_ORG
  boards { sequence: 1 board { id: "PB1" name: "One" } }
  boards { sequence: 2 board { id: "PB2" name: "Two" } }
  boards { sequence: 3 board { id: "PB3" name: "Three" } }
)";

// Wraps the parsed group in a cache object and a holder, which is what a CQVGroup is made from.
// Each call builds a new, independent organisation.
std::shared_ptr<CQVGroup> MakeOrganization() {
  auto holder = std::make_shared<PBObject>("org");
  CacheObject object;
  *object.mutable_group() = ParseText<Group>(kOrganization);
  holder->SetObject(object, true);
  return std::make_shared<CQVGroup>(holder);
}

// Each listed board as "board id follow favourite accessed", in answer order.
std::vector<std::string> TimelineRows(UserFixture& f, const std::string& request_id) {
  // Calling this has lasting effects: it makes the user load the organisation's boards if there is
  // one, and it subscribes under the request id. Later changes are then recorded as further
  // answers to that id, so tests use a new id for each timeline.
  f.Call(R"({"request_id":")" + request_id + R"(","type":"RETRIEVE_TIMELINE_V1","object_id":"U1",
              "data":{"properties":["is_follow","is_favorite","accessed_time"]},
              "options":{"show_org_public_board":true,"is_subscribe":true}})");
  std::vector<std::string> rows;
  // Takes the latest answer under the id, and needs at least one to be there.
  for (const Json::Value& board : (*f.fake.AnswersOf(request_id).back())["data"]["boards"]) {
    // Compact keeps null and false apart: "PB2 null false 0" has no follow state, "PB2 false false
    // 0" is known not to be followed.
    rows.push_back(board["real_board_id"].asString() + " " + Compact(board["is_follow"]) + " " +
                   Compact(board["is_favorite"]) + " " + Compact(board["accessed_time"]));
  }
  return rows;
}

// Follows one user through the stages: no organisation, organisation loaded, one more board
// followed, one left. The steps build on each other and cannot be reordered.
TEST(CQVUserRequests, TimelineShowsTheOrganizationsPublicBoards) {
  UserFixture f;
  f.Make(kOrgBoardsUser);
  // Not loaded while the organisation is not: a later timeline loads them.
  EXPECT_EQ(TimelineRows(f, "t0"), std::vector<std::string>{"PB2 null false 0"});
  // Group and current organisation id are set together; the next timeline then finds the public
  // boards.
  f.host.org_group = MakeOrganization();
  f.host.org_id = "ORG";
  // A board the user both belongs to and follows counts as not followed;
  // a followed one keeps the user's favourite mark and visit.
  EXPECT_EQ(TimelineRows(f, "t1"), (std::vector<std::string>{"PB2 false false 0", "PB1 true true 7"}));
  // A followed board is found under the sequence of its group_boards entry, here 50 for PB1.
  CQVUserBoardPtr followed = f.user->GetUserBoardBySequence(50);
  ASSERT_TRUE(followed && followed->IsGroupBoard());
  // Both look-ups must lead to the same object, not to two that could drift apart.
  EXPECT_EQ(f.user->GetUserBoardByBoardId("PB1"), followed);

  // Following another one adds it; leaving one the user does not own
  // deletes it; both reach the timeline's subscription.
  const size_t before = f.fake.AnswersOf("t1").size();
  // Sequence 53 is a new entry for PB3. The deleted entry 52 for the same board must not stand in
  // its way.
  f.Push(R"(id: "U1" revision: 2 group_boards { sequence: 53 board { id: "PB3" } })");
  // The revisions of the pushes rise from 1 to 2 to 3, as they would when the server reports one
  // change after another.
  f.Push(R"(id: "U1" revision: 3 group_boards { sequence: 50 is_deleted: true })");
  const auto events = f.fake.AnswersOf("t1");
  // One event for each push. Fewer would mean a missed change, more a change that was announced
  // twice.
  ASSERT_EQ(events.size(), before + 2);
  CQVUserBoardPtr added = f.user->GetUserBoardBySequence(53);
  ASSERT_TRUE(added && added->IsGroupBoard() && added->IsFollow());
  // The first new event belongs to the first push, so its index is the number of answers before
  // the pushes.
  EXPECT_EQ(Compact((*events[before])["data"]["boards"][0]["operation"]), R"("ADD")");
  EXPECT_EQ((*events[before])["data"]["boards"][0]["id"].asString(), added->GetId());
  EXPECT_EQ(Compact((*events[before + 1])["data"]["boards"][0]["operation"]), R"("DELETE")");
  // The pointer fetched before the push still gives the id, although the user no longer lists the
  // board.
  EXPECT_EQ((*events[before + 1])["data"]["boards"][0]["id"].asString(), followed->GetId());
  // The board has to vanish from the look-up by sequence and from the one by board id below.
  EXPECT_FALSE(f.user->GetUserBoardBySequence(50));
  EXPECT_FALSE(f.user->GetUserBoardByBoardId("PB1", true));
  // A new timeline agrees with the events: PB1 is gone and PB3 is followed, without a favourite
  // mark or visit of its own.
  EXPECT_EQ(TimelineRows(f, "t2"), (std::vector<std::string>{"PB2 false false 0", "PB3 true false 0"}));
}

// The organisation's public board that replaces the user's own entry for it
// is the one the team lists hold too.
TEST(CQVUserRequests, APublicBoardReplacesTheUsersEntryInItsTeamsAsWell) {
  UserFixture f;
  // The user belongs to PB2 through team T4, so the same board appears in the user's list and in
  // the team's.
  f.Make(R"(id: "U1" revision: 1
    groups { sequence: 4 group { id: "T4" type: GROUP_TYPE_TEAM } }
    boards { sequence: 12 status: BOARD_MEMBER is_group: true board { id: "PB2" users { group { id: "T4" } } } })");
  f.host.org_group = MakeOrganization();
  f.host.org_id = "ORG";
  // Called for its effect: building the timeline is what replaces the user's entry by the public
  // board. The rows themselves are not needed.
  TimelineRows(f, "t");
  CQVUserBoardPtr entry = f.user->GetUserBoardBySequence(12);
  // Shows that the replacement took place; otherwise the comparisons below would also hold for the
  // old entry.
  ASSERT_TRUE(entry && entry->IsGroupBoard());
  std::vector<CQVUserBoardPtr> team;
  f.user->GetUserGroupBoards("T4", team);
  ASSERT_EQ(team.size(), 1u);
  // Compares pointers. A second object with equal content would pass for the same board at first
  // and then miss later changes.
  EXPECT_EQ(team[0], entry);
  // The look-up by item id is a third way to the board and must give the same object as well.
  EXPECT_EQ(f.user->GetItemObject(entry->GetId()), entry);
}

// One user takes six window requests in turn. The loaded window only grows, and the server is
// asked when old meetings are wanted and the window starts before the known boundary of 5000.
TEST(CQVUserRequests, MeetingWindowsWidenAndReachTheServerOnlyBeforeTheOldMeetings) {
  struct Case {
    const char* data;
    // The flag counts in the options and not in the data: the third row has it in the data and
    // stays local. The number 1 is accepted as true. In the fourth row the start 6000 lies after
    // the boundary, so nothing old is missing.
    const char* options;
    // The union of what was asked so far. After 500 to 1500, the request for 1000 to 2000 keeps
    // the start 500 and moves the end to 2000; 4000 to 9000 then moves the end to 9000.
    uint64_t start, end;  // the loaded window afterwards
    // The end sent is the smaller of the requested end and the boundary: 9000 is cut to 5000,
    // while 4500 stays. The first row stays local although it starts at 500, because the boundary
    // is not known before that look-up.
    const char* sent;     // null: answered locally
  } const cases[] = {
      // The first local look-up meets the ended meeting: old ones lie before 5000.
      {R"({"from_timestamp":500,"to_timestamp":1500})", R"({"include_old_zmeets":true})", 500, 1500, nullptr},
      {R"({"from_timestamp":1000,"to_timestamp":2000})", "{}", 500, 2000, nullptr},
      {R"({"from_timestamp":4000,"to_timestamp":9000,"include_old_zmeets":true})", "{}", 500, 9000, nullptr},
      {R"({"from_timestamp":6000,"to_timestamp":9000})", R"({"include_old_zmeets":"yes"})", 500, 9000, nullptr},
      {R"({"from_timestamp":4000,"to_timestamp":9000})", R"({"include_old_zmeets":1})", 500, 9000,
       R"(type: USER_REQUEST_READ_SESSIONS
          params { name: USER_REQUEST_READ_TIMESTAMP_FROM string_value: "4000" }
          params { name: USER_REQUEST_READ_TIMESTAMP_TO string_value: "5000" })"},
      {R"({"from_timestamp":4000,"to_timestamp":4500})", R"({"include_old_zmeets":true})", 500, 9000,
       R"(type: USER_REQUEST_READ_SESSIONS
          params { name: USER_REQUEST_READ_TIMESTAMP_FROM string_value: "4000" }
          params { name: USER_REQUEST_READ_TIMESTAMP_TO string_value: "4500" })"},
  };
  // Made once, outside the loop, because the rows depend on the window and the boundary left by
  // the rows before them.
  UserFixture f;
  f.Make(R"(id: "U1" boards { sequence: 60 status: BOARD_MEMBER board { id: "M60" islive: true
              sessions { session { session_status: SESSION_ENDED created_time: 5001 start_time: 5100 } } } })");
  // Gives the rows the ids w0 to w5, so that their answers can be told apart although the user is
  // shared.
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "w" + std::to_string(n++);
    // Requests add up over the rows, so a row is judged by what it adds and not by the total.
    const size_t sent_before = f.fake.sent().size();
    const long result = f.Call(Request(id, "USER_LOAD_DURATION_MEETINGS", c.data, c.options));
    EXPECT_EQ(f.user->GetDurationMeetsStart(), c.start) << c.data;
    EXPECT_EQ(f.user->GetDurationMeetsEnd(), c.end) << c.data;
    if (!c.sent) {
      EXPECT_EQ(result, QV_RESULT_ANSWERED) << c.data << c.options;
      EXPECT_EQ(f.fake.sent().size(), sent_before) << c.data << c.options;
      // The checks below concern a request that was sent.
      continue;
    }
    EXPECT_EQ(result, QV_RESULT_PENDING) << c.data;
    ExpectSent(f, sent_before, c.sent, c.data);
    // The tag keeps the start of the window for the time of the answer. Both rows that are sent
    // start at 4000.
    EXPECT_EQ(f.fake.sent()[sent_before].tag->GetVariant("from_timestamp").Int64Value(), 4000);
  }
  // Learned from the ended meeting during the first row and unchanged since.
  EXPECT_EQ(f.user->GetOldMeetsBefore(), 5000u);
  // A refused read still answers a window reaching past the old meetings
  // from what is known; one wholly before them fails.
  f.fake.Respond(0, "code: RESPONSE_ERROR_PERMISSION");
  // The rows w4 and w5 are the ones that reached the server, so they have the indexes 0 and 1.
  f.fake.Respond(1, "code: RESPONSE_ERROR_PERMISSION");
  ASSERT_EQ(f.fake.AnswersOf("w4").size(), 1u);
  // The window of w4 runs to 9000, past the boundary of 5000, so its recent part can still be
  // given.
  EXPECT_EQ((*f.fake.AnswersOf("w4")[0])["code"].asString(), "RESPONSE_SUCCESS");
  ASSERT_EQ(f.fake.AnswersOf("w5").size(), 1u);
  // The window of w5 ends at 4500. It lies wholly in the part that the server refused, and nothing
  // local can fill it.
  EXPECT_EQ((*f.fake.AnswersOf("w5")[0])["code"].asString(), "RESPONSE_FAILED");
}

// The server's answer to a request, as the JSON answer of that request.
TEST(CQVUserRequests, ServerAnswersBecomeOneAnswer) {
  struct Case {
    const char* type;
    // The word CONTACT is replaced by the item id of contact 20 before the request is made.
    const char* data;
    // A code from the server is not simply passed on. Not found still gives a successful list for
    // shared boards, a refused user check carries the restricted users as data, and a created
    // category with the unknown sequence 77 succeeds with null data.
    const char* response;
    // Searched for as a part of the answer, so a row may stop early, as the one ending in
    // "user_cap": does where the value is of no interest. CONTACT and BOB are replaced by item
    // ids.
    const char* answer;  // the whole answer without its request id
  } const cases[] = {
      {"GET_USER_CAP", "{}", "code: RESPONSE_SUCCESS", R"("code":"RESPONSE_SUCCESS","data":{"user_cap":)"},
      {"GET_USER_CAP", "{}", "code: RESPONSE_ERROR_PERMISSION detail_code: ERROR_VIRUS_DETECTED message: \"m\"",
       R"("code":"RESPONSE_FAILED","error":{"description":"m","detail_code":2040})"},
      {"CONVERSATION_CHECK_USER_ISRESTRICT", R"({"emails":["a"]})",
       R"(code: RESPONSE_ERROR_PERMISSION object { board { users { user { id: "X" } }
                                                            users { user { id: "Y" email: "y@x" } } } })",
       R"("code":"RESPONSE_FAILED","data":{"emails":["y@x"],"unique_ids":[],"user_ids":["X","Y"]})"},
      {"RETRIEVE_SHARED_BOARDS", R"({"user_id":"P"})",
       R"(code: RESPONSE_ERROR_NOT_FOUND object { user { boards { sequence: 12 } boards { sequence: 99 } } })",
       R"("code":"RESPONSE_SUCCESS","data":{"boards":[{"board_id":)"},
      {"CREATE_TEAM", R"({"name":"T"})", R"(code: RESPONSE_SUCCESS object { group { id: "T1" } })",
       R"("code":"RESPONSE_SUCCESS","data":{"team_id":)"},
      {"CREATE_GROUP", R"({"name":"G"})", R"(code: RESPONSE_SUCCESS object { group { id: "NEW" } })",
       R"("code":"RESPONSE_SUCCESS","data":{"id":"NEW"})"},
      {"CREATE_CATEGORY", R"({"category_name":"c"})",
       R"(code: RESPONSE_SUCCESS object { user { categories { sequence: 77 } } })",
       R"("code":"RESPONSE_SUCCESS","data":null)"},
      {"DELETE_CONTACT", R"({"contact_id":"CONTACT"})", "code: RESPONSE_SUCCESS",
       R"("code":"RESPONSE_SUCCESS","data":{"item_id":"CONTACT"})"},
      {"ADD_CONTACT", R"({"email":"BOB@x.org"})", "code: RESPONSE_SUCCESS",
       R"("code":"RESPONSE_SUCCESS","data":{"item_id":"BOB"})"},
      {"USER_SEND_FEEDBACK", "{}", "code: RESPONSE_SUCCESS", R"("code":"RESPONSE_SUCCESS")"},
      {"USER_LOAD_OLD_MEETING", R"({"FROM_TIMESTAMP":"1","TO_TIMESTAMP":"2"})",
       R"(code: RESPONSE_SUCCESS object { user { boards { sequence: 50 is_deleted: true } } })",
       R"("code":"RESPONSE_SUCCESS","data":{"old_meet_array":null})"},
  };
  for (const Case& c : cases) {
    UserFixture f;
    f.Make(kUser);
    std::string data = c.data;
    const std::string contact = ItemId(f, 20, "contact");
    // 7 is the length of CONTACT. The search minds case, so the key "contact_id" in the same text
    // is not touched.
    if (auto at = data.find("CONTACT"); at != std::string::npos) data.replace(at, 7, contact);
    // Has to be pending: a request that failed or was answered locally would leave nothing for the
    // server to respond to.
    ASSERT_EQ(f.Call(Request("r1", c.type, data)), QV_RESULT_PENDING) << c.type;
    f.fake.Respond(0, c.response);
    const auto answers = f.fake.AnswersOf("r1");
    ASSERT_EQ(answers.size(), 1u) << c.type;
    std::string expected = c.answer;
    if (auto at = expected.find("CONTACT"); at != std::string::npos) expected.replace(at, 7, contact);
    if (auto at = expected.find("BOB"); at != std::string::npos) expected.replace(at, 3, ItemId(f, 21, "contact"));
    const std::string text = Compact(*answers[0]);
    // The text is printed on failure, because a failed search alone would not show what was
    // answered.
    EXPECT_NE(text.find(expected), std::string::npos) << c.type << "\n" << text;
    EXPECT_TRUE(f.fake.AnswerProblems().empty()) << c.type;
  }
}

// A look-up does two things: it answers the client, and it marks the contact that has the address.
// The rows check both, and the second part checks that the result is used for later look-ups.
TEST(CQVUserRequests, EmailLookupAnswersAndRemembers) {
  struct Case {
    const char* email;
    const char* response;
    // The same detail code is treated differently: with RESPONSE_ERROR_INVALID_REQUEST it comes
    // through as 2040, with RESPONSE_ERROR_PERMISSION the answer says 403.
    const char* answer;
    // Also changed by failed look-ups: it is 400 after the refusals. The last row asks for an
    // address that is no contact's, so bob keeps 500.
    int contact_status;  // of the contact bob@x.org afterwards
  } const cases[] = {
      {"bob@x.org", R"(code: RESPONSE_SUCCESS object { user { email: "bob@x.org" } })",
       R"({"code":"RESPONSE_SUCCESS","data":{"email":"bob@x.org","register_status":300},"request_id":"r1"})", 300},
      // A contact's address unknown to the server is answered as the contact
      // is marked: not registered.
      {"bob@x.org", R"(code: RESPONSE_ERROR_NOT_FOUND object { user { email: "bob@x.org" } })",
       R"({"code":"RESPONSE_SUCCESS","data":{"email":"bob@x.org","register_status":400},"request_id":"r1"})", 400},
      {"bob@x.org", R"(code: RESPONSE_ERROR_INVALID_REQUEST detail_code: ERROR_VIRUS_DETECTED message: "no"
                       object { user { email: "bob@x.org" } })",
       R"({"code":"RESPONSE_FAILED","error":{"description":"no","detail_code":2040},"request_id":"r1"})", 400},
      {"bob@x.org", R"(code: RESPONSE_ERROR_PERMISSION detail_code: ERROR_VIRUS_DETECTED message: "no"
                       object { user { email: "bob@x.org" } })",
       R"({"code":"RESPONSE_FAILED","error":{"description":"no","detail_code":403},"request_id":"r1"})", 400},
      {"new@x.org", R"(code: RESPONSE_ERROR_NOT_FOUND message: "n" object { user { email: "new@x.org" } })",
       R"({"code":"RESPONSE_FAILED","error":{"description":"n","detail_code":404},"request_id":"r1"})", 500},
  };
  for (const Case& c : cases) {
    UserFixture f;
    f.Make(kUser);
    // Uses the type that asks the server even for a known contact. LOOKUP_EMAIL would answer from
    // the contact and send nothing.
    f.Call(Request("r1", "LOOKUP_EMAIL_REGISTER_STATUS", std::string(R"({"email":")") + c.email + R"("})"));
    ASSERT_EQ(f.fake.sent().size(), 1u) << c.response;
    f.fake.Respond(0, c.response);
    ASSERT_EQ(f.AnswerTexts("r1").size(), 1u) << c.response;
    EXPECT_EQ(f.AnswerTexts("r1")[0], c.answer) << c.response;
    // Read after the response, as the handling of the server's answer is what changes the status.
    EXPECT_EQ(f.user->GetContactByEmail("bob@x.org")->GetEmailContactStatus(), c.contact_status) << c.response;
  }
  // Once the server told, the look-up is answered locally.
  UserFixture f;
  f.Make(kUser);
  f.Call(Request("r1", "LOOKUP_EMAIL", R"({"email":"bob@x.org"})"));
  // Makes sure that the response below, at index 0, belongs to r2 and not to r1.
  ASSERT_EQ(f.fake.sent().size(), 0u) << "a contact's own status answers";
  f.Call(Request("r2", "LOOKUP_EMAIL", R"({"email":"Z@x.org"})"));
  // The server knows the address in lower case, and it is remembered that way.
  f.fake.Respond(0, R"(code: RESPONSE_SUCCESS object { user { email: "z@x.org" } })");
  // A third spelling of the same address. It must hit the remembered result, so the key cannot be
  // the text as typed.
  EXPECT_EQ(f.Call(Request("r3", "LOOKUP_EMAIL", R"({"email":"z@X.org"})")), QV_RESULT_ANSWERED);
  EXPECT_EQ(f.LastData("r3"), R"({"email":"z@x.org","register_status":300})");
  // Still the one request of r2.
  EXPECT_EQ(f.fake.sent().size(), 1u);
}

// Deleting a category takes two server requests: the deletion, then the move of its boards to
// category 0. The client must hear nothing before the second has ended.
TEST(CQVUserRequests, CategoryDeletionMovesItsBoardsBeforeItAnswers) {
  UserFixture f;
  f.Make(kUser);
  // The deletion is refused while nobody is signed in.
  f.SignIn();
  f.Call(Request("r1", "DELETE_CATEGORY", R"({"category_id":")" + ItemId(f, 4, "category") + R"("})"));
  // Index 0 is the deletion. Its success sets off the assignment, which then has index 1.
  f.fake.Respond(0, "code: RESPONSE_SUCCESS");
  // An answer at this point would be too early, as the boards still refer to the deleted category.
  EXPECT_TRUE(f.fake.AnswersOf("r1").empty());
  ExpectSent(f, 1, R"(type: USER_REQUEST_CATEGORY_ASSIGN object { user { boards { sequence: 10 category: 0 }
                                                                       boards { sequence: 11 category: 0 } } })",
             "assignment");
  // The second step fails after the first succeeded, and the client gets a single failure for the
  // whole.
  f.fake.Respond(1, "code: RESPONSE_ERROR_PERMISSION detail_code: ERROR_VIRUS_DETECTED message: \"m\"");
  // The category deletion fails with the code, not the detail code.
  EXPECT_EQ(f.AnswerTexts("r1"),
            std::vector<std::string>{
                R"({"code":"RESPONSE_FAILED","error":{"description":"m","detail_code":403},"request_id":"r1"})"});

  // An assignment that cannot be sent fails the request at once.
  UserFixture g;
  // A second user, because the first one's request r1 has already been answered.
  g.Make(kUser);
  g.SignIn();
  g.Call(Request("r1", "DELETE_CATEGORY", R"({"category_id":")" + ItemId(g, 4, "category") + R"("})"));
  // Changed only after the deletion went out, so that it is the follow-up that cannot be sent.
  g.fake.send_result = QV_RESULT_DISCONNECTED;
  g.fake.Respond(0, "code: RESPONSE_SUCCESS");
  // The failure to send must end the waiting request, since no server answer will come to do it.
  ASSERT_EQ(g.fake.AnswersOf("r1").size(), 1u);
  EXPECT_EQ((*g.fake.AnswersOf("r1")[0])["error"]["detail_code"].asInt(), 3000);
}

// A conversation is made in two steps, the board and then the invitation of its members. The
// client gets one answer, and it depends on the second step.
TEST(CQVUserRequests, ConversationIsAnsweredByItsInvitation) {
  struct Case {
    const char* invite_answer;  // null: the invitation cannot be sent
    const char* answer;
  } const cases[] = {
      {"code: RESPONSE_SUCCESS object { board { id: \"NB\" } }",
       R"({"code":"RESPONSE_SUCCESS","data":{"id":"NB"},"request_id":"c1"})"},
      {"code: RESPONSE_ERROR_PERMISSION message: \"refused\"",
       R"({"code":"RESPONSE_FAILED","error":{"description":"refused","detail_code":403},"request_id":"c1"})"},
      {nullptr, R"({"code":"RESPONSE_FAILED","error":{"description":"send request failed","detail_code":500},)"
                R"("request_id":"c1"})"},
  };
  for (const Case& c : cases) {
    UserFixture f;
    f.Make(kUser);
    // The same organisation as in the request, so the user's own unique id is recognised within
    // it.
    f.host.org_id = "ORG";
    f.Call(Request("c1", "CREATE_CONVERSATION",
                   R"({"emails":["me@x.org","a@x"],"user_ids":["U1"],
                       "cross_org_unique_ids":[{"org_id":"ORG","unique_ids":["me-u","v"]}]})"));
    // Set after the creation was sent, so the failure hits the invitation.
    if (!c.invite_answer) f.fake.send_result = QV_RESULT_FAILED;
    // Brings the id of the new board, which the invitation needs. That is why the two requests
    // cannot go out together.
    f.fake.Respond(0, "code: RESPONSE_SUCCESS object { board { id: \"NB\" } }");
    if (c.invite_answer) {
      // The member known by a unique id carries its organisation along, while the e-mail needs
      // none. The request did not set invite_directly, and members are then added directly.
      ExpectSent(f, 1, R"(type: BOARD_REQUEST_INVITE object { board { id: "NB"
          users { status: BOARD_INVITED type: BOARD_READ_WRITE user { email: "a@x" } }
          users { status: BOARD_INVITED type: BOARD_READ_WRITE user { unique_id: "v" groups { group { id: "ORG" } } } }
        } } params { name: BOARD_REQUEST_INVITE_ADD_DIRECTLY })", "invitation");
      // The follow-up has a type of its own in its tag, so its answer is not taken for that of a
      // second CREATE_CONVERSATION.
      EXPECT_EQ(f.fake.sent()[1].tag->request_type, "CONVERSATION_INVITE_AFTER_CREATED");
      // The board exists by now, but without its members the conversation is not ready to be
      // reported.
      EXPECT_TRUE(f.fake.AnswersOf("c1").empty());
      f.fake.Respond(1, c.invite_answer);
    }
    EXPECT_EQ(f.AnswerTexts("c1"), std::vector<std::string>{c.answer}) << c.answer;
    const bool refused = c.invite_answer && std::string(c.invite_answer).find("PERMISSION") != std::string::npos;
    // When the server refuses the invitation, the new board is deleted again, so that no
    // conversation without its members remains.
    if (refused) ExpectSent(f, 2, R"(type: BOARD_REQUEST_DELETE object { board { id: "NB" } })", "deletion");
  }
}

// A new category goes to the end: its order number is the highest existing one plus 100.
TEST(CQVUserRequests, CategoryOrderNumbersOfNewCategories) {
  struct Case {
    const char* categories;
    // Written with six decimals: 250.5 + 100 gives "350.500000". Without categories the count
    // starts at 100, and a category without a number does not disturb the result of 300 + 100.
    const char* order;
  } const cases[] = {
      {"", "100.000000"},
      {R"(categories { sequence: 4 order_number: "250.5" })", "350.500000"},
      {R"(categories { sequence: 4 order_number: "300" } categories { sequence: 5 })", "400.000000"},
  };
  for (const Case& c : cases) {
    UserFixture f;
    f.Make(std::string(R"(id: "U1" )") + c.categories);
    f.Call(Request("r1", "CREATE_CATEGORY", R"({"category_name":"n"})"));
    ASSERT_EQ(f.fake.sent().size(), 1u);
    // The number is chosen by the client and sent along, so it can be read straight from the
    // request.
    EXPECT_EQ(f.fake.sent()[0].request->object().user().categories(0).order_number(), c.order) << c.categories;
  }
}

// Order numbers decide the order of the categories. Where there is room the moved entry alone is
// rewritten; where neighbours have no usable numbers they get new ones in the same request.
TEST(CQVUserRequests, ReorderWritesTheMovedEntryAndRenumbersNeighbours) {
  struct Case {
    const char* categories;
    // The category to move, by its sequence in the row's data.
    uint64_t source;
    uint64_t before;  // 0: to the end
    // The moved entry comes first. Moving 4 before 2 among 100 to 400 gives 175, between its new
    // neighbours 100 and 200. Moving 1 to the end gives 400 + 100 = 500. Without numbers, moving 4
    // before 2 gives 4, 2 and 3 the numbers 0, 100 and 200, and category 1 is not written.
    const char* sent;
  } const cases[] = {
      {R"(categories { sequence: 1 order_number: "100" } categories { sequence: 2 order_number: "200" }
          categories { sequence: 3 order_number: "300" } categories { sequence: 4 order_number: "400" })",
       4, 2, R"(categories { sequence: 4 order_number: "175.000000" })"},
      {R"(categories { sequence: 1 order_number: "100" } categories { sequence: 2 order_number: "200" }
          categories { sequence: 3 order_number: "300" } categories { sequence: 4 order_number: "400" })",
       3, 1, R"(categories { sequence: 3 order_number: "0.000000" })"},
      {R"(categories { sequence: 1 order_number: "100" } categories { sequence: 2 order_number: "200" }
          categories { sequence: 3 order_number: "300" } categories { sequence: 4 order_number: "400" })",
       1, 0, R"(categories { sequence: 1 order_number: "500.000000" })"},
      {R"(categories { sequence: 1 } categories { sequence: 2 } categories { sequence: 3 } categories { sequence: 4 })",
       4, 2,
       R"(categories { sequence: 4 order_number: "0.000000" } categories { sequence: 2 order_number: "100.000000" }
          categories { sequence: 3 order_number: "200.000000" })"},
      {R"(categories { sequence: 1 } categories { sequence: 2 order_number: "300" }
          categories { sequence: 3 order_number: "500" })",
       3, 2,
       R"(categories { sequence: 3 order_number: "200.000000" } categories { sequence: 1 order_number: "100.000000" })"},
      {R"(categories { sequence: 1 order_number: "100" } categories { sequence: 2 order_number: "200" })", 1, 2,
       R"(categories { sequence: 1 order_number: "150.000000" })"},
  };
  for (const Case& c : cases) {
    UserFixture f;
    f.Make(std::string(R"(id: "U1" )") + c.categories);
    // The closing brace is missing on purpose: it is added in the call, after the optional second
    // key.
    std::string data = R"({"src_category":")" + ItemId(f, c.source, "category") + R"(")";
    // Without a target the key is left out altogether instead of being sent empty.
    if (c.before) data += R"(,"before_category":")" + ItemId(f, c.before, "category") + R"(")";
    ASSERT_EQ(f.Call(Request("r1", "USER_REORDER_CATEGORY", data + "}")), QV_RESULT_PENDING) << c.categories;
    ExpectSent(f, 0,
               std::string("type: USER_REQUEST_UPDATE_ORDER_NUMBER object { user { ") + c.sent + " } }",
               c.categories);
  }
  // A target outside the ordered list (the default category) leaves nothing waiting.
  UserFixture f;
  // The user's data has no category 0, yet ItemId finds one below, as the default category exists
  // by itself.
  f.Make(R"(id: "U1" categories { sequence: 1 })");
  EXPECT_EQ(f.Call(Request("r1", "USER_REORDER_CATEGORY",
                           R"({"src_category":")" + ItemId(f, 1, "category") + R"(","before_category":")" +
                               ItemId(f, 0, "category") + R"("})")),
            QV_RESULT_FAILED);
  EXPECT_EQ((*f.fake.AnswersOf("r1")[0])["error"]["description"].asString(), "next category not found");
  // The refusal must be the one answer to r1, without a second one or a leftover waiting request.
  EXPECT_TRUE(f.fake.AnswerProblems().empty());
}

// The user's entries are deleted by their item ids (a tag or a call log once
// its list was read), and only while a user is signed in.
TEST(CQVUserRequests, DeletionsOfTheUsersEntriesNeedTheSignedInUser) {
  struct Case {
    const char* list;  // read first to make the items; null: made with the user
    // The four types share one rule but differ in their key, their code and the server request, so
    // the rows name each of these.
    const char* type;
    const char* key;
    // Applies to the run without a signed-in user. The category deletion answers 406 where the
    // others answer 404.
    int detail;
    const char* sent;
  } const cases[] = {
      {"tags", "USER_DELETE_TAG", "usertag_id", 404,
       R"(type: USER_REQUEST_UPDATE object { user { tags { sequence: 30 is_deleted: true } } })"},
      {"call_logs", "USER_DELETE_CALL_LOG", "call_log_id", 404,
       R"(type: USER_REQUEST_DELETE_CALL_LOG object { user { call_logs { sequence: 50 is_deleted: true } } })"},
      {nullptr, "DELETE_USERBOARD", "userboard_id", 404,
       R"(type: BOARD_REQUEST_LEAVE object { board { id: "B12" } })"},
      {nullptr, "DELETE_CATEGORY", "category_id", 406,
       R"(type: USER_REQUEST_CATEGORY_DELETE object { user { categories { sequence: 4 } } })"},
  };
  for (const Case& c : cases) {
    // Both states run with the same id and data, so the sign-in is the only difference that can
    // explain the result.
    for (const bool signed_in : {false, true}) {
      UserFixture f;
      // Board 12 has no owner entry for U1, so deleting it means leaving it.
      f.Make(R"(id: "U1" tags { sequence: 30 name: "color" } call_logs { sequence: 50 }
                categories { sequence: 4 name: "work" } boards { sequence: 12 board { id: "B12" } })");
      if (signed_in) f.SignIn();
      std::string id;
      if (c.list) {
        // Tags and call logs get their item ids when their list is read, so the deletion cannot
        // name them before that.
        f.Call(R"({"request_id":"l","type":"RETRIEVE_LIST","object_id":"U1","data":{"property":")" +
               std::string(c.list) + R"("}})");
        const auto listed = f.fake.AnswersOf("l");
        ASSERT_EQ(listed.size(), 1u) << c.list;
        // The list is the only place where the test can learn the id, as ItemId knows boards,
        // contacts and categories.
        id = (*listed[0])["data"][c.list][0]["id"].asString();
      } else {
        id = std::string(c.type) == "DELETE_USERBOARD" ? ItemId(f, 12, "board") : ItemId(f, 4, "category");
      }
      // An empty id would be refused for another reason and hide what is tested here.
      ASSERT_FALSE(id.empty()) << c.type;
      const long result = f.Call(Request("r1", c.type, R"({")" + std::string(c.key) + R"(":")" + id + R"("})"));
      if (signed_in) {
        EXPECT_EQ(result, QV_RESULT_PENDING) << c.type;
        // Index 0 is the deletion, as reading the list above sent nothing to the server.
        ExpectSent(f, 0, c.sent, c.type);
        continue;
      }
      EXPECT_EQ(result, QV_RESULT_FAILED) << c.type;
      EXPECT_TRUE(f.fake.sent().empty()) << c.type;
      const auto answers = f.fake.AnswersOf("r1");
      ASSERT_EQ(answers.size(), 1u) << c.type;
      EXPECT_EQ((*answers[0])["error"]["detail_code"].asInt(), c.detail) << c.type;
      EXPECT_EQ((*answers[0])["error"]["description"].asString(), "user not logged in") << c.type;
    }
  }
}

// A new signature shows in the user's data before the server confirms it. That must hold only
// while a request for it is under way.
TEST(CQVUserRequests, PendingSignatureOnlyForASignatureTheServerGot) {
  UserFixture f;
  f.Make(R"(id: "U1")");
  f.fake.send_result = QV_RESULT_DISCONNECTED;
  // The result of the failed sending is handed through to the caller.
  EXPECT_EQ(f.Call(Request("r1", "USER_CREATE_SIGNATURE", R"({"content":"sig"})")), QV_RESULT_DISCONNECTED);
  // Nothing went out, so no server answer would come to take a provisional signature back.
  EXPECT_FALSE(f.user->HasSignatureTag());
  f.fake.send_result = QV_RESULT_PENDING;
  f.Call(Request("r2", "USER_CREATE_SIGNATURE", R"({"content":"sig"})"));
  // Visible while the answer is still open, so the user sees the new signature at once.
  EXPECT_TRUE(f.user->HasSignatureTag());
  EXPECT_EQ(f.user->GetSignatureTagValue(), "sig");
  f.fake.Respond(0, "code: RESPONSE_ERROR_PERMISSION");
  // The refusal takes the provisional signature back, and this user has no older one to show
  // instead.
  EXPECT_FALSE(f.user->HasSignatureTag());
}

// A profile change is shown at once, answered as pending, and undone if the server refuses it.
// Subscribers have to hear of the undoing as they heard of the change.
TEST(CQVUserRequests, RefusedProfileChangeIsUndoneAndAnnounced) {
  struct Case {
    const char* response;
    const char* name;  // afterwards
    // One for the local change. A refusal adds a second, because the shown name goes back to the
    // old one.
    int events;        // "USER_LOCAL_UPDATED" events posted in all
    // A refusal with EXCEED_USER_BOARDS_MAX is answered with the general 403, while
    // ERROR_FILE_TYPE_NOT_SUPPORTED keeps its own code 2050.
    const char* final_answer;
  } const cases[] = {
      // Confirmed, the server's own record shows, as its push brought it.
      {"code: RESPONSE_SUCCESS", "pushed", 1, R"({"code":"RESPONSE_SUCCESS","request_id":"r1"})"},
      {"code: RESPONSE_ERROR_PERMISSION detail_code: EXCEED_USER_BOARDS_MAX message: \"no\"", "old", 2,
       R"({"code":"RESPONSE_FAILED","error":{"description":"no","detail_code":403},"request_id":"r1"})"},
      {"code: RESPONSE_ERROR_PERMISSION detail_code: ERROR_FILE_TYPE_NOT_SUPPORTED message: \"t\"", "old", 2,
       R"({"code":"RESPONSE_FAILED","error":{"description":"t","detail_code":2050},"request_id":"r1"})"},
  };
  for (const Case& c : cases) {
    UserFixture f;
    f.Make(R"(id: "U1" name: "old")");
    // Subscribed before the change, as otherwise its first event would be missed.
    f.host.SubscribeUser("U1", "sub");
    EXPECT_EQ(f.Call(Request("r1", "UPDATE_ME", R"({"name":"new"})")), QV_RESULT_PENDING);
    // Read before any response, so "new" can only come from the local change.
    EXPECT_EQ(f.user->GetName(), "new");
    // The pending answer is the first of two. The final one follows under the same id.
    EXPECT_EQ(f.AnswerTexts("r1"), std::vector<std::string>{R"({"code":"RESPONSE_PENDING","request_id":"r1"})"});
    // Comes before the response, so that the server's record is already there when the local
    // change is given up.
    if (std::string(c.name) == "pushed") f.Push(R"(id: "U1" name: "pushed" revision: 2)");
    f.fake.Respond(0, c.response);
    EXPECT_EQ(f.user->GetName(), c.name) << c.response;
    EXPECT_EQ(f.fake.AnswersOf("sub").size(), static_cast<size_t>(c.events)) << c.response;
    // The pending answer and the final one; the line below reads the second.
    ASSERT_EQ(f.AnswerTexts("r1").size(), 2u);
    EXPECT_EQ(f.AnswerTexts("r1")[1], c.final_answer);
  }
}

// Records delayed tasks instead of running them on time.
class RecordingLoop : public MainLoop {
 public:
  // Runs at once, so work that is merely passed to the main loop is done before the call returns
  // and the test need not wait.
  void Post(Task task) override { task(); }
  // Keeps the delay beside the task. The test can then check how long the wait would be and end it
  // at will.
  void PostDelayed(std::chrono::milliseconds delay, Task task) override {
    delays.push_back(delay);
    tasks.push_back(std::move(task));
  }
  // The task is dropped, so nothing in this test may depend on a timer firing.
  TimerId StartTimer(std::chrono::milliseconds, Task) override { return 1; }
  void CancelTimer(TimerId) override {}
  std::vector<std::chrono::milliseconds> delays;
  // A queue, because the test takes the tasks from the front in the order they were posted.
  std::deque<Task> tasks;
};

// The client is told at once that the badge is cleared, while the server may refuse or be out of
// reach for long. The test plays through ten refusals, a lost connection and the final success for
// one clear.
TEST(CQVUserRequests, BadgeClearsAreAnsweredAtOnceAndResentWithBackOff) {
  auto loop = std::make_shared<RecordingLoop>();
  // Loop and cache manager are global, so they are set up before the user that works with them is
  // made.
  MainLoop::Install(loop);
  quorvel::Singleton<QVOfflineCacheMgr>::Create();
  UserFixture f;
  f.Make(kUser);
  const std::string board = ItemId(f, 12, "board");
  EXPECT_EQ(f.Call(Request("r1", "USER_CLEAR_USERBOARD_UNREAD_BADGE", R"({"userboard_id":")" + board + R"("})")),
            QV_RESULT_ANSWERED);
  // The success is given before the server has answered at all, so it says nothing about the
  // server's state.
  EXPECT_EQ(f.AnswerTexts("r1"), std::vector<std::string>{R"({"code":"RESPONSE_SUCCESS","request_id":"r1"})"});
  ExpectSent(f, 0, "type: USER_REQUEST_UPDATE_USER_BOARD_ENTER object { user { boards { sequence: 12 accessed_time: 0 } } }",
             "clear");
  // A refusing server gets each resend only after a wait that doubles up to a cap.
  for (size_t i = 0; i < 10; ++i) {
    // Response i refuses the sending number i: the first attempt for 0, later the resends.
    f.fake.Respond(i, "code: RESPONSE_ERROR_PERMISSION");
    // One refusal must plan exactly one resend. Two would double the traffic with each round.
    ASSERT_EQ(loop->tasks.size(), 1u);
    EXPECT_EQ(f.fake.sent().size(), i + 1) << "nothing is sent before the wait ends";
    auto task = std::move(loop->tasks.front());
    // The task leaves the queue before it runs, so the size check of the next round counts newly
    // planned tasks alone.
    loop->tasks.pop_front();
    task();
  }
  // Ten refusals have led to ten waits, and the resend after the last one is the eleventh request.
  ASSERT_EQ(loop->delays.size(), 10u);
  EXPECT_EQ(loop->delays[0], std::chrono::milliseconds(500));
  EXPECT_EQ(loop->delays[1], std::chrono::milliseconds(1000));
  // 500 doubled nine times would be 256000, so the tenth wait shows the cap of one minute.
  EXPECT_EQ(loop->delays[9], std::chrono::milliseconds(60000));
  // A lost connection holds the clear back until the server is heard from.
  f.fake.Respond(10, "code: RESPONSE_ERROR_DISCONNECTED");
  // With the connection lost, a timed resend would be of no use, so no task is planned.
  EXPECT_TRUE(loop->tasks.empty());
  EXPECT_EQ(f.fake.sent().size(), 11u);
  // A push proves that the server can be reached again. Its content does not touch the board.
  f.Push(R"(id: "U1" revision: 9)");
  // The held-back clear goes out at once, without another wait.
  EXPECT_EQ(f.fake.sent().size(), 12u);
  f.fake.Respond(11, "code: RESPONSE_SUCCESS");
  // Once the server has confirmed it, the clear is no longer remembered and will not be sent
  // again.
  EXPECT_FALSE(quorvel::Singleton<QVOfflineCacheMgr>::Instance()->IsUnreadBadgeCleared("B12"));
  EXPECT_EQ(f.fake.sent().size(), 12u);
  // Through all the refusals and resends the client has heard nothing more than the first success.
  EXPECT_EQ(f.AnswerTexts("r1").size(), 1u);
  // Both globals are taken down again, so that later tests do not find this loop or cache manager.
  quorvel::Singleton<QVOfflineCacheMgr>::Release();
  MainLoop::Install(nullptr);
}

}  // namespace
