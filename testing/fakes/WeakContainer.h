// A loaded container and every item it holds, held weakly: which of them are
// still alive once the container has been let go. Items that hold each other
// outlive their container when nothing breaks their links. Header-only; main
// thread only.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/object/QVContainerObject.h"
#include "core/object/QVItemObject.h"

namespace qvtest {

class WeakContainer {
 public:
  explicit WeakContainer(const QVContainerObjectPtr& container) : container_(container) {
    if (!container) return;
    for (const auto& [id, item] : container->GetItemObjects()) {
      if (item) items_.emplace_back(std::string(item->GetClassName()) + " " + id, item);
    }
  }

  // "the container" and "<class> <item id>" of those still alive.
  std::vector<std::string> Alive() const {
    std::vector<std::string> alive;
    if (!container_.expired()) alive.push_back("the container");
    for (const auto& [name, item] : items_) {
      if (!item.expired()) alive.push_back(name);
    }
    return alive;
  }
  size_t ItemCount() const { return items_.size(); }

 private:
  std::weak_ptr<QVContainerObject> container_;
  std::vector<std::pair<std::string, std::weak_ptr<QVItemObject>>> items_;
};

}  // namespace qvtest
