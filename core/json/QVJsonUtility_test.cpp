/*
 * Checks the JSON request readers and the answer builders against tables of small documents and
 * their expected results. Value and reader tests parse a text with Doc and compare what each
 * function returns, with much weight on the defaults for absent, null or misfitting members.
 * Builder tests go through CheckBuilders: each case gets its own request with id R1 and a response
 * parsed from the case's prior text, the builder runs, and the written response goes to a Python
 * process that rewrites it with sorted keys. The expected text is compared with Python's form, and
 * the writer's own bytes are then compared with that form too. Tests share no state, so they can
 * run in any order.
 */
#include "core/json/QVJsonUtility.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sstream>

#include "boarddef.pb.h"
#include "core/json/JsonRequestParameters.h"
#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"

namespace {

using Builder = std::function<void(const JsonValuePtr& request, const JsonValuePtr& response)>;

// Parses a literal into its own document. A bad literal is reported with EXPECT, not ASSERT,
// because a fatal assertion cannot be used in a function that returns a value; the test goes on
// with whatever the value holds then. Doc("null") gives a pointer to a JSON null, which is a
// different input from a null pointer.
JsonValuePtr Doc(const std::string& text) {
  auto value = std::make_shared<Json::Value>();
  EXPECT_TRUE(QVJsonUtility::ParseJson(text, *value)) << text;
  return value;
}

// A response as a caller would first pass it: a valid pointer to a JSON null. A builder that
// writes turns it into an object, so isNull() afterwards tells whether anything was written.
JsonValuePtr Fresh() {
  return std::make_shared<Json::Value>();
}

// Each text parsed by Python's json and written back compact with sorted keys.
std::vector<std::string> PythonCanonical(const std::vector<std::string>& texts) {
  // The texts are joined without a separator, so each must hold exactly one line break, at its
  // end. A text without it would merge with the next one into a single line that Python cannot
  // parse.
  std::string input;
  for (const std::string& text : texts) input += text;  // each ends in its own line break
  const auto python = qvtest::RunTool(std::string(qvtest::kPython) + " -c " + qvtest::ShellQuote(R"(
import json, sys
for line in sys.stdin:
    print(json.dumps(json.loads(line), sort_keys=True, separators=(',', ':')))
)"),
                                      input);
  // A failed run is recorded here but does not stop the helper; the list returned may then be too
  // short, which the caller's size check catches.
  EXPECT_EQ(python.status, 0);
  std::vector<std::string> lines;
  std::istringstream stream(python.output);
  // getline drops the line break, so the returned lines are bare JSON without the final newline
  // that the writer adds.
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// One row of a builder table. Rows are brace-initialised by position, so the order of the fields
// matters; prior stands last so that rows starting from a null response can leave it out. A
// builder that takes just request and response can be named directly, while others need a lambda
// that supplies their further arguments.
struct BuilderCase {
  const char* what;
  Builder build;
  std::string expected;        // compact JSON with sorted keys
  std::string prior = "null";  // the response document before the builder runs
};

// Runs every builder on a request with id "R1", writes each response in the
// compact form and checks it with Python's json: it parses, it is exactly the
// compact sorted form with a final line break, and it has the expected shape.
void CheckBuilders(const std::vector<BuilderCase>& cases) {
  std::vector<std::string> texts;
  for (const BuilderCase& c : cases) {
    // Each case parses its own response, so a member left by one builder cannot hide a mistake of
    // the next.
    const JsonValuePtr response = Doc(c.prior);
    // The request also carries a type and data. Neither shows up in the expected texts, so a
    // builder that copied more than the id from the request would fail its case.
    c.build(Doc(R"({"request_id": "R1", "type": "T", "data": {"x": 1}})"), response);
    texts.push_back(QVJsonUtility::WriteJson(*response));
  }
  const std::vector<std::string> canonical = PythonCanonical(texts);
  // Must be fatal: the loop below indexes canonical by case number and would read past its end if
  // Python had stopped early. ASSERT leaves just this function, not the calling test, so callers
  // make CheckBuilders their last statement.
  ASSERT_EQ(canonical.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    // Checks the content. As both sides are in sorted compact form, a plain string comparison is
    // enough, and a mismatch prints both documents in full.
    EXPECT_EQ(canonical[i], cases[i].expected) << cases[i].what;
    // Checks the writer itself: its text must already be compact, sorted and ended by a line
    // break, byte for byte. Without this line a response with spaces or another key order would
    // still pass, since Python has normalised it.
    EXPECT_EQ(texts[i], canonical[i] + "\n") << cases[i].what;
  }
}

// ---- Values ----

TEST(QVJsonUtilityValueTest, TextOfValues) {
  // The integers include both ends of the 64-bit range, 2^64-1 and -2^63, which must keep all
  // digits and not pass through a double. Reals show the 17 significant digits: 0.1 gives
  // 0.10000000000000001, while 0.5, exact in binary, stays short. Arrays and objects give the same
  // empty text as null, so the text alone cannot tell them apart.
  struct Case {
    std::string json, text;
  } cases[] = {
      {"null", ""},
      {R"("s")", "s"},
      {"true", "true"},
      {"false", "false"},
      {"42", "42"},
      {"-42", "-42"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"1.0", "1"},
      {"0.5", "0.5"},
      {"0.1", "0.10000000000000001"},
      {"1e300", "1.0000000000000001e+300"},
      {"[1]", ""},
      {R"({"a":1})", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(QVJsonUtility::ValueText(*Doc(c.json)), c.text) << c.json;
}

TEST(QVJsonUtilityValueTest, BoolRule) {
  // The rule works on the value's text, so string, bool and number forms meet in one comparison:
  // 1.0 has the text "1" and therefore counts as true, just like "1" and 1.
  for (const char* yes : {"true", R"("true")", R"("yes")", R"("1")", "1", "1.0"}) {
    EXPECT_TRUE(QVJsonUtility::ParseBool(*Doc(yes))) << yes;
  }
  // The comparison is exact and case-sensitive, so "True" and "YES" are false. A nonzero number is
  // not enough either: 2 has the text "2". [true] is false because an array has an empty text.
  for (const char* no :
       {"false", "null", "0", "2", R"("True")", R"("YES")", R"("on")", "[]", "{}", "[true]"}) {
    EXPECT_FALSE(QVJsonUtility::ParseBool(*Doc(no))) << no;
  }
}

TEST(QVJsonUtilityValueTest, VariantRule) {
  // The signed kind is set explicitly, as the rule gives negative integers a signed 64-bit variant
  // and the others an unsigned one. The rows -5 and -5.0 both expect it.
  CQVVariant negative;
  negative.SetInt64(-5);
  // Numbers are sorted by value, not by spelling: 3.0 has no fraction and becomes the integer 3,
  // while 2.5 stays a double. 1e30 is whole too but far above the largest 64-bit integer, about
  // 1.8e19, so it also stays a double. Null, arrays and objects all give the empty variant.
  struct Case {
    std::string json;
    CQVVariant variant;
  } cases[] = {
      {R"("s")", CQVVariant("s")},
      {"true", CQVVariant(true)},
      {"5", CQVVariant(uint64_t{5})},
      {"3.0", CQVVariant(uint64_t{3})},
      {"18446744073709551615", CQVVariant(std::numeric_limits<uint64_t>::max())},
      {"-5", negative},  // 64-bit, signed: not narrowed to a float
      {"-5.0", negative},
      {"2.5", CQVVariant(2.5)},
      {"0.1", CQVVariant(0.1)},  // the double, not 0.100000001490116
      {"1e30", CQVVariant(1e30)},
      {"null", CQVVariant()},
      {"[1]", CQVVariant()},
      {"{}", CQVVariant()},
  };
  for (const Case& c : cases) EXPECT_EQ(QVJsonUtility::JsonToVariant(*Doc(c.json)), c.variant) << c.json;
}

// ---- Request readers ----

TEST(QVJsonUtilityReaderTest, RequestWithoutData) {
  // Has options but no data, so each reader that looks inside data must fall back to its default
  // without tripping over the absent member.
  const JsonValuePtr request = Doc(R"({"request_id": "R", "type": "RETRIEVE_LIST", "options": {}})");
  EXPECT_EQ(QVJsonUtility::GetPropertyName(request), "");
  EXPECT_EQ(QVJsonUtility::GetOriginalBoardId(request), "");
  EXPECT_EQ(QVJsonUtility::GetDataString(request, "x"), "");
  EXPECT_EQ(QVJsonUtility::GetAutoRecordingOption(request), 0);
  EXPECT_FALSE(QVJsonUtility::IsSuppressFeed(request));
  // GetData returns a value, so absence shows as a JSON null. JsonRequestParameters shows the same
  // absence as a null pointer, which its users must test before dereferencing.
  EXPECT_TRUE(QVJsonUtility::GetData(request).isNull());
  const JsonRequestParameters params(request);
  EXPECT_EQ(params.request_id, "R");
  EXPECT_EQ(params.type, "RETRIEVE_LIST");
  EXPECT_EQ(params.data, nullptr);
  // An empty object counts as present: options is {} in the request and gives a non-null pointer,
  // unlike the absent data.
  ASSERT_NE(params.options, nullptr);
}

TEST(QVJsonUtilityReaderTest, ParametersHoldCopies) {
  // The numeric request_id checks that the parameters hold the id as text: 12 becomes "12".
  const JsonValuePtr request =
      Doc(R"({"request_id": 12, "object_id": "O", "item_id": "I", "data": {"a": 1}})");
  const JsonRequestParameters params(request);
  EXPECT_EQ(params.request_id, "12");
  EXPECT_EQ(params.object_id, "O");
  EXPECT_EQ(params.item_id, "I");
  // Fatal because the next line writes through the pointer.
  ASSERT_NE(params.data, nullptr);
  (*params.data)["a"] = 2;
  // The write above went to the copy held by the parameters, so the request still says 1. If data
  // pointed into the request, this would read 2 and handlers could change a request that others
  // still read.
  EXPECT_EQ((*request)["data"]["a"].asInt(), 1);
  EXPECT_EQ(params.options, nullptr);

  // A null request is valid input: the constructor must leave texts empty and pointers null, not
  // dereference it.
  const JsonRequestParameters empty(nullptr);
  EXPECT_EQ(empty.request_id, "");
  EXPECT_EQ(empty.data, nullptr);
}

TEST(QVJsonUtilityReaderTest, Options) {
  // Separates three questions about options. subscribe applies the bool rule, so "YES" and 2 are
  // false; has_option asks whether the member is there at all, so both still count, while null
  // counts as absent. A caller can thus tell an explicit "no" from silence. The range needs both
  // timestamps to be non-null: a from_timestamp alone, or with a null to_timestamp, is no range.
  struct Case {
    std::string options;
    bool subscribe, has_option, range;
  } cases[] = {
      {R"({"is_subscribe": "yes"})", true, true, false},
      {R"({"is_subscribe": 1})", true, true, false},
      {R"({"is_subscribe": "YES"})", false, true, false},
      {R"({"is_subscribe": 2})", false, true, false},
      {R"({"is_subscribe": false})", false, true, false},
      {R"({"is_subscribe": null})", false, false, false},
      {R"({"from_timestamp": 1, "to_timestamp": 2})", false, false, true},
      {R"({"from_timestamp": 1, "to_timestamp": null})", false, false, false},
      {R"([1, 2])", false, false, false},
  };
  for (const Case& c : cases) {
    // The option text is pasted in unquoted, so a row may hold any JSON kind, such as the array in
    // the last row, where the readers find no members and answer false.
    const JsonValuePtr request = Doc(R"({"options": )" + c.options + "}");
    EXPECT_EQ(QVJsonUtility::IsSubscribe(request), c.subscribe) << c.options;
    EXPECT_EQ(QVJsonUtility::HasSubscribeOption(request), c.has_option) << c.options;
    EXPECT_EQ(QVJsonUtility::HasTimestampRange(request), c.range) << c.options;
  }
}

TEST(QVJsonUtilityReaderTest, DataFlags) {
  // auto_recording has three outcomes: absent or null gives 0, true gives 10, and a present value
  // that fails the bool rule, such as "no", gives 20. For the feed, supress_feed, spelled this way
  // in the key, decides when it is present: false there gives false even though generate_feed is
  // false as well. Without it, generate_feed counts in reverse, so false or "0" suppresses the
  // entry. Data that is a string has no members and gives the defaults.
  struct Case {
    std::string data;
    int32_t auto_recording;
    bool suppress_feed;
  } cases[] = {
      {R"({"auto_recording": false})", 20, false},
      {R"({"auto_recording": "no"})", 20, false},
      {R"({"auto_recording": true})", 10, false},
      {R"({"auto_recording": null})", 0, false},
      {R"({"supress_feed": false, "generate_feed": false})", 0, false},
      {R"({"supress_feed": "yes"})", 0, true},
      {R"({"generate_feed": false})", 0, true},
      {R"({"generate_feed": "0"})", 0, true},
      {R"({"generate_feed": true})", 0, false},
      {R"({})", 0, false},
      {R"("text")", 0, false},
  };
  for (const Case& c : cases) {
    const JsonValuePtr request = Doc(R"({"data": )" + c.data + "}");
    EXPECT_EQ(QVJsonUtility::GetAutoRecordingOption(request), c.auto_recording) << c.data;
    EXPECT_EQ(QVJsonUtility::IsSuppressFeed(request), c.suppress_feed) << c.data;
  }
  EXPECT_FALSE(QVJsonUtility::IsSuppressFeed(nullptr));
}

TEST(QVJsonUtilityReaderTest, DataTexts) {
  // The property list sits inside data, but filters stands beside it at the top level of the
  // request; the two readers look in different places.
  const JsonValuePtr request = Doc(R"({"data": {"property": "boards", "original_board_id": "B0", "n": 42,
      "topic": "T", "board_id": "B", "agenda": "A", "meet_key": "M", "my_roster_name": "N",
      "scheduled_start_time": 1700000000000, "scheduled_end_time": -1,
      "properties": ["a", "b", "a", 1.0, {"o": 1}]}, "filters": ["is_open", "is_complete"]})");
  EXPECT_EQ(QVJsonUtility::GetPropertyName(request), "boards");
  EXPECT_EQ(QVJsonUtility::GetOriginalBoardId(request), "B0");
  // Any scalar is turned into text here, so 42 gives "42". GetString, tested below, gives "" for
  // the same number.
  EXPECT_EQ(QVJsonUtility::GetDataString(request, "n"), "42");
  EXPECT_EQ(QVJsonUtility::GetDataString(request, ""), "");
  EXPECT_EQ(QVJsonUtility::GetTopic(request), "T");
  EXPECT_EQ(QVJsonUtility::GetBoardId(request), "B");
  EXPECT_EQ(QVJsonUtility::GetAgenda(request), "A");
  EXPECT_EQ(QVJsonUtility::GetMeetKey(request), "M");
  EXPECT_EQ(QVJsonUtility::GetMyRosterName(request), "N");
  // The value needs more than 32 bits, so a reader that went through a 32-bit integer would fail
  // here.
  EXPECT_EQ(QVJsonUtility::GetScheduledStartTime(request), 1700000000000u);
  // The request says -1. A negative number is out of range for an unsigned reader and gives the
  // default 0, not a wrapped value near 2^64.
  EXPECT_EQ(QVJsonUtility::GetScheduledEndTime(request), 0u);

  // Starts with an element to show that the reader appends and does not clear the list; a caller
  // that reuses a list must empty it first.
  std::list<std::string> properties = {"kept"};
  QVJsonUtility::GetProperties(request, properties);
  // Duplicates and order are kept and 1.0 appears as "1". The object has no text but still adds an
  // empty entry, so the number of entries added equals the array's length.
  EXPECT_EQ(properties, (std::list<std::string>{"kept", "a", "b", "a", "1", ""}));
  std::list<std::string> filters;
  QVJsonUtility::GetFilters(request, filters);
  EXPECT_EQ(filters, (std::list<std::string>{"is_open", "is_complete"}));
}

TEST(QVJsonUtilityReaderTest, MemberReaders) {
  // One member for each kind and edge: big is 2^31, one above the largest int32_t, max is the
  // largest uint64_t, real is whole and frac is not, and numtext holds digits inside a string.
  const JsonValuePtr data = Doc(R"({"s": "text", "n": 42, "big": 2147483648, "neg": -5, "real": 7.0,
      "frac": 7.5, "numtext": "12", "flag": true, "null": null, "max": 18446744073709551615, "m1": -1,
      "arr": [1], "obj": {"a": 1}, "yes": "yes"})");
  // Columns follow the order of the checks below: GetString, GetInt, GetUInt64, GetBool,
  // HasMember. The readers do not convert between kinds, so "12" is no integer and true is not 1.
  // Range is judged by each reader on its own: 2147483648 gives -1 as an int32_t but its full
  // value as a uint64_t, and -5 the reverse, -5 and 0. The row m1 shows that a stored -1 looks the
  // same as GetInt's default; HasMember is the way to tell them apart.
  struct Case {
    std::string name;
    std::string string;
    int32_t integer;
    uint64_t u64;
    bool flag, has;
  } cases[] = {
      {"s", "text", -1, 0, false, true},
      {"n", "", 42, 42, false, true},
      {"big", "", -1, 2147483648u, false, true},
      {"neg", "", -5, 0, false, true},
      {"real", "", 7, 7, false, true},
      {"frac", "", -1, 0, false, true},
      {"numtext", "12", -1, 0, false, true},
      {"flag", "", -1, 0, true, true},
      {"null", "", -1, 0, false, false},
      {"absent", "", -1, 0, false, false},
      {"max", "", -1, std::numeric_limits<uint64_t>::max(), false, true},
      {"m1", "", -1, 0, false, true},
      {"arr", "", -1, 0, false, true},
      {"obj", "", -1, 0, false, true},
      {"yes", "yes", -1, 0, true, true},
      {"", "", -1, 0, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QVJsonUtility::GetString(data, c.name), c.string) << c.name;
    EXPECT_EQ(QVJsonUtility::GetInt(data, c.name), c.integer) << c.name;
    EXPECT_EQ(QVJsonUtility::GetUInt64(data, c.name), c.u64) << c.name;
    EXPECT_EQ(QVJsonUtility::GetBool(data, c.name), c.flag) << c.name;
    EXPECT_EQ(QVJsonUtility::HasMember(data, c.name), c.has) << c.name;
  }
  // A null pointer acts like an object without members.
  EXPECT_FALSE(QVJsonUtility::HasMember(nullptr, "s"));
  EXPECT_EQ(QVJsonUtility::GetInt(nullptr, "n"), -1);
}

TEST(QVJsonUtilityReaderTest, Lists) {
  // Each array mixes good elements with ones that must be skipped, so a reader that stopped at the
  // first odd element, or kept it, would fail.
  const JsonValuePtr data = Doc(R"({
      "ids": ["s", true, 5, -5, 2.5, null, {}],
      "tags": [{"key": "", "value": "x"}, {"key": "k", "value": 3}, {"key": "k", "value": "v2"},
               {"value": "x"}, "str", {"key": "k2"}],
      "cross_org_unique_ids": [{"org_id": 5, "unique_ids": ["a"]}, {"org_id": "o1", "unique_ids": []},
               {"org_id": "o2", "unique_ids": ["a", 7, null]}, {"org_id": "o2", "unique_ids": ["b"]},
               {"org_id": "o3"}, {"org_id": "o4", "unique_ids": "a"}],
      "notlist": {"a": 1}})");
  CQVVariant negative;
  negative.SetInt64(-5);
  // Five of seven elements remain: null and {} have no variant form and are dropped. Positions
  // therefore need not match the JSON array, unlike with GetProperties, which keeps a place for
  // each element.
  EXPECT_EQ(QVJsonUtility::GetVariantList(data, "ids"),
            (std::vector<CQVVariant>{CQVVariant("s"), CQVVariant(true), CQVVariant(uint64_t{5}), negative,
                                     CQVVariant(2.5)}));
  // An object where an array is expected gives an empty list, not its member values.
  EXPECT_TRUE(QVJsonUtility::GetVariantList(data, "notlist").empty());
  EXPECT_TRUE(QVJsonUtility::GetVariantList(data, "").empty());

  // Elements without a key, with an empty key or that are no objects are skipped. A repeated key
  // stays twice and in order, because the result is a list of pairs. Values are taken as text, so
  // 3 becomes "3", and k2 without a value gets "".
  EXPECT_EQ(QVJsonUtility::GetTags(data),
            (std::vector<QVJsonUtility::IdPair>{{"k", "3"}, {"k", "v2"}, {"k2", ""}}));

  const auto cross = QVJsonUtility::GetCrossOrgUniqueIds(data);
  // Two of six elements survive. The numeric org_id is refused, as are o3 without unique_ids and
  // o4 whose unique_ids is a string. An empty array is different from an absent one: o1 stays,
  // with no ids.
  ASSERT_EQ(cross.size(), 2u);
  EXPECT_TRUE(cross.at("o1").empty());
  // The second o2 entry replaces the first, so "a" and 7 are gone. Merging the two would give
  // three ids.
  EXPECT_EQ(cross.at("o2"), std::vector<CQVVariant>{CQVVariant("b")});

  // Filled beforehand to show that the reader adds to the map and keeps the entries it finds
  // there.
  std::map<std::string, std::string> tags = {{"old", "kept"}};
  EXPECT_TRUE(QVJsonUtility::GetStringTags(
      *Doc(R"([{"name": "a", "string_value": "1"}, {"name": "a", "string_value": "2"},
               {"name": 5, "string_value": "e"}, {"name": "b", "string_value": 3}])"),
      tags));
  // The first "a" wins, so its value is "1", not "2". This reader accepts strings only: the name 5
  // turns into an empty key that is kept, and the string_value 3 into "". GetTags differs on both
  // points, dropping empty keys and turning 3 into "3".
  EXPECT_EQ(tags, (std::map<std::string, std::string>{{"old", "kept"}, {"a", "1"}, {"", "e"}, {"b", ""}}));
  // The result tells an array from anything else, not whether something was added: an object gives
  // false, an empty array gives true. The map still has its four entries after both calls.
  EXPECT_FALSE(QVJsonUtility::GetStringTags(*Doc(R"({"name": "x"})"), tags));
  EXPECT_TRUE(QVJsonUtility::GetStringTags(*Doc("[]"), tags));
  EXPECT_EQ(tags.size(), 4u);
}

// Stored offline requests are replayed through the readers: no document shape
// may make them throw.
TEST(QVJsonUtilityReaderTest, OddShapesGiveDefaults) {
  // The shapes go from wrong member kinds, through wrong kinds one level deeper in data, to
  // documents that are no objects at all.
  for (const char* text : {R"({"request_id": {"a": 1}, "type": [1], "data": "text", "options": [1],
                               "filters": {"a": "b"}})",
                           R"({"data": {"properties": {"a": 1}, "property": [1, 2], "tags": {"key": "k"},
                               "cross_org_unique_ids": [1, "x"]}, "filters": [[1], {"a": 1}]})",
                           R"([1, 2, 3])", R"("just text")", "null"}) {
    const JsonValuePtr request = Doc(text);
    // Calls without a check of their own are here just to prove that they do not throw. The whole
    // block is one macro argument: a comma outside round parentheses, such as in a declaration of
    // two variables, would split it and break the build. The list holds only empty texts, since
    // [1] and {"a": 1} in the second document's filters have no text, and the answer still gets an
    // empty request_id.
    EXPECT_NO_THROW({
      const JsonRequestParameters params(request);
      EXPECT_EQ(params.request_id, "");
      std::list<std::string> list;
      QVJsonUtility::GetProperties(request, list);
      QVJsonUtility::GetFilters(request, list);
      for (const std::string& item : list) EXPECT_EQ(item, "");
      EXPECT_EQ(QVJsonUtility::GetPropertyName(request), "");
      QVJsonUtility::IsSubscribe(request);
      QVJsonUtility::IsSuppressFeed(request);
      QVJsonUtility::GetAutoRecordingOption(request);
      const JsonValuePtr data = std::make_shared<Json::Value>(QVJsonUtility::GetData(request));
      QVJsonUtility::GetTags(data);
      QVJsonUtility::GetCrossOrgUniqueIds(data);
      QVJsonUtility::GetVariantList(data, "properties");
      QVJsonUtility::GetString(request, "request_id");
      QVJsonUtility::GetInt(request, "type");
      const JsonValuePtr response = Fresh();
      QVJsonUtility::SetSuccessResponse(request, response);
      EXPECT_EQ((*response)["request_id"].asString(), "");
    }) << text;
  }
}

// ---- Envelope, status and errors ----

TEST(QVJsonUtilityResponseTest, StatusAndErrors) {
  // The first row starts from a filled response: code is overwritten, while data and tp_error_type
  // stay, because a status builder touches just its own members. The failed row writes its detail
  // code as a number.
  CheckBuilders({
      {"success keeps data", QVJsonUtility::SetSuccessResponse,
       R"({"code":"RESPONSE_SUCCESS","data":{"kept":1},"request_id":"R1","tp_error_type":2})",
       R"({"data": {"kept": 1}, "tp_error_type": 2, "code": "old"})"},
      {"pending", QVJsonUtility::SetPendingResponse, R"({"code":"RESPONSE_PENDING","request_id":"R1"})"},
      {"failed",
       [](auto req, auto resp) { QVJsonUtility::SetFailedResponse(req, resp, 3000, "network disconnected"); },
       R"({"code":"RESPONSE_FAILED","error":{"description":"network disconnected","detail_code":3000},)"
       R"("request_id":"R1"})"},
      {"error with detail",
       [](auto req, auto resp) {
         // This builder writes detail_code as the text "404", whereas SetFailedResponse writes a
         // number. A receiver has to accept both. In the row after it, an empty detail code drops
         // the whole error member, and the description "x" with it.
         QVJsonUtility::SetErrorResponse(req, resp, "RESPONSE_FAILED", "404", "object not found");
       },
       R"({"code":"RESPONSE_FAILED","error":{"description":"object not found","detail_code":"404"},)"
       R"("request_id":"R1"})"},
      {"bare code",
       [](auto req, auto resp) { QVJsonUtility::SetErrorResponse(req, resp, "RESPONSE_SUCCESS", "", "x"); },
       R"({"code":"RESPONSE_SUCCESS","request_id":"R1"})"},
      {"upload failed",
       [](auto req, auto resp) {
         // The passed code "C" and both ids leave no trace: the answer says RESPONSE_FAILED with a
         // fixed description, and just the number 413 comes from the caller.
         QVJsonUtility::SetUploadFileFailedResponse(req, resp, "C", "I1", "I2", 413);
       },
       R"({"code":"RESPONSE_FAILED","error":{"description":"upload file failed.","detail_code":413},)"
       R"("request_id":"R1"})"},
      {"voice upload failed",
       [](auto req, auto resp) {
         // Same shape as the file upload failure but with its own description. The negative detail
         // code checks that the number is written signed.
         QVJsonUtility::SetUploadVoiceCommentFailedResponse(req, resp, "C", "I1", "I2", -1);
       },
       R"({"code":"RESPONSE_FAILED","error":{"description":"upload voice comment failed.","detail_code":-1},)"
       R"("request_id":"R1"})"},
  });
}

TEST(QVJsonUtilityResponseTest, RequestIdText) {
  // The id is written as text whatever kind the request used, so a client that sent 12 gets "12"
  // back. An absent or null id still gives the member, with an empty string.
  struct Case {
    std::string request, id;
  } cases[] = {
      {R"({})", ""},
      {R"({"request_id": 12})", "12"},
      {R"({"request_id": 1.0})", "1"},
      {R"({"request_id": "A-B"})", "A-B"},
      {R"({"request_id": null})", ""},
  };
  for (const Case& c : cases) {
    const JsonValuePtr response = Fresh();
    QVJsonUtility::SetSuccessResponse(Doc(c.request), response);
    // Compares JSON values, so the kind is checked along with the content. If the builder had left
    // the member out, the index operator would insert a null here, which is not equal to an empty
    // string.
    EXPECT_EQ((*response)["request_id"], Json::Value(c.id)) << c.request;
  }
}

TEST(QVJsonUtilityResponseTest, NullDocumentsAreLeftAlone) {
  const JsonValuePtr request = Doc(R"({"request_id": "R"})");
  const JsonValuePtr response = Fresh();
  // All five calls use the same response, so a single check afterwards shows whether any of them
  // wrote to it. They include the paths most likely to write: a forced update, an event answer
  // that is otherwise written even without events, and a plan text that is not JSON.
  QVJsonUtility::SetSuccessResponse(nullptr, response);
  QVJsonUtility::SetFailedResponse(nullptr, response, 1, "x");
  QVJsonUtility::SetPlanPackInfoResponse(nullptr, response, "nope");
  QVJsonUtility::SetObjectUpdateResponse(nullptr, response, "l", "RESPONSE_SUCCESS", {"a"}, {}, {}, true);
  QVJsonUtility::SetEventResponse(nullptr, response, "RESPONSE_SUCCESS", {});
  EXPECT_TRUE(response->isNull());
  // With a null response there is nothing to look at afterwards; passing means that the builders
  // return without dereferencing it.
  QVJsonUtility::SetSuccessResponse(request, nullptr);
  QVJsonUtility::SetPropertyValueProgressResponse(request, nullptr, "C", "n", "v", 1, 2);
  QVJsonUtility::SetFileIdProgressResponse(request, nullptr, "C", "F", "", 1, 2);
}

TEST(QVJsonUtilityResponseTest, VariantToJson) {
  // These kinds are set through setters or fields so that the signedness and width of each are
  // certain. 4294967295 is 2^32-1, which would come out as -1 if it were treated as signed.
  CQVVariant signed64, unsigned32, signed32, float32, hand_set;
  signed64.SetInt64(-1);
  unsigned32.SetUInt32(4294967295u);
  signed32.SetInt32(-1);
  // 0.5 is exact in binary, so widening the float to a double gives exactly 0.5. A value like 0.1f
  // would not equal the double 0.1.
  float32.SetFloat(0.5f);
  hand_set.m_nType = VARIANT_TYPE_INT32;  // kinds set by hand count as signed
  hand_set.m_i32Value = -1;
  struct Case {
    CQVVariant variant;
    Json::Value json;
  } cases[] = {
      {CQVVariant(std::numeric_limits<uint64_t>::max()), Json::Value(Json::UInt64(18446744073709551615ULL))},
      {signed64, Json::Value(Json::Int64(-1))},
      {unsigned32, Json::Value(4294967295u)},
      {signed32, Json::Value(-1)},
      {hand_set, Json::Value(-1)},
      {CQVVariant(true), Json::Value(true)},
      {float32, Json::Value(0.5)},
      {CQVVariant(0.1), Json::Value(0.1)},
      {CQVVariant("s"), Json::Value("s")},
      {CQVVariant(), Json::Value(5)},  // left as it was
      {CQVVariant(std::vector<std::string>{"a"}), Json::Value(5)},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Starts from 5 so that "not written" is visible: the empty and the string-list variants must
    // leave exactly this value, while the others must replace it.
    Json::Value target = 5;
    QVJsonUtility::VariantToJson(cases[i].variant, target);
    EXPECT_EQ(target, cases[i].json) << i;
    // Signed and unsigned integers are separate types in JsonCpp, so this line pins the signedness
    // as well as the number.
    EXPECT_EQ(target.type(), cases[i].json.type()) << i;
  }
}

TEST(QVJsonUtilityResponseTest, HttpErrorMessage) {
  // The body is a real serialised ClientResponse, so the first rows can fail only over the header
  // handling.
  ClientResponse error;
  error.set_message("board not found");
  const std::string body = error.SerializeAsString();
  using Headers = std::multimap<std::string, std::string>;
  // The header name and the media type match in any case, and the part after the semicolon and
  // spaces around the type are ignored. The other rows must give an empty text: another media
  // type, no content type at all, or a type that is empty once its parameters are cut off. An
  // empty body is a valid message with no fields set. The three 0xff bytes announce a longer
  // number that never ends, so parsing fails.
  struct Case {
    Headers headers;
    std::string body, message;
  } cases[] = {
      {{{"Content-Type", "application/x-protobuf"}}, body, "board not found"},
      {{{"content-type", "application/x-protobuf"}}, body, "board not found"},
      {{{"CONTENT-TYPE", "Application/X-Protobuf; charset=binary"}}, body, "board not found"},
      {{{"Content-Type", " application/x-protobuf ;q=1"}}, body, "board not found"},
      {{{"Content-Type", "application/json"}}, body, ""},
      {{{"Content-Length", "12"}}, body, ""},
      {{{"Content-Type", "application/x-protobuf"}}, "", ""},  // parses, no message
      {{{"Content-Type", "application/x-protobuf"}}, "\xff\xff\xff", ""},
      {{{"Content-Type", ";"}}, body, ""},
  };
  for (const Case& c : cases) {
    // The failure text reads the first header, so a new row needs at least one header entry.
    EXPECT_EQ(QVJsonUtility::ParseHttpErrorMessage(c.headers, c.body), c.message)
        << c.headers.begin()->second;
  }
}

// ---- Single values ----

TEST(QVJsonUtilityResponseTest, SingleValues) {
  // Kept outside the table because the signed kind comes from a setter; the lambda below captures
  // a copy of it.
  CQVVariant minus_one;
  minus_one.SetInt32(-1);
  CheckBuilders({
      {"property",
       [](auto req, auto resp) {
         // A single property goes under "property", while the map form below uses "properties".
         // The largest uint64_t checks that the revision is written unsigned.
         QVJsonUtility::SetPropertyResponse(req, resp, "RESPONSE_SUCCESS", "revision",
                                            CQVVariant(uint64_t{18446744073709551615ULL}));
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"property":{"revision":18446744073709551615}},"request_id":"R1"})"},
      {"properties",
       [minus_one](auto req, auto resp) {
         // The empty variant still gives its member, as null, so a receiver sees that b was asked
         // for. The old data is replaced as a whole here, not merged.
         QVJsonUtility::SetPropertiesResponse(
             req, resp, "RESPONSE_SUCCESS", {{"b", CQVVariant()}, {"a", minus_one}, {"c", CQVVariant("x")}});
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"properties":{"a":-1,"b":null,"c":"x"}},"request_id":"R1"})",
       R"({"data": {"old": 1}})"},
      {"no properties",
       [](auto req, auto resp) { QVJsonUtility::SetPropertiesResponse(req, resp, "RESPONSE_PENDING", {}); },
       R"({"code":"RESPONSE_PENDING","data":{"properties":null},"request_id":"R1"})"},
      {"property value",
       [](auto req, auto resp) {
         // Although it writes one value, this builder uses the plural "properties", unlike
         // SetPropertyResponse.
         QVJsonUtility::SetPropertyValueResponse(req, resp, "RESPONSE_SUCCESS", "file_path", "/tmp/f");
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"properties":{"file_path":"/tmp/f"}},"request_id":"R1"})"},
      {"progress beyond 32 bits",
       [](auto req, auto resp) {
         // Both counts lie above 2^32-1 = 4294967295, so any 32-bit step on the way would change
         // them. Here bytes comes before total_bytes; the id progress builders below take the two
         // the other way round.
         QVJsonUtility::SetPropertyValueProgressResponse(req, resp, "RESPONSE_PENDING", "file_path", "",
                                                         5000000000ULL, 6000000000ULL);
       },
       R"({"code":"RESPONSE_PENDING","data":{"bytes":5000000000,"properties":{"file_path":""},)"
       R"("total_bytes":6000000000},"request_id":"R1"})"},
      {"result", [](auto req, auto resp) { QVJsonUtility::SetResultResponse(req, resp, CQVVariant(true)); },
       R"({"code":"RESPONSE_SUCCESS","data":{"result":true},"request_id":"R1"})"},
      {"empty success", QVJsonUtility::SetEmptySuccessResponse,
       R"({"code":"RESPONSE_SUCCESS","data":null,"request_id":"R1"})", R"({"data": {"old": 1}})"},
      {"item id without feed",
       [](auto req, auto resp) { QVJsonUtility::SetItemIdResponse(req, resp, "RESPONSE_SUCCESS", "I", ""); },
       R"({"code":"RESPONSE_SUCCESS","data":{"item_id":"I"},"request_id":"R1"})"},
      {"object id",
       [](auto req, auto resp) {
         // Only the feed id is left out when empty. The id itself is written even as "", so a
         // receiver can rely on the member being there.
         QVJsonUtility::SetObjectIdResponse(req, resp, "board_id", "RESPONSE_SUCCESS", "", "F");
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"board_id":"","feed_id":"F"},"request_id":"R1"})"},
      {"object id progress",
       [](auto req, auto resp) {
         // Takes the total first: the arguments 10, 4 mean 4 of 10 bytes. Swapping them compiles
         // without complaint, as both are uint64_t, so the two numbers in this row differ on
         // purpose of the check.
         QVJsonUtility::SetObjectIdProgressResponse(req, resp, "page_id", "RESPONSE_PENDING", "P", "", 10, 4);
       },
       R"({"code":"RESPONSE_PENDING","data":{"bytes":4,"page_id":"P","total_bytes":10},"request_id":"R1"})"},
      {"comment id",
       [](auto req, auto resp) {
         // Same shape as the object id answer, with the fixed member name comment_id; feed_id
         // appears because it is not empty.
         QVJsonUtility::SetCommentIdResponse(req, resp, "RESPONSE_SUCCESS", "C", "F");
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"comment_id":"C","feed_id":"F"},"request_id":"R1"})"},
      {"comment id progress",
       [](auto req, auto resp) {
         // The total 8589934592 is 2^33, whose low 32 bits are all zero, so a truncated total
         // would show up as 0.
         QVJsonUtility::SetCommentIdProgressResponse(req, resp, "RESPONSE_PENDING", "C", "", 8589934592ULL,
                                                     1);
       },
       R"({"code":"RESPONSE_PENDING","data":{"bytes":1,"comment_id":"C","total_bytes":8589934592},)"
       R"("request_id":"R1"})"},
      {"folder id",
       [](auto req, auto resp) {
         // The empty feed id leaves folder_id as the sole member of data.
         QVJsonUtility::SetFolderIdResponse(req, resp, "RESPONSE_SUCCESS", "D", "");
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"folder_id":"D"},"request_id":"R1"})"},
      {"todo id",
       [](auto req, auto resp) { QVJsonUtility::SetTodoIdResponse(req, resp, "RESPONSE_SUCCESS", "T", "F"); },
       R"({"code":"RESPONSE_SUCCESS","data":{"feed_id":"F","todo_id":"T"},"request_id":"R1"})"},
      {"file id",
       [](auto req, auto resp) { QVJsonUtility::SetFileIdResponse(req, resp, "RESPONSE_SUCCESS", "F1", ""); },
       R"({"code":"RESPONSE_SUCCESS","data":{"file_id":"F1"},"request_id":"R1"})"},
      {"uploaded file id keeps an empty feed id",
       [](auto req, auto resp) {
         QVJsonUtility::SetUploadedFileIdResponse(req, resp, "RESPONSE_SUCCESS", "F1", "");
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"feed_id":"","file_id":"F1"},"request_id":"R1"})"},
      {"file id progress",
       [](auto req, auto resp) {
         // The total is 2^32 and the count 2^32-1, the two sides of the 32-bit limit, again with
         // the total first. Unlike the other progress answers, this one writes feed_id even when
         // it is empty.
         QVJsonUtility::SetFileIdProgressResponse(req, resp, "RESPONSE_PENDING", "F1", "", 4294967296ULL,
                                                  4294967295ULL);
       },
       R"({"code":"RESPONSE_PENDING","data":{"bytes":4294967295,"feed_id":"","file_id":"F1",)"
       R"("total_bytes":4294967296},"request_id":"R1"})"},
      {"page count", [](auto req, auto resp) { QVJsonUtility::SetPageCountResponse(req, resp, 3); },
       R"({"code":"RESPONSE_SUCCESS","data":{"page_count":3},"request_id":"R1"})"},
      {"file count", [](auto req, auto resp) { QVJsonUtility::SetFileCountResponse(req, resp, 0); },
       R"({"code":"RESPONSE_SUCCESS","data":{"file_count":0},"request_id":"R1"})"},
      {"comment count", [](auto req, auto resp) { QVJsonUtility::SetCommentCountResponse(req, resp, -1); },
       R"({"code":"RESPONSE_SUCCESS","data":{"comment_count":-1},"request_id":"R1"})"},
      {"element count", [](auto req, auto resp) { QVJsonUtility::SetElementCountResponse(req, resp, 9); },
       R"({"code":"RESPONSE_SUCCESS","data":{"element_count":9},"request_id":"R1"})"},
      {"is exist", [](auto req, auto resp) { QVJsonUtility::SetIsExistResponse(req, resp, false); },
       R"({"code":"RESPONSE_SUCCESS","data":{"is_exist":false},"request_id":"R1"})"},
      {"page id", [](auto req, auto resp) { QVJsonUtility::SetPageIdResponse(req, resp, "P"); },
       R"({"code":"RESPONSE_SUCCESS","data":{"page_id":"P"},"request_id":"R1"})"},
      {"entry id", [](auto req, auto resp) { QVJsonUtility::SetEntryIdResponse(req, resp, "E"); },
       R"({"code":"RESPONSE_SUCCESS","data":{"entry_id":"E"},"request_id":"R1"})"},
      {"email status",
       [](auto req, auto resp) { QVJsonUtility::SetEmailRegisterStatusResponse(req, resp, "a@b.c", 2); },
       R"({"code":"RESPONSE_SUCCESS","data":{"email":"a@b.c","register_status":2},"request_id":"R1"})"},
      {"url only", [](auto req, auto resp) { QVJsonUtility::SetUrlResponse(req, resp, "u", "", ""); },
       R"({"code":"RESPONSE_SUCCESS","data":{"url":"u"},"request_id":"R1"})"},
      {"urls", [](auto req, auto resp) { QVJsonUtility::SetUrlResponse(req, resp, "u", "p", "d"); },
       R"({"code":"RESPONSE_SUCCESS","data":{"download_url":"d","picture_url":"p","url":"u"},"request_id":"R1"})"},
      {"decoded data keeps data",
       [](auto req, auto resp) {
         // Writes its member beside the old one, as data is kept by this builder. The accented
         // letter must leave the writer as an ASCII escape, because CheckBuilders compares the raw
         // text with Python's escaped form. An empty map, in the next row, gives null and not {}.
         QVJsonUtility::SetDecodedDataResponse(req, resp, {{"k", "v"}, {"a", "é"}});
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"decoded_data":{"a":"\u00e9","k":"v"},"old":1},"request_id":"R1"})",
       R"({"data": {"old": 1}})"},
      {"no decoded data", [](auto req, auto resp) { QVJsonUtility::SetDecodedDataResponse(req, resp, {}); },
       R"({"code":"RESPONSE_SUCCESS","data":{"decoded_data":null},"request_id":"R1"})"},
      {"audit log",
       [](auto req, auto resp) {
         // The last field, the extra information, is empty, so extra_info is left out altogether.
         // The feed id is the largest uint64_t and must stay unsigned.
         QVJsonUtility::SetAuditLogResponse(req, resp, {"B", 7, 18446744073709551615ULL, {}});
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"audit_log":{"action_id":7,"board_id":"B",)"
       R"("feed_id":18446744073709551615}},"request_id":"R1"})"},
      {"audit log extra",
       [](auto req, auto resp) {
         // The action id is signed, so -2 must stay -2, next to an unsigned feed id. With extra
         // information its map becomes a nested object, and the old member of data survives.
         QVJsonUtility::SetAuditLogResponse(req, resp, {"B", -2, 5, {{"k", "v"}}});
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"audit_log":{"action_id":-2,"board_id":"B","extra_info":{"k":"v"},)"
       R"("feed_id":5},"old":1},"request_id":"R1"})",
       R"({"data": {"old": 1}})"},
      {"plan info",
       [](auto req, auto resp) {
         // The text is embedded as parsed JSON, not as a quoted string. The parser accepts the
         // comment inside it, and the comment is gone from the answer. Text that cannot be parsed
         // takes the failure path of the next two rows, where data is present but null.
         QVJsonUtility::SetPlanPackInfoResponse(req, resp, R"({"plans": [1, 2], /* c */ "n": null})");
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"plan_pack_info":{"n":null,"plans":[1,2]}},"request_id":"R1"})"},
      {"plan info not JSON",
       [](auto req, auto resp) { QVJsonUtility::SetPlanPackInfoResponse(req, resp, "<html>502</html>"); },
       R"({"code":"RESPONSE_FAILED","data":null,"error":{"description":"parse plan pack info failed",)"
       R"("detail_code":500},"request_id":"R1"})"},
      {"plan info nested too deeply for the reader",
       [](auto req, auto resp) { QVJsonUtility::SetPlanPackInfoResponse(req, resp, std::string(5000, '[')); },
       R"({"code":"RESPONSE_FAILED","data":null,"error":{"description":"parse plan pack info failed",)"
       R"("detail_code":500},"request_id":"R1"})"},
  });
}

TEST(QVJsonUtilityResponseTest, Capabilities) {
  UserCap user_cap;
  user_cap.set_user_boards_max(18446744073709551615ULL);
  // The setter and the JSON member have different names: team_users_max comes out as
  // team_members_max. Fields that are not set still appear, as 0 or false.
  user_cap.set_team_users_max(12);
  user_cap.set_allow_meet_voip(true);
  Group bare_group;
  Group group;
  // Set to false explicitly because a group without caps reports has_branding as true. The value
  // in the message has to win over that default.
  group.mutable_group_caps()->set_has_branding(false);
  group.mutable_group_caps()->set_has_sip(true);
  // Replaces just the viewer's default; the editor and owner numbers in the expected text stay the
  // same as for the bare group.
  group.set_board_viewer_privileges(1);
  // Of the four tags just "a" remains. The empty name and the deleted "b" are skipped, and the
  // later "a" overwrites the earlier one, giving "3". This is the opposite of GetStringTags, where
  // the first of a name wins.
  for (const auto& [name, value, deleted] : {std::tuple{"a", "1", false}, std::tuple{"", "x", false},
                                             std::tuple{"b", "2", true}, std::tuple{"a", "3", false}}) {
    UserTag* tag = group.add_tags();
    tag->set_name(name);
    tag->set_string_value(value);
    tag->set_is_deleted(deleted);
  }
  // Has a tag list that is not empty but yields no entry. The answer must then have no "tags"
  // member at all, just like a group without tags.
  Group deleted_tags_only;
  deleted_tags_only.add_tags()->set_name("gone");
  deleted_tags_only.mutable_tags(0)->set_is_deleted(true);

  // The members shared by the two groups without caps of their own. It is a fragment without
  // braces, placed after the privileges because the expected text must be in sorted key order.
  const std::string default_caps =
      R"("has_board_owner_delegate":false,"has_branding":true,"has_sip":false,"hide_quorvel_logo":false,)"
      R"("is_board_delegate_option_enabled":false)";
  // The lambdas capture by reference, which holds because CheckBuilders runs them before it
  // returns, while the messages above still exist.
  CheckBuilders({
      {"user caps",
       [&](auto req, auto resp) { QVJsonUtility::SetUserCapResponse(req, resp, user_cap, "user_cap"); },
       R"({"code":"RESPONSE_SUCCESS","data":{"old":1,"user_cap":{"allow_meet_recording":false,)"
       R"("allow_meet_telephony":false,"allow_meet_voip":true,"board_history_max":0,"board_pages_max":0,)"
       R"("board_users_max":0,"client_max_body_size":0,"group_boards_max":0,"meet_duration_max":0,)"
       R"("monthly_upload_current":0,"monthly_upload_max":0,"monthly_upload_time_left":0,)"
       R"("require_domain_suffix":false,"session_users_max":0,"team_members_max":12,"user_agent_max":0,)"
       R"("user_boards_max":18446744073709551615,"user_cloud_max":0}},"request_id":"R1"})",
       R"({"data": {"old": 1}})"},
      {"group without caps",
       [&](auto req, auto resp) { QVJsonUtility::SetGroupCapResponse(req, resp, bare_group, "group_cap"); },
       R"({"code":"RESPONSE_SUCCESS","data":{"group_cap":{"board_editor_privileges":16364,)"
       R"("board_owner_privileges":16380,"board_viewer_privileges":12288,)" +
           default_caps + R"(}},"request_id":"R1"})"},
      {"group",
       [&](auto req, auto resp) { QVJsonUtility::SetGroupCapResponse(req, resp, group, "group_cap"); },
       R"({"code":"RESPONSE_SUCCESS","data":{"group_cap":{"board_editor_privileges":16364,)"
       R"("board_owner_privileges":16380,"board_viewer_privileges":1,"has_board_owner_delegate":false,)"
       R"("has_branding":false,"has_sip":true,"hide_quorvel_logo":false,)"
       R"("is_board_delegate_option_enabled":false,"tags":{"a":"3"}}},"request_id":"R1"})"},
      {"group with deleted tags only",
       [&](auto req, auto resp) { QVJsonUtility::SetGroupCapResponse(req, resp, deleted_tags_only, "g"); },
       R"({"code":"RESPONSE_SUCCESS","data":{"g":{"board_editor_privileges":16364,)"
       R"("board_owner_privileges":16380,"board_viewer_privileges":12288,)" +
           default_caps + R"(}},"request_id":"R1"})"},
  });
}

// ---- Lists, updates and events ----

TEST(QVJsonUtilityResponseTest, Lists) {
  // Holds a property named like the builder's own "id" member, to find out which of the two
  // survives.
  const QVJsonUtility::PropertyMap props_b = {{"id", CQVVariant("replaced")}, {"n", CQVVariant(uint64_t{2})}};
  // "b" brings its own board_id, "a" does not, and "c" is given no board id by the cases below, so
  // it must be missing from their results.
  const std::map<std::string, QVJsonUtility::PropertyMap> properties = {
      {"b", {{"name", CQVVariant("B")}, {"board_id", CQVVariant("BB")}}},
      {"a", {{"name", CQVVariant("A")}}},
      {"c", {{"name", CQVVariant("C")}}}};
  // Empty lists come out as null, with two exceptions to keep in mind: SetBoardsResponse writes
  // [], and a file without pages has no "pages" member.
  CheckBuilders({
      {"id list",
       [](auto req, auto resp) {
         // Each id is wrapped in an object of its own. The old data is replaced, not extended.
         QVJsonUtility::SetIdListResponse(req, resp, "users", "RESPONSE_SUCCESS", {"u1", "u2"});
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"users":[{"id":"u1"},{"id":"u2"}]},"request_id":"R1"})",
       R"({"data": {"old": 1}})"},
      {"empty id list",
       [](auto req, auto resp) {
         QVJsonUtility::SetIdListResponse(req, resp, "users", "RESPONSE_SUCCESS", {});
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"users":null},"request_id":"R1"})"},
      {"value list",
       [](auto req, auto resp) {
         // The ids stand bare in data, which is itself the array. The name "feeds" appears
         // nowhere, and an empty list in the next row makes data null.
         QVJsonUtility::SetValueListResponse(req, resp, "feeds", "RESPONSE_SUCCESS", {"a", "b"});
       },
       R"({"code":"RESPONSE_SUCCESS","data":["a","b"],"request_id":"R1"})"},
      {"empty value list",
       [](auto req, auto resp) {
         QVJsonUtility::SetValueListResponse(req, resp, "feeds", "RESPONSE_SUCCESS", {});
       },
       R"({"code":"RESPONSE_SUCCESS","data":null,"request_id":"R1"})"},
      {"item ids",
       [](auto req, auto resp) {
         QVJsonUtility::SetItemIdListResponse(req, resp, "items", "RESPONSE_SUCCESS", {"i1", "i2"});
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"items":[{"item_id":"i1"},{"item_id":"i2"}]},"request_id":"R1"})"},
      {"one item id",
       [](auto req, auto resp) {
         // A single id gives an object where two ids give an array, so a receiver of this answer
         // must handle both, and null for none. SetItemIdListResponse above has no such special
         // case.
         QVJsonUtility::SetItemIdOrListResponse(req, resp, "items", "RESPONSE_SUCCESS", {"i1"});
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"items":{"item_id":"i1"}},"request_id":"R1"})"},
      {"two item ids",
       [](auto req, auto resp) {
         QVJsonUtility::SetItemIdOrListResponse(req, resp, "items", "RESPONSE_SUCCESS", {"i1", "i2"});
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"items":[{"item_id":"i1"},{"item_id":"i2"}]},"request_id":"R1"})"},
      {"no item ids",
       [](auto req, auto resp) {
         QVJsonUtility::SetItemIdOrListResponse(req, resp, "items", "RESPONSE_SUCCESS", {});
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"items":null},"request_id":"R1"})"},
      {"board ids",
       [](auto req, auto resp) {
         // The first of the pair is the id and the second the board id. Both are strings, so a
         // swapped pair would compile and show only here.
         QVJsonUtility::SetBoardIdListResponse(req, resp, "RESPONSE_SUCCESS", {{"ub", "b"}});
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"boards":[{"board_id":"b","id":"ub"}]},"request_id":"R1"})"},
      {"keyed board ids",
       [](auto req, auto resp) {
         // The same pairs under a name chosen by the caller, in the order of the vector.
         QVJsonUtility::SetKeyedBoardIdListResponse(req, resp, "meets", "RESPONSE_PENDING",
                                                    {{"m", "b"}, {"n", "c"}});
       },
       R"({"code":"RESPONSE_PENDING","data":{"meets":[{"board_id":"b","id":"m"},{"board_id":"c","id":"n"}]},)"
       R"("request_id":"R1"})"},
      {"boards", [](auto req, auto resp) { QVJsonUtility::SetBoardsResponse(req, resp, {}); },
       R"({"code":"RESPONSE_SUCCESS","data":{"boards":[]},"request_id":"R1"})"},
      {"file pages",
       [](auto req, auto resp) {
         // The passed name is not used; the list stands under "files". f2 has no pages and shows
         // just its id.
         QVJsonUtility::SetFilePageListResponse(req, resp, "ignored", "RESPONSE_SUCCESS",
                                                {{"f1", {"p1", "p2"}}, {"f2", {}}});
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"files":[{"id":"f1","pages":[{"id":"p1"},{"id":"p2"}]},{"id":"f2"}]},)"
       R"("request_id":"R1"})"},
      {"id properties",
       [props_b](auto req, auto resp) {
         // The order is that of the ids, b before a, not that of the map. The property "id"
         // overwrites the member written from the list, so b appears as "replaced". An id without
         // properties, like a, still gets its entry.
         QVJsonUtility::SetIdPropertiesListResponse(req, resp, "groups", "RESPONSE_SUCCESS", {"b", "a"},
                                                    {{"b", props_b}});
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"groups":[{"id":"replaced","n":2},{"id":"a"}]},"request_id":"R1"})"},
      {"board properties",
       [properties](auto req, auto resp) {
         // The order comes from the property map, so a precedes b. The board_id among b's
         // properties wins over the mapped one: "BB", not "BB0". c is left out because it has no
         // board id.
         QVJsonUtility::SetBoardPropertiesListResponse(req, resp, "boards", "RESPONSE_SUCCESS", properties,
                                                       {{"a", "BA"}, {"b", "BB0"}});
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"boards":[{"board_id":"BA","id":"a","name":"A"},)"
       R"({"board_id":"BB","id":"b","name":"B"}]},"request_id":"R1"})"},
      {"board properties in the given order",
       [properties](auto req, auto resp) {
         // Follows the given vector, so b now comes first. x has a board id but no properties and
         // is left out as well: an entry needs both.
         QVJsonUtility::SetBoardPropertiesListResponse(req, resp, "boards", "RESPONSE_SUCCESS",
                                                       std::vector<std::string>{"b", "x", "a"}, properties,
                                                       {{"a", "BA"}, {"b", "BB0"}, {"x", "BX"}});
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"boards":[{"board_id":"BB","id":"b","name":"B"},)"
       R"({"board_id":"BA","id":"a","name":"A"}]},"request_id":"R1"})"},
      {"search",
       [](auto req, auto resp) {
         QVJsonUtility::SetSearchResultResponse(req, resp, {"f"}, {}, {"t1", "t2"}, {});
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"feeds":[{"id":"f"}],"files":null,"pages":null,)"
       R"("todos":[{"id":"t1"},{"id":"t2"}]},"request_id":"R1"})"},
  });
}

TEST(QVJsonUtilityResponseTest, UpdatesAndEvents) {
  CheckBuilders({
      {"object update",
       [](auto req, auto resp) {
         // Added, updated and deleted ids end up in one array, told apart by "operation". The
         // groups keep this order, and the ids keep theirs within a group.
         QVJsonUtility::SetObjectUpdateResponse(req, resp, "files", "RESPONSE_SUCCESS", {"a"}, {"b", "c"},
                                                {"d"});
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"files":[{"id":"a","operation":"ADD"},{"id":"b","operation":"UPDATE"},)"
       R"({"id":"c","operation":"UPDATE"},{"id":"d","operation":"DELETE"}]},"request_id":"R1"})"},
      {"no change",
       [](auto req, auto resp) {
         // The response stays a JSON null: not even code and request_id are written, so a caller
         // can tell from it that there is nothing to send.
         QVJsonUtility::SetObjectUpdateResponse(req, resp, "files", "RESPONSE_SUCCESS", {}, {}, {});
       },
       "null"},
      {"forced",
       [](auto req, auto resp) {
         QVJsonUtility::SetObjectUpdateResponse(req, resp, "todos", "RESPONSE_SUCCESS", {}, {}, {}, true);
       },
       R"({"code":"RESPONSE_SUCCESS","data":null,"request_id":"R1"})"},
      {"file update",
       [](auto req, auto resp) {
         // Updated entries take their operation from the event, such as PAGE_CREATE, and not a
         // fixed "UPDATE". page_id is written even when empty, whereas the two thumbnail flags
         // appear only when true.
         QVJsonUtility::SetFileUpdateResponse(
             req, resp, "RESPONSE_SUCCESS", {"f0"},
             {{"f1", "", "PAGE_UPDATE", false, false}, {"f2", "p2", "PAGE_CREATE", true, true}}, {"f3"});
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"files":[{"id":"f0","operation":"ADD"},)"
       R"({"id":"f1","operation":"PAGE_UPDATE","page_id":""},{"file_thumbnail_changed":true,"id":"f2",)"
       R"("operation":"PAGE_CREATE","page_id":"p2","page_thumbnail_changed":true},)"
       R"({"id":"f3","operation":"DELETE"}]},"request_id":"R1"})"},
      {"no file change",
       [](auto req, auto resp) {
         // Starts from a filled response to show that it is left exactly as it was, with no
         // envelope added.
         QVJsonUtility::SetFileUpdateResponse(req, resp, "RESPONSE_SUCCESS", {}, {}, {});
       },
       R"({"kept":1})", R"({"kept": 1})"},
      {"board update",
       [](auto req, auto resp) {
         // The empty group in the middle simply adds nothing; the deleted entry keeps its board id
         // beside the operation.
         QVJsonUtility::SetBoardUpdateResponse(req, resp, "boards", "RESPONSE_SUCCESS", {{"u1", "b1"}}, {},
                                               {{"u2", "b2"}});
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"boards":[{"board_id":"b1","id":"u1","operation":"ADD"},)"
       R"({"board_id":"b2","id":"u2","operation":"DELETE"}]},"request_id":"R1"})"},
      {"no board change",
       [](auto req, auto resp) {
         QVJsonUtility::SetBoardUpdateResponse(req, resp, "boards", "RESPONSE_SUCCESS", {}, {}, {});
       },
       "null"},
      {"category update",
       [](auto req, auto resp) {
         // Built like the board update, except that the second of the pair goes under category_id.
         QVJsonUtility::SetCategoryUpdateResponse(req, resp, "categories", "RESPONSE_SUCCESS", {},
                                                  {{"c", "k"}}, {});
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"categories":[{"category_id":"k","id":"c","operation":"UPDATE"}]},)"
       R"("request_id":"R1"})"},
      {"board id update list",
       [](auto req, auto resp) {
         // Without "operation" the receiver cannot tell added from updated boards; just the order,
         // added first, remains.
         QVJsonUtility::SetBoardIdUpdateListResponse(req, resp, "boards", "RESPONSE_SUCCESS", {{"u1", "b1"}},
                                                     {{"u2", "b2"}}, {});
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"boards":[{"board_id":"b1","id":"u1"},{"board_id":"b2","id":"u2"}]},)"
       R"("request_id":"R1"})"},
      {"events",
       [](auto req, auto resp) {
         // An event's name is written as "name" next to its properties, so a property called
         // "name" replaces it: the RENAMED event comes out as "new". An empty variant gives null.
         // Without events, in the last row, the answer is still written, with a null list.
         QVJsonUtility::SetEventResponse(req, resp, "RESPONSE_SUCCESS",
                                         {{"TODO_ORDER", {{"order", CQVVariant(uint64_t{3})}}},
                                          {"RENAMED", {{"name", CQVVariant("new")}, {"x", CQVVariant()}}}});
       },
       R"({"code":"RESPONSE_SUCCESS","data":{"event":[{"name":"TODO_ORDER","order":3},{"name":"new","x":null}]},)"
       R"("request_id":"R1"})"},
      {"no events",
       [](auto req, auto resp) { QVJsonUtility::SetEventResponse(req, resp, "RESPONSE_SUCCESS", {}); },
       R"({"code":"RESPONSE_SUCCESS","data":{"event":null},"request_id":"R1"})"},
  });
}

}  // namespace
