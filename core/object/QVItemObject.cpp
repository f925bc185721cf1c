/*
 * Keeps a graph of items in which each link is stored twice, in the referrer's map and in the
 * referenced item's, and tells the referrers of a change.
 */
#include "core/object/QVItemObject.h"

#include <vector>

QVItemObject::~QVItemObject() {
  m_Referrers.clear();
  m_References.clear();
}

void QVItemObject::LinkObjects(const QVItemObjectPtr& referrer, const QVItemObjectPtr& referenced) {
  if (!referrer || !referenced) return;
  // The keys are the ids at this moment: changing an id while the item is linked would make
  // UnlinkObjects miss the entry.
  referenced->m_Referrers[referrer->m_strId] = referrer;
  referrer->m_References[referenced->m_strId] = referenced;
}

void QVItemObject::UnlinkObjects(const QVItemObjectPtr& referrer, const QVItemObjectPtr& referenced) {
  if (!referrer || !referenced) return;
  if (!referrer->m_strId.empty()) referenced->m_Referrers.erase(referrer->m_strId);
  if (!referenced->m_strId.empty()) referrer->m_References.erase(referenced->m_strId);
}

void QVItemObject::ReleaseLinks() {
  m_Referrers.clear();
  m_References.clear();
}

void QVItemObject::NotifyReferrers(const QVItemObjectPtr& self, bool flag) {
  // A referrer may unlink itself while it is told, which changes the map.
  std::vector<QVItemObjectPtr> referrers;
  referrers.reserve(m_Referrers.size());
  // The copies also keep a referrer alive through its own call when it unlinks itself; one that is
  // unlinked by an earlier call is still told.
  for (const auto& [id, referrer] : m_Referrers) {
    if (referrer) referrers.push_back(referrer);
  }
  for (const QVItemObjectPtr& referrer : referrers) referrer->OnReferencedObjectUpdated(self, flag);
}
