// Reads of an entity's lists and entities that the core answers at once: a
// "RETRIEVE_LIST" of one property (not subscribed), and the entity named by
// an id the core reports. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "model/entry/QVEntryBase.h"

// The entities of owner's list property, in the core's order: each element
// of the answer's data[property] with a non-empty "id" gives a new Entity of
// that id and owner's object id, kept when keep (if given) says so. Empty
// unless the immediate answer is a success.
template <typename Entity>
QVEntityList<Entity> QVReadEntityList(QVEntryBase& owner, const std::string& property,
                                      const std::function<bool(Entity& entity)>& keep = nullptr) {
  QVISDKRequest request;
  request.setRequestType("RETRIEVE_LIST");
  request.setObjectId(owner.objectId());
  request.setItemId(owner.uuid());
  request.addDataWithKey("property", property);
  QVEntityList<Entity> list;
  const QVISDKResponsePtr answer = owner.sendListReadRequest(std::move(request));
  if (!answer || !answer->content() || answer->code() != QVISDKResponse::kCodeSuccess) return list;
  const std::shared_ptr<QVISDKResponseData> data = answer->data();
  const auto items = data ? data->datasWithKey(property) : std::nullopt;
  for (const QVISDKResponseData& item : items.value_or(std::vector<QVISDKResponseData>())) {
    const std::string id = item.stringValueWithKey("id").value_or(std::string());
    if (id.empty()) continue;
    auto entity = std::make_shared<Entity>(id, owner.objectId());
    if (!keep || keep(*entity)) list.push_back(std::move(entity));
  }
  return list;
}

// A new Entity of the id owner reads under key (owner's object id); none when
// the core reports no id.
template <typename Entity>
std::shared_ptr<Entity> QVEntityOfId(const QVEntryBase& owner, const std::string& key) {
  const std::string id = owner.propertyStringValueWithName(key);
  return id.empty() ? nullptr : std::make_shared<Entity>(id, owner.objectId());
}
