/*
 * Reads the fields of JSON requests and builds the JSON answers to them. Readers go through
 * FindMember, which treats an absent member, a null member and a parent that is no object alike,
 * so they fall back to a default. Writers call BeginResponse for the request id and the code and
 * then fill "data" or "error". SetData and the id answers replace "data" as a whole, while
 * DataObject keeps the members that are there. Nothing is remembered between calls: all state is
 * in the documents passed in.
 */
#include "core/json/QVJsonUtility.h"

#include <json/reader.h>
#include <json/writer.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "proto/PBParse.h"

namespace {

// The codes of answers whose outcome is fixed here; the other writers take the code from their
// caller.
const char kSuccess[] = "RESPONSE_SUCCESS";
const char kPending[] = "RESPONSE_PENDING";
const char kFailed[] = "RESPONSE_FAILED";

// Writes the envelope; false (nothing written) when either document is missing.
bool BeginResponse(const JsonValuePtr& request, const JsonValuePtr& response, const char* code) {
  // Writers that go on to fill "data" must stop on false, or they would dereference a null
  // response. The response itself has to be null or an object, since jsoncpp refuses to add a
  // member to any other kind.
  if (!request || !response) return false;
  (*response)["request_id"] = QVJsonUtility::GetRequestId(request);
  (*response)["code"] = code;
  return true;
}

// response "data" as an object, keeping the members it already has.
Json::Value& DataObject(const JsonValuePtr& response) {
  // operator[] adds a null "data" when there is none. That null, like a list or a text left there,
  // gives way to an empty object, so two answers written under different names can stand side by
  // side.
  Json::Value& data = (*response)["data"];
  if (!data.isObject()) data = Json::Value(Json::objectValue);
  return data;
}

// Reads a top-level field whatever its scalar kind: an "item_id" sent as the number 12 comes back
// as "12". A null document, an absent member, an array or an object gives an empty text.
std::string MemberText(const JsonValuePtr& json, const char* name) {
  const Json::Value* member = json ? QVJsonUtility::FindMember(*json, name) : nullptr;
  return member ? QVJsonUtility::ValueText(*member) : std::string();
}

// Takes both steps, request to "options" and "options" to the member, with null allowed at each.
// The pointer leads into the request and is good only while that document lives unchanged.
const Json::Value* OptionsMember(const JsonValuePtr& request, const char* name) {
  const Json::Value* options = request ? QVJsonUtility::FindMember(*request, "options") : nullptr;
  return options ? QVJsonUtility::FindMember(*options, name) : nullptr;
}

// The counterpart of OptionsMember for "data", with the same limit on how long the pointer may be
// used.
const Json::Value* DataMember(const JsonValuePtr& request, const char* name) {
  const Json::Value* data = request ? QVJsonUtility::FindMember(*request, "data") : nullptr;
  return data ? QVJsonUtility::FindMember(*data, name) : nullptr;
}

// The text of a member of the request's "data".
std::string DataText(const JsonValuePtr& request, const char* name) {
  const Json::Value* member = DataMember(request, name);
  return member ? QVJsonUtility::ValueText(*member) : std::string();
}

// An array member of an object, or null.
const Json::Value* ArrayMember(const Json::Value* object, const char* name) {
  const Json::Value* member = object ? QVJsonUtility::FindMember(*object, name) : nullptr;
  // A member of another kind counts as absent, so callers can loop over the result without testing
  // its type.
  return member && member->isArray() ? member : nullptr;
}

// Adds to the end of out without clearing it. An element that has no text, such as null or an
// object, still adds an empty string, so the entries stay in step with the array.
void AppendTexts(const Json::Value* array, std::list<std::string>& out) {
  if (!array) return;
  for (const Json::Value& element : *array) out.push_back(QVJsonUtility::ValueText(element));
}

uint64_t DataUInt64(const JsonValuePtr& request, const char* name) {
  const Json::Value* member = DataMember(request, name);
  // Only a number counts: the text "5" and the number -5 both read as 0. The result therefore
  // cannot tell a missing member from a real zero.
  return member && member->isUInt64() ? member->asUInt64() : 0;
}

// Properties are written over what element holds, so one that is named like an existing member,
// such as "id", replaces it. An empty map leaves a null element null.
void AddProperties(const QVJsonUtility::PropertyMap& properties, Json::Value& element) {
  for (const auto& [name, value] : properties) {
    // Starts as null and stays so when the variant has no value, which keeps the property's name
    // in the answer with null beside it.
    Json::Value json;
    QVJsonUtility::VariantToJson(value, json);
    element[name] = std::move(json);
  }
}

// {"id": id} for each id; null for none.
Json::Value IdArray(const std::list<std::string>& ids) {
  // The value becomes an array only at the first append, which is why an empty list of ids ends up
  // as null and not as [].
  Json::Value array;
  for (const std::string& id : ids) {
    Json::Value element;
    element["id"] = id;
    array.append(std::move(element));
  }
  return array;
}

// Each pair holds the item's id first and its board's id second; both are texts, so a swapped pair
// would compile. As with IdArray, no pairs give null.
Json::Value BoardIdArray(const std::vector<QVJsonUtility::IdPair>& boards) {
  Json::Value array;
  for (const auto& [id, board_id] : boards) {
    Json::Value element;
    element["id"] = id;
    element["board_id"] = board_id;
    array.append(std::move(element));
  }
  return array;
}

void SetData(const JsonValuePtr& response, const char* name, Json::Value list) {
  // A fresh object replaces "data" whole, so anything a caller put there earlier is lost. Members
  // that belong beside the list have to be added after this call.
  Json::Value data;
  data[name] = std::move(list);
  (*response)["data"] = std::move(data);
}

// The id answers: {id_name: id, "feed_id", optionally "bytes", "total_bytes"}.
struct IdAnswer {
  // Not owned: it points to a literal or into a string of the caller, which has to outlive the
  // call.
  const char* id_name;
  // True writes "feed_id" even when it is empty, so the reader of the answer can count on the
  // member being there.
  bool feed_id_always;
};

void SetIdAnswer(const JsonValuePtr& request, const JsonValuePtr& response, const std::string& code,
                 const IdAnswer& answer, const std::string& id, const std::string& feed_id) {
  if (!BeginResponse(request, response, code.c_str())) return;
  Json::Value data;
  data[answer.id_name] = id;
  // With {"item_id", false} and no feed id the data is just {"item_id": id}; with {"file_id",
  // true} it also holds "feed_id": "".
  if (answer.feed_id_always || !feed_id.empty()) data["feed_id"] = feed_id;
  (*response)["data"] = std::move(data);
}

// Takes total_bytes before bytes, the reverse of SetPropertyValueProgressResponse. Both are plain
// 64-bit numbers, so the compiler does not notice a swap.
void SetIdProgressAnswer(const JsonValuePtr& request, const JsonValuePtr& response, const std::string& code,
                         const IdAnswer& answer, const std::string& id, const std::string& feed_id,
                         uint64_t total_bytes, uint64_t bytes) {
  SetIdAnswer(request, response, code, answer, id, feed_id);
  // SetIdAnswer does not report that it wrote nothing, so the documents are tested again before
  // "data" is touched.
  if (!request || !response) return;
  Json::Value& data = (*response)["data"];
  // The cast names jsoncpp's own 64-bit type. Where uint64_t is another type of the same width,
  // the conversion to Json::Value would be ambiguous without it.
  data["bytes"] = Json::UInt64(bytes);
  data["total_bytes"] = Json::UInt64(total_bytes);
}

// For answers that are one named value under the success code. The value comes in as a
// Json::Value, so callers can pass a number, a bool or a text and leave the conversion to jsoncpp.
void SetSingleValue(const JsonValuePtr& request, const JsonValuePtr& response, const char* key,
                    Json::Value value) {
  if (!BeginResponse(request, response, kSuccess)) return;
  SetData(response, key, std::move(value));
}

// Whether each entry of a change list says which group it came from.
enum class Operation { kWritten, kLeftOut };

// One array of the changes: added, then updated, then deleted.
template <typename List, typename Fill>
Json::Value ChangeArray(const List& added, const List& updated, const List& deleted, Operation operation,
                        Fill fill) {
  // Stays null when all three lists are empty, which the callers read as "nothing changed".
  Json::Value array;
  // The order of this table is the order of the answer: with a added and b deleted the array is
  // [{"id": "a", "operation": "ADD"}, {"id": "b", "operation": "DELETE"}]. Pointers spare a copy
  // of the lists.
  const std::pair<const List*, const char*> groups[] = {
      {&added, "ADD"}, {&updated, "UPDATE"}, {&deleted, "DELETE"}};
  for (const auto& [list, name] : groups) {
    for (const auto& entry : *list) {
      Json::Value element;
      fill(entry, element);
      // Written after fill, so a member of the same name set by fill would not survive.
      if (operation == Operation::kWritten) element["operation"] = name;
      array.append(element);
    }
  }
  return array;
}

void SetPairUpdates(const JsonValuePtr& request, const JsonValuePtr& response, const char* name,
                    const char* code, const char* second_key, const QVJsonUtility::IdPairList& added,
                    const QVJsonUtility::IdPairList& updated, const QVJsonUtility::IdPairList& deleted,
                    Operation operation) {
  if (!request || !response) return;
  Json::Value array = ChangeArray(added, updated, deleted, operation,
                                  [second_key](const QVJsonUtility::IdPair& pair, Json::Value& element) {
                                    element["id"] = pair.first;
                                    element[second_key] = pair.second;
                                  });
  // Without changes the response is left untouched, without even an id or a code. Hence the
  // envelope is written only after the array is built.
  if (array.isNull()) return;
  // The result can be ignored because both documents were tested at the top.
  BeginResponse(request, response, code);
  SetData(response, name, std::move(array));
}

}  // namespace

// ---- JSON text ----

bool QVJsonUtility::ParseJson(const std::string& text, Json::Value& value) {
  Json::Reader reader;
  // The reader throws instead of failing on texts nested too deeply; the text
  // comes from outside (server answers, stored requests).
  try {
    // A plain syntax error comes back as false from here, and value may then hold part of the
    // text. Callers have to go by the result and not by what value contains.
    return reader.parse(text, value, true);
  } catch (const std::exception&) {
    value = Json::Value();
    return false;
  }
}

std::string QVJsonUtility::WriteJson(const Json::Value& value) {
  // This writer puts the whole document on one line and ends it with a line break, which is part
  // of the returned text.
  Json::FastWriter writer;
  return writer.write(value);
}

// ---- Values ----

std::string QVJsonUtility::ValueText(const Json::Value& value) {
  switch (value.type()) {
    case Json::stringValue:
      return value.asString();
    case Json::booleanValue:
      return value.asBool() ? "true" : "false";
    // Signed and unsigned numbers are read apart because neither 64-bit type covers the other:
    // 18446744073709551615 does not fit asInt64, and -1 does not fit asUInt64.
    case Json::intValue:
      return std::to_string(value.asInt64());
    case Json::uintValue:
      return std::to_string(value.asUInt64());
    case Json::realValue: {
      char text[32];
      // Seventeen significant digits are enough to get the same double back, so 0.1 reads as
      // "0.10000000000000001" and 5.0 as "5". The longest finite result, such as
      // -1.7976931348623157e+308, takes 24 characters and fits the buffer with its end mark.
      std::snprintf(text, sizeof(text), "%.17g", value.asDouble());
      return text;
    }
    default:  // null, arrays and objects have no text
      return std::string();
  }
}

bool QVJsonUtility::ParseBool(const Json::Value& value) {
  const std::string text = ValueText(value);
  // The comparison is exact: true, 1, "1" and "yes" count as true, while "True", "YES" and the
  // number 2 count as false, as does anything without a text.
  return text == "true" || text == "yes" || text == "1";
}

CQVVariant QVJsonUtility::JsonToVariant(const Json::Value& value) {
  if (value.isString()) return CQVVariant(value.asString());
  if (value.isBool()) return CQVVariant(value.asBool());
  // Tested before the signed case, so every number from zero up takes the unsigned kind: 5 becomes
  // an unsigned 64-bit value and -5 falls through to the signed one. Code that compares variants
  // has to allow for this, since the sign is part of their equality.
  if (value.isUInt64()) return CQVVariant(Json::UInt64(value.asUInt64()));
  if (value.isInt64()) return CQVVariant(Json::Int64(value.asInt64()));
  // What is left are numbers that neither integer type holds, such as 2.5.
  if (value.isNumeric()) return CQVVariant(value.asDouble());
  // Null, arrays and objects give the empty kind, which VariantsOf uses to leave them out.
  return CQVVariant();
}

const Json::Value* QVJsonUtility::FindMember(const Json::Value& object, const char* name) {
  // jsoncpp's find does not accept a text, a number or an array. This test lets callers pass an
  // element of unknown kind, such as one from a list in a request.
  if (!object.isObject()) return nullptr;
  // find only looks, while the non-const operator[] would add the member. It takes the name as its
  // first character and the position after its last.
  const Json::Value* member = object.find(name, name + std::char_traits<char>::length(name));
  // {"a": null} is treated like {}, so callers need no null test of their own. The pointer leads
  // into object and must not be kept beyond a change to it.
  return member && !member->isNull() ? member : nullptr;
}

// ---- Request readers ----

std::string QVJsonUtility::GetRequestId(const JsonValuePtr& request) {
  return MemberText(request, "request_id");
}

std::string QVJsonUtility::GetRequestType(const JsonValuePtr& request) {
  return MemberText(request, "type");
}

std::string QVJsonUtility::GetObjectId(const JsonValuePtr& request) {
  return MemberText(request, "object_id");
}

std::string QVJsonUtility::GetItemId(const JsonValuePtr& request) {
  return MemberText(request, "item_id");
}

Json::Value QVJsonUtility::GetData(const JsonValuePtr& request) {
  const Json::Value* data = request ? FindMember(*request, "data") : nullptr;
  // Returns a copy, so the caller may change it without touching the request; a null value stands
  // for no data.
  return data ? *data : Json::Value();
}

std::string QVJsonUtility::GetPropertyName(const JsonValuePtr& request) {
  return DataText(request, "property");
}

void QVJsonUtility::GetProperties(const JsonValuePtr& request, std::list<std::string>& properties) {
  const Json::Value* data = request ? FindMember(*request, "data") : nullptr;
  // Only an array is read: "properties": "name" adds nothing, whereas ["name"] adds one entry.
  // Names already in the list stay in front.
  AppendTexts(ArrayMember(data, "properties"), properties);
}

void QVJsonUtility::GetFilters(const JsonValuePtr& request, std::list<std::string>& filters) {
  // The filters are at the top level of the request and not under "data". Taking the raw pointer
  // lets a null request through to ArrayMember, which accepts it.
  AppendTexts(ArrayMember(request.get(), "filters"), filters);
}

bool QVJsonUtility::IsSubscribe(const JsonValuePtr& request) {
  const Json::Value* member = OptionsMember(request, "is_subscribe");
  // False means either that the option is off or that it was not given; HasSubscribeOption tells
  // the two apart.
  return member && ParseBool(*member);
}

bool QVJsonUtility::HasSubscribeOption(const JsonValuePtr& request) {
  // Asks whether the option is present and not what it says, so {"is_subscribe": false} answers
  // true here and false in IsSubscribe.
  return OptionsMember(request, "is_subscribe") != nullptr;
}

std::string QVJsonUtility::GetOriginalBoardId(const JsonValuePtr& request) {
  return DataText(request, "original_board_id");
}

std::string QVJsonUtility::GetDataString(const JsonValuePtr& request, const std::string& name) {
  // An empty name is answered at once and never looked up, although JSON allows a member with an
  // empty name.
  return name.empty() ? std::string() : DataText(request, name.c_str());
}

int32_t QVJsonUtility::GetAutoRecordingOption(const JsonValuePtr& request) {
  const Json::Value* member = DataMember(request, "auto_recording");
  // Three results are possible: 0 when the request does not mention the option, 10 when ParseBool
  // takes its value as true and 20 for any other value. "auto_recording": "no" therefore gives 20,
  // not 0.
  if (!member) return 0;
  return ParseBool(*member) ? 10 : 20;
}

bool QVJsonUtility::IsSuppressFeed(const JsonValuePtr& request) {
  // This member decides alone when it is present. With "supress_feed" false and "generate_feed"
  // false the result is false, as the second is not looked at.
  if (const Json::Value* suppress = DataMember(request, "supress_feed")) return ParseBool(*suppress);
  // Has the opposite sense, hence the negation: "generate_feed" false on its own gives true.
  if (const Json::Value* generate = DataMember(request, "generate_feed")) return !ParseBool(*generate);
  return false;
}

bool QVJsonUtility::HasTimestampRange(const JsonValuePtr& request) {
  // Both ends are needed, and a null one counts as missing. Neither their kind nor their order is
  // tested, so a true result says nothing about the values.
  return OptionsMember(request, "from_timestamp") && OptionsMember(request, "to_timestamp");
}

std::string QVJsonUtility::GetTopic(const JsonValuePtr& request) {
  return DataText(request, "topic");
}

std::string QVJsonUtility::GetBoardId(const JsonValuePtr& request) {
  return DataText(request, "board_id");
}

std::string QVJsonUtility::GetAgenda(const JsonValuePtr& request) {
  return DataText(request, "agenda");
}

std::string QVJsonUtility::GetMeetKey(const JsonValuePtr& request) {
  return DataText(request, "meet_key");
}

std::string QVJsonUtility::GetMyRosterName(const JsonValuePtr& request) {
  return DataText(request, "my_roster_name");
}

uint64_t QVJsonUtility::GetScheduledStartTime(const JsonValuePtr& request) {
  return DataUInt64(request, "scheduled_start_time");
}

uint64_t QVJsonUtility::GetScheduledEndTime(const JsonValuePtr& request) {
  return DataUInt64(request, "scheduled_end_time");
}

// ---- Member readers ----

bool QVJsonUtility::HasMember(const JsonValuePtr& json, const std::string& name) {
  // Agrees with the readers below that a null member is not there, so a true result means that a
  // value of some kind can be found.
  return json && FindMember(*json, name.c_str());
}

bool QVJsonUtility::GetBool(const JsonValuePtr& json, const std::string& name) {
  const Json::Value* member = json && !name.empty() ? FindMember(*json, name.c_str()) : nullptr;
  // Goes through ParseBool and so also takes "yes" and 1, whereas GetString, GetInt and GetUInt64
  // want a value of their own kind.
  return member && ParseBool(*member);
}

std::string QVJsonUtility::GetString(const JsonValuePtr& json, const std::string& name) {
  const Json::Value* member = json && !name.empty() ? FindMember(*json, name.c_str()) : nullptr;
  // Strict, unlike GetDataString: a member that holds the number 12 gives an empty text here and
  // not "12".
  return member && member->isString() ? member->asString() : std::string();
}

int32_t QVJsonUtility::GetInt(const JsonValuePtr& json, const std::string& name) {
  const Json::Value* member = json && !name.empty() ? FindMember(*json, name.c_str()) : nullptr;
  // -1 stands for a missing member, for one that is no number and for one beyond 32 bits, such as
  // 3000000000. A member that really holds -1 looks the same.
  return member && member->isInt() ? member->asInt() : -1;
}

uint64_t QVJsonUtility::GetUInt64(const JsonValuePtr& json, const std::string& name) {
  const Json::Value* member = json && !name.empty() ? FindMember(*json, name.c_str()) : nullptr;
  // 0 covers the missing, the negative and the non-numeric member alike; HasMember can tell
  // whether something was there.
  return member && member->isUInt64() ? member->asUInt64() : 0;
}

namespace {

std::vector<CQVVariant> VariantsOf(const Json::Value& array) {
  std::vector<CQVVariant> variants;
  for (const Json::Value& element : array) {
    CQVVariant variant = QVJsonUtility::JsonToVariant(element);
    // Elements without a scalar value are dropped, so positions can shift: [1, null, "a"] gives
    // two variants, with "a" at index 1.
    if (variant.m_nType != VARIANT_TYPE_EMPTY) variants.push_back(std::move(variant));
  }
  return variants;
}

}  // namespace

std::vector<CQVVariant> QVJsonUtility::GetVariantList(const JsonValuePtr& json, const std::string& name) {
  const Json::Value* array = json && !name.empty() ? ArrayMember(json.get(), name.c_str()) : nullptr;
  return array ? VariantsOf(*array) : std::vector<CQVVariant>();
}

std::vector<QVJsonUtility::IdPair> QVJsonUtility::GetTags(const JsonValuePtr& json) {
  std::vector<IdPair> tags;
  const Json::Value* array = ArrayMember(json.get(), "tags");
  if (!array) return tags;
  for (const Json::Value& element : *array) {
    const Json::Value* key = FindMember(element, "key");
    const Json::Value* value = FindMember(element, "value");
    std::string key_text = key ? ValueText(*key) : std::string();
    // A tag needs a key to count, but its value may be missing: {"key": "k"} gives the pair "k"
    // and "", while {"value": "v"} is passed over. Repeated keys are all kept, in the order of the
    // request.
    if (key_text.empty()) continue;
    tags.emplace_back(std::move(key_text), value ? ValueText(*value) : std::string());
  }
  return tags;
}

std::map<std::string, std::vector<CQVVariant>> QVJsonUtility::GetCrossOrgUniqueIds(const JsonValuePtr& json) {
  std::map<std::string, std::vector<CQVVariant>> ids;
  const Json::Value* array = ArrayMember(json.get(), "cross_org_unique_ids");
  if (!array) return ids;
  for (const Json::Value& element : *array) {
    const Json::Value* org_id = FindMember(element, "org_id");
    const Json::Value* unique_ids = ArrayMember(&element, "unique_ids");
    // Both parts are needed and the id must be a text. One malformed entry is passed over without
    // affecting the others.
    if (!org_id || !org_id->isString() || !unique_ids) continue;
    // Assignment lets a later entry for the same org_id replace the earlier list; the two are not
    // merged. An empty array still gives the id an entry, with no variants.
    ids[org_id->asString()] = VariantsOf(*unique_ids);
  }
  return ids;
}

bool QVJsonUtility::GetStringTags(const Json::Value& value, std::map<std::string, std::string>& tags) {
  // False only when the value is no array; an empty array succeeds and adds nothing.
  if (!value.isArray()) return false;
  for (const Json::Value& element : value) {
    const Json::Value* name = FindMember(element, "name");
    const Json::Value* text = FindMember(element, "string_value");
    // emplace does not overwrite, so the first of two equal names wins, as does a name that tags
    // held before the call. An element without a name goes in under the empty text.
    tags.emplace(name && name->isString() ? name->asString() : std::string(),
                 text && text->isString() ? text->asString() : std::string());
  }
  return true;
}

// ---- Status and error answers ----

void QVJsonUtility::SetSuccessResponse(const JsonValuePtr& request, const JsonValuePtr& response) {
  BeginResponse(request, response, kSuccess);
}

void QVJsonUtility::SetPendingResponse(const JsonValuePtr& request, const JsonValuePtr& response) {
  BeginResponse(request, response, kPending);
}

void QVJsonUtility::SetFailedResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                      int32_t detail_code, const std::string& description) {
  // Only "error" is replaced below; "data" that the response already has stays in it.
  if (!BeginResponse(request, response, kFailed)) return;
  Json::Value error;
  // A number here, whereas SetErrorResponse writes the same member as a text.
  error["detail_code"] = detail_code;
  error["description"] = description;
  (*response)["error"] = std::move(error);
}

void QVJsonUtility::SetErrorResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                     const char* code, const char* detail_code, const char* description) {
  if (!BeginResponse(request, response, code ? code : "")) return;
  // Without a detail code the answer is the envelope alone and the description is dropped, even
  // when one was given.
  if (!detail_code || !*detail_code) return;
  Json::Value error;
  error["detail_code"] = detail_code;
  error["description"] = description ? description : "";
  (*response)["error"] = std::move(error);
}

void QVJsonUtility::SetUploadFileFailedResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                                const std::string&, const std::string&, const std::string&,
                                                int32_t detail_code) {
  // The three unnamed texts of the signature do not reach the answer; callers get the same text
  // whatever they pass.
  SetFailedResponse(request, response, detail_code, "upload file failed.");
}

void QVJsonUtility::SetUploadVoiceCommentFailedResponse(const JsonValuePtr& request,
                                                        const JsonValuePtr& response, const std::string&,
                                                        const std::string&, const std::string&,
                                                        int32_t detail_code) {
  SetFailedResponse(request, response, detail_code, "upload voice comment failed.");
}

void QVJsonUtility::VariantToJson(const CQVVariant& variant, Json::Value& target) {
  switch (variant.m_nType) {
    case VARIANT_TYPE_INT64:
      // The flag decides how the stored bits are read: a 64-bit pattern of all ones is written as
      // -1 when signed and as 18446744073709551615 when not.
      target = variant.m_bSigned ? Json::Value(Json::Int64(variant.m_i64Value))
                                 : Json::Value(Json::UInt64(static_cast<uint64_t>(variant.m_i64Value)));
      break;
    case VARIANT_TYPE_INT32:
      // The same choice for 32 bits: m_i32Value -1 from SetUInt32(4294967295) is written as
      // 4294967295 again.
      target = variant.m_bSigned ? Json::Value(variant.m_i32Value)
                                 : Json::Value(static_cast<Json::UInt>(variant.m_i32Value));
      break;
    case VARIANT_TYPE_BOOL:
      target = variant.m_bValue;
      break;
    case VARIANT_TYPE_FLOAT:
      // Widening is exact but shows the float's rounding: 0.1f is written as about 0.10000000149.
      target = static_cast<double>(variant.m_fValue);
      break;
    case VARIANT_TYPE_DOUBLE:
      target = variant.m_dValue;
      break;
    case VARIANT_TYPE_STRING:
      target = variant.m_strValue;
      break;
    // target is left as it was, so callers that want null here have to pass a fresh value.
    default:  // no value, or a list, which has no JSON form here
      break;
  }
}

namespace {

// The media type of a header value, without parameters or surrounding blanks.
std::string MediaType(const std::string& value) {
  // When there is no semicolon, find gives npos and substr takes the whole value.
  const std::string type = value.substr(0, value.find(';'));
  const size_t first = type.find_first_not_of(" \t");
  // Has to come before the length is worked out, which would make no sense with npos as the start.
  if (first == std::string::npos) return std::string();
  // For " application/x-protobuf ; v=1" the first and last characters are at 1 and 22, so 22 - 1 +
  // 1 = 22 characters are taken.
  return type.substr(first, type.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string QVJsonUtility::ParseHttpErrorMessage(const std::multimap<std::string, std::string>& headers,
                                                 const std::string& body) {
  // Header names are case-insensitive; the first "Content-Type" counts.
  const auto content_type = std::find_if(headers.begin(), headers.end(), [](const auto& header) {
    return strcasecmp(header.first.c_str(), "Content-Type") == 0;
  });
  // Only a protobuf body can carry the message that is read below. Any other type, or no type at
  // all, gives an empty text without a look at the body.
  if (content_type == headers.end() ||
      strcasecmp(MediaType(content_type->second).c_str(), "application/x-protobuf") != 0) {
    return std::string();
  }
  ClientResponse response;
  if (!PBParse::FromString(body, &response)) {
    QV_LOG_ERROR("Fail to parse http error data!");
    return std::string();
  }
  return response.message();
}

// ---- Single values ----

void QVJsonUtility::SetPropertyResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                        const char* code, const std::string& name, const CQVVariant& value) {
  if (!BeginResponse(request, response, code)) return;
  Json::Value property;
  // A map of one pair reuses the conversion, so a property without a value is answered as {name:
  // null} and not left out.
  AddProperties({{name, value}}, property);
  SetData(response, "property", std::move(property));
}

void QVJsonUtility::SetPropertiesResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                          const char* code, const PropertyMap& properties) {
  if (!BeginResponse(request, response, code)) return;
  // Stays null when there are no properties, and the answer then holds "properties": null.
  Json::Value values;
  AddProperties(properties, values);
  SetData(response, "properties", std::move(values));
}

void QVJsonUtility::SetPropertyValueResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                             const char* code, const char* name, const std::string& value) {
  if (!BeginResponse(request, response, code)) return;
  Json::Value properties;
  // The member is "properties" even for this single value, unlike in SetPropertyResponse, and the
  // value is written as a text without going through a variant.
  properties[name] = value;
  SetData(response, "properties", std::move(properties));
}

void QVJsonUtility::SetPropertyValueProgressResponse(const JsonValuePtr& request,
                                                     const JsonValuePtr& response, const char* code,
                                                     const char* name, const std::string& value,
                                                     uint64_t bytes, uint64_t total_bytes) {
  SetPropertyValueResponse(request, response, code, name, value);
  // The call above returns nothing, so a missing document has to be caught again here.
  if (!request || !response) return;
  Json::Value& data = (*response)["data"];
  // Added after the call, because SetData replaces the whole object and would drop the byte
  // counts.
  data["bytes"] = Json::UInt64(bytes);
  data["total_bytes"] = Json::UInt64(total_bytes);
}

void QVJsonUtility::SetResultResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                      const CQVVariant& value) {
  // A variant without a value leaves this null, and the answer then says "result": null under the
  // success code.
  Json::Value result;
  VariantToJson(value, result);
  SetSingleValue(request, response, "result", std::move(result));
}

void QVJsonUtility::SetEmptySuccessResponse(const JsonValuePtr& request, const JsonValuePtr& response) {
  // Writes "data" as an explicit null and so clears what the response held, where
  // SetSuccessResponse leaves an existing "data" alone.
  if (!BeginResponse(request, response, kSuccess)) return;
  (*response)["data"] = Json::Value();
}

void QVJsonUtility::SetItemIdResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                      const std::string& code, const std::string& item_id,
                                      const std::string& feed_id) {
  SetIdAnswer(request, response, code, {"item_id", false}, item_id, feed_id);
}

void QVJsonUtility::SetObjectIdResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                        const std::string& id_name, const std::string& code,
                                        const std::string& id, const std::string& feed_id) {
  // The pointer into id_name is good for the whole call, since the caller's string outlives it.
  SetIdAnswer(request, response, code, {id_name.c_str(), false}, id, feed_id);
}

void QVJsonUtility::SetObjectIdProgressResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                                const std::string& id_name, const std::string& code,
                                                const std::string& id, const std::string& feed_id,
                                                uint64_t total_bytes, uint64_t bytes) {
  SetIdProgressAnswer(request, response, code, {id_name.c_str(), false}, id, feed_id, total_bytes, bytes);
}

void QVJsonUtility::SetCommentIdResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                         const std::string& code, const std::string& comment_id,
                                         const std::string& feed_id) {
  SetIdAnswer(request, response, code, {"comment_id", false}, comment_id, feed_id);
}

void QVJsonUtility::SetCommentIdProgressResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                                 const std::string& code, const std::string& comment_id,
                                                 const std::string& feed_id, uint64_t total_bytes,
                                                 uint64_t bytes) {
  SetIdProgressAnswer(request, response, code, {"comment_id", false}, comment_id, feed_id, total_bytes,
                      bytes);
}

void QVJsonUtility::SetFolderIdResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                        const std::string& code, const std::string& folder_id,
                                        const std::string& feed_id) {
  SetIdAnswer(request, response, code, {"folder_id", false}, folder_id, feed_id);
}

void QVJsonUtility::SetTodoIdResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                      const std::string& code, const std::string& todo_id,
                                      const std::string& feed_id) {
  SetIdAnswer(request, response, code, {"todo_id", false}, todo_id, feed_id);
}

void QVJsonUtility::SetFileIdResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                      const std::string& code, const std::string& file_id,
                                      const std::string& feed_id) {
  SetIdAnswer(request, response, code, {"file_id", false}, file_id, feed_id);
}

void QVJsonUtility::SetUploadedFileIdResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                              const std::string& code, const std::string& file_id,
                                              const std::string& feed_id) {
  // The one difference from SetFileIdResponse is the true: "feed_id" is written even when it is
  // empty.
  SetIdAnswer(request, response, code, {"file_id", true}, file_id, feed_id);
}

void QVJsonUtility::SetFileIdProgressResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                              const std::string& code, const std::string& file_id,
                                              const std::string& feed_id, uint64_t total_bytes,
                                              uint64_t bytes) {
  // Uses the same setting as SetUploadedFileIdResponse, so progress reports and the final answer
  // carry the same id members.
  SetIdProgressAnswer(request, response, code, {"file_id", true}, file_id, feed_id, total_bytes, bytes);
}

void QVJsonUtility::SetPageCountResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                         int32_t count) {
  // A count of 0 is written like any other; this and the count answers below use the success code
  // whatever the number.
  SetSingleValue(request, response, "page_count", count);
}

void QVJsonUtility::SetFileCountResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                         int32_t count) {
  SetSingleValue(request, response, "file_count", count);
}

void QVJsonUtility::SetCommentCountResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                            int32_t count) {
  SetSingleValue(request, response, "comment_count", count);
}

void QVJsonUtility::SetElementCountResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                            int32_t count) {
  SetSingleValue(request, response, "element_count", count);
}

void QVJsonUtility::SetIsExistResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                       bool exists) {
  // The answer to the question is in the data: "is_exist": false still goes out with the success
  // code.
  SetSingleValue(request, response, "is_exist", exists);
}

void QVJsonUtility::SetPageIdResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                      const std::string& page_id) {
  SetSingleValue(request, response, "page_id", page_id);
}

void QVJsonUtility::SetEntryIdResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                       const std::string& entry_id) {
  SetSingleValue(request, response, "entry_id", entry_id);
}

void QVJsonUtility::SetEmailRegisterStatusResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                                   const std::string& email, int32_t status) {
  if (!BeginResponse(request, response, kSuccess)) return;
  Json::Value data;
  data["email"] = email;
  data["register_status"] = status;
  (*response)["data"] = std::move(data);
}

void QVJsonUtility::SetUrlResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                   const std::string& url, const std::string& picture_url,
                                   const std::string& download_url) {
  if (!BeginResponse(request, response, kSuccess)) return;
  Json::Value data;
  data["url"] = url;
  // Left out when empty, so a reader has to test for these two members; "url" is there even when
  // it is empty.
  if (!picture_url.empty()) data["picture_url"] = picture_url;
  if (!download_url.empty()) data["download_url"] = download_url;
  (*response)["data"] = std::move(data);
}

void QVJsonUtility::SetUserCapResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                       const UserCap& cap, const std::string& name) {
  // Pairs each answer key with the getter that supplies it, so a further number takes one more
  // row. The getters have to return uint64_t exactly, or the row does not compile. Key and getter
  // can differ, as in "team_members_max", which reads team_users_max.
  static const std::pair<const char*, uint64_t (UserCap::*)() const> kNumbers[] = {
      {"user_boards_max", &UserCap::user_boards_max},
      {"board_users_max", &UserCap::board_users_max},
      {"board_pages_max", &UserCap::board_pages_max},
      {"board_history_max", &UserCap::board_history_max},
      {"session_users_max", &UserCap::session_users_max},
      {"user_cloud_max", &UserCap::user_cloud_max},
      {"monthly_upload_max", &UserCap::monthly_upload_max},
      {"monthly_upload_current", &UserCap::monthly_upload_current},
      {"monthly_upload_time_left", &UserCap::monthly_upload_time_left},
      {"client_max_body_size", &UserCap::client_max_body_size},
      {"meet_duration_max", &UserCap::meet_duration_max},
      {"user_agent_max", &UserCap::user_agent_max},
      {"group_boards_max", &UserCap::group_boards_max},
      {"team_members_max", &UserCap::team_users_max},
  };
  static const std::pair<const char*, bool (UserCap::*)() const> kFlags[] = {
      {"allow_meet_recording", &UserCap::allow_meet_recording},
      {"allow_meet_voip", &UserCap::allow_meet_voip},
      {"allow_meet_telephony", &UserCap::allow_meet_telephony},
      {"require_domain_suffix", &UserCap::require_domain_suffix},
  };
  if (!BeginResponse(request, response, kSuccess)) return;
  Json::Value caps;
  // Every row is written, zeros included, so the set of keys does not depend on the values.
  for (const auto& [key, read] : kNumbers) caps[key] = Json::UInt64((cap.*read)());
  for (const auto& [key, read] : kFlags) caps[key] = (cap.*read)();
  // Goes through DataObject so that caps written under another name into the same response are
  // kept; the same name is replaced.
  DataObject(response)[name] = std::move(caps);
}

void QVJsonUtility::SetGroupCapResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                        const Group& group, const std::string& name) {
  static const std::pair<const char*, bool (GroupCap::*)() const> kFlags[] = {
      {"has_branding", &GroupCap::has_branding},
      {"has_board_owner_delegate", &GroupCap::has_board_owner_delegate},
      {"hide_quorvel_logo", &GroupCap::hide_quorvel_logo},
      {"has_sip", &GroupCap::has_sip},
      {"is_board_delegate_option_enabled", &GroupCap::is_board_delegate_option_enabled},
  };
  if (!BeginResponse(request, response, kSuccess)) return;
  Json::Value caps;
  // protobuf hands out a default instance when the group has no caps set, so the flags are still
  // written, each with its default.
  for (const auto& [key, read] : kFlags) caps[key] = (group.group_caps().*read)();
  caps["board_owner_privileges"] = Json::UInt64(group.board_owner_privileges());
  caps["board_editor_privileges"] = Json::UInt64(group.board_editor_privileges());
  caps["board_viewer_privileges"] = Json::UInt64(group.board_viewer_privileges());
  Json::Value tags;
  for (const UserTag& tag : group.tags()) {
    // Deleted and nameless tags are left out. Of two remaining tags with the same name the later
    // one wins.
    if (!tag.is_deleted() && !tag.name().empty()) tags[tag.name()] = tag.string_value();
  }
  // Still null when no tag passed the test, and then the answer has no "tags" member at all.
  if (!tags.isNull()) caps["tags"] = std::move(tags);
  DataObject(response)[name] = std::move(caps);
}

void QVJsonUtility::SetDecodedDataResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                           const std::map<std::string, std::string>& decoded) {
  if (!BeginResponse(request, response, kSuccess)) return;
  // An empty map leaves this null, so the member is present but holds no object.
  Json::Value values;
  for (const auto& [key, value] : decoded) values[key] = value;
  DataObject(response)["decoded_data"] = std::move(values);
}

void QVJsonUtility::SetAuditLogResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                        const AuditLogEvent& event) {
  if (!BeginResponse(request, response, kSuccess)) return;
  Json::Value audit;
  audit["board_id"] = event.board_id;
  audit["feed_id"] = Json::UInt64(event.feed_id);
  audit["action_id"] = event.action_id;
  if (!event.extra_info.empty()) {
    // A reference into audit: it has to be filled before audit is moved into the answer below.
    Json::Value& extra = audit["extra_info"];
    for (const auto& [key, value] : event.extra_info) extra[key] = value;
  }
  DataObject(response)["audit_log"] = std::move(audit);
}

void QVJsonUtility::SetPlanPackInfoResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                            const std::string& json_text) {
  Json::Value plan;
  // A plan that does not read is a failure: a success without data would
  // read as a plan that grants nothing.
  if (!ParseJson(json_text, plan)) {
    SetFailedResponse(request, response, 500, "parse plan pack info failed");
    // Clears "data" explicitly, because the failure answer would leave an older value standing
    // beside the error. The documents are tested again as SetFailedResponse does not report a
    // missing one.
    if (request && response) (*response)["data"] = Json::Value();
    return;
  }
  // The parsed document goes in as a tree, so the reader gets nested JSON and not a text to parse
  // again.
  SetSingleValue(request, response, "plan_pack_info", std::move(plan));
}

// ---- Lists ----

void QVJsonUtility::SetListResponse(const JsonValuePtr& request, const JsonValuePtr& response, const char* name,
                                    const char* code, Json::Value list) {
  if (!BeginResponse(request, response, code)) return;
  // The caller's list is written as it is; a null one is not turned into an empty array.
  SetData(response, name, std::move(list));
}

void QVJsonUtility::SetIdListResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                      const char* name, const char* code, const std::list<std::string>& ids) {
  if (!BeginResponse(request, response, code)) return;
  SetData(response, name, IdArray(ids));
}

void QVJsonUtility::SetValueListResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                         const char*, const char* code, const std::list<std::string>& ids) {
  if (!BeginResponse(request, response, code)) return;
  Json::Value array;
  // The list itself becomes "data", without a name around it, which is why the name parameter is
  // unused: ids a and b give "data": ["a", "b"], and no ids give null.
  for (const std::string& id : ids) array.append(id);
  (*response)["data"] = std::move(array);
}

void QVJsonUtility::SetItemIdListResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                          const std::string& name, const std::string& code,
                                          const std::vector<std::string>& item_ids) {
  if (!BeginResponse(request, response, code.c_str())) return;
  Json::Value array;
  for (const std::string& id : item_ids) {
    Json::Value element;
    element["item_id"] = id;
    array.append(std::move(element));
  }
  SetData(response, name.c_str(), std::move(array));
}

void QVJsonUtility::SetItemIdOrListResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                            const std::string& name, const std::string& code,
                                            const std::vector<std::string>& item_ids) {
  SetItemIdListResponse(request, response, name, code, item_ids);
  // Exactly one id is answered as an object and not as a list: a alone gives {"item_id": "a"}, a
  // and b give an array of two, and none gives null. Readers have to be ready for all three.
  if (!request || !response || item_ids.size() != 1) return;
  Json::Value& list = (*response)["data"][name];
  // The element is copied to a value of its own first, because the assignment drops the array that
  // holds it.
  list = Json::Value(list[0]);
}

void QVJsonUtility::SetBoardIdListResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                           const char* code, const std::vector<IdPair>& boards) {
  if (!BeginResponse(request, response, code)) return;
  SetData(response, "boards", BoardIdArray(boards));
}

void QVJsonUtility::SetKeyedBoardIdListResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                                const std::string& name, const std::string& code,
                                                const std::vector<IdPair>& boards) {
  if (!BeginResponse(request, response, code.c_str())) return;
  SetData(response, name.c_str(), BoardIdArray(boards));
}

void QVJsonUtility::SetBoardsResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                      const std::vector<IdPair>& boards) {
  if (!BeginResponse(request, response, kSuccess)) return;
  Json::Value list = BoardIdArray(boards);
  // A search that matched nothing answers an empty list, not null.
  if (list.isNull()) list = Json::Value(Json::arrayValue);
  SetData(response, "boards", list);
}

void QVJsonUtility::SetFilePageListResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                            const char*, const char* code, const FilePageList& files) {
  if (!BeginResponse(request, response, code)) return;
  Json::Value array;
  for (const auto& [file_id, page_ids] : files) {
    Json::Value element;
    element["id"] = file_id;
    // A file without pages has no "pages" member, which spares its reader a null.
    if (!page_ids.empty()) element["pages"] = IdArray(page_ids);
    array.append(std::move(element));
  }
  SetData(response, "files", std::move(array));
}

void QVJsonUtility::SetIdPropertiesListResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                                const char* name, const char* code,
                                                const std::list<std::string>& ids,
                                                const std::map<std::string, PropertyMap>& properties) {
  if (!BeginResponse(request, response, code)) return;
  Json::Value array;
  for (const std::string& id : ids) {
    Json::Value element;
    element["id"] = id;
    auto found = properties.find(id);
    // An id without an entry in properties is still listed, with its "id" alone. The result thus
    // has one element for each id, in the order given.
    if (found != properties.end()) AddProperties(found->second, element);
    array.append(std::move(element));
  }
  SetData(response, name, std::move(array));
}

void QVJsonUtility::SetBoardPropertiesListResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                                   const char* name, const char* code,
                                                   const std::map<std::string, PropertyMap>& properties,
                                                   const std::map<std::string, std::string>& board_ids) {
  std::vector<std::string> ids;
  // The map decides both which ids are answered and their order, which is that of its keys. A
  // caller that needs another order uses the overload that takes ids.
  for (const auto& [id, values] : properties) ids.push_back(id);
  SetBoardPropertiesListResponse(request, response, name, code, ids, properties, board_ids);
}

void QVJsonUtility::SetBoardPropertiesListResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                                   const char* name, const char* code,
                                                   const std::vector<std::string>& ids,
                                                   const std::map<std::string, PropertyMap>& properties,
                                                   const std::map<std::string, std::string>& board_ids) {
  if (!BeginResponse(request, response, code)) return;
  Json::Value array;
  for (const std::string& id : ids) {
    auto values = properties.find(id);
    auto board_id = board_ids.find(id);
    // An id needs both its properties and its board to be listed. The result can therefore be
    // shorter than ids, unlike in SetIdPropertiesListResponse.
    if (values == properties.end() || board_id == board_ids.end()) continue;
    Json::Value element;
    element["id"] = id;
    element["board_id"] = board_id->second;
    AddProperties(values->second, element);
    array.append(std::move(element));
  }
  SetData(response, name, std::move(array));
}

void QVJsonUtility::SetSearchResultResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                            const std::list<std::string>& feed_ids,
                                            const std::list<std::string>& page_ids,
                                            const std::list<std::string>& todo_ids,
                                            const std::list<std::string>& file_ids) {
  if (!BeginResponse(request, response, kSuccess)) return;
  Json::Value data;
  // The four members are there in each answer; a group without hits holds null.
  data["feeds"] = IdArray(feed_ids);
  data["pages"] = IdArray(page_ids);
  data["todos"] = IdArray(todo_ids);
  data["files"] = IdArray(file_ids);
  (*response)["data"] = std::move(data);
}

// ---- Updates and events ----

void QVJsonUtility::SetObjectUpdateResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                            const char* name, const char* code,
                                            const std::list<std::string>& added,
                                            const std::list<std::string>& updated,
                                            const std::list<std::string>& deleted, bool force) {
  if (!request || !response) return;
  Json::Value array = ChangeArray(added, updated, deleted, Operation::kWritten,
                                  [](const std::string& id, Json::Value& element) { element["id"] = id; });
  // Without changes nothing is written, unless force asks for an answer anyway.
  if (array.isNull() && !force) return;
  BeginResponse(request, response, code);
  // A forced answer without changes has "data": null and not an object with an empty list under
  // name.
  if (array.isNull()) {
    (*response)["data"] = Json::Value();
  } else {
    SetData(response, name, std::move(array));
  }
}

void QVJsonUtility::SetFileUpdateResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                          const char* code, const std::list<std::string>& added,
                                          const std::list<PageEvent>& updated,
                                          const std::list<std::string>& deleted) {
  if (!request || !response) return;
  Json::Value array;
  auto append_file = [&array](const std::string& id, const char* operation) {
    Json::Value element;
    element["id"] = id;
    element["operation"] = operation;
    array.append(std::move(element));
  };
  for (const std::string& id : added) append_file(id, "ADD");
  for (const PageEvent& event : updated) {
    Json::Value element;
    element["id"] = event.file_id;
    element["page_id"] = event.page_id;
    // The event's own word is used here, such as "PAGE_UPDATE", while whole files carry "ADD" or
    // "DELETE". A reader can tell a page change from a file change by that and by "page_id".
    element["operation"] = event.event;
    // The two flags are written only when set, so a missing one means that the thumbnail did not
    // change.
    if (event.file_thumbnail_changed) element["file_thumbnail_changed"] = true;
    if (event.page_thumbnail_changed) element["page_thumbnail_changed"] = true;
    array.append(std::move(element));
  }
  for (const std::string& id : deleted) append_file(id, "DELETE");
  // No change leaves the response without even an envelope, as in SetPairUpdates.
  if (array.isNull()) return;
  BeginResponse(request, response, code);
  SetData(response, "files", std::move(array));
}

void QVJsonUtility::SetBoardUpdateResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                           const char* name, const char* code, const IdPairList& added,
                                           const IdPairList& updated, const IdPairList& deleted) {
  SetPairUpdates(request, response, name, code, "board_id", added, updated, deleted, Operation::kWritten);
}

void QVJsonUtility::SetCategoryUpdateResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                              const char* name, const char* code, const IdPairList& added,
                                              const IdPairList& updated, const IdPairList& deleted) {
  SetPairUpdates(request, response, name, code, "category_id", added, updated, deleted, Operation::kWritten);
}

void QVJsonUtility::SetBoardIdUpdateListResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                                 const std::string& name, const std::string& code,
                                                 const IdPairList& added, const IdPairList& updated,
                                                 const IdPairList& deleted) {
  // Entries carry "id" and "board_id" only. Added ones come first, then updated, then deleted,
  // with no member that names the group.
  SetPairUpdates(request, response, name.c_str(), code.c_str(), "board_id", added, updated, deleted,
                 Operation::kLeftOut);
}

void QVJsonUtility::SetEventResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                     const char* code, const EventList& events) {
  if (!BeginResponse(request, response, code)) return;
  Json::Value array;
  for (const auto& [event_name, properties] : events) {
    Json::Value element;
    element["name"] = event_name;
    // The properties stand flat beside "name", so one that is itself called "name" would replace
    // the event's name.
    AddProperties(properties, element);
    array.append(std::move(element));
  }
  // The member is a list although its name is singular; it is null when there are no events.
  SetData(response, "event", std::move(array));
}
