// Stands in for the core when the disk store asks it to unload a saved object:
// records the request and, like the object manager, unloads the object from
// the store at once.
#pragma once

#include <string>
#include <vector>

#include "core/cache/ICacheObjectUnloader.h"
#include "core/cache/PBObjectMgr.h"

namespace qvtest {

class FakeCacheObjectUnloader : public ICacheObjectUnloader {
 public:
  void UnloadObject(const std::string& id) override {
    requested.push_back(id);
    if (store) store->UnloadObject(id);
  }

  PBObjectMgr* store = nullptr;
  std::vector<std::string> requested;
};

}  // namespace qvtest
