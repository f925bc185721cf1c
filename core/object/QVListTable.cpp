/*
 * Keeps the subscribers of an object's lists, one request map per name, and reads from a request
 * which list it asks for and whether it starts or ends a subscription.
 */
#include "core/object/QVListTable.h"

#include "core/json/QVJsonUtility.h"

void QVListSubscribers::Subscribe(const std::string& map_name, const JsonValuePtr& request,
                                  const JsonValuePtr& response) {
  if (map_name.empty()) return;
  // An assignment, so a repeated request id replaces the earlier pair, unlike
  // QVObject::AddJsonRequest, which keeps the first.
  maps_[map_name][QVJsonUtility::GetRequestId(request)] = std::make_pair(request, response);
}

bool QVListSubscribers::Unsubscribe(const std::string& request_id) {
  bool found = false;
  // erase stands to the left of || so that it runs on every map, even after one has held the id.
  for (auto& [name, map] : maps_) found = map.erase(request_id) != 0 || found;
  return found;
}

const QVJsonRequestMap& QVListSubscribers::Of(const std::string& map_name) const {
  // Static, so that the returned reference stays valid and a lookup adds no map for an unknown
  // name.
  static const QVJsonRequestMap kEmpty;
  auto it = maps_.find(map_name);
  return it == maps_.end() ? kEmpty : it->second;
}

void QVListSubscribers::MoveTo(QVListSubscribers& to) {
  qvkit::MoveSubscribers(maps_, to.maps_);
}

size_t QVListSubscribers::size() const {
  return qvkit::CountSubscribers(maps_);
}

namespace qvkit {

std::string ListName(const JsonRequestParameters& params) {
  return QVJsonUtility::GetString(params.data, "property");
}

bool EndsSubscription(const JsonRequestParameters& params) {
  // An absent option counts as neither start nor end, hence the separate test for the member.
  return QVJsonUtility::HasMember(params.options, "is_subscribe") &&
         !QVJsonUtility::GetBool(params.options, "is_subscribe");
}

bool WantsSubscription(const JsonRequestParameters& params) {
  return QVJsonUtility::HasMember(params.options, "is_subscribe") &&
         QVJsonUtility::GetBool(params.options, "is_subscribe");
}

}  // namespace qvkit
