// A list of entities that a model loads at its first read and keeps in step
// through the read's subscription: map and array are made together, before
// the request goes out, and a refused subscription forgets both (and its
// request id), so that the next read asks again rather than answer an empty
// list for good. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "model/common/QVLog.h"
#include "model/entry/QVEntryBase.h"
#include "model/records/QVString.h"

template <typename Entity>
struct QVSubscribedList {
  // Present from the first read while its subscription lives.
  std::optional<QVEntityMap<Entity>> map;
  QVEntityList<Entity> array;
  std::string requestId;

  void forget() {
    map.reset();
    array.clear();
    requestId.clear();
  }
};

// The list member of owner, loaded by request (a subscribing "RETRIEVE_LIST")
// when it is not: the items of its first success under key without telling
// anybody, every later success to later. A copy of the list.
template <typename Owner, typename Entity>
QVEntityList<Entity> QVLoadSubscribedList(Owner& owner, QVSubscribedList<Entity> Owner::*member, QVISDKRequest request,
                                          const std::string& key,
                                          std::function<void(Owner& owner, const QVISDKResponseData& data)> later) {
  QVSubscribedList<Entity>& list = owner.*member;
  if (list.map) return list.array;
  list.map.emplace();
  list.array.clear();
  if (request.requestId().empty()) request.setRequestId(QVString::GUID());
  const std::string requestId = request.requestId();
  list.requestId = requestId;
  const std::weak_ptr<Owner> weak = std::static_pointer_cast<Owner>(owner.shared_from_this());
  const QVISDKResponsePtr immediate = owner.sendRetrieveUpdateRequest(
      std::move(request),
      [weak, member, requestId, later = std::move(later)](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
        const std::shared_ptr<Owner> self = weak.lock();
        if (!self || (self.get()->*member).requestId != requestId) return;
        if (error) {
          QVMODEL_LOG_FAILED("list %s of %s refused", requestId.c_str(), self->uuid().c_str());
          return (self.get()->*member).forget();
        }
        const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
        if (data) later(*self, *data);
      });
  if (!list.map) return {};
  const std::shared_ptr<QVISDKResponseData> data =
      immediate && immediate->code() == QVISDKResponse::kCodeSuccess ? immediate->data() : nullptr;
  const std::string objectId = owner.objectId();
  if (data) {
    QVEntryBase::handleRetrieveResponseWithData<Entity>(
        *data, key, &list.array, &*list.map,
        [objectId](const std::string& id) { return std::make_shared<Entity>(id, objectId); });
  }
  return list.array;
}
