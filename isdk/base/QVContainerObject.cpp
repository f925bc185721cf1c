#include "base/QVContainerObject.h"

PBObjectPtr& QVContainerObject::GetPBObject() {
  // Handed out by reference; nobody may store a holder in it.
  static PBObjectPtr none;
  none.reset();
  return none;
}

bool QVContainerObject::SetLocalOnly(bool local_only) {
  if (m_bLocalOnly == local_only) return false;
  m_bLocalOnly = local_only;
  m_OfflineChanges.clear();
  UpdateCurrentObject();
  return true;
}
