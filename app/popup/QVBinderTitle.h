// The title the popup shows for a binder. Until the binders' display names
// are shared by the whole application this is the binder's own name.
#pragma once

#include <string>

#include "binder/QVBinder.h"

class QVBinderTitle {
 public:
  static std::string displayName(QVBinder& binder) { return binder.name(); }
};
