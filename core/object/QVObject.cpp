/*
 * Answers property requests name by name and keeps an object's request maps and offline changes.
 * Changes leave in the order they were added, each matched by the request id it was tagged with.
 */
#include "core/object/QVObject.h"

#include <list>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/json/QVJsonUtility.h"

long QVObject::HandleRetrieveObjectPropertiesRequest(JsonRequestParameters params, JsonValuePtr& request,
                                                     JsonValuePtr& response) {
  std::list<std::string> names;
  QVJsonUtility::GetProperties(request, names);
  // One result is shared by all names: it starts as answered, a GetProperty call may overwrite it,
  // and what stands after the last name picks the code. If "name" sets pending and "count" sets
  // nothing, the answer is RESPONSE_PENDING with both values in it.
  long result = QV_RESULT_ANSWERED;
  QVJsonUtility::PropertyMap properties;
  for (const std::string& name : names) {
    properties[name] = GetProperty(params.request_id, params.object_id, params.item_id, name, result);
  }
  const char* code = result == QV_RESULT_FAILED    ? "RESPONSE_FAILED"
                     : result == QV_RESULT_PENDING ? "RESPONSE_PENDING"
                                                   : "RESPONSE_SUCCESS";
  QVJsonUtility::SetPropertiesResponse(request, response, code, properties);
  return result;
}

bool QVObject::AddJsonRequest(QVJsonRequestMap& map, JsonValuePtr& request, JsonValuePtr& response) {
  return map.emplace(QVJsonUtility::GetRequestId(request), std::make_pair(request, response)).second;
}

bool QVObject::RemoveJsonRequest(QVJsonRequestMap& map, const std::string& request_id) {
  return map.erase(request_id) != 0;
}

void QVObject::MoveJsonRequests(QVJsonRequestMap& from, QVJsonRequestMap& to) {
  // merge moves only the ids that are missing in to, and clear drops the rest: with r1 and r2 in
  // from and r1 in to, r2 moves and to keeps its own r1.
  to.merge(from);
  from.clear();
}

bool QVObject::GetJsonRequest(QVJsonRequestMap& map, const std::string& request_id, JsonValuePtr& request,
                              JsonValuePtr& response) {
  auto it = map.find(request_id);
  if (it == map.end()) return false;
  request = it->second.first;
  response = it->second.second;
  return true;
}

void QVObject::AddOfflineChange(const CacheObjectPtr& change, const std::string& request_id) {
  if (!change) return;
  change->set_request_id(request_id);
  m_OfflineChanges.push_back(change);
}

bool QVObject::RemoveOfflineChange(const std::string& request_id) {
  // Only the front is compared, so B is refused while A is still first; the test for an empty list
  // must come before front().
  if (request_id.empty() || m_OfflineChanges.empty() ||
      m_OfflineChanges.front()->request_id() != request_id) {
    QV_LOG_WARN("offline change not found, id=%s", request_id.c_str());
    return false;
  }
  m_OfflineChanges.erase(m_OfflineChanges.begin());
  return true;
}
