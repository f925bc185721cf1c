// The base of the business objects that hold items and queue their server
// requests: the signed-in user, boards (inner, temporary and meeting boards
// too), groups and the placeholder of stored offline requests.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/QVObject.h"

class PBObject;
using PBObjectPtr = std::shared_ptr<PBObject>;

class QVContainerObject : public QVObject {
 public:
  QVContainerObject() = default;

  // Revision of the container's cached data.
  virtual uint64_t GetRevision() = 0;
  // The container's cache holder; the default is a null holder, so a container
  // without one stores nothing.
  virtual PBObjectPtr& GetPBObject();
  // Rebuilds the container's items from its cached data.
  virtual void Reset() = 0;
  virtual const std::string& GetObjectId() = 0;
  virtual bool IsBoard() { return false; }
  virtual bool IsUser() { return false; }
  virtual bool IsGroup() { return false; }
  // A local-only container exists only on this client. False when the flag
  // has that value already; otherwise the offline changes are dropped and the
  // current view is recomputed.
  virtual bool SetLocalOnly(bool local_only);

  bool IsLocalOnly() const { return m_bLocalOnly; }

 protected:
  bool m_bLocalOnly = false;
};

using QVContainerObjectPtr = std::shared_ptr<QVContainerObject>;
