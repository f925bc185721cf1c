// Page elements: dispatch and reserved names, the current view with waiting
// changes and local signing, the element kind, the annotation requests with
// the changes they send, their completions, and the element's resources.
#include "core/page/CQVPageElement.h"

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <json/json.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVContentMerge.h"
#include "core/json/QVJsonUtility.h"
#include "core/page/CQVPage.h"
#include "core/request/CQVResponseTag.h"
#include "core/util/CCacheUtil.h"
#include "testing/fakes/BoardItemTest.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/MakeTestBoard.h"
#include "testing/fakes/UserTestSupport.h"

namespace {

// Sends requests to pages and elements of a small board written as protobuf text, and checks the
// answers, the messages meant for the server and the state left behind. Requests go in through
// fake.Call, and their answers are looked up by request id with Only, Last or AnswersOf. Outgoing
// messages collect in fake.sent() or fake.uploads(), and fake.Respond plays the server's answer to
// the sent message of that index, so the order of requests within a test matters. To change the
// server's record a test edits content, sets it on the board and then has the page or element take
// it up.
const char kContent[] = R"(
  id: "B1"
  pages { sequence: 10 client_uuid: "P10"
          resources { sequence: 40 name: "pic.png" content_type: "image/png" content_length: 77 hash: "H40" }
          resources { client_uuid: "L1" name: "local.png" path: "/tmp/local.png" }
          resources { sequence: 43 name: "twice.png" content_length: 1 }
          resources { sequence: 44 name: "twice.png" content_length: 2 content_type: "image/png" }
          resources { sequence: 45 name: "twice.png" content_length: 3 is_deleted: true }
          contents { sequence: 30 client_uuid: "E30" svg_tag: "<a/>" resource: 40
                     tags { name: "type" uint64_value: 5 } tags { name: "TYPE" uint64_value: 4294967298 }
                     tags { name: "TYPE" uint64_value: 9 } creator { user { id: "U1" } } }
          contents { sequence: 31 client_uuid: "E31" svg_tag: "<b/>" } }
  pages { sequence: 11 client_uuid: "P11" contents { sequence: 32 client_uuid: "E32" } }
)";

// The change a sent request carries, without what differs on every run
// (times, new resource uuids), in protobuf's own short text form.
std::string ChangeText(const ClientRequest& request) {
  // Works on a copy, so the recorded request stays whole for further checks. Only pages directly
  // under the board are stripped; times in pages under a signature would remain.
  Board change = request.object().board();
  for (BoardPage& page : *change.mutable_pages()) {
    for (BoardPageElement& element : *page.mutable_contents()) {
      element.clear_created_time();
      element.clear_updated_time();
    }
    for (BoardResource& resource : *page.mutable_resources()) {
      // A uuid in text form has 32 hex digits and 4 hyphens, so its length is still checked
      // although the value differs from run to run and is dropped.
      EXPECT_EQ(resource.client_uuid().size(), 36u);
      resource.clear_client_uuid();
    }
  }
  return change.ShortDebugString();
}

class ElementTest : public qvtest::BoardItemTest {
 protected:
  ElementTest() : BoardItemTest(kContent) {
    // Registers the pages under short ids of the test's own, which the requests then use as their
    // object id.
    board->SaveItemObject(page, "page");
    board->SaveItemObject(other, "other");
    page->LoadElements();
    other->LoadElements();
  }

  // Gives null for an unknown id and for an item of another kind, which lets tests use it to check
  // that an element is gone.
  CQVPageElementPtr Element(const std::string& id) {
    return std::dynamic_pointer_cast<CQVPageElement>(board->GetItemObject(id));
  }
  // The outcome in result is dropped, so this suits properties that are answered at once and are
  // judged by their value.
  CQVVariant Property(QVObject& object, const std::string& name) {
    long result = QV_RESULT_ANSWERED;
    return object.GetProperty("r", "B1", "e", name, result);
  }
  // The "elements" list updates the subscription "sub" received, as
  // "operation:id" entries.
  std::vector<std::string> ElementEvents() {
    std::vector<std::string> seen;
    for (const JsonValuePtr& answer : fake.AnswersOf("sub")) {
      // An answer without this list is passed over: jsoncpp gives a null value for a missing key,
      // and a loop over null runs zero times.
      for (const Json::Value& entry : (*answer)["data"]["elements"]) {
        if (entry.isMember("operation")) seen.push_back(entry["operation"].asString() + ":" + entry["id"].asString());
      }
    }
    return seen;
  }
  // Has to run before the action whose events are to be seen. A failed ASSERT leaves only this
  // helper and not the test that called it.
  void Subscribe() {
    ASSERT_EQ(fake.Call(*page, Request("sub", "RETRIEVE_LIST", "page", R"({"property":"elements"})",
                                       R"(,"options":{"is_subscribe":true})")),
              QV_RESULT_ANSWERED);
  }

  // Member initializers run after the base class is built and before the constructor's body, so
  // board exists by now and both pages are ready when the body registers them.
  CQVPagePtr page = std::make_shared<CQVPage>(board, "B1", 10, "P10");
  CQVPagePtr other = std::make_shared<CQVPage>(board, "B1", 11, "P11");
};

TEST_F(ElementTest, DispatchAndReservedNames) {
  const char* reserved[] = {"svg_tag_type",
                            "resource_path",
                            "has_resource",
                            "resource_size",
                            "resource_content_type",
                            "resource_names",
                            "resource_paths",
                            "is_assigned_to_me",
                            "is_signed",
                            "element_signature_signee",
                            "element_current_signature_page",
                            "creator"};
  const std::set<std::string> names(std::begin(reserved), std::end(reserved));
  for (const char* name : reserved) EXPECT_TRUE(CQVPageElement::IsReservedProperty(name)) << name;
  // The list is checked in both directions: the loop above proves that the listed names are
  // reserved, and this one that no other field of the record is. "svg_tag" is a field but not
  // listed, so it must be answered from the record, while "creator" is both a field and reserved.
  // A newly reserved field has to be added to the list or this fails.
  for (int i = 0; i < BoardPageElement::descriptor()->field_count(); ++i) {
    const std::string name = BoardPageElement::descriptor()->field(i)->name();
    EXPECT_EQ(CQVPageElement::IsReservedProperty(name), names.count(name) == 1) << name;
  }
  CQVPageElementPtr element = Element(Id(30));
  ASSERT_TRUE(element);
  EXPECT_STREQ(element->GetClassName(), "CQVPageElement");
  struct Case {
    const char* type;
    const char* data;
    long result;
    int detail;  // 0: success
    const char* description;
  } cases[] = {
      {"NO_SUCH_TYPE", "null", QV_RESULT_FAILED, 400, "unsupported request type"},
      {"HAS_RESOURCE", R"({"resource_name":""})", QV_RESULT_FAILED, 406, "require parameter 'resource_name'"},
      {"GET_RESOURCE_PATH", "null", QV_RESULT_FAILED, 406, "require parameter 'resource_name'"},
      // Another list than the element's two is refused, never left unanswered.
      {"RETRIEVE_LIST", R"({"property":"elements"})", QV_RESULT_FAILED, 406, "unknown property type"},
      {"RETRIEVE_LIST", R"({"property":""})", QV_RESULT_FAILED, 406, "invalid property"},
      {"UPDATE_PAGE_SIGNATURE_ELEMENT", "{}", QV_RESULT_FAILED, 406, "current page is not signature page"},
      {"ASSIGN_PAGE_SIGNATURE_ELEMENT", "{}", QV_RESULT_FAILED, 406, "current page is not signature page"},
      {"LOCAL_UPDATE_SIGNATURE_ELEMENT", "{}", QV_RESULT_FAILED, 406, "signature object not found"},
      {"RETRIEVE_PROPERTY", R"({"properties":["svg_tag","svg_tag_type","is_signed"]})", QV_RESULT_ANSWERED, 0, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Ids follow the position in the table, from d0 to d8.
    const std::string id = "d" + std::to_string(n++);
    EXPECT_EQ(fake.Call(*element, Request(id, c.type, element->GetId(), c.data)), c.result) << c.type;
    const Json::Value answer = Only(id);
    if (c.detail == 0) {
      EXPECT_EQ(answer["code"].asString(), "RESPONSE_SUCCESS") << c.type;
    } else {
      EXPECT_EQ(answer["error"]["detail_code"].asInt(), c.detail) << c.type;
      EXPECT_EQ(answer["error"]["description"].asString(), c.description) << c.type;
    }
  }
  // d8 is the last row, so a row put in before it moves this id. The type 2 comes from 4294967298,
  // which is 2^32 + 2, cut to 32 bits. The members appear sorted by name, as jsoncpp keeps them,
  // and not in the order asked for.
  EXPECT_EQ(Compact(Only("d8")["data"]["properties"]), R"({"is_signed":false,"svg_tag":"<a/>","svg_tag_type":2})");
}

// The four rows in turn: no tags give 0; a tag named "type" in small letters does not count; of
// two TYPE tags the first decides, and its 2^32 + 2 is cut to 2; a first TYPE tag without a value
// gives 0 and does not fall through to the 9 behind it.
TEST_F(ElementTest, KindComesFromTheFirstTypeTag) {
  struct Case {
    const char* tags;
    uint32_t kind;
  } cases[] = {
      {"", 0},
      {R"(tags { name: "type" uint64_value: 5 })", 0},
      {R"(tags { name: "TYPE" uint64_value: 4294967298 } tags { name: "TYPE" uint64_value: 9 })", 2},
      {R"(tags { name: "TYPE" } tags { name: "TYPE" uint64_value: 9 })", 0},
  };
  for (const Case& c : cases) {
    BoardPageElement* record = content.mutable_pages(0)->mutable_contents(1);
    // Merging appends to repeated fields, so the tags of the previous row have to go first. A
    // merge is used because parsing would clear the rest of the record, its sequence 31 included.
    record->clear_tags();
    ASSERT_TRUE(google::protobuf::TextFormat::MergeFromString(c.tags, record));
    board->SetContent(&content);
    EXPECT_EQ(Element(Id(31))->GetSvgTagType(), c.kind) << c.tags;
  }
}

// A second read must give the same id and not that of another new actor. Element 31 has no creator
// in the content and answers an empty string.
TEST_F(ElementTest, CreatorActorIsMadeOnce) {
  const std::string first = Property(*Element(Id(30)), "creator").StringValue();
  EXPECT_EQ(first, CCacheUtil::MakeSequenceObjectId(30, 40));
  EXPECT_EQ(Property(*Element(Id(30)), "creator").StringValue(), first);
  EXPECT_EQ(Property(*Element(Id(31)), "creator").StringValue(), "");
}

// Waiting changes merge oldest first over the page's record, both the form
// of an ordinary page and that of a signature page; the local signing goes
// on top and ClearLocalChanges drops all of it.
TEST_F(ElementTest, CurrentViewMergesWaitingChangesThenSigning) {
  CQVPageElementPtr element = Element(Id(31));
  // Wraps a board change as the cache object that AddOfflineChange takes. It uses EXPECT because
  // gtest allows ASSERT only in functions that return void.
  const auto change = [](const char* text) {
    auto object = std::make_shared<CacheObject>();
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, object->mutable_board()));
    return object;
  };
  element->AddOfflineChange(change(R"(pages { sequence: 10 contents { sequence: 31 svg_tag: "<old/>"
                                        tags { name: "TYPE" uint64_value: 3 } } })"),
                            "c1");
  element->AddOfflineChange(change(R"(signatures { sequence: 7 pages { sequence: 10
                                        contents { sequence: 31 svg_tag: "<new/>" highlight: true } } })"),
                            "c2");
  element->UpdateCurrentObject();
  // Both changes set svg_tag, and the later c2 wins. The highlight comes from c2 alone and the
  // type 3 from c1 alone, so a change must leave untouched what it does not name.
  EXPECT_EQ(element->GetBoardPageElement()->svg_tag(), "<new/>");
  EXPECT_TRUE(element->GetBoardPageElement()->highlight());
  EXPECT_EQ(element->GetSvgTagType(), 3u);
  // The server's record changes underneath: seen through the changes.
  content.mutable_pages(0)->mutable_contents(1)->set_resource_name("pushed");
  board->SetContent(&content);
  element->UpdateCurrentObject();
  // resource_name is in neither waiting change, so the server's new value shows through, while
  // svg_tag is still covered by c2.
  EXPECT_EQ(element->GetBoardPageElement()->resource_name(), "pushed");
  EXPECT_EQ(element->GetBoardPageElement()->svg_tag(), "<new/>");
  element->RemoveOfflineChange("c1");
  element->RemoveOfflineChange("c2");
  element->UpdateCurrentObject();
  // Compares addresses, not contents: with nothing waiting, the view is the server's record itself
  // and not a copy of it.
  EXPECT_EQ(element->GetBoardPageElement(), &content.pages(0).contents(1));
  element->ClearLocalChanges();
  EXPECT_EQ(element->GetBoardPageElement()->svg_tag(), "<b/>");
}

TEST_F(ElementTest, CreateSingleMultiAndDeleteSendTheirChanges) {
  Subscribe();
  // One element with a resource pair: an upload; silent and no feed.
  ASSERT_EQ(fake.Call(*page, Request("R", "CREATE_PAGE_ELEMENT", "page",
                                     R"({"svg_tag":"<p/>","type":7,"generate_feed":false,
                                         "resource_names":["n.png"],"resource_paths":["/tmp/n.png"]})",
                                     R"(,"options":{"silent":true})")),
            QV_RESULT_PENDING);
  EXPECT_EQ(Only("R")["code"].asString(), "RESPONSE_PENDING");
  EXPECT_EQ(Only("R")["data"]["item_id"].asString(), "R");
  // A create that brings a file goes out as an upload, so it is found here and not in fake.sent().
  ASSERT_EQ(fake.uploads().size(), 1u);
  const ClientRequest& upload = *fake.uploads()[0].request;
  EXPECT_EQ(upload.type(), BOARD_REQUEST_UPLOAD_PAGE_ELEMENT);
  EXPECT_EQ(fake.uploads()[0].tag->request_type, "UPLOAD_PAGE_ELEMENT");
  // The element's client uuid is the request id, and the type 7 has become a TYPE tag. The file is
  // listed beside the contents, under the page.
  EXPECT_EQ(ChangeText(upload),
            Canonical(R"(id: "B1" pages { sequence: 10 contents { client_uuid: "R" svg_tag: "<p/>"
                         tags { name: "TYPE" uint64_value: 7 } } resources { path: "/tmp/n.png" name: "n.png" } })"));
  // The silent option and "generate_feed": false add one parameter each, and the order is checked
  // too.
  ASSERT_EQ(upload.params_size(), 2);
  EXPECT_EQ(upload.params(0).name(), BOARD_REQUEST_PUSH_NOTIFICATION_OFF);
  EXPECT_EQ(upload.params(1).name(), BOARD_REQUEST_SUPPRESS_FEED);
  // The element exists under the request's id before the server has answered.
  EXPECT_EQ(Element("R")->GetBoardPageElement()->svg_tag(), "<p/>");
  std::vector<std::string> names;
  Element("R")->GetResourceNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"n.png"});
  // The upload ends when the resource manager says so; the queue goes on.
  quorvel::internal_sdk_core::IResourcesMgrDelegate& delegate = *page;
  auto accepted = std::make_shared<ClientResponse>();
  accepted->set_code(RESPONSE_SUCCESS);
  // Called through the delegate interface, with the very request and tag that were recorded, since
  // these are what tie the end of the upload to the waiting request R.
  delegate.OnResourceUploadReady("", "", fake.uploads()[0].request, accepted, fake.uploads()[0].tag);
  EXPECT_EQ(Last("R")["data"]["item_id"].asString(), "R");

  // Several at once: ids R2-0.. in order, the final answer under "elements".
  ASSERT_EQ(fake.Call(*page, Request("R2", "CREATE_PAGE_ELEMENT", "page",
                                     R"({"svg_tags":["<x/>","","<y/>",1],"types":[7,-1,"t",0.5]})")),
            QV_RESULT_FAILED);  // two fragments against one type
  // Unusable entries are dropped before the counts are compared. The empty string and the number 1
  // leave svg_tags with two, while -1, "t" and 0.5 leave types with the 7 alone.
  EXPECT_EQ(Only("R2")["error"]["description"].asString(), "svg tags and types mismatch");
  ASSERT_EQ(fake.Call(*page, Request("R3", "CREATE_PAGE_ELEMENT", "page",
                                     R"({"svg_tags":["<x/>","<y/>","<z/>"],"types":[7,0,4294967296]})")),
            QV_RESULT_PENDING);
  EXPECT_EQ(Compact(Only("R3")["data"]), R"({"elements":[{"item_id":"R3-0"},{"item_id":"R3-1"},{"item_id":"R3-2"}]})");
  // The first message in sent(): R went out as an upload and R2 was refused, so index 0 is R3 and
  // the deletion below becomes index 1.
  ASSERT_EQ(fake.sent().size(), 1u);
  // Only the first element gets a TYPE tag. A type of 0 adds none, and neither does 4294967296,
  // which is 2^32 and has 0 in its low 32 bits.
  EXPECT_EQ(ChangeText(*fake.sent()[0].request),
            Canonical(R"(id: "B1" pages { sequence: 10
                         contents { client_uuid: "R3-0" svg_tag: "<x/>" tags { name: "TYPE" uint64_value: 7 } }
                         contents { client_uuid: "R3-1" svg_tag: "<y/>" }
                         contents { client_uuid: "R3-2" svg_tag: "<z/>" } })"));
  fake.Respond(0, "code: RESPONSE_SUCCESS");
  // The final answer repeats the ids of the interim one, under the same key and in the same order.
  EXPECT_EQ(Compact(Last("R3")["data"]), R"({"elements":[{"item_id":"R3-0"},{"item_id":"R3-1"},{"item_id":"R3-2"}]})");
  EXPECT_EQ(Last("R3")["code"].asString(), "RESPONSE_SUCCESS");

  // Delete: another page's element and unknown ids are left out.
  ASSERT_EQ(fake.Call(*page, Request("D", "DELETE_PAGE_ELEMENT", "page",
                                     "{\"elements\":[\"" + Id(32) + "\",\"nothing\",\"" + Id(30) + "\",3]}")),
            QV_RESULT_PENDING);
  // Of the four entries just element 30 is left: 32 is on page 11, "nothing" is no known id, and 3
  // is not a string.
  EXPECT_EQ(Compact(Only("D")["data"]), "{\"elements\":[{\"item_id\":\"" + Id(30) + "\"}]}");
  ASSERT_EQ(fake.sent().size(), 2u);
  // A deletion names the element by its sequence and sets the flag; the drawing and the tags are
  // not sent along.
  EXPECT_EQ(ChangeText(*fake.sent()[1].request),
            Canonical(R"(id: "B1" pages { sequence: 10 contents { sequence: 30 is_deleted: true } })"));
  // The deletion shows at once, before the server has answered, and the element named from the
  // other page is untouched.
  EXPECT_TRUE(Element(Id(30))->GetBoardPageElement()->is_deleted());
  EXPECT_FALSE(Element(Id(32))->GetBoardPageElement()->is_deleted());
  EXPECT_EQ(fake.Call(*page, Request("D2", "DELETE_PAGE_ELEMENT", "page", "{\"elements\":[\"" + Id(32) + "\"]}")),
            QV_RESULT_FAILED);
  // When no usable element is left, the request fails instead of sending an empty change.
  EXPECT_EQ(Only("D2")["error"]["description"].asString(), "invalid page element");
  // Refused: the element is back.
  fake.Respond(1, "code: RESPONSE_ERROR_PERMISSION");
  EXPECT_EQ(Last("D")["error"]["detail_code"].asInt(), 403);
  // The refusal takes the waiting change away, and the server's record, in which the element is
  // not deleted, shows again.
  EXPECT_FALSE(Element(Id(30))->GetBoardPageElement()->is_deleted());

  const std::vector<std::string> expected = {"ADD:R", "ADD:R3-0", "ADD:R3-1", "ADD:R3-2", "DELETE:" + Id(30)};
  const std::vector<std::string> seen = ElementEvents();
  // Only the beginning is compared, so events that follow the refusal may come without breaking
  // this. The length is checked first because the range below would otherwise run past the end.
  ASSERT_GE(seen.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + expected.size()), expected);
}

// The push of an earlier change of the element comes while this client's
// deletion of it waits for its answer (the server answers a change before it
// pushes it): the subscribers, who heard the element deleted, hear no update
// that would list it again.
TEST_F(ElementTest, APushWhileItsDeletionWaitsKeepsTheElementDeleted) {
  Subscribe();
  ASSERT_EQ(
      fake.Call(*page, Request("D", "DELETE_PAGE_ELEMENT", "page", "{\"elements\":[\"" + Id(30) + "\"]}")),
      QV_RESULT_PENDING);
  BoardPage pushed;
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
      R"(sequence: 10 contents { sequence: 30 client_uuid: "E30" svg_tag: "<pushed/>" })", &pushed));
  content.mutable_pages(0)->mutable_contents(0)->set_svg_tag("<pushed/>");
  // The board has to hold the new record before the page hears of the update, so that the page
  // merges the waiting deletion over the new state and not over the old one.
  board->SetContent(&content);
  page->OnObjectUpdate(pushed);
  // The flag comes from the waiting deletion, which lies on top of the pushed record.
  EXPECT_TRUE(Element(Id(30))->GetBoardPageElement()->is_deleted());
  // The whole list is compared, so an additional UPDATE for the pushed drawing would fail here.
  EXPECT_EQ(ElementEvents(), std::vector<std::string>{"DELETE:" + Id(30)});
  fake.Respond(0, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(Last("D")["code"].asString(), "RESPONSE_SUCCESS");
}

TEST_F(ElementTest, UpdateElementChecksPairsAndQueues) {
  CQVPageElementPtr element = Element(Id(31));
  // One bad pair in each row: a name without a path, a number in place of a name, and an empty
  // name beside a good pair. A single bad entry refuses the whole request.
  struct Case {
    const char* data;
    const char* description;
  } refused[] = {
      {R"({"resource_names":["a"],"resource_paths":[]})", "resource name path pair mismatch"},
      {R"({"resource_names":["a",3],"resource_paths":["/a","/b"]})", "resource name path pair mismatch"},
      {R"({"resource_names":["a",""],"resource_paths":["/a","/b"]})", "resource name path pair mismatch"},
  };
  int n = 0;
  for (const Case& c : refused) {
    const std::string id = "bad" + std::to_string(n++);
    EXPECT_EQ(fake.Call(*element, Request(id, "UPDATE_PAGE_ELEMENT", element->GetId(), c.data)), QV_RESULT_FAILED);
    EXPECT_EQ(Only(id)["error"]["description"].asString(), c.description) << c.data;
  }
  Subscribe();
  ASSERT_EQ(fake.Call(*element, Request("u", "UPDATE_PAGE_ELEMENT", element->GetId(), "{}")), QV_RESULT_PENDING);
  EXPECT_EQ(Only("u")["data"]["item_id"].asString(), element->GetId());
  EXPECT_EQ(ElementEvents(), std::vector<std::string>{"UPDATE:" + element->GetId()});
  // The three refused requests have sent nothing, so the update is the first message.
  ASSERT_EQ(fake.sent().size(), 1u);
  EXPECT_EQ(fake.sent()[0].request->type(), BOARD_REQUEST_UPDATE_PAGE_ELEMENT);
  // An update without an svg_tag sends an empty one, which clears the drawing instead of leaving
  // it alone; the view shows the same just below.
  EXPECT_EQ(ChangeText(*fake.sent()[0].request),
            Canonical(R"(id: "B1" pages { sequence: 10 contents { sequence: 31 client_uuid: "E31" svg_tag: "" } })"));
  EXPECT_EQ(element->GetBoardPageElement()->svg_tag(), "");
  fake.Respond(0, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(Last("u")["code"].asString(), "RESPONSE_SUCCESS");
  // On success the waiting change is dropped as well. No push has come in this test, so the view
  // is the server's record again, still with "<b/>".
  EXPECT_EQ(element->GetBoardPageElement(), &content.pages(0).contents(1));

  // The page gone before the answer: still answered, once.
  ASSERT_EQ(fake.Call(*element, Request("gone", "UPDATE_PAGE_ELEMENT", element->GetId(), R"({"svg_tag":"<c/>"})")),
            QV_RESULT_PENDING);
  ASSERT_EQ(fake.sent().size(), 2u);
  // The board's entry and the fixture's pointer both have to go, or the page would live on and the
  // element could still lock it. The element itself is kept by the local pointer.
  board->RemoveItemObject(page);
  page.reset();
  fake.Respond(1, "code: RESPONSE_SUCCESS");
  // The server accepted the change, yet the request is answered as failed, because the page it
  // belongs to can no longer be reached.
  EXPECT_EQ(Last("gone")["error"]["detail_code"].asInt(), 406);
  EXPECT_EQ(Last("gone")["error"]["description"].asString(), "invalid page object");
}

// A board that exists only here sends nothing: every form answers success
// at once, the multi form and the element's update included.
TEST_F(ElementTest, LocalOnlyBoardAnswersAtOnce) {
  board->SetLocalOnly(true);
  struct Case {
    const char* id;
    const char* type;
    bool on_page;
    const char* data;
    const char* answer_key;
  } cases[] = {
      {"one", "CREATE_PAGE_ELEMENT", true, R"({"svg_tag":"<p/>"})", "item_id"},
      {"many", "CREATE_PAGE_ELEMENT", true, R"({"svg_tags":["<p/>","<q/>"],"types":[1,2]})", "elements"},
      {"upd", "UPDATE_PAGE_ELEMENT", false, R"({"svg_tag":"<q/>"})", "item_id"},
  };
  for (const Case& c : cases) {
    // The cast gives both arms one type. A page and an element share just their base, so without
    // it the expression would not compile.
    QVObject& target = c.on_page ? static_cast<QVObject&>(*page) : *Element(Id(31));
    EXPECT_EQ(fake.Call(target, Request(c.id, c.type, "x", c.data)), QV_RESULT_ANSWERED) << c.id;
    EXPECT_EQ(Only(c.id)["code"].asString(), "RESPONSE_SUCCESS") << c.id;
    EXPECT_TRUE(Only(c.id)["data"].isMember(c.answer_key)) << c.id;
  }
  // Ids count from 0, so "many-1" is the second drawing, kept on the board although nothing was
  // sent.
  EXPECT_EQ(Element("many-1")->GetBoardPageElement()->svg_tag(), "<q/>");
  EXPECT_TRUE(fake.sent().empty());
}

// Leaving local-only mode: what was drawn meanwhile and never sent leaves
// the board and its page; the elements the server has stay.
TEST_F(ElementTest, LeavingLocalOnlyModeDropsWhatWasDrawnInItAndKeepsTheServers) {
  // The mode comes first and the page after it, since elements are marked by the state of the
  // board at the time they are loaded. The fixture's own page was loaded before and is not used
  // here; the new one stands for the same page 10.
  board->SetLocalOnly(true);
  // Elements loaded while the board is local-only are held as made in it.
  auto drawing = std::make_shared<CQVPage>(board, "B1", 10, "P10");
  board->SaveItemObject(drawing, "drawing");
  drawing->LoadElements();
  ASSERT_EQ(fake.Call(*drawing, Request("drawn", "CREATE_PAGE_ELEMENT", "drawing", R"({"svg_tag":"<p/>"})")),
            QV_RESULT_ANSWERED);
  // Reads the page's list anew at each call, so the same lambda serves before and after the mode
  // ends. A set is used because the order does not matter.
  const auto ids = [&] {
    std::vector<CQVPageElementPtr> elements;
    drawing->GetElements(elements);
    std::set<std::string> listed;
    for (const CQVPageElementPtr& element : elements) listed.insert(element->GetId());
    return listed;
  };
  ASSERT_EQ(ids(), (std::set<std::string>{Id(30), Id(31), "drawn"}));
  ASSERT_NE(Element("drawn"), nullptr);
  // A comment and a change of an element of the server's made in the mode.
  ASSERT_EQ(fake.Call(*drawing, Request("said", "CREATE_PAGE_COMMENT", "drawing", R"({"text":"here"})")),
            QV_RESULT_ANSWERED);
  // A comment leaves two items on the board, itself and its feed, and both have to be gone later.
  const std::string comment_feed = Only("said")["data"]["feed_id"].asString();
  ASSERT_FALSE(comment_feed.empty());
  ASSERT_NE(board->GetItemObject("said"), nullptr);
  ASSERT_EQ(fake.Call(*Element(Id(31)), Request("moved", "UPDATE_PAGE_ELEMENT", Id(31), R"({"svg_tag":"<m/>"})")),
            QV_RESULT_ANSWERED);
  ASSERT_EQ(Element(Id(31))->GetBoardPageElement()->svg_tag(), "<m/>");

  // Setting the mode that is already on reports false and drops nothing: the two elements of the
  // server's and the drawn one are still there. The next call really changes it and reports true.
  EXPECT_FALSE(board->SetLocalOnly(true));
  EXPECT_EQ(ids().size(), 3u);
  EXPECT_TRUE(board->SetLocalOnly(false));
  EXPECT_EQ(Element("drawn"), nullptr);
  EXPECT_EQ(ids(), (std::set<std::string>{Id(30), Id(31)}));
  EXPECT_NE(Element(Id(30)), nullptr);
  // Nothing of the mode is left to come back at a later refusal.
  EXPECT_EQ(drawing->OfflineChangeCount(), 0u);
  EXPECT_EQ(board->GetItemObject("said"), nullptr);
  EXPECT_EQ(board->GetItemObject(comment_feed), nullptr);
  EXPECT_EQ(Element(Id(31))->OfflineChangeCount(), 0u);
  // The element of the server's stays, but its change made in the mode is undone and the record's
  // "<b/>" is back.
  EXPECT_EQ(Element(Id(31))->GetBoardPageElement()->svg_tag(), "<b/>");
  // Leaving the mode does not send later what was held back during it.
  EXPECT_TRUE(fake.sent().empty());
}

TEST_F(ElementTest, ResourcesByNameAndOwn) {
  // Stands in for the user host that the download code asks for; without a current host, reading
  // the path of a resource on the server fails. It also records the downloads and decides their
  // result.
  qvusertest::FakeUserHost host;
  CQVPageElementPtr element = Element(Id(30));
  struct Case {
    const char* type;
    const char* name;
    std::string data;
  } cases[] = {
      {"HAS_RESOURCE", "pic.png", R"({"result":true})"},
      {"HAS_RESOURCE", "none.png", R"({"result":false})"},
      {"GET_RESOURCE_SIZE", "pic.png", R"({"result":77})"},
      {"GET_RESOURCE_SIZE", "none.png", R"({"result":0})"},
      {"GET_RESOURCE_CONTENT_TYPE", "none.png", R"({"result":""})"},
      // A name given twice answers the later one; a deleted one is no longer there.
      {"GET_RESOURCE_SIZE", "twice.png", R"({"result":2})"},
      {"GET_RESOURCE_CONTENT_TYPE", "twice.png", R"({"result":"image/png"})"},
      // Not on the server yet: its local path at once.
      {"GET_RESOURCE_PATH", "local.png", R"({"properties":{"resource_path":"/tmp/local.png"}})"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "q" + std::to_string(n++);
    fake.Call(*element, Request(id, c.type, element->GetId(), std::string(R"({"resource_name":")") + c.name + "\"}"));
    // The return value is not checked; the data tells a found resource from a missing one. An
    // unknown name is no error for these types: it answers false, 0 or an empty string.
    EXPECT_EQ(Compact(Only(id)["data"]), c.data) << c.type << " " << c.name;
  }
  // Element 30 names resource 40. Element 31 has neither a sequence nor a local path.
  EXPECT_TRUE(Property(*element, "has_resource").BoolValue());
  EXPECT_FALSE(Property(*Element(Id(31)), "has_resource").BoolValue());

  // Not cached: pending, then answered under the same id when it arrives.
  host.download_result = QV_RESULT_PENDING;
  ASSERT_EQ(fake.Call(*element, Request("p", "GET_RESOURCE_PATH", element->GetId(), R"({"resource_name":"pic.png"})")),
            QV_RESULT_PENDING);
  EXPECT_EQ(Only("p")["code"].asString(), "RESPONSE_PENDING");
  ASSERT_EQ(host.downloads.size(), 1u);
  // The path is made of the board's id, the page's sequence and the resource's sequence. No
  // signature is involved, so the short form is used.
  EXPECT_EQ(host.downloads[0].url, "/board/B1/10/40");
  quorvel::internal_sdk_core::IResourcesMgrDelegate& delegate = *element;
  // H40 is the hash of pic.png in the content. The callback names the file by this key, and the
  // waiting request is found through it.
  delegate.OnResourceDownloadReady("H40", "/cache/H40", "");
  EXPECT_EQ(Last("p")["data"]["properties"]["resource_path"].asString(), "/cache/H40");
  // A read that asked for progress hears it while the transfer runs; one
  // that did not hears nothing until the end. A failure carries the
  // transfer's code and type.
  ASSERT_EQ(fake.Call(*element, Request("told", "GET_RESOURCE_PATH", element->GetId(), R"({"resource_name":"pic.png"})",
                                        R"(,"options":{"report_progress":true})")),
            QV_RESULT_PENDING);
  ASSERT_EQ(fake.Call(*element, Request("untold", "GET_RESOURCE_PATH", element->GetId(),
                                        R"({"resource_name":"pic.png"})")),
            QV_RESULT_PENDING);
  delegate.OnResourceDownloadProgress("H40", 300, 1200, "");
  // Two answers so far: the pending one at the start and this progress report, which again has the
  // pending code and adds 300 of 1200 bytes.
  ASSERT_EQ(fake.AnswersOf("told").size(), 2u);
  EXPECT_EQ(Last("told")["code"].asString(), "RESPONSE_PENDING");
  EXPECT_EQ(Last("told")["data"]["bytes"].asUInt64(), 300u);
  EXPECT_EQ(Last("told")["data"]["total_bytes"].asUInt64(), 1200u);
  EXPECT_EQ(fake.AnswersOf("untold").size(), 1u);
  // Both requests wait for the same hash, so one failed transfer has to end the two of them.
  delegate.OnResourceDownloadError("H40", 503, 10, "", "");
  for (const char* id : {"told", "untold"}) {
    EXPECT_EQ(Last(id)["code"].asString(), "RESPONSE_FAILED") << id;
    EXPECT_EQ(Last(id)["error"]["detail_code"].asInt(), 503) << id;
    EXPECT_EQ(Last(id)["tp_error_type"].asUInt(), 10u) << id;
  }
  // A refused download fails at once: no end would answer it.
  host.download_result = QV_RESULT_FAILED;
  // This time the path is read as a property and for the element's own resource, without a name.
  // The refusal has to come through on that way too.
  EXPECT_EQ(fake.Call(*element, Request("no", "RETRIEVE_PROPERTY", element->GetId(),
                                        R"({"properties":["resource_path"]})")),
            QV_RESULT_FAILED);
  EXPECT_EQ(Only("no")["code"].asString(), "RESPONSE_FAILED");
}

}  // namespace
