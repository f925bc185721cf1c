// Signature documents: the signee order, signees' fields and counts, the
// current user's signee, the signature requests and the changes they send,
// signature fields assigned, signed locally and submitted, and the
// signature page's own reads and uploads.
#include "core/signature/CQVBoardSignature.h"

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <list>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/feed/CQVFeed.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/Singleton.h"
#include "core/objects/QVObjectMgr.h"
#include "core/page/CQVPageElement.h"
#include "core/request/CQVResponseTag.h"
#include "core/signature/CQVBoardSignee.h"
#include "core/signature/CQVSignaturePage.h"
#include "core/util/CCacheUtil.h"
#include "testing/fakes/BoardItemTest.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/MakeTestBoard.h"
#include "testing/fakes/UserTestSupport.h"

namespace {

// One board with one signature, loaded afresh for each SignatureTest; the sequences and texts here
// are written out again in the expectations, so a change ripples through them. The signees' record
// order differs from their number order, and "1000" would come before "200" if numbers were
// compared as text. Field 201 is listed by two signees, field 202 by a deleted and a live one, and
// element 0 stands in a list as a placeholder for no field.
const char kContent[] = R"(
  id: "B1"
  signatures { sequence: 100 client_uuid: "S100" name: "doc"
    signees { sequence: 101 order_number: "200" elements: 201 actor { user { id: "U1" email: "one@x" } } }
    signees { sequence: 102 order_number: "100" elements: 0 actor { user { id: "U2" } } }
    signees { sequence: 103 order_number: "1" elements: 202 is_deleted: true actor { user { id: "ME" } } }
    signees { sequence: 104 order_number: "1000" elements: 202 elements: 203 submitted_elements: 203
              actor { user { id: "ME" } } }
    signees { sequence: 105 elements: 0 elements: 201 actor { user { email: "five@x" } } }
    pages { sequence: 150 client_uuid: "SP150" page_type: PAGE_TYPE_PDF vector: 160
            resources { sequence: 160 name: "v.pdf" hash: "HV" }
            contents { sequence: 201 client_uuid: "F201" svg_tag: "<f1/>" }
            contents { sequence: 202 client_uuid: "F202" svg_tag: "<f2/>" }
            contents { sequence: 203 client_uuid: "F203" svg_tag: "<f3/>" } }
    pages { sequence: 151 client_uuid: "SP151" contents { sequence: 204 } }
    pages { sequence: 152 client_uuid: "SP152" is_deleted: true } }
)";

// The signatures of a sent change without times, in protobuf's short text.
std::string ChangeText(const ClientRequest& request) {
  // A copy is edited, so the request held by the fake stays as it was sent. The times of page
  // contents differ from run to run and would make a text comparison fail.
  Board change = request.object().board();
  for (BoardSignature& signature : *change.mutable_signatures()) {
    for (BoardPage& page : *signature.mutable_pages()) {
      for (BoardPageElement& element : *page.mutable_contents()) {
        element.clear_created_time();
        element.clear_updated_time();
      }
    }
  }
  return change.ShortDebugString();
}

// The signature is built from the record with sequence 100 and saved on the board under its id, so
// it can be found by id like the board's other items.
class SignatureTest : public qvtest::BoardItemTest {
 protected:
  SignatureTest() : BoardItemTest(kContent) { board->SaveItemObject(signature, Id(100)); }

  // Asks for a list the way a client does and returns the ids in the order answered. The running
  // number gives each call its own request id, so repeated listings of one property don't mix
  // their answers. Some tests call this and drop the result, to have the signees listed before
  // they are looked up by id.
  std::vector<std::string> ListIds(QVObject& object, const std::string& list) {
    const std::string id = "list-" + list + std::to_string(lists_++);
    fake.Call(object, Request(id, "RETRIEVE_LIST", "x", R"({"property":")" + list + "\"}"));
    std::vector<std::string> ids;
    const Json::Value answer = Only(id);
    for (const Json::Value& entry : answer["data"][list]) ids.push_back(entry["id"].asString());
    return ids;
  }
  // Gives null both when the board holds no item under the id and when the item is of another
  // type.
  template <class T>
  std::shared_ptr<T> Item(const std::string& id) {
    return std::dynamic_pointer_cast<T>(board->GetItemObject(id));
  }
  // Searches the signature's pages by sequence and gives null if none matches.
  CQVSignaturePagePtr Page(uint64_t sequence) {
    std::list<CQVSignaturePagePtr> pages;
    signature->GetPages(pages);
    for (const CQVSignaturePagePtr& page : pages) {
      if (page->GetSequence() == sequence) return page;
    }
    return nullptr;
  }
  // Loads the elements of pages 150 and 151 first, because the lookup goes through the board's
  // items and not through the pages. Both pages must be listed by the signature, as neither
  // pointer is checked.
  CQVPageElementPtr Field(uint64_t sequence) {
    Page(150)->LoadElements();
    Page(151)->LoadElements();
    return Item<CQVPageElement>(Id(sequence));
  }
  // Reads a property straight from the object, without a request. The result code is dropped, so a
  // read that finds nothing shows up just in the returned variant.
  CQVVariant Property(QVObject& object, const std::string& name) {
    long result = QV_RESULT_ANSWERED;
    return object.GetProperty("r", "B1", "x", name, result);
  }

  // Initialised after the base class, which provides the board, and before the constructor body,
  // which saves it.
  CQVBoardSignaturePtr signature = std::make_shared<CQVBoardSignature>(board, 100);
  int lists_ = 0;
};

// The order number as atoi reads it, for texts atoi can read: strtoll
// clamps where atoi has no defined result.
struct ReferenceOrder {
  // Keeps "no number" apart from the number 0: "abc" belongs after the numbered signees, whereas
  // "0" would be sorted among them.
  bool numbered;
  // Has a meaning only when numbered is true; it is 0 otherwise.
  long long number;
};
ReferenceOrder ReadReference(const std::string& text) {
  // Leading white space, at most one sign, then a digit. "12abc" passes and reads as 12; "+" and
  // "- 5" don't, since no digit follows the sign directly.
  static const std::regex numbered(R"(^[ \t\n\v\f\r]*[+-]?[0-9].*)");
  if (!std::regex_match(text, numbered)) return {false, 0};
  return {true, std::strtoll(text.c_str(), nullptr, 10)};
}

TEST(SigneeOrder, IsAStrictWeakOrderOverAnyTexts) {
  // The texts include ties and near misses: "\t+7" and "007" both read as 7, so sequence must
  // decide between them, while "", "abc", "+" and "- 5" carry no number. The two overlong texts
  // exceed 64 bits and belong at the two ends of the numbered signees.
  const std::vector<std::string> pool = {"200",  "100",  "1000", "",    "abc", " 42", "\t+7", "-3",
                                         "12abc", "+", "- 5", "007",  "99999999999999999999999", "-99999999999999999999"};
  // A fixed seed makes a failing order come up again on the next run.
  std::mt19937 random(29);
  std::vector<BoardSignee> signees(1000);
  for (std::size_t i = 0; i < signees.size(); ++i) {
    // Sequences run from 1 to 1000 without repeats, so no two signees tie completely and the
    // checks below can ask for strictly less.
    signees[i].set_sequence(i + 1);
    const std::string& text = pool[random() % pool.size()];
    // An empty text is set about half the time and otherwise left out. Both read back as "", and
    // both must count as unnumbered.
    if (!text.empty() || random() % 2) signees[i].set_order_number(text);
  }
  // The signees were made in rising sequence; without the shuffle, a comparison that ignored the
  // sequence could still pass on ties.
  std::shuffle(signees.begin(), signees.end(), random);
  // std::sort has undefined behaviour if the comparison isn't a strict weak order, so an
  // inconsistent answer for odd texts could do more than misplace an entry.
  std::sort(signees.begin(), signees.end(), CQVBoardSignature::CompareSigneeOrder);
  for (std::size_t i = 0; i < signees.size(); ++i) {
    // A signee must not come before itself, even when its text has no number.
    EXPECT_FALSE(CQVBoardSignature::CompareSigneeOrder(signees[i], signees[i]));
    if (i == 0) continue;
    const ReferenceOrder before = ReadReference(signees[i - 1].order_number());
    const ReferenceOrder after = ReadReference(signees[i].order_number());
    // Numbered first, by number, then by sequence; unnumbered last by sequence.
    ASSERT_TRUE(before.numbered || !after.numbered) << i;
    // Comparing neighbours is enough, since the expected order is transitive. Equal numbers fall
    // through to the sequence check.
    if (before.numbered && after.numbered && before.number != after.number) {
      ASSERT_LT(before.number, after.number) << signees[i - 1].order_number() << " / " << signees[i].order_number();
    } else if (before.numbered == after.numbered) {
      // Reached by two equal numbers or two unnumbered signees. A numbered signee followed by an
      // unnumbered one needs no further check.
      ASSERT_LT(signees[i - 1].sequence(), signees[i].sequence()) << i;
    }
  }
}

// A user removed and added again signs as the live entry.
TEST(MySignee, LiveEntryFirstThenDeleted) {
  qvusertest::UserFixture me;
  me.Make(R"(id: "ME" email: "me@x")", false);
  // The user is "ME" with "me@x". In the first case the live entry matches by email alone and
  // still wins over the earlier deleted one, giving 2. With both entries deleted the first is
  // taken, giving 1. Another user's id and empty texts match nobody, giving 0. Of two live matches
  // the first is taken, giving 3.
  struct Case {
    const char* signees;
    uint64_t found;  // 0: none
  } cases[] = {
      {R"(signees { sequence: 1 is_deleted: true actor { user { id: "ME" } } }
          signees { sequence: 2 actor { user { email: "me@x" } } })", 2},
      {R"(signees { sequence: 1 is_deleted: true actor { user { id: "ME" } } }
          signees { sequence: 2 is_deleted: true actor { user { id: "ME" } } })", 1},
      {R"(signees { sequence: 1 actor { user { id: "OTHER" email: "" } } }
          signees { sequence: 2 actor { user { id: "" } } })", 0},
      {R"(signees { sequence: 3 actor { user { id: "ME" } } } signees { sequence: 4 actor { user { id: "ME" } } })", 3},
  };
  for (const Case& c : cases) {
    BoardSignature record;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.signees, &record));
    const BoardSignee* found = CQVBoardSignature::FindMySignee(record, *me.user);
    // A null result is compared as 0, which no signee in the cases uses as its sequence.
    EXPECT_EQ(found ? found->sequence() : 0, c.found) << c.signees;
  }
}

TEST_F(SignatureTest, ListsSigneesByNumberAndPagesWithoutDeleted) {
  // Sorted by number: 102 has 100, 101 has 200, 104 has 1000, and 105 has none and goes last.
  // Signee 103 has the lowest number but is deleted.
  EXPECT_EQ(ListIds(*signature, "signee"), (std::vector<std::string>{Id(102), Id(101), Id(104), Id(105)}));
  EXPECT_EQ(ListIds(*signature, "pages"), (std::vector<std::string>{Id(150), Id(151)}));
  fake.Call(*signature, Request("other", "RETRIEVE_LIST", "x", R"({"property":"rosters"})"));
  // A list the signature doesn't know is answered as an error, not as an empty list.
  EXPECT_EQ(Only("other")["error"]["description"].asString(), "unknown property type");
  EXPECT_EQ(Property(*signature, "name").StringValue(), "doc");
  EXPECT_EQ(Property(*signature, "original_signature").StringValue(), Id(100));
  EXPECT_EQ(Property(*signature, "converted_pdf_resource").StringValue(), "");
}

TEST_F(SignatureTest, SigneeFieldsAndCounts) {
  std::list<CQVBoardSigneePtr> signees;
  // The list itself isn't read; the signees are fetched here so that the lookups by id below find
  // them.
  signature->GetSignees(signees);
  struct Case {
    uint64_t signee;
    std::vector<std::string> elements;
    int count;
    std::vector<std::string> submitted;
  } cases[] = {
      {102, {}, 0, {}},                   // [0]: the placeholder of none
      {105, {Id(201)}, 1, {}},            // [0, 201]
      {104, {Id(202), Id(203)}, 2, {Id(203)}},
      {101, {Id(201)}, 1, {}},
  };
  for (const Case& c : cases) {
    auto signee = Item<CQVBoardSignee>(Id(c.signee));
    ASSERT_TRUE(signee) << c.signee;
    EXPECT_EQ(ListIds(*signee, "elements"), c.elements) << c.signee;
    EXPECT_EQ(ListIds(*signee, "submitted_elements"), c.submitted) << c.signee;
    // The count must agree with the listed ids, so the placeholder 0 is left out of both: [0, 201]
    // counts as 1.
    EXPECT_EQ(Property(*signee, "elements_count").Int32Value(), c.count) << c.signee;
    EXPECT_EQ(Property(*signee, "current_signature").StringValue(), Id(100));
  }
  // HasElement looks at the record's raw list, so it does see the placeholder that the list and
  // the count skip.
  EXPECT_TRUE(Item<CQVBoardSignee>(Id(102))->HasElement(0));
  EXPECT_TRUE(Property(*Field(203), "is_signed").BoolValue());  // submitted
  EXPECT_FALSE(Property(*Field(202), "is_signed").BoolValue());
  // A submitted field deleted later leaves the fields but stays submitted.
  content.mutable_signatures(0)->mutable_pages(0)->mutable_contents(2)->set_is_deleted(true);
  // The content at index 2 of the first page is field 203. It was marked deleted in the test's own
  // content, which is then handed to the board again.
  board->SetContent(&content);
  auto submitter = Item<CQVBoardSignee>(Id(104));
  EXPECT_EQ(ListIds(*submitter, "elements"), std::vector<std::string>{Id(202)});
  EXPECT_EQ(ListIds(*submitter, "submitted_elements"), std::vector<std::string>{Id(203)});
  // Fields 202 and 203 were counted before; only 202 is left.
  EXPECT_EQ(Property(*submitter, "elements_count").Int32Value(), 1);
  EXPECT_EQ(Property(*Item<CQVBoardSignee>(Id(104)), "submitted_elements_count").Int32Value(), 1);
  // One actor per signee, made once.
  const std::string actor = Property(*Item<CQVBoardSignee>(Id(101)), "actor").StringValue();
  EXPECT_EQ(actor, CCacheUtil::MakeSequenceObjectId(101, 21));
  EXPECT_EQ(Property(*Item<CQVBoardSignee>(Id(101)), "actor").StringValue(), actor);
  // A field knows its signee.
  EXPECT_EQ(Property(*Field(202), "element_signature_signee").StringValue(), Id(104));
  EXPECT_EQ(Property(*Field(202), "element_current_signature_page").StringValue(), Id(150));
}

TEST_F(SignatureTest, RequestsSendTheirChanges) {
  ListIds(*signature, "signee");
  // Each request is made in turn and left waiting. The position of a case is also the index of its
  // sent request, and the Respond calls further down use these numbers: 0 name, 1 order, 2 add, 3
  // remove, 4 start, 5 decline. A new case must go at the end, and the later indexes must then
  // move up.
  struct Case {
    const char* id;
    const char* type;
    std::string data;
    ClientRequestType sent;
    std::string change;
  } cases[] = {
      {"name", "UPDATE_BOARD_SIGNATURE", R"({"order_number":"3"})", BOARD_REQUEST_UPDATE_SIGNATURE,
       R"(id: "B1" signatures { sequence: 100 name: "" order_number: "3" })"},
      // An entry that names no signee still holds its place: 100, then 300.
      {"order", "REORDER_SIGNATURE_SIGNEE", "{\"signees\":[\"" + Id(101) + "\",7,\"" + Id(104) + "\"]}",
       BOARD_REQUEST_UPDATE_SIGNATURE_SIGNEE,
       R"(id: "B1" signatures { sequence: 100 signees { sequence: 101 order_number: "100" }
                                signees { sequence: 104 order_number: "300" } })"},
      {"add", "CREATE_SIGNATURE_SIGNEE", R"({"email":"new@x"})", BOARD_REQUEST_ADD_SIGNATURE_SIGNEE,
       R"(id: "B1" signatures { sequence: 100 signees { actor { user { email: "new@x" } } } })"},
      {"remove", "DELETE_SIGNATURE_SIGNEE", "{\"signees\":[\"x\",\"" + Id(102) + "\"]}",
       BOARD_REQUEST_REMOVE_SIGNATURE_SIGNEE, R"(id: "B1" signatures { sequence: 100 signees { sequence: 102 } })"},
      // Signees without fields leave before the start.
      {"start", "START_SIGNATURE", "{}", BOARD_REQUEST_UPDATE_SIGNATURE_SIGNEE,
       R"(id: "B1" signatures { sequence: 100 signees { sequence: 102 is_deleted: true }
            signees { sequence: 101 elements: 201 } signees { sequence: 104 elements: 202 elements: 203 }
            signees { sequence: 105 elements: 201 } })"},
      {"decline", "DECLINE_SIGNATURE_ELEMENTS", R"({"message":""})", BOARD_REQUEST_SUBMIT_SIGNATURE,
       R"(id: "B1" signatures { sequence: 100 })"},
  };
  std::size_t index = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(fake.Call(*signature, Request(c.id, c.type, Id(100), c.data)), QV_RESULT_PENDING) << c.id;
    // Exactly one request goes out per call, also for the start, whose second request has to wait
    // for the first answer.
    ASSERT_EQ(fake.sent().size(), index + 1) << c.id;
    EXPECT_EQ(fake.sent()[index].request->type(), c.sent) << c.id;
    EXPECT_EQ(ChangeText(*fake.sent()[index].request), Canonical(c.change)) << c.id;
    ++index;
  }
  EXPECT_EQ(fake.sent()[5].request->params_size(), 0);  // no message, no token
  // The created signee is answered by its id once the board has it.
  content.mutable_signatures(0)->add_signees()->set_sequence(106);
  board->SetContent(&content);
  // The new signee is announced to the signature before the response arrives. The response names
  // it by sequence 106, and the caller gets the board's id for it.
  BoardSignature pushed;
  pushed.add_signees()->set_sequence(106);
  signature->OnObjectUpdate(pushed);
  fake.Respond(2, R"(code: RESPONSE_SUCCESS object { board { signatures { signees { sequence: 106 } } } })");
  EXPECT_EQ(Last("add")["data"]["signee_id"].asString(), Id(106));
  fake.Respond(3, R"(code: RESPONSE_ERROR_NOT_FOUND message: "gone")");
  // The response code reaches the caller as a number, here 404 for a record that wasn't found.
  EXPECT_EQ(Last("remove")["error"]["detail_code"].asInt(), 404);
  // The clean-up answered: the start follows, and its answer ends the request.
  fake.Respond(4, "code: RESPONSE_SUCCESS");
  // Six requests from the cases plus the start that the clean-up's success set off.
  ASSERT_EQ(fake.sent().size(), 7u);
  EXPECT_EQ(fake.sent()[6].request->type(), BOARD_REQUEST_START_SIGNATURE);
  // The success of the clean-up must not be passed on as the answer to the start, which hasn't
  // happened yet.
  EXPECT_TRUE(fake.AnswersOf("start").empty());
  fake.Respond(6, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(Last("start")["code"].asString(), "RESPONSE_SUCCESS");
  // Answers the requests still open from the cases: name, order and decline.
  for (std::size_t i : {0u, 1u, 5u}) fake.Respond(i, "code: RESPONSE_SUCCESS");

  // A start whose second request cannot go out is still answered.
  ASSERT_EQ(fake.Call(*signature, Request("start2", "START_SIGNATURE", Id(100), "{}")), QV_RESULT_PENDING);
  // Set after the clean-up has been sent, so the failure hits just the follow-up request. The
  // clean-up has index 7, after the seven requests above.
  fake.send_result = QV_RESULT_FAILED;
  fake.Respond(7, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(Last("start2")["code"].asString(), "RESPONSE_FAILED");
}

TEST_F(SignatureTest, GetSigneeFindsSigneesNoListBuilt) {
  // Answered at once from the record, with no request sent. Signee 105 has no user id, so the
  // email is what finds it.
  ASSERT_EQ(fake.Call(*signature, Request("g", "GET_SIGNEE", Id(100), R"({"email":"five@x"})")), QV_RESULT_ANSWERED);
  EXPECT_EQ(Only("g")["data"]["signee_id"].asString(), Id(105));
  ASSERT_EQ(fake.Call(*signature, Request("g2", "GET_SIGNEE", Id(100), R"({"user_id":"nobody"})")),
            QV_RESULT_ANSWERED);
  EXPECT_EQ(Only("g2")["code"].asString(), "RESPONSE_SUCCESS");
  // No match is still a success; a caller has to check whether signee_id is present, not the code.
  EXPECT_FALSE(Only("g2")["data"].isMember("signee_id"));
}

TEST_F(SignatureTest, AssignAndUnassignListEverySignee) {
  ListIds(*signature, "signee");
  CQVPageElementPtr field = Field(202);
  ASSERT_TRUE(field);
  ASSERT_EQ(fake.Call(*field, Request("a", "ASSIGN_PAGE_SIGNATURE_ELEMENT", field->GetId(),
                                      "{\"signee_id\":\"" + Id(101) + "\"}")),
            QV_RESULT_PENDING);
  // The change states the full field list of each live signee, not just the two that differ. Field
  // 202 joins 201 at signee 101 and leaves 104, which keeps 203. Signee 102 has no fields and is
  // sent with the placeholder 0. Signee 103 is deleted and left out.
  EXPECT_EQ(ChangeText(*fake.sent()[0].request),
            Canonical(R"(id: "B1" signatures { sequence: 100 signees { sequence: 101 elements: 201 elements: 202 }
                         signees { sequence: 102 elements: 0 } signees { sequence: 104 elements: 203 }
                         signees { sequence: 105 elements: 0 elements: 201 } })"));
  fake.Respond(0, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(Last("a")["code"].asString(), "RESPONSE_SUCCESS");
  // Already the signee's: success, nothing sent.
  EXPECT_EQ(fake.Call(*Field(201), Request("a2", "ASSIGN_PAGE_SIGNATURE_ELEMENT", Id(201),
                                           "{\"signee_id\":\"" + Id(101) + "\"}")),
            QV_RESULT_ANSWERED);
  ASSERT_EQ(fake.Call(*Field(201), Request("u", "UNASSIGN_PAGE_SIGNATURE_ELEMENT", Id(201), "{}")),
            QV_RESULT_PENDING);
  // Field 201 is taken from both signees that list it, 101 and 105, and each is left with the
  // placeholder 0. Signee 104 has 202 again because the answer to the assignment carried no board
  // and the test didn't change the content.
  EXPECT_EQ(ChangeText(*fake.sent()[1].request),
            Canonical(R"(id: "B1" signatures { sequence: 100 signees { sequence: 101 elements: 0 }
                         signees { sequence: 102 elements: 0 } signees { sequence: 104 elements: 202 elements: 203 }
                         signees { sequence: 105 elements: 0 } })"));
  fake.Respond(1, R"(code: RESPONSE_ERROR_PERMISSION message: "no")");
  EXPECT_EQ(Last("u")["error"]["detail_code"].asInt(), 403);
}

// Local signing stays apart from the waiting changes: a refused update of
// the same field still leaves, and a submit clears the signing.
TEST_F(SignatureTest, LocalSigningIsAnOverlayAndSubmitClearsIt) {
  CQVPageElementPtr field = Field(202);
  ASSERT_TRUE(field);
  // Answered at once, as nothing goes to the server: the update below is the first request sent,
  // with index 0.
  ASSERT_EQ(fake.Call(*field, Request("l", "LOCAL_UPDATE_SIGNATURE_ELEMENT", field->GetId(), R"({"is_signed":true})")),
            QV_RESULT_ANSWERED);
  EXPECT_TRUE(field->IsSigned());
  ASSERT_EQ(fake.Call(*field, Request("up", "UPDATE_PAGE_ELEMENT", field->GetId(), R"({"svg_tag":"<upd/>"})")),
            QV_RESULT_PENDING);
  // The waiting change is already visible before the server has answered.
  EXPECT_EQ(field->GetBoardPageElement()->svg_tag(), "<upd/>");
  fake.Respond(0, "code: RESPONSE_ERROR_PERMISSION");
  // The refusal takes back the waiting tag and the record's own shows again.
  EXPECT_EQ(field->GetBoardPageElement()->svg_tag(), "<f2/>");
  ASSERT_EQ(fake.Call(*field, Request("l2", "LOCAL_UPDATE_SIGNATURE_ELEMENT", field->GetId(),
                                      R"({"svg_tag":"<sig/>"})")),
            QV_RESULT_ANSWERED);
  EXPECT_EQ(field->GetBoardPageElement()->svg_tag(), "<sig/>");
  // This second local change set only the tag. The signed mark comes from the first one, so local
  // changes add up and the refused update didn't remove them.
  EXPECT_TRUE(field->IsSigned());
  // Called directly here; no submit is sent in this test. It drops the signed mark and the local
  // tag together, and the field reads as its record again.
  field->ClearLocalChanges();
  EXPECT_FALSE(field->IsSigned());
  EXPECT_EQ(field->GetBoardPageElement()->svg_tag(), "<f2/>");
}

TEST_F(SignatureTest, SignaturePageReadsAndUploads) {
  // Records the downloads that the page asks for.
  qvusertest::FakeUserHost host;
  CQVSignaturePagePtr page = Page(150);
  ASSERT_TRUE(page);
  EXPECT_EQ(Property(*page, "file").StringValue(), Id(100));
  EXPECT_TRUE(Property(*page, "is_signature").BoolValue());
  EXPECT_STREQ(page->GetClassName(), "CQVSignaturePage");
  fake.Call(*page, Request("ro", "RETRIEVE_LIST", Id(150), R"({"property":"rosters"})"));
  // The signature itself answers the same list with an error; its page answers with success.
  EXPECT_EQ(Only("ro")["code"].asString(), "RESPONSE_SUCCESS");
  // Its files live under the signature.
  fake.Call(*page, Request("v", "RETRIEVE_PROPERTY", Id(150), R"({"properties":["vector_path"]})"));
  ASSERT_EQ(host.downloads.size(), 1u);
  // The path runs from board B1 through signature 100 and page 150 to resource 160, the page's
  // vector.
  EXPECT_EQ(host.downloads[0].url, "/board/B1/signature/100/150/160");
  // The test plays the resource manager and calls the page back through this interface.
  quorvel::internal_sdk_core::IResourcesMgrDelegate& delegate = *page;
  // Ends the download, which is named by the hash of its resource.
  delegate.OnResourceDownloadError("HV", 404, 0, "", "");

  // A signature image: any 2xx answer of the upload is its success.
  board->SetViewToken("VT");
  struct Case {
    const char* id;
    ClientResponseCode code;
    const char* answer;
  } cases[] = {{"img1", RESPONSE_ACCEPTED, "RESPONSE_SUCCESS"},
               {"img2", RESPONSE_ERROR_INVALID_REQUEST, "RESPONSE_FAILED"}};
  std::size_t index = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(fake.Call(*page, Request(c.id, "UPLOAD_PAGE_SIGNATURE_ELEMENT_RESOURCE", Id(150),
                                       R"({"resource_name":"s.png","resource_path":"/tmp/s.png"})")),
              QV_RESULT_PENDING);
    ASSERT_EQ(fake.uploads().size(), index + 1);
    const ClientRequest& upload = *fake.uploads()[index].request;
    EXPECT_EQ(fake.uploads()[index].route, QVUploadRoute::kBoardResource);
    EXPECT_EQ(upload.type(), BOARD_REQUEST_UPLOAD_SIGNATURE_RESOURCE);
    ASSERT_EQ(upload.params_size(), 2);
    EXPECT_EQ(upload.params(1).string_value(), "VT");
    auto response = std::make_shared<ClientResponse>();
    response->set_code(c.code);
    // The recorded request and tag are handed back unchanged, and the answer has to arrive under
    // this case's request id.
    delegate.OnResourceUploadReady("", "", fake.uploads()[index].request, response, fake.uploads()[index].tag);
    EXPECT_EQ(Last(c.id)["code"].asString(), c.answer) << c.id;
    ++index;
  }
  // Refused by the resource manager: failed at once, nothing left waiting.
  fake.upload_result = QV_RESULT_FAILED;
  // The caller learns of the failure twice: from the returned result and from an error answer
  // under its request id.
  EXPECT_EQ(fake.Call(*page, Request("img3", "UPLOAD_PAGE_SIGNATURE_ELEMENT_RESOURCE", Id(150),
                                     R"({"resource_name":"s.png","resource_path":"/tmp/s.png"})")),
            QV_RESULT_FAILED);
  EXPECT_EQ(Only("img3")["error"]["description"].asString(), "upload error");
}

TEST_F(SignatureTest, DeletedSignatureReportsPagesAndFields) {
  // Subscribing keeps the request open after its first answer, so later changes are reported under
  // the same id. Last reads the newest of them.
  ASSERT_EQ(fake.Call(*signature, Request("sub-p", "RETRIEVE_LIST", Id(100), R"({"property":"pages"})",
                                          R"(,"options":{"is_subscribe":true})")),
            QV_RESULT_ANSWERED);
  CQVSignaturePagePtr page = Page(150);
  ASSERT_EQ(fake.Call(*page, Request("sub-e", "RETRIEVE_LIST", Id(150), R"({"property":"elements"})",
                                     R"(,"options":{"is_subscribe":true})")),
            QV_RESULT_ANSWERED);
  // Only the signature is told of the deletion; it has to pass it on to its pages, and they to
  // their fields.
  signature->OnObjectDelete();
  EXPECT_EQ(Compact(Last("sub-e")["data"]["elements"]),
            "[{\"id\":\"" + Id(201) + "\",\"operation\":\"DELETE\"},{\"id\":\"" + Id(202) +
                "\",\"operation\":\"DELETE\"},{\"id\":\"" + Id(203) + "\",\"operation\":\"DELETE\"}]");
  // Page 152 was already deleted and never listed, so it isn't reported.
  EXPECT_EQ(Compact(Last("sub-p")["data"]["pages"]), "[{\"id\":\"" + Id(150) + "\",\"operation\":\"DELETE\"},{\"id\":\"" +
                                                      Id(151) + "\",\"operation\":\"DELETE\"}]");
  // The items are gone from the board as well, even though the test still holds a pointer to the
  // page.
  EXPECT_FALSE(board->GetItemObject(Id(201)));
  EXPECT_FALSE(board->GetItemObject(Id(150)));
}

// A feed's copy of the document keeps its signees and pages as the activity
// left them, merged over the board's records, and reads them after the feed
// and every message they were made from are freed (address-sanitizer builds
// catch a read of a freed message); the board's own signee reads its record
// anew and finds none once the content lacks it.
TEST_F(SignatureTest, FeedCopiesOutliveTheFeedAndTheContent) {
  // The feed's record is partial: signee 101 has a message and fields but no order number, which
  // must therefore come from the board's record.
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
      R"(sequence: 500 type: FEED_SIGNATURE_STATUS_UPDATE
         board { signatures { sequence: 100 signees { sequence: 101 msg: "as left" elements: 201 elements: 0 }
                              pages { sequence: 150 name: "as left" } } })",
      content.add_feeds()));
  board->SetContent(&content);
  ListIds(*signature, "signee");
  CQVBoardSigneePtr own = Item<CQVBoardSignee>(Id(101));
  ASSERT_TRUE(own);
  auto feed = std::make_shared<CQVFeed>(board, 500, std::string());
  CQVBoardSignaturePtr copy = feed->GetFeedSignatureFile();
  ASSERT_TRUE(copy);
  // The copy's ids include the feed's sequence 500, so they don't clash with the ids of the
  // board's own signee and page.
  const std::string signee_id = CCacheUtil::MakePrefixedSequenceObjectId(101, 500, 23);
  const std::string page_id = CCacheUtil::MakePrefixedSequenceObjectId(150, 500, 24);
  // The copy lists just the signee and page that the feed names, not the board's four live
  // signees.
  EXPECT_EQ(ListIds(*copy, "signee"), std::vector<std::string>{signee_id});
  EXPECT_EQ(ListIds(*copy, "pages"), std::vector<std::string>{page_id});
  CQVBoardSigneePtr signee = Item<CQVBoardSignee>(signee_id);
  CQVSignaturePagePtr page = Item<CQVSignaturePage>(page_id);
  ASSERT_TRUE(signee && page);
  const std::string actor = Property(*signee, "actor").StringValue();
  EXPECT_EQ(actor, CCacheUtil::MakePrefixedSequenceObjectId(101, 500, 21));
  EXPECT_NE(actor, Property(*own, "actor").StringValue());

  feed.reset();
  // Assigning an empty board frees the old messages. Parsing alone would clear them, and protobuf
  // may keep cleared messages for reuse, so a read of an old one could go unnoticed.
  content = Board();
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
      R"(id: "B1" signatures { sequence: 100 signees { sequence: 102 order_number: "7" } })", &content));
  board->SetContent(&content);
  struct Case {
    // Plain pointers are enough, as signee, page and own keep the objects alive to the end of the
    // test.
    QVObject* object;
    const char* name;
    std::string value;
  } cases[] = {
      {signee.get(), "msg", "as left"},
      {signee.get(), "order_number", "200"},  // the board's record the copy was merged over
      {page.get(), "name", "as left"},
      {page.get(), "svg_begining_tag", ""},
      {own.get(), "order_number", ""},  // no longer in the content
  };
  for (const Case& c : cases) EXPECT_EQ(Property(*c.object, c.name).StringValue(), c.value) << c.name;
  // A copy counts the fields of its message as the activity left them, the
  // placeholder 0 included: its fields may be gone from the board.
  EXPECT_EQ(Property(*signee, "elements_count").Int32Value(), 2);
  // Without a record the property has the type of an empty variant, which differs from a count of
  // 0.
  EXPECT_EQ(Property(*own, "elements_count").m_nType, CQVVariant().m_nType);
}

}  // namespace
