/*
 * Checks the request map helpers, the order of offline changes and the answer to a property
 * request. The static helpers run on a local map; the rest goes through a fake item, whose
 * properties and handler results are set by the test. The property cases form a table: each row
 * gives a request, the results the fake reports and the whole response expected.
 */
#include "core/object/QVObject.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include "boarddef.pb.h"
#include "core/json/QVJsonUtility.h"
#include "testing/fakes/FakeItemObject.h"

namespace {

// Parses a literal into the shared pointer that the handlers take. Json::Value in the body still
// means the library's type, since a name before :: is looked up without regard to functions.
JsonValuePtr Json(const char* text) {
  auto value = std::make_shared<Json::Value>();
  Json::Reader().parse(text, *value);
  return value;
}

TEST(QVObject, RequestTableKeepsTheFirstPairOfAnId) {
  QVJsonRequestMap map;
  JsonValuePtr first = Json(R"({"request_id":"r1"})");
  JsonValuePtr second = Json(R"({"request_id":"r1","type":"x"})");
  JsonValuePtr response1 = Json("{}");
  JsonValuePtr response2 = Json("{}");
  EXPECT_TRUE(QVObject::AddJsonRequest(map, first, response1));
  // Same id but different content: the pair stored first must survive, which the pointer
  // comparisons below can tell.
  EXPECT_FALSE(QVObject::AddJsonRequest(map, second, response2));

  JsonValuePtr request;
  JsonValuePtr response;
  ASSERT_TRUE(QVObject::GetJsonRequest(map, "r1", request, response));
  EXPECT_EQ(request, first);
  EXPECT_EQ(response, response1);

  // A miss leaves the outputs alone.
  EXPECT_FALSE(QVObject::GetJsonRequest(map, "r2", request, response));
  EXPECT_EQ(request, first);

  EXPECT_TRUE(QVObject::RemoveJsonRequest(map, "r1"));
  EXPECT_FALSE(QVObject::RemoveJsonRequest(map, "r1"));
}

TEST(QVObject, RequestWithoutIdIsKeptUnderTheEmptyKeyAndNotChanged) {
  QVJsonRequestMap map;
  JsonValuePtr request = Json(R"({"type":"LOGIN"})");
  JsonValuePtr response = Json("{}");
  EXPECT_TRUE(QVObject::AddJsonRequest(map, request, response));
  EXPECT_EQ(map.count(""), 1u);
  // Reading a missing member through jsoncpp's non-const operator[] would add it as null; looking
  // up the id must leave no such trace in the caller's request.
  EXPECT_FALSE(request->isMember("request_id"));
}

TEST(QVObject, OfflineChangesLeaveOldestFirst) {
  qvtest::FakeItemObject object;
  auto a = std::make_shared<CacheObject>();
  auto b = std::make_shared<CacheObject>();
  object.AddOfflineChange(a, "A");
  object.AddOfflineChange(b, "B");
  EXPECT_EQ(a->request_id(), "A");

  // Only the oldest may leave; every refusal leaves the list alone.
  EXPECT_FALSE(object.RemoveOfflineChange("B"));
  EXPECT_FALSE(object.RemoveOfflineChange(""));
  EXPECT_TRUE(object.RemoveOfflineChange("A"));
  // Accepted now, because removing A made B the oldest; the same call after it meets an empty
  // list.
  EXPECT_TRUE(object.RemoveOfflineChange("B"));
  EXPECT_FALSE(object.RemoveOfflineChange("B"));
}

// One row of the table. The name becomes the suffix of the test's name, so it must be unique and
// hold only letters, digits and underscores. A property not listed in results leaves the handler
// result as it was.
struct PropertiesCase {
  const char* name;
  const char* request;
  std::vector<std::pair<std::string, long>> results;  // names that set the handler result
  long expected_result;
  const char* expected_response;
};

class RetrieveProperties : public testing::TestWithParam<PropertiesCase> {};

TEST_P(RetrieveProperties, AnswersOnePropertyPerName) {
  const PropertiesCase& c = GetParam();
  qvtest::FakeItemObject object;
  object.properties = {{"name", CQVVariant(std::string("Ann"))}, {"count", CQVVariant(uint64_t{3})}};
  object.results = c.results;
  JsonValuePtr request = Json(c.request);
  JsonValuePtr response = std::make_shared<Json::Value>();
  EXPECT_EQ(object.HandleRetrieveObjectPropertiesRequest(JsonRequestParameters(request), request, response),
            c.expected_result);
  // Both sides are compared as written text; the order of keys in the literal does not matter, as
  // jsoncpp keeps members sorted by key.
  EXPECT_EQ(QVJsonUtility::WriteJson(*response), QVJsonUtility::WriteJson(*Json(c.expected_response)));
}

// In first_pending, "name" sets pending and "count" sets nothing, so pending lasts to the end of
// the loop. Pending and failed responses still carry the values that were read, and a request
// without names gets null for its properties.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetrieveProperties,
    testing::Values(
        PropertiesCase{
            "two_names",
            R"({"request_id":"1","data":{"properties":["name","count"]}})",
            {},
            QV_RESULT_ANSWERED,
            R"({"request_id":"1","code":"RESPONSE_SUCCESS","data":{"properties":{"count":3,"name":"Ann"}}})"},
        PropertiesCase{"no_properties",
                       R"({"request_id":"2"})",
                       {},
                       QV_RESULT_ANSWERED,
                       R"({"request_id":"2","code":"RESPONSE_SUCCESS","data":{"properties":null}})"},
        PropertiesCase{
            "first_pending",
            R"({"request_id":"3","data":{"properties":["name","count"]}})",
            {{"name", QV_RESULT_PENDING}},
            QV_RESULT_PENDING,
            R"({"request_id":"3","code":"RESPONSE_PENDING","data":{"properties":{"count":3,"name":"Ann"}}})"},
        PropertiesCase{"failed",
                       R"({"request_id":"4","data":{"properties":["count"]}})",
                       {{"count", QV_RESULT_FAILED}},
                       QV_RESULT_FAILED,
                       R"({"request_id":"4","code":"RESPONSE_FAILED","data":{"properties":{"count":3}}})"}),
    [](const testing::TestParamInfo<PropertiesCase>& info) { return std::string(info.param.name); });

}  // namespace
