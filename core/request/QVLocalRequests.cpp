/*
 * Converts queued requests to and from the form in which they are stored, and searches the stored
 * ones by request id.
 */
#include "core/request/QVLocalRequests.h"

#include "boarddef.pb.h"
#include "core/json/QVJsonUtility.h"

namespace qvkit {

LocalRequest MakeLocalRequest(const JsonValuePtr& request, const ClientRequest& client_request,
                              const std::map<std::string, std::string>* items) {
  LocalRequest stored;
  if (request) stored.set_request(QVJsonUtility::WriteJson(*request));
  *stored.mutable_client_request() = client_request;
  // A null map and an empty one give the same result, no items.
  if (items) {
    for (const auto& [key, item_id] : *items) {
      LocalRequestItem* item = stored.add_items();
      item->set_key(key);
      item->set_item_id(item_id);
    }
  }
  return stored;
}

bool ParseLocalRequest(const LocalRequest& stored, JsonValuePtr& request) {
  // Parsed into a value of its own, so that the caller's request keeps its old value when the text
  // is refused.
  auto parsed = std::make_shared<Json::Value>();
  if (!QVJsonUtility::ParseJson(stored.request(), *parsed) || !parsed->isObject()) return false;
  request = std::move(parsed);
  return true;
}

// Parses the stored texts one by one up to the match, so the cost grows with the queue.
int FindLocalRequest(const CacheObject& offline, const std::string& request_id) {
  for (int i = 0; i < offline.local_requests_size(); ++i) {
    JsonValuePtr request;
    if (ParseLocalRequest(offline.local_requests(i), request) &&
        QVJsonUtility::GetRequestId(request) == request_id) {
      return i;
    }
  }
  return -1;
}

}  // namespace qvkit
