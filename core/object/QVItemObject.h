// The base of every item inside a container (files, pages, to-dos, the user's
// boards, contacts ...): the item's id and a two-way reference graph, so that
// an item that others refer to can tell them when it changes.
//
// Both maps hold strong pointers: two linked items keep each other alive until
// the referrer unlinks them (ClearReferences or UnlinkObjects), or until their
// container goes (ReleaseLinks). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/object/QVObject.h"

class QVItemObject;
using QVItemObjectPtr = std::shared_ptr<QVItemObject>;

class QVItemObject : public QVObject {
 public:
  QVItemObject() = default;
  ~QVItemObject() override;

  virtual uint64_t GetSequence() = 0;
  virtual uint64_t GetRevision() = 0;
  virtual const std::string& GetClientUuid() = 0;
  // The name of the concrete class, as its declaration spells it.
  virtual const char* GetClassName() = 0;
  // (Re)links the item to every item its current data refers to.
  virtual void UpdateReferences() = 0;
  // Unlinks the item from every item it refers to.
  virtual void ClearReferences() = 0;
  // Called on a referrer when an item it refers to took new data; flag is what
  // that item passes (files and pages: whether the new data is marked deleted).
  virtual void OnReferencedObjectUpdated(QVItemObjectPtr item, bool flag) = 0;

  // Empty until the container stores the item.
  const std::string& GetId() const { return m_strId; }
  void SetId(const std::string& id) { m_strId = id; }

  // Nothing when either is null; an entry under the same id is replaced.
  static void LinkObjects(const QVItemObjectPtr& referrer, const QVItemObjectPtr& referenced);
  static void UnlinkObjects(const QVItemObjectPtr& referrer, const QVItemObjectPtr& referenced);
  // Calls OnReferencedObjectUpdated(self, flag) once on every referrer.
  void NotifyReferrers(const QVItemObjectPtr& self, bool flag);
  // Lets go of every other item this one holds: its referrers and references
  // here, what a derived item holds of its own (a folder's parent, a file's
  // activities) in its override, which calls this one. Its container calls it
  // on each of its items when the container goes, so that items that hold
  // each other do not keep each other alive once their container is unloaded.
  virtual void ReleaseLinks();

  // The subscriptions to the item's own events and lists; none by default.
  virtual size_t SubscriptionCount() const { return 0; }
  // Moves them to the successor, the same item in a container that took the
  // place of this one's (of the same class: a successor of another class
  // takes none), leaving none here.
  virtual void HandOverSubscriptions(QVItemObject& /*successor*/) {}

 protected:
  using ItemMap = std::unordered_map<std::string, QVItemObjectPtr>;

  std::string m_strId;
  ItemMap m_Referrers;
  ItemMap m_References;
};
