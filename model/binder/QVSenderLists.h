// The live lists of one kind of a binder's children (folders, files) that the
// binder keeps for each asking client (the sender, a binder handle): one list
// per sender, of one folder at a time, subscribed in the core and ended with
// the list. Main thread only.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/common/QVLog.h"
#include "model/entry/QVEntryBase.h"
#include "model/file/QVFolder.h"
#include "model/records/QVString.h"

class QVBinderModel;

template <typename Entity>
class QVSenderLists {
 public:
  struct List {
    std::weak_ptr<QVBinderModel> sender;
    std::shared_ptr<QVFolder> root;
    // Sends the subscription, so that it ends with the list (addressed to the
    // folder whose children are listed).
    std::shared_ptr<QVEntryBase> subscriber;
    std::string requestID;
    QVEntityList<Entity> dataArray;
    QVEntityMap<Entity> dataMap;
  };
  // A later answer (or the end) of the subscription of that request id.
  using Updates = std::function<void(const std::string& requestId, const QVErrorOpt& error,
                                     const QVISDKResponsePtr& response)>;
  using Make = std::function<std::shared_ptr<Entity>(const std::string& id)>;

  // Answers of property ("folders", "files") of the binder's children.
  QVSenderLists(std::string binderId, std::string property, Make make)
      : binderId_(std::move(binderId)), property_(std::move(property)), make_(std::move(make)) {}

  // The sender's list of the folder (null: the top level): the one held when
  // it lists that very folder object, else a new subscription; null when the
  // core refused it (the next call asks again).
  List* listFor(const std::shared_ptr<QVFolder>& folder, const std::shared_ptr<QVBinderModel>& sender,
                const Updates& updates) {
    dropGoneSenders();
    List* list = listOf(sender);
    if (!list) {
      lists_.push_back(std::make_unique<List>());
      list = lists_.back().get();
      list->sender = sender;
    }
    if (list->subscriber && list->root == folder) return list;
    subscribe(*list, folder, updates);
    return listOf(sender);
  }
  List* listOf(const std::shared_ptr<QVBinderModel>& sender) {
    for (const auto& list : lists_) {
      if (list->sender.lock() == sender) return list.get();
    }
    return nullptr;
  }
  List* listWithRequestId(const std::string& requestId) {
    for (const auto& list : lists_) {
      if (list->requestID == requestId) return list.get();
    }
    return nullptr;
  }
  // Forgets the list, which ends its subscription.
  void drop(const List* list) {
    lists_.erase(std::remove_if(lists_.begin(), lists_.end(), [&](const auto& held) { return held.get() == list; }),
                 lists_.end());
  }
  // Drops the lists of senders that have gone.
  void dropGoneSenders() {
    lists_.erase(std::remove_if(lists_.begin(), lists_.end(), [](const auto& list) { return list->sender.expired(); }),
                 lists_.end());
  }
  size_t size() const { return lists_.size(); }
  // A new listed entity of the id, with its cache on.
  std::shared_ptr<Entity> makeListed(const std::string& id) const {
    std::shared_ptr<Entity> made = make_(id);
    made->setEnableCatch(true);
    return made;
  }

 private:
  void subscribe(List& list, const std::shared_ptr<QVFolder>& folder, const Updates& updates) {
    const std::shared_ptr<QVBinderModel> sender = list.sender.lock();
    // The old subscription ends with its subscriber.
    list.subscriber = std::make_shared<QVEntryBase>(folder ? folder->uuid() : std::string(), binderId_);
    list.root = folder;
    list.dataArray.clear();
    list.dataMap.clear();
    list.requestID = QVString::GUID();
    QVISDKRequest request;
    request.setRequestType("RETRIEVE_LIST");
    request.setRequestId(list.requestID);
    request.setObjectId(binderId_);
    if (folder) request.setItemId(folder->uuid());
    request.setSubscribe(true);
    request.addDataWithKey("property", property_);
    const std::string requestId = list.requestID;
    const std::shared_ptr<QVEntryBase> subscriber = list.subscriber;
    const QVISDKResponsePtr answer = subscriber->sendRetrieveUpdateRequest(
        request, [updates, requestId](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
          updates(requestId, error, response);
        });
    // A refusal at once has dropped the list through updates.
    List* now = listOf(sender);
    if (!now || now->requestID != requestId) return;
    if (!answer || !answer->content() || answer->code() != QVISDKResponse::kCodeSuccess) return;
    const std::optional<Json::Value> ids = answer->stringArrayValueWithKey("data");
    if (!ids || !ids->isArray()) return;
    for (const Json::Value& value : *ids) {
      const std::string id = value.isString() ? value.asString() : std::string();
      // One object per id, so the map and the list agree.
      if (id.empty() || now->dataMap.count(id)) continue;
      std::shared_ptr<Entity> made = makeListed(id);
      now->dataMap[id] = made;
      now->dataArray.push_back(std::move(made));
    }
  }

  std::string binderId_;
  std::string property_;
  Make make_;
  std::vector<std::unique_ptr<List>> lists_;
};
