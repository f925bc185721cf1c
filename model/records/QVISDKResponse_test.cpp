// The records of the model layer's JSON texts: requests as each setter writes
// them, the typed reads of answers over nulls, wrong types and contents that
// are no object, request ids, and the JSON text helpers. Texts are checked by
// Python's json module where their form matters.
#include "model/records/QVISDKResponse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "model/records/QVError.h"
#include "model/records/QVISDKRequest.h"
#include "model/records/QVString.h"

namespace {

// Accepts scalars at the top as well, which the tests of contents that are no object need. A text
// that does not parse is reported as a failure and gives JSON null, since the value is then left
// as it was made.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(QVString::parseJson(text, &value)) << text;
  return value;
}

QVISDKResponseData Data(const std::string& text) { return QVISDKResponseData(Parse(text)); }

// What Python's json module reads from each text (one line each), written
// back compact with sorted keys; empty for a text it does not read.
std::vector<std::string> PythonJson(const std::vector<std::string>& texts) {
  const std::string home = std::getenv("QV_TEST_HOME");
  std::filesystem::create_directories(home);
  const std::string path = home + "/texts.jsonl";
  {
    // The enclosing block ends the stream's life, which flushes and closes the file before Python
    // opens it.
    std::ofstream file(path);
    // A text takes exactly one line, so it must hold no line break of its own.
    for (const std::string& text : texts) file << text << "\n";
  }
  // The except branch prints an empty line instead of nothing, so line i of the output still
  // belongs to text i.
  const std::string command = "/usr/bin/python3 -c 'import json,sys\n"
                              "for line in open(sys.argv[1]):\n"
                              "  try: print(json.dumps(json.loads(line), sort_keys=True, separators=(\",\",\":\")))\n"
                              "  except ValueError: print()' " +
                              path;
  std::string out;
  // When the command cannot be started the result is empty, which the caller notices by comparing
  // the counts.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    // A chunk may end in the middle of a line, so the output is collected whole and split
    // afterwards.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  std::vector<std::string> lines;
  std::istringstream read(out);
  for (std::string line; std::getline(read, line);) lines.push_back(line);
  return lines;
}

// Builds one request per case, collects the texts and has a single Python process read them all,
// then compares by index. Python sorts the keys, so the expected texts do not depend on the order
// in which the members were written.
TEST(QVISDKRequest, EachSetterWritesItsMember) {
  struct Case {
    const char* name;
    void (*build)(QVISDKRequest&);
    const char* json;  // sorted, as Python writes it
  } const cases[] = {
      {"new", [](QVISDKRequest&) {}, "{}"},
      {"type", [](QVISDKRequest& r) { r.setRequestType("LOGIN"); }, R"({"type":"LOGIN"})"},
      {"empty type after LOGIN",
       [](QVISDKRequest& r) {
         r.setRequestType("LOGIN");
         // The empty type is expected to be ignored, not to clear the one set before.
         r.setRequestType("");
       },
       R"({"type":"LOGIN"})"},
      {"ids",
       [](QVISDKRequest& r) {
         r.setRequestId("R");
         r.setObjectId("O");
         r.setItemId("I");
       },
       R"({"item_id":"I","object_id":"O","request_id":"R"})"},
      {"subscribe no", [](QVISDKRequest& r) { r.setSubscribe(false); }, R"({"options":{"is_subscribe":false}})"},
      {"subscribe yes then no",
       [](QVISDKRequest& r) {
         r.setSubscribe(true);
         // The second call replaces the value under the same option instead of adding to it.
         r.setSubscribe(false);
       },
       R"({"options":{"is_subscribe":false}})"},
      {"flags",
       [](QVISDKRequest& r) {
         r.setReportProgress(true);
         // The member written is "silent", although the setter is spelled differently.
         r.setSilient(true);
       },
       R"({"options":{"report_progress":true,"silent":true}})"},
      {"option removed by null",
       [](QVISDKRequest& r) {
         r.addOptionWithKey("x", 1);
         r.addOptionWithKey("y", "z");
         // A null value takes the option out again. "y" stays, so "options" stays too; in the next
         // case nothing was ever added and "options" must not appear at all.
         r.addOptionWithKey("x", Json::Value());
       },
       R"({"options":{"y":"z"}})"},
      {"option removed when there are none", [](QVISDKRequest& r) { r.addOptionWithKey("x", Json::Value()); }, "{}"},
      {"data of every type",
       [](QVISDKRequest& r) {
         r.addDataWithKey("s", "text");
         r.addDataWithKey("n", 7);
         r.addDataWithKey("b", true);
         r.addDataWithKey("a", Parse(R"([1,"2"])"));
         // The null sits inside the object given as the value, so it is kept; only a value that is
         // itself null is dropped, as the next case shows.
         r.addDataWithKey("o", Parse(R"({"k":null})"));
       },
       R"({"data":{"a":[1,"2"],"b":true,"n":7,"o":{"k":null},"s":"text"}})"},
      {"data without key or value",
       [](QVISDKRequest& r) {
         // Neither call may leave an empty "data" object behind.
         r.addDataWithKey("", 1);
         r.addDataWithKey("k", Json::Value());
       },
       "{}"},
      {"filters twice and an empty one",
       [](QVISDKRequest& r) {
         r.addFilter("is_open");
         // Only the empty filter is dropped; a repeated one is kept twice, in the order of the
         // calls.
         r.addFilter("");
         r.addFilter("is_open");
       },
       R"({"filters":["is_open","is_open"]})"},
      {"UTF-8 as it stands", [](QVISDKRequest& r) { r.addDataWithKey("name", "Zo\xc3\xab \"q\""); },
       R"({"data":{"name":"Zo\u00eb \"q\""}})"},
  };
  std::vector<std::string> texts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVISDKRequest request;
    c.build(request);
    const std::optional<std::string> text = request.serializeAsString();
    // Ends the whole test at the first request without a text, because a skipped entry would shift
    // the indices that tie texts to cases.
    ASSERT_TRUE(text);
    // Compact: no white space between tokens.
    for (const char* spaced : {": ", ", ", "\n", "{ ", " }"}) EXPECT_EQ(text->find(spaced), std::string::npos) << *text;
    texts.push_back(*text);
  }
  const std::vector<std::string> read = PythonJson(texts);
  // Guards the indexing below: when Python did not run, fewer lines come back than were sent.
  ASSERT_EQ(read.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(read[i], cases[i].json) << cases[i].name << ": " << texts[i];
}

// Covers the getters: an empty type leaves "LOGIN" in place, and an id that was never set reads as
// an empty string, not as an error.
TEST(QVISDKRequest, KeepsCopiesOfTheIdsAndRefusesContentThatIsNoObject) {
  QVISDKRequest request;
  EXPECT_EQ(request.requestType(), "");
  request.setRequestType("LOGIN");
  request.setRequestType("");
  request.setObjectId("O1");
  EXPECT_EQ(request.requestType(), "LOGIN");
  EXPECT_EQ(request.objectId(), "O1");
  EXPECT_EQ(request.itemId(), "");
  // From here on the content is a JSON string. It has no members, so there is no text to send, and
  // a later setter must neither fail nor turn it into an object.
  request.setContent(Json::Value("text"));
  EXPECT_FALSE(request.serializeAsString());
  request.setRequestId("R1");  // changes nothing on such a content
  EXPECT_EQ(request.requestId(), "");
}

// Every text here is valid JSON, so parsing must say YES even for "null" and for a bare string;
// only the reads fall back to their defaults. Codes are compared exactly, which is why
// "response_success" gives 0.
TEST(QVISDKResponse, ReadsCodesErrorsAndData) {
  struct Case {
    const char* text;
    int code;
    // Only a number that fits counts: the text "404" and the negative -5 both give 0, while 3000
    // comes through.
    uint64_t error_code;
    // A description of another type, such as the number 7, counts as absent.
    const char* description;  // null: absent
    // Any "data" other than JSON null makes a wrapper. The text "text" does too, though its keyed
    // reads then give defaults.
    bool has_data;
    // Presence is what counts, not the value: 0 is present, JSON null is not.
    bool tp_error;
  } const cases[] = {
      {R"({"code":"RESPONSE_FAILED","error":{"detail_code":3000,"description":"network disconnected"}})", 3, 3000,
       "network disconnected", false, false},
      {R"({"code":"RESPONSE_SUCCESS","data":{"a":1}})", 1, 0, nullptr, true, false},
      {R"({"code":"RESPONSE_PENDING","data":{"bytes":1},"tp_error_type":0})", 2, 0, nullptr, true, true},
      {R"({"code":"RESPONSE_OTHER"})", 0, 0, nullptr, false, false},
      {R"({"code":"response_success"})", 0, 0, nullptr, false, false},
      {"{}", 0, 0, nullptr, false, false},
      {R"({"code":null,"error":null,"data":null,"tp_error_type":null})", 0, 0, nullptr, false, false},
      {R"({"code":1,"error":{"detail_code":"404","description":7}})", 0, 0, nullptr, false, false},
      {R"({"error":{"detail_code":-5}})", 0, 0, nullptr, false, false},
      {R"({"error":"failed","data":"text"})", 0, 0, nullptr, true, false},
      {R"([1,2,3])", 0, 0, nullptr, false, false},
      {R"("RESPONSE_SUCCESS")", 0, 0, nullptr, false, false},
      {"null", 0, 0, nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QVISDKResponse response;
    ASSERT_TRUE(response.parseFromString(std::string(c.text)));
    EXPECT_EQ(response.code(), c.code);
    EXPECT_EQ(response.errorCode(), c.error_code);
    EXPECT_EQ(response.errorDescription(), c.description ? std::optional<std::string>(c.description) : std::nullopt);
    EXPECT_EQ(response.data() != nullptr, c.has_data);
    EXPECT_EQ(response.tpErrorCode().has_value(), c.tp_error);
    EXPECT_FALSE(response.requestID());
  }
}

// Takes one response through a series of parses, so each step depends on the state left by the one
// before.
TEST(QVISDKResponse, ParsingKeepsOrDropsTheContentAndTheDataWrapperStays) {
  QVISDKResponse response;
  EXPECT_FALSE(response.parseFromString(std::nullopt));
  EXPECT_EQ(response.code(), 0);
  ASSERT_TRUE(response.parseFromString(std::string(R"({"code":"RESPONSE_SUCCESS","request_id":"R","data":{"n":1}})")));
  EXPECT_EQ(response.requestID(), "R");
  const std::shared_ptr<QVISDKResponseData> data = response.data();
  ASSERT_TRUE(data);
  // Comparing the pointers shows that a second call makes no new wrapper.
  EXPECT_EQ(response.data(), data);
  // An absent text leaves the content; text that is no JSON drops it.
  EXPECT_FALSE(response.parseFromString(std::nullopt));
  // Still the code of the first text, as the absent one changed nothing.
  EXPECT_EQ(response.code(), 1);
  EXPECT_FALSE(response.parseFromString(std::string("{not json")));
  EXPECT_EQ(response.code(), 0);
  EXPECT_FALSE(response.content());
  // The first wrapper is kept, with the content it was made over.
  ASSERT_TRUE(response.parseFromString(std::string(R"({"data":{"n":2}})")));
  EXPECT_EQ(response.data(), data);
  // The wrapper keeps its own tree alive through root_, so it still reads 1 although the response
  // now holds n as 2. Code that wants the new data needs a new response.
  EXPECT_EQ(data->unit64ValueWithKey("n"), 1u);
  // The object at the front is complete, but anything after it makes the text no JSON.
  EXPECT_FALSE(response.parseFromString(std::string(R"({"a":1} trailing)")));
}

TEST(QVISDKResponse, TopLevelArrays) {
  QVISDKResponse response;
  ASSERT_TRUE(response.parseFromString(std::string(R"({"list":["a",1,null],"text":"x"})")));
  ASSERT_TRUE(response.stringArrayValueWithKey("list"));
  // The null element counts too, so positions in the list stay as they were sent.
  EXPECT_EQ(response.stringArrayValueWithKey("list")->size(), 3u);
  EXPECT_FALSE(response.stringArrayValueWithKey("text"));
  EXPECT_FALSE(response.stringArrayValueWithKey(""));
}

// Reads every key with every typed read, so a row checks the read that fits the member and also
// the defaults of those that do not.
TEST(QVISDKResponseData, TypedReadsOfEveryKind) {
  const QVISDKResponseData data = Data(R"({
      "t": true, "f": false, "zero": 0, "one": 1, "half": 0.5, "neg": -3, "negreal": -2.5, "big": 18446744073709551615,
      "huge": 1e30, "s": "text", "numtext": "12", "null": null, "arr": ["a", 2], "obj": {"k": "v"}})");
  struct Case {
    const char* key;
    // Any number other than 0 is YES, 0.5 and -3 included; the text "12" is not.
    bool as_bool;
    // true gives 0, because a JSON boolean is no number to toUInt64(). The largest value,
    // 18446744073709551615, stays an integer all the way and loses nothing, while 1e30 does not
    // fit and gives 0.
    uint64_t as_uint;
    // Compared exactly: 0.5 and -2.5 have exact float forms, and the largest integer rounds to
    // 2^64 on both sides.
    float as_float;
    // is_array and is_object each cover two reads, the one that copies the JSON and the one that
    // makes wrappers, so the two cannot come to differ on which members they accept.
    bool is_string, is_array, is_object;
  } const cases[] = {
      {"t", true, 0, 0, false, false, false},
      {"f", false, 0, 0, false, false, false},
      {"zero", false, 0, 0, false, false, false},
      {"one", true, 1, 1, false, false, false},
      {"half", true, 0, 0.5f, false, false, false},
      {"neg", true, 0, -3, false, false, false},
      {"negreal", true, 0, -2.5f, false, false, false},
      {"big", true, 18446744073709551615ULL, 18446744073709551615.0f, false, false, false},
      {"huge", true, 0, 1e30f, false, false, false},
      {"s", false, 0, 0, true, false, false},
      {"numtext", false, 0, 0, true, false, false},
      {"null", false, 0, 0, false, false, false},
      {"arr", false, 0, 0, false, true, false},
      {"obj", false, 0, 0, false, false, true},
      {"missing", false, 0, 0, false, false, false},
      {"", false, 0, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(data.boolValueWithKey(c.key), c.as_bool);
    EXPECT_EQ(data.unit64ValueWithKey(c.key), c.as_uint);
    EXPECT_EQ(data.uintegerValueWithKey(c.key), c.as_uint);
    EXPECT_EQ(data.floatValueWithKey(c.key), c.as_float);
    EXPECT_EQ(data.stringValueWithKey(c.key).has_value(), c.is_string);
    EXPECT_EQ(data.stringArrayValueWithKey(c.key).has_value(), c.is_array);
    EXPECT_EQ(data.dictionaryValueWithKey(c.key).has_value(), c.is_object);
    EXPECT_EQ(data.dataWithKey(c.key).has_value(), c.is_object);
    EXPECT_EQ(data.datasWithKey(c.key).has_value(), c.is_array);
  }
  // A null member is where hasKey() and the typed reads part: it is present, yet no read finds a
  // value in it.
  EXPECT_TRUE(data.hasKey("null"));
  EXPECT_FALSE(data.stringValueWithKey("null"));
  EXPECT_FALSE(data.hasKey("missing"));
  EXPECT_FALSE(data.hasKey(""));
  EXPECT_EQ(data.dataWithKey("obj")->stringValueWithKey("k"), "v");
}

TEST(QVISDKResponseData, ContentThatIsNoObjectReadsDefaults) {
  for (const char* text : {"null", "[1,2]", R"("text")", "12", "true"}) {
    SCOPED_TRACE(text);
    const QVISDKResponseData data = Data(text);
    // In [1,2] the key "0" might be taken for a position; member() looks only into objects, so it
    // finds nothing.
    EXPECT_FALSE(data.hasKey("0"));
    EXPECT_FALSE(data.boolValueWithKey("0"));
    EXPECT_EQ(data.unit64ValueWithKey("0"), 0u);
    EXPECT_FALSE(data.stringValueWithKey("0"));
    EXPECT_FALSE(data.datasWithKey("0"));
    // These two go through the same lookup, so they need no check of the content either.
    EXPECT_EQ(data.operationType(), 0);
    EXPECT_EQ(data.binderState(), 0);
  }
}

TEST(QVISDKResponseData, ListItemsOperationsAndStates) {
  const QVISDKResponseData data = Data(R"({"items":[{"id":"a","operation":"ADD"},7]})");
  const std::optional<std::vector<QVISDKResponseData>> items = data.datasWithKey("items");
  ASSERT_TRUE(items);
  // The number 7 gets a wrapper as well, so the list keeps its length and an index means the same
  // as in the JSON.
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].stringValueWithKey("id"), "a");
  EXPECT_EQ((*items)[0].operationType(), 1);
  EXPECT_FALSE((*items)[1].stringValueWithKey("id"));
  // The wrapper over 7 has no members, so its operation reads as none.
  EXPECT_EQ((*items)[1].operationType(), 0);

  const std::pair<const char*, int> operations[] = {{"ADD", 1},    {"UPDATE", 2}, {"DELETE", 3},
                                                    {"add", 0},    {"", 0},       {"MOVE", 0}};
  for (const auto& [text, type] : operations) {
    // The text is put between quotes in the JSON, so the empty one tests a member that is present
    // but empty, not a missing one.
    EXPECT_EQ(Data(std::string(R"({"operation":")") + text + "\"}").operationType(), type) << text;
  }
  // Null is no string, so the lookup of the name gets an absent text and gives 0.
  EXPECT_EQ(Data(R"({"operation":null})").operationType(), 0);
  const std::pair<const char*, int> states[] = {{"BOARD_STATE_READY", 1},
                                                {"BOARD_STATE_UPTODATE", 2},
                                                {"MEET_STATE_UPTODATE", 3},
                                                {"BOARD_STATE_NONE", 0}};
  for (const auto& [text, state] : states) {
    EXPECT_EQ(Data(std::string(R"({"state":")") + text + "\"}").binderState(), state) << text;
  }
}

TEST(QVString, RequestIdsAreNewUpperCaseVersion4Uuids) {
  // The fixed 4 in the third group is the version, and the 8, 9, A or B that opens the fourth is
  // the variant of a standard UUID.
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = QVString::GUID();
    ASSERT_EQ(id.size(), 36u);
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // A set drops duplicates, so 1000 entries mean that no id came twice.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(QVString, JsonTexts) {
  EXPECT_EQ(QVString::stringWithJsonObj(Parse(R"({"a":[1,"b"]})")), R"({"a":[1,"b"]})");
  EXPECT_EQ(QVString::stringWithJsonObj(Parse("[]")), "[]");
  // Text is written only for objects and arrays, so a plain string and null are refused.
  EXPECT_FALSE(QVString::stringWithJsonObj(Json::Value("text")));
  EXPECT_FALSE(QVString::stringWithJsonObj(Json::Value()));
  EXPECT_TRUE(QVString::jsonObj(R"({"a":1})"));
  EXPECT_TRUE(QVString::jsonObj("[1]"));
  // The first three are valid JSON but neither object nor array; the rest are no strict JSON:
  // unclosed, followed by more text, quoted with single quotes, or empty.
  for (const char* text : {"12", R"("s")", "null", "{", R"({"a":1}x)", "{'a':1}", ""}) {
    EXPECT_FALSE(QVString::jsonObj(text)) << text;
  }
  // Nested deeper than the reader goes: no JSON, as a page may send it.
  const std::string deep = std::string(2000, '[') + std::string(2000, ']');
  // JsonCpp throws on such depth instead of reporting a failed parse, so this also shows that the
  // exception does not get out.
  EXPECT_FALSE(QVString::jsonObj(deep));
  // The 7 is a marker: it must survive, since the value is written only after a parse has
  // succeeded.
  Json::Value unchanged(7);
  EXPECT_FALSE(QVString::parseJson(deep, &unchanged));
  EXPECT_EQ(unchanged, Json::Value(7));
}

TEST(QVError, CarriesTheDescriptionAsUserInformation) {
  const QVError described = QVError::errorWithCode(404, std::string("object not found"));
  EXPECT_EQ(described.domain, QVError::kDomain);
  EXPECT_EQ(described.code, 404u);
  EXPECT_EQ(described.description, "object not found");
  // The description is carried twice, as a field and under this key; without one the map stays
  // empty, as checked below.
  EXPECT_EQ(described.userInfo.at(QVError::kDescriptionKey), "object not found");
  const QVError bare = QVError::errorWithCode(3000);
  EXPECT_FALSE(bare.description);
  EXPECT_TRUE(bare.userInfo.empty());
  EXPECT_EQ(QVError::networkError().code, 500u);
}

}  // namespace
