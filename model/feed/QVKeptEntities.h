// Lists of entities read anew on every call whose entities keep their
// identity while their ids stay listed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "entry/QVEntryBase.h"

// The entities of the non-empty ids, in order: the one kept in kept under an
// id, else made by make(id). kept becomes the map of exactly these.
template <typename Entity, typename Make>
QVEntityList<Entity> QVKeepListed(const std::vector<std::string>& ids, QVEntityMap<Entity>& kept, const Make& make) {
  QVEntityList<Entity> list;
  QVEntityMap<Entity> listed;
  for (const std::string& id : ids) {
    if (id.empty()) continue;
    const auto found = kept.find(id);
    std::shared_ptr<Entity> entity = found != kept.end() ? found->second : make(id);
    if (!entity) continue;
    listed.emplace(id, entity);
    list.push_back(std::move(entity));
  }
  kept = std::move(listed);
  return list;
}
