// What the disk store asks of the core after it has saved a changed object:
// to unload it. The object manager does so only when the object has no pending
// requests and is not in use, and then calls PBObjectMgr::UnloadObject.
#pragma once

#include <string>

class ICacheObjectUnloader {
 public:
  virtual void UnloadObject(const std::string& id) = 0;

 protected:
  ~ICacheObjectUnloader() = default;
};
