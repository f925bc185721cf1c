// Makes a list of ids into entities, reusing those of the previous call: the
// entities of ids still listed survive, those of ids that left are dropped.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace QVEntityIds {

// In the ids' order, empty ids skipped; map becomes the entities of this call.
template <typename Entity>
std::vector<std::shared_ptr<Entity>> reuse(const std::optional<std::vector<std::string>>& ids,
                                           std::unordered_map<std::string, std::shared_ptr<Entity>>& map,
                                           const std::type_identity_t<std::function<std::shared_ptr<Entity>(const std::string& id)>>& make) {
  std::unordered_map<std::string, std::shared_ptr<Entity>> kept;
  std::vector<std::shared_ptr<Entity>> entities;
  for (const std::string& id : ids.value_or(std::vector<std::string>())) {
    if (id.empty()) continue;
    const auto found = map.find(id);
    std::shared_ptr<Entity> entity = found != map.end() ? found->second : make(id);
    if (!entity) continue;
    kept[id] = entity;
    entities.push_back(std::move(entity));
  }
  map = std::move(kept);
  return entities;
}

}  // namespace QVEntityIds
