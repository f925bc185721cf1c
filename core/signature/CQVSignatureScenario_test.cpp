// test-label: e2e
// test-timeout: 300
// The whole core against the protocol test server, signed in with the
// fixture's token: annotating a page, preparing an e-signature document,
// signing it locally and on the server, declining and deleting it, and a
// feed's copy of it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/user/CQVAnonymousUser.h"
#include "testing/QvTracerTesting.h"
#include "testing/fakes/ScenarioCore.h"

namespace {

constexpr char kToken[] = "fixture-token-ada-0001";
constexpr char kBoard[] = "BSIGN00000000000000001";
constexpr char kViewed[] = "BSIGN00000000000000002";
constexpr char kViewToken[] = "vt-sign-viewed";

class SignatureScenario : public qvtest::ScenarioCore {
 protected:
  void SetUp() override {
    StartServer("signatures.textproto", "signature-scenario");
    StartCore(kToken);
    SubscribeBoard(kBoard);
  }

  // A request to an item of the board, with further members in rest.
  Json::Value ToItem(const std::string& item, const std::string& id, const std::string& type,
                     const std::string& data = "{}", const std::string& rest = "", const char* board = kBoard) {
    return On(board, id, type, data, R"("item_id":")" + item + "\"" + (rest.empty() ? "" : "," + rest));
  }
  Json::Value Value(const std::string& item, const std::string& name, const char* board = kBoard) {
    return ToItem(item, "read-" + name, "RETRIEVE_PROPERTY", R"({"properties":[")" + name + "\"]}", "", board)
        ["data"]["properties"][name];
  }
  // The ids of an item's list (the board's own when item is empty).
  std::vector<std::string> Ids(const std::string& item, const std::string& list, const std::string& id = "list",
                               bool subscribe = false, const char* board = kBoard) {
    const std::string data = R"({"property":")" + list + "\"}";
    const std::string options = subscribe ? R"("options":{"is_subscribe":true})" : "";
    const Json::Value answer = item.empty() ? On(board, id, "RETRIEVE_LIST", data, options)
                                            : ToItem(item, id, "RETRIEVE_LIST", data, options, board);
    std::vector<std::string> ids;
    for (const Json::Value& entry : answer["data"][list]) ids.push_back(entry["id"].asString());
    return ids;
  }
  // The item of the list whose "sequence" is sequence; empty when none.
  std::string BySequence(const std::string& item, const std::string& list, uint64_t sequence,
                         const char* board = kBoard) {
    for (const std::string& id : Ids(item, list, "list", false, board)) {
      if (Value(id, "sequence", board).asUInt64() == sequence) return id;
    }
    return {};
  }
  std::string PageId(int sequence) {
    return On(kBoard, "page", "QUERY_OBJECT_BY_SEQUENCE", R"({"type":"page","sequence":)" + std::to_string(sequence) +
                                                                "}")["data"]["item_id"]
        .asString();
  }
  std::string Signature(const char* board = kBoard) {
    const std::vector<std::string> ids = Ids("", "signatures", "signatures", false, board);
    return ids.empty() ? std::string() : ids.front();
  }
  // The operations told to a list's subscriber, as "OPERATION id".
  std::vector<std::string> Told(const std::string& request_id, const std::string& list) {
    std::vector<std::string> told;
    for (const Json::Value& answer : sink_.To(request_id)) {
      for (const Json::Value& entry : answer["data"][list]) {
        if (entry.isMember("operation")) told.push_back(entry["operation"].asString() + " " + entry["id"].asString());
      }
    }
    return told;
  }
  static bool Has(const std::vector<std::string>& all, const std::string& wanted) {
    for (const std::string& one : all) {
      if (one == wanted) return true;
    }
    return false;
  }
  // The one request of that type that reached the server, as it recorded it.
  Json::Value Sent(const std::string& type) {
    const Json::Value sent = Arrived(type);
    EXPECT_EQ(sent.size(), 1u) << type;
    return sent.empty() ? Json::Value() : sent[sent.size() - 1];
  }
  std::string SentOnce(const std::string& type) { return Sent(type)["text"].asString(); }
  // The signees a request that reached the server names, by sequence.
  static std::map<std::string, Json::Value> SigneesOf(const Json::Value& arrived) {
    std::map<std::string, Json::Value> named;
    for (const Json::Value& signee : arrived["json"]["object"]["board"]["signatures"][0]["signees"]) {
      named[signee["sequence"].asString()] = signee;
    }
    return named;
  }
  static bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  std::string Final(const std::string& request_id) {
    const Json::Value answer = WaitFinal(request_id);
    EXPECT_EQ(Finals(request_id).size(), 1u) << request_id << " answered more than once";
    return answer["code"].asString();
  }
  void PushFirst(bool first) {
    ASSERT_EQ(Control("POST", "/signatures", std::string(R"({"push_first":)") + (first ? "true" : "false") + "}"), 200);
  }
};

TEST_F(SignatureScenario, AnnotatingAPage) {
  const std::string page = PageId(1);
  ASSERT_FALSE(page.empty());
  Ids(page, "elements", "elements", true);

  // One annotation with a file: the server's copy comes back whole.
  std::string bytes = "png:";
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>('a' + i % 26);
  const std::string file = WriteTestFile("signature-scenario-photo.png", bytes);
  const Json::Value created = ToItem(page, "with-file", "CREATE_PAGE_ELEMENT",
                                     R"({"svg_tag":"<image/>","type":7,"resource_names":["photo.png"],)"
                                     R"("resource_paths":[")" + file + "\"]}");
  ASSERT_EQ(created["code"].asString(), "RESPONSE_PENDING");
  const std::string photo = created["data"]["item_id"].asString();
  EXPECT_TRUE(Has(Told("elements", "elements"), "ADD " + photo));
  EXPECT_EQ(Final("with-file"), "RESPONSE_SUCCESS");
  EXPECT_EQ(WaitFinal("with-file")["data"]["item_id"].asString(), photo);
  EXPECT_TRUE(Holds(SentOnce("BOARD_REQUEST_UPLOAD_PAGE_ELEMENT"), "TYPE"));
  ASSERT_TRUE(loop_.RunUntil([&] { return Value(photo, "sequence").asUInt64() != 0; }));
  EXPECT_EQ(Value(photo, "svg_tag_type").asInt64(), 7);
  // The file, from the cache or downloaded first.
  Json::Value path = ToItem(photo, "path", "GET_RESOURCE_PATH", R"({"resource_name":"photo.png"})");
  if (path["code"].asString() == "RESPONSE_PENDING") {
    EXPECT_EQ(Final("path"), "RESPONSE_SUCCESS");
    path = WaitFinal("path");
  }
  EXPECT_EQ(path["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(qvtest::ReadFile(path["data"]["properties"]["resource_path"].asString()), bytes);

  // Several at once: one request, each element named after it, the final
  // answer under "elements".
  const Json::Value several =
      ToItem(page, "R", "CREATE_PAGE_ELEMENT", R"({"svg_tags":["<a/>","<b/>","<c/>"],"types":[1,2,3]})");
  ASSERT_EQ(several["code"].asString(), "RESPONSE_PENDING");
  ASSERT_EQ(several["data"]["elements"].size(), 3u);
  EXPECT_EQ(Final("R"), "RESPONSE_SUCCESS");
  EXPECT_EQ(WaitFinal("R")["data"]["elements"], several["data"]["elements"]);
  const std::string sent = SentOnce("BOARD_REQUEST_CREATE_PAGE_ELEMENT");
  for (const char* uuid : {"\"R-0\"", "\"R-1\"", "\"R-2\""}) EXPECT_TRUE(Holds(sent, uuid)) << uuid;

  // An update, and a deletion that names another page's element too.
  const std::string drawn = BySequence(page, "elements", 101);
  const std::string other = BySequence(PageId(2), "elements", 201);
  ASSERT_FALSE(drawn.empty());
  ASSERT_FALSE(other.empty());
  ToItem(drawn, "update", "UPDATE_PAGE_ELEMENT", R"({"svg_tag":"<path d='M1 1'/>"})");
  EXPECT_EQ(Value(drawn, "svg_tag").asString(), "<path d='M1 1'/>");
  EXPECT_EQ(Final("update"), "RESPONSE_SUCCESS");
  ToItem(page, "delete", "DELETE_PAGE_ELEMENT", R"({"elements":[")" + drawn + R"(",")" + other + "\"]}");
  EXPECT_EQ(Final("delete"), "RESPONSE_SUCCESS");
  const std::string deleted = SentOnce("BOARD_REQUEST_DELETE_PAGE_ELEMENT");
  EXPECT_TRUE(Holds(deleted, "sequence: 101"));
  EXPECT_FALSE(Holds(deleted, "sequence: 201"));
  EXPECT_FALSE(Value(other, "is_deleted").asBool());
  EXPECT_TRUE(Has(Told("elements", "elements"), "DELETE " + drawn));

  // Refused: the new element goes again, the deleted one comes back.
  ASSERT_EQ(Control("POST", "/rules", R"({"type":"BOARD_REQUEST_CREATE_PAGE_ELEMENT","code":403,"times":1})"), 200);
  const std::string ghost = ToItem(page, "refused", "CREATE_PAGE_ELEMENT", R"({"svg_tag":"<x/>"})")["data"]["item_id"]
                                .asString();
  EXPECT_EQ(Final("refused"), "RESPONSE_FAILED");
  EXPECT_TRUE(Has(Told("elements", "elements"), "DELETE " + ghost));
  const std::string kept = BySequence(page, "elements", 102);
  ASSERT_EQ(Control("POST", "/rules", R"({"type":"BOARD_REQUEST_DELETE_PAGE_ELEMENT","code":403,"times":1})"), 200);
  ToItem(page, "refused-delete", "DELETE_PAGE_ELEMENT", R"({"elements":[")" + kept + "\"]}");
  EXPECT_EQ(Final("refused-delete"), "RESPONSE_FAILED");
  EXPECT_FALSE(Value(kept, "is_deleted").asBool());
  const std::vector<std::string> listed = Ids(page, "elements", "after");
  EXPECT_TRUE(Has(listed, kept));
  EXPECT_FALSE(Has(listed, ghost));
}

TEST_F(SignatureScenario, PreparingADocument) {
  const std::string signature = Signature();
  ASSERT_FALSE(signature.empty());
  // Ordered by number as a number, the unnumbered last.
  std::vector<uint64_t> order;
  for (const std::string& id : Ids(signature, "signee")) {
    if (!Value(id, "is_deleted").asBool()) order.push_back(Value(id, "sequence").asUInt64());
  }
  EXPECT_EQ(order, (std::vector<uint64_t>{62, 61, 66, 63, 64}));

  ToItem(signature, "add", "CREATE_SIGNATURE_SIGNEE", R"({"email":"grace@example.test"})");
  EXPECT_EQ(Final("add"), "RESPONSE_SUCCESS");
  const std::string grace = WaitFinal("add")["data"]["signee_id"].asString();
  ASSERT_FALSE(grace.empty());
  EXPECT_NE(Value(grace, "sequence").asUInt64(), 0u);
  EXPECT_TRUE(Holds(SentOnce("BOARD_REQUEST_ADD_SIGNATURE_SIGNEE"), "grace@example.test"));
  const std::string actor = Value(grace, "actor").asString();
  ASSERT_FALSE(actor.empty());

  const std::string carol = BySequence(signature, "signee", 62);
  const std::string bob = BySequence(signature, "signee", 61);
  ToItem(signature, "reorder", "REORDER_SIGNATURE_SIGNEE",
         R"({"signees":[")" + carol + R"(",")" + actor + R"(",")" + bob + "\"]}");
  EXPECT_EQ(Final("reorder"), "RESPONSE_SUCCESS");
  std::map<std::string, Json::Value> reordered = SigneesOf(Sent("BOARD_REQUEST_UPDATE_SIGNATURE_SIGNEE"));
  EXPECT_EQ(reordered.size(), 2u);
  EXPECT_EQ(reordered["62"]["order_number"].asString(), "100");
  EXPECT_EQ(reordered["61"]["order_number"].asString(), "300");

  // New fields, with the push after the answer and before it.
  const std::vector<std::string> pages = Ids(signature, "pages");
  ASSERT_EQ(pages.size(), 2u);
  for (bool first : {false, true}) {
    PushFirst(first);
    const std::string id = first ? "field-first" : "field-after";
    ToItem(pages[0], id, "CREATE_PAGE_SIGNATURE_ELEMENT", R"({"svg_tag":"<field/>","type":20})");
    EXPECT_EQ(Final(id), "RESPONSE_SUCCESS") << id;
    const Json::Value field = WaitFinal(id)["data"]["element_id"];
    // The answer names the field in either order: before its push, the
    // field reads the answer's own record.
    ASSERT_TRUE(field.isString() && !field.asString().empty()) << WaitFinal(id);
    EXPECT_EQ(Value(field.asString(), "svg_tag_type").asInt64(), 20) << id;
    EXPECT_NE(Value(field.asString(), "sequence").asUInt64(), 0u) << id;
  }
  // The later push merges into the field made from the answer: no second one.
  loop_.RunFor(std::chrono::milliseconds(200));
  EXPECT_EQ(Ids(pages[0], "elements").size(), 4u);

  // Bob's field moves to Carol.
  const std::string bobs = BySequence(pages[0], "elements", 5101);
  ToItem(bobs, "move", "ASSIGN_PAGE_SIGNATURE_ELEMENT", R"({"signee_id":")" + carol + "\"}");
  EXPECT_EQ(Final("move"), "RESPONSE_SUCCESS");
  ASSERT_TRUE(loop_.RunUntil([&] { return Value(carol, "elements_count").asInt() == 2; }));
  EXPECT_EQ(Value(bob, "elements_count").asInt(), 0);
  EXPECT_EQ(Value(bobs, "element_signature_signee").asString(), carol);

  // Bob, Dan, Eve and Grace have no fields: they leave, then it starts.
  ToItem(signature, "start", "START_SIGNATURE");
  EXPECT_EQ(Final("start"), "RESPONSE_SUCCESS");
  const Json::Value cleaned = Arrived("BOARD_REQUEST_UPDATE_SIGNATURE_SIGNEE");
  ASSERT_EQ(cleaned.size(), 3u);  // the reorder, the move, the clean-up
  std::map<std::string, Json::Value> cleanup = SigneesOf(cleaned[2]);
  for (const char* gone : {"61", "63", "64"}) EXPECT_TRUE(cleanup[gone]["is_deleted"].asBool()) << gone;
  for (const char* kept : {"62", "66"}) EXPECT_FALSE(cleanup[kept]["is_deleted"].asBool()) << kept;
  EXPECT_EQ(Arrived("BOARD_REQUEST_START_SIGNATURE").size(), 1u);
  ASSERT_TRUE(loop_.RunUntil([&] { return Value(signature, "status").asInt() == 20; }));
}

TEST_F(SignatureScenario, SigningAndSubmitting) {
  const std::string signature = Signature();
  const std::vector<std::string> pages = Ids(signature, "pages", "pages", true);
  ASSERT_EQ(pages.size(), 2u);
  // The image goes up before any field of its page is built.
  const std::string image = WriteTestFile("signature-scenario-signature.png", "signature image");
  for (bool first : {true, false}) {
    PushFirst(first);
    const std::string id = first ? "image-first" : "image-after";
    const Json::Value pending = ToItem(pages[first ? 0 : 1], id, "UPLOAD_PAGE_SIGNATURE_ELEMENT_RESOURCE",
                                       R"({"resource_name":"signature.png","resource_path":")" + image + "\"}");
    EXPECT_EQ(pending["code"].asString(), "RESPONSE_PENDING") << id;
    EXPECT_EQ(Final(id), "RESPONSE_SUCCESS") << id;
  }
  std::string uploads;
  Control("GET", "/uploads", {}, &uploads);
  EXPECT_TRUE(Holds(uploads, "/board/BSIGN00000000000000001/signature/50/51/signature.png")) << uploads;

  Ids("", "signatures", "signatures", true);
  Ids(pages[1], "elements", "fields", true);
  const std::string mine = BySequence(pages[1], "elements", 5201);
  const std::string date = BySequence(pages[1], "elements", 5202);
  EXPECT_TRUE(Value(mine, "is_assigned_to_me").asBool());
  // Locally: the field, its page and the document are told.
  const Json::Value local =
      ToItem(mine, "local", "LOCAL_UPDATE_SIGNATURE_ELEMENT", R"({"is_signed":true,"svg_tag":"<signed/>"})");
  EXPECT_EQ(local["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_TRUE(Has(Told("fields", "elements"), "UPDATE " + mine));
  EXPECT_TRUE(Has(Told("pages", "pages"), "UPDATE " + pages[1]));
  EXPECT_TRUE(Has(Told("signatures", "signatures"), "UPDATE " + signature));
  EXPECT_TRUE(Value(mine, "is_signed").asBool());
  EXPECT_EQ(Value(mine, "svg_tag").asString(), "<signed/>");

  // On the server.
  ToItem(date, "server", "UPDATE_PAGE_SIGNATURE_ELEMENT", R"({"is_signed":true,"svg_tag":"<dated/>"})");
  EXPECT_EQ(Final("server"), "RESPONSE_SUCCESS");
  EXPECT_TRUE(Value(date, "is_signed").asBool());

  ToItem(signature, "submit", "SUBMIT_SIGNED_SIGNATURE_ELEMENTS");
  EXPECT_EQ(Final("submit"), "RESPONSE_SUCCESS");
  const std::string submitted = SentOnce("BOARD_REQUEST_SUBMIT_SIGNATURE");
  EXPECT_TRUE(Holds(submitted, "sequence: 5201"));
  EXPECT_TRUE(Holds(submitted, "<signed/>"));
  EXPECT_FALSE(Sent("BOARD_REQUEST_SUBMIT_SIGNATURE")["json"].isMember("params"));
  const std::string me = Value(signature, "my_signee").asString();
  EXPECT_EQ(Value(me, "sequence").asUInt64(), 66u);
  ASSERT_TRUE(loop_.RunUntil([&] { return Value(me, "is_submitted").asBool(); }));
  // The server's record is what shows now, signed through the submission.
  EXPECT_EQ(Value(mine, "svg_tag").asString(), "<signed/>");
  EXPECT_TRUE(Value(mine, "is_signed").asBool());
  EXPECT_EQ(Value(me, "submitted_elements_count").asInt(), 2);
}

TEST_F(SignatureScenario, SigningOnAViewTokenBoard) {
  SubscribeBoard(kViewed);
  // Opened through its view token by a visitor the document names.
  Manager().GetBoardById(kViewed)->SetViewToken(kViewToken);
  User visitor;
  visitor.set_id("U0000000000000000000001");
  Manager().SetAnonymousUser(std::make_shared<CQVAnonymousUser>("visitor", visitor));
  const std::string signature = Signature(kViewed);
  ASSERT_FALSE(signature.empty());
  const std::vector<std::string> pages = Ids(signature, "pages", "pages", false, kViewed);
  ASSERT_EQ(pages.size(), 1u);
  const std::string path = ToItem(pages[0], "vector", "RETRIEVE_PROPERTY", R"({"properties":["vector_path"]})", "",
                                  kViewed)["code"]
                               .asString();
  EXPECT_EQ(path, "RESPONSE_PENDING");
  EXPECT_EQ(Final("vector"), "RESPONSE_SUCCESS");
  EXPECT_EQ(qvtest::ReadFile(WaitFinal("vector")["data"]["properties"]["vector_path"].asString()), "viewed pdf");

  const std::string image = WriteTestFile("signature-scenario-viewed.png", "viewed image");
  ToItem(pages[0], "image", "UPLOAD_PAGE_SIGNATURE_ELEMENT_RESOURCE",
         R"({"resource_name":"viewed.png","resource_path":")" + image + "\"}", "", kViewed);
  EXPECT_EQ(Final("image"), "RESPONSE_SUCCESS");

  const std::string field = BySequence(pages[0], "elements", 8101, kViewed);
  ToItem(field, "local", "LOCAL_UPDATE_SIGNATURE_ELEMENT", R"({"is_signed":true,"svg_tag":"<viewed/>"})", "",
         kViewed);
  ToItem(signature, "submit", "SUBMIT_SIGNED_SIGNATURE_ELEMENTS", "{}", "", kViewed);
  EXPECT_EQ(Final("submit"), "RESPONSE_SUCCESS") << WaitFinal("submit");
  EXPECT_TRUE(Holds(SentOnce("BOARD_REQUEST_SUBMIT_SIGNATURE"), kViewToken));
}

TEST_F(SignatureScenario, DecliningAndDeletingADocument) {
  const std::string signature = Signature();
  ToItem(signature, "decline", "DECLINE_SIGNATURE_ELEMENTS", R"({"message":"not today"})");
  EXPECT_EQ(Final("decline"), "RESPONSE_SUCCESS");
  const std::string declined = SentOnce("BOARD_REQUEST_SUBMIT_SIGNATURE");
  EXPECT_FALSE(Holds(declined, "pages"));
  EXPECT_TRUE(Holds(declined, "not today"));
  ASSERT_TRUE(loop_.RunUntil([&] { return Value(signature, "status").asInt() == 40; }));

  const std::vector<std::string> pages = Ids(signature, "pages", "pages", true);
  ASSERT_EQ(pages.size(), 2u);
  const std::vector<std::string> fields = Ids(pages[0], "elements", "fields", true);
  ASSERT_EQ(fields.size(), 2u);
  Ids("", "signatures", "signatures", true);
  On(kBoard, "delete", "DELETE_BOARD_SIGNATURE", R"({"signature_id":")" + signature + "\"}");
  EXPECT_EQ(Final("delete"), "RESPONSE_SUCCESS");
  ASSERT_TRUE(loop_.RunUntil([&] { return Has(Told("signatures", "signatures"), "DELETE " + signature); }));
  for (const std::string& page : pages) EXPECT_TRUE(Has(Told("pages", "pages"), "DELETE " + page)) << page;
  for (const std::string& field : fields) EXPECT_TRUE(Has(Told("fields", "elements"), "DELETE " + field)) << field;
  EXPECT_TRUE(Ids("", "signatures", "after").empty());
}

TEST_F(SignatureScenario, AFeedsCopyOfTheDocumentOutlivesTheFeed) {
  const std::string feed = On(kBoard, "feed", "QUERY_OBJECT_BY_SEQUENCE", R"({"type":"feed","sequence":70})")
                               ["data"]["item_id"].asString();
  ASSERT_FALSE(feed.empty());
  const std::string copy = Value(feed, "feed_signature_file").asString();
  const std::string signee = Value(feed, "feed_signature_signee").asString();
  const std::string signature = Signature();
  ASSERT_FALSE(copy.empty());
  ASSERT_FALSE(signee.empty());
  // The copy's objects are its own, under ids that carry the feed.
  EXPECT_NE(copy, signature);
  const std::string bob = BySequence(signature, "signee", 61);
  EXPECT_NE(signee, bob);
  EXPECT_EQ(signee.rfind("0000000000070-", 0), 0u) << signee;
  const std::string actor = Value(signee, "actor").asString();
  ASSERT_FALSE(actor.empty());
  EXPECT_NE(actor, Value(bob, "actor").asString());
  EXPECT_EQ(actor.rfind("0000000000070-", 0), 0u) << actor;
  const std::vector<std::string> copies = Ids(copy, "signee");
  ASSERT_FALSE(copies.empty());
  for (const std::string& id : copies) EXPECT_FALSE(Has(Ids(signature, "signee", "own"), id)) << id;

  // The activity's own word over the board's record.
  EXPECT_EQ(Value(signee, "msg").asString(), "please sign");
  EXPECT_EQ(Value(signee, "order_number").asString(), "200");
  EXPECT_EQ(Value(signee, "elements_count").asInt(), 1);

  // The feed goes: its copies leave the board's items, what they handed out
  // (the actor) still reads, and so do the board's own objects.
  ASSERT_EQ(Push("board { id: \"BSIGN00000000000000001\" feeds { sequence: 70 is_deleted: true revision: 20 } "
                 "revision: 20 }"),
            200);
  ASSERT_TRUE(loop_.RunUntil([&] { return !Has(Ids("", "feeds", "feeds"), feed); }));
  EXPECT_EQ(ToItem(actor, "actor-after", "RETRIEVE_PROPERTY", R"({"properties":["sequence"]})")["code"].asString(),
            "RESPONSE_SUCCESS");
  EXPECT_EQ(Value(bob, "order_number").asString(), "200");
  EXPECT_EQ(Value(bob, "elements_count").asInt(), 1);
}

}  // namespace
