// Readers of the JSON requests of the core interface and builders of their
// answers. Stateless; every function is static and keeps no reference to a
// document after it returns. A document must not be changed by another thread
// while a function reads or writes it.
//
// Readers never fail and never throw: a null document, an absent or null
// member, or a member of another JSON kind than expected gives a fixed default
// (empty text, false, -1 for GetInt, 0 for unsigned numbers, empty lists).
//
// Builders do nothing when the request or the response pointer is null;
// otherwise they write "request_id" (the text of the request's) and "code",
// then their own members, and leave every other member of the response alone.
// The response must be null or a JSON object.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/json/AuditLogEvent.h"
#include "core/json/CQVVariant.h"
#include "core/json/JsonValuePtr.h"
#include "core/json/PageEvent.h"

class Group;
class UserCap;

class QVJsonUtility {
 public:
  using PropertyMap = std::map<std::string, CQVVariant>;
  using IdPair = std::pair<std::string, std::string>;  // (id, board id) or (id, category id)
  using IdPairList = std::list<IdPair>;
  using FilePageList = std::list<std::pair<std::string, std::list<std::string>>>;
  using EventList = std::list<std::pair<std::string, PropertyMap>>;

  // ---- JSON text ----
  // False when the text is not JSON or is nested too deeply for the reader;
  // never throws.
  static bool ParseJson(const std::string& text, Json::Value& value);
  // The compact form, ending in a line break.
  static std::string WriteJson(const Json::Value& value);

  // ---- Values ----
  // The text of a value: "" for null, arrays and objects, the string itself,
  // "true"/"false", decimal integers, reals as C's "%.17g" (1.0 gives "1").
  static std::string ValueText(const Json::Value& value);
  // True exactly when the value's text is "true", "yes" or "1".
  static bool ParseBool(const Json::Value& value);
  // A string or bool of its kind; an integer (also a real without fraction)
  // as a 64-bit integer, unsigned when not negative; any other number as a
  // double; anything else the empty variant. No number is narrowed to single
  // precision: a negative integer or a fraction would lose digits.
  static CQVVariant JsonToVariant(const Json::Value& value);
  // The member of an object when present and not null, else null (also when
  // the value is no object).
  static const Json::Value* FindMember(const Json::Value& object, const char* name);

  // ---- Request readers ----
  static std::string GetRequestId(const JsonValuePtr& request);
  static std::string GetRequestType(const JsonValuePtr& request);
  static std::string GetObjectId(const JsonValuePtr& request);
  static std::string GetItemId(const JsonValuePtr& request);
  // A copy of "data"; null when absent.
  static Json::Value GetData(const JsonValuePtr& request);
  static std::string GetPropertyName(const JsonValuePtr& request);
  // Append the texts of the array data "properties" / "filters", in order.
  static void GetProperties(const JsonValuePtr& request, std::list<std::string>& properties);
  static void GetFilters(const JsonValuePtr& request, std::list<std::string>& filters);
  static bool IsSubscribe(const JsonValuePtr& request);
  static bool HasSubscribeOption(const JsonValuePtr& request);
  static std::string GetOriginalBoardId(const JsonValuePtr& request);
  static std::string GetDataString(const JsonValuePtr& request, const std::string& name);
  // 0 when the request does not say, 10 to record automatically, 20 not to.
  static int32_t GetAutoRecordingOption(const JsonValuePtr& request);
  // Whether the server is to write no activity-feed entry for the request.
  static bool IsSuppressFeed(const JsonValuePtr& request);
  static bool HasTimestampRange(const JsonValuePtr& request);
  static std::string GetTopic(const JsonValuePtr& request);
  static std::string GetBoardId(const JsonValuePtr& request);
  static std::string GetAgenda(const JsonValuePtr& request);
  static std::string GetMeetKey(const JsonValuePtr& request);
  static std::string GetMyRosterName(const JsonValuePtr& request);
  static uint64_t GetScheduledStartTime(const JsonValuePtr& request);
  static uint64_t GetScheduledEndTime(const JsonValuePtr& request);

  // ---- Member readers of an object (a request's data, or a request) ----
  static bool HasMember(const JsonValuePtr& json, const std::string& name);
  static bool GetBool(const JsonValuePtr& json, const std::string& name);
  // Strings only: numbers and booleans give "".
  static std::string GetString(const JsonValuePtr& json, const std::string& name);
  // Integers (or reals without fraction) within range only.
  static int32_t GetInt(const JsonValuePtr& json, const std::string& name);
  static uint64_t GetUInt64(const JsonValuePtr& json, const std::string& name);
  // The array's elements as variants, empty variants dropped.
  static std::vector<CQVVariant> GetVariantList(const JsonValuePtr& json, const std::string& name);
  // (key, value) of every element of "tags" whose key is not empty.
  static std::vector<IdPair> GetTags(const JsonValuePtr& json);
  // "cross_org_unique_ids": org id -> its unique ids; a later org id replaces.
  static std::map<std::string, std::vector<CQVVariant>> GetCrossOrgUniqueIds(const JsonValuePtr& json);
  // Adds "name" -> "string_value" of each element, the first of a name wins.
  // False, with the map untouched, when the value is no array.
  static bool GetStringTags(const Json::Value& value, std::map<std::string, std::string>& tags);

  // ---- Status and error answers ----
  static void SetSuccessResponse(const JsonValuePtr& request, const JsonValuePtr& response);
  static void SetPendingResponse(const JsonValuePtr& request, const JsonValuePtr& response);
  static void SetFailedResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                int32_t detail_code, const std::string& description);
  // "error" (with a text "detail_code") only when the detail code is not empty.
  static void SetErrorResponse(const JsonValuePtr& request, const JsonValuePtr& response, const char* code,
                               const char* detail_code, const char* description);
  // The three texts are not written.
  static void SetUploadFileFailedResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                          const std::string& code, const std::string& id1,
                                          const std::string& id2, int32_t detail_code);
  static void SetUploadVoiceCommentFailedResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                                  const std::string& code, const std::string& id1,
                                                  const std::string& id2, int32_t detail_code);
  // Overwrites the target with the variant's JSON form; the empty and the
  // string-list kinds leave it as it was. Integers keep their signedness.
  static void VariantToJson(const CQVVariant& variant, Json::Value& target);
  // The server's error text from an HTTP error answer whose media type is
  // "application/x-protobuf" (header name in any case, parameters ignored);
  // empty otherwise.
  static std::string ParseHttpErrorMessage(const std::multimap<std::string, std::string>& headers,
                                           const std::string& body);

  // ---- Single values ----
  static void SetPropertyResponse(const JsonValuePtr& request, const JsonValuePtr& response, const char* code,
                                  const std::string& name, const CQVVariant& value);
  static void SetPropertiesResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                    const char* code, const PropertyMap& properties);
  static void SetPropertyValueResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                       const char* code, const char* name, const std::string& value);
  static void SetPropertyValueProgressResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                               const char* code, const char* name, const std::string& value,
                                               uint64_t bytes, uint64_t total_bytes);
  static void SetResultResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                const CQVVariant& value);
  static void SetEmptySuccessResponse(const JsonValuePtr& request, const JsonValuePtr& response);

  // Id answers: "feed_id" is left out when empty, except where noted.
  static void SetItemIdResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                const std::string& code, const std::string& item_id,
                                const std::string& feed_id);
  static void SetObjectIdResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                  const std::string& id_name, const std::string& code, const std::string& id,
                                  const std::string& feed_id);
  static void SetObjectIdProgressResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                          const std::string& id_name, const std::string& code,
                                          const std::string& id, const std::string& feed_id,
                                          uint64_t total_bytes, uint64_t bytes);
  static void SetCommentIdResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                   const std::string& code, const std::string& comment_id,
                                   const std::string& feed_id);
  static void SetCommentIdProgressResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                           const std::string& code, const std::string& comment_id,
                                           const std::string& feed_id, uint64_t total_bytes, uint64_t bytes);
  static void SetFolderIdResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                  const std::string& code, const std::string& folder_id,
                                  const std::string& feed_id);
  static void SetTodoIdResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                const std::string& code, const std::string& todo_id,
                                const std::string& feed_id);
  static void SetFileIdResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                const std::string& code, const std::string& file_id,
                                const std::string& feed_id);
  // "feed_id" always written.
  static void SetUploadedFileIdResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                        const std::string& code, const std::string& file_id,
                                        const std::string& feed_id);
  // "feed_id" always written.
  static void SetFileIdProgressResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                        const std::string& code, const std::string& file_id,
                                        const std::string& feed_id, uint64_t total_bytes, uint64_t bytes);

  static void SetPageCountResponse(const JsonValuePtr& request, const JsonValuePtr& response, int32_t count);
  static void SetFileCountResponse(const JsonValuePtr& request, const JsonValuePtr& response, int32_t count);
  static void SetCommentCountResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                      int32_t count);
  static void SetElementCountResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                      int32_t count);
  static void SetIsExistResponse(const JsonValuePtr& request, const JsonValuePtr& response, bool exists);
  static void SetPageIdResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                const std::string& page_id);
  static void SetEntryIdResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                 const std::string& entry_id);
  static void SetEmailRegisterStatusResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                             const std::string& email, int32_t status);
  // "picture_url" and "download_url" only when not empty.
  static void SetUrlResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                             const std::string& url, const std::string& picture_url,
                             const std::string& download_url);

  // These four write one member of "data" and keep its other members.
  static void SetUserCapResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                 const UserCap& cap, const std::string& name);
  static void SetGroupCapResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                  const Group& group, const std::string& name);
  static void SetDecodedDataResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                     const std::map<std::string, std::string>& decoded);
  static void SetAuditLogResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                  const AuditLogEvent& event);
  // Success with data {"plan_pack_info": the parsed text}; a text that is not
  // JSON is a failure (500) with a null "data".
  static void SetPlanPackInfoResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                      const std::string& json_text);

  // ---- Lists (an empty list is written as null) ----
  static void SetIdListResponse(const JsonValuePtr& request, const JsonValuePtr& response, const char* name,
                                const char* code, const std::list<std::string>& ids);
  // A list the caller built, null when it has no element.
  static void SetListResponse(const JsonValuePtr& request, const JsonValuePtr& response, const char* name,
                              const char* code, Json::Value list);
  // "data" is the array of ids itself; the name is not written.
  static void SetValueListResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                   const char* name, const char* code, const std::list<std::string>& ids);
  static void SetItemIdListResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                    const std::string& name, const std::string& code,
                                    const std::vector<std::string>& item_ids);
  // A single id is written as an object, not as an array.
  static void SetItemIdOrListResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                      const std::string& name, const std::string& code,
                                      const std::vector<std::string>& item_ids);
  static void SetBoardIdListResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                     const char* code, const std::vector<IdPair>& boards);
  static void SetKeyedBoardIdListResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                          const std::string& name, const std::string& code,
                                          const std::vector<IdPair>& boards);
  static void SetBoardsResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                const std::vector<IdPair>& boards);
  // Always under "files"; the name is not written.
  static void SetFilePageListResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                      const char* name, const char* code, const FilePageList& files);
  static void SetIdPropertiesListResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                          const char* name, const char* code,
                                          const std::list<std::string>& ids,
                                          const std::map<std::string, PropertyMap>& properties);
  // In the order of the ids; an id without a board id is left out.
  static void SetBoardPropertiesListResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                             const char* name, const char* code,
                                             const std::map<std::string, PropertyMap>& properties,
                                             const std::map<std::string, std::string>& board_ids);
  // The same, in the order of "ids".
  static void SetBoardPropertiesListResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                             const char* name, const char* code, const std::vector<std::string>& ids,
                                             const std::map<std::string, PropertyMap>& properties,
                                             const std::map<std::string, std::string>& board_ids);
  static void SetSearchResultResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                      const std::list<std::string>& feed_ids,
                                      const std::list<std::string>& page_ids,
                                      const std::list<std::string>& todo_ids,
                                      const std::list<std::string>& file_ids);

  // ---- Updates and events ----
  // Changes, "ADD" first, then "UPDATE", then "DELETE". Without a change the
  // response is left untouched (and is not to be sent) unless forced, when it
  // gets a null "data".
  static void SetObjectUpdateResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                      const char* name, const char* code, const std::list<std::string>& added,
                                      const std::list<std::string>& updated,
                                      const std::list<std::string>& deleted, bool force = false);
  // Under "files"; untouched without a change.
  static void SetFileUpdateResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                    const char* code, const std::list<std::string>& added,
                                    const std::list<PageEvent>& updated,
                                    const std::list<std::string>& deleted);
  // Untouched without a change.
  static void SetBoardUpdateResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                     const char* name, const char* code, const IdPairList& added,
                                     const IdPairList& updated, const IdPairList& deleted);
  static void SetCategoryUpdateResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                        const char* name, const char* code, const IdPairList& added,
                                        const IdPairList& updated, const IdPairList& deleted);
  // As SetBoardUpdateResponse without "operation".
  static void SetBoardIdUpdateListResponse(const JsonValuePtr& request, const JsonValuePtr& response,
                                           const std::string& name, const std::string& code,
                                           const IdPairList& added, const IdPairList& updated,
                                           const IdPairList& deleted);
  // Always written, "event" null without events.
  static void SetEventResponse(const JsonValuePtr& request, const JsonValuePtr& response, const char* code,
                               const EventList& events);
};
