/*
 * Gives an entity its identity, its hash and its property reads, which are forwarded to the shared
 * model wrapper. The wrapper is fetched anew for each read and may be null; the read then yields
 * false, an empty string, 0, -1 or an absent list, by its type. The destructor uses the same
 * wrapper to end what is still registered by request id.
 */
#include "model/entry/QVEntryBase.h"

#include <utility>

#include "model/bridge/QVModelWrapper.h"

namespace {

std::shared_ptr<QVModelWrapper> Wrapper() { return QVModelWrapper::sharedInstance(); }

}  // namespace

// The hash reads the members because the parameters have been moved from by then, so uuid_ and
// objectId_ must stay declared before hashCatch_.
QVEntryBase::QVEntryBase(std::string itemId, std::string objectId)
    : uuid_(std::move(itemId)), objectId_(std::move(objectId)), hashCatch_(hashOf(uuid_, objectId_)) {}

QVEntryBase::~QVEntryBase() {
  const std::shared_ptr<QVModelWrapper> wrapper = Wrapper();
  // Loops over a copy, since endSubscription forgets the id it ends and would change the vector
  // under the loop.
  for (const std::string& requestId : std::vector<std::string>(needCancleRetrieveRequestIds_)) {
    endSubscription(wrapper.get(), requestId);
  }
  if (!wrapper) return;
  for (const std::string& requestId : needCancleCommandRequestIds_) wrapper->cancelUpdatesWithRequestId(requestId);
}

void QVEntryBase::refuse(const Completion& completion, const std::optional<std::string>& description) {
  if (completion) completion(QVError::errorWithCode(400, description));
}

uint64_t QVEntryBase::hashOf(const std::string& itemId, const std::string& objectId) {
  // Each id hashed on its own: ("ab", "c") and ("a", "bc") differ.
  const std::hash<std::string> hasher;
  const uint64_t item = hasher(itemId);
  // The shifts make the order of the ids count: an item hash of 4 adds 256 and 1 to the object's
  // side, so swapping the ids usually gives another value.
  const uint64_t hash = item ^ (hasher(objectId) + 0x9e3779b97f4a7c15ULL + (item << 6) + (item >> 2));
  return hash == 0 ? 1 : hash;  // 0 stands for no hash
}

// Equal ids are not enough after a setter has run: an entity made as "a" and renamed "b" keeps the
// hash of "a", and so normally differs from one made as "b".
bool QVEntryBase::isEqualToEntry(const QVEntryBase& other) const {
  // The hashes first: lists compare an entity with each of thousands.
  return this == &other ||
         (hash() == other.hash() && uuid_ == other.uuid_ && objectId_ == other.objectId_);
}

// Reads of this item pass the stored item id, except the unsigned and int
// reads, which take it through uuid() (a subclass may give another).
bool QVEntryBase::propertyBoolValueWithName(const std::string& name) const {
  const std::shared_ptr<QVModelWrapper> wrapper = Wrapper();
  return wrapper && wrapper->boolValueWithPropertyName(name, objectId_, uuid_);
}

std::string QVEntryBase::propertyStringValueWithName(const std::string& name) const {
  const std::shared_ptr<QVModelWrapper> wrapper = Wrapper();
  return wrapper ? wrapper->stringValueWithPropertyName(name, objectId_, uuid_) : std::string();
}

uint64_t QVEntryBase::propertyUInt64ValueWithName(const std::string& name) const {
  const std::shared_ptr<QVModelWrapper> wrapper = Wrapper();
  return wrapper ? wrapper->UInt64ValueWithPropertyName(name, objectId_, uuid()) : 0;
}

// A missing wrapper gives -1, which a caller can tell from a stored 0; the unsigned read can't.
int QVEntryBase::propertyIntValueWithName(const std::string& name) const {
  const std::shared_ptr<QVModelWrapper> wrapper = Wrapper();
  return wrapper ? wrapper->intValueWithPropertyName(name, objectId_, uuid()) : -1;
}

std::optional<std::vector<std::string>> QVEntryBase::propertyStringArrayValueWithName(const std::string& name) const {
  const std::shared_ptr<QVModelWrapper> wrapper = Wrapper();
  return wrapper ? wrapper->stringArrayValueWithPropertyName(name, objectId_, uuid_) : std::nullopt;
}

// The reads that take an object id pass an empty item id, so they ask about that object itself and
// use neither id of this entity.
bool QVEntryBase::propertyBoolValueWithName(const std::string& name, const std::string& objectId) const {
  const std::shared_ptr<QVModelWrapper> wrapper = Wrapper();
  return wrapper && wrapper->boolValueWithPropertyName(name, objectId, std::string());
}

std::string QVEntryBase::propertyStringValueWithName(const std::string& name, const std::string& objectId) const {
  const std::shared_ptr<QVModelWrapper> wrapper = Wrapper();
  return wrapper ? wrapper->stringValueWithPropertyName(name, objectId, std::string()) : std::string();
}

uint64_t QVEntryBase::propertyUInt64ValueWithName(const std::string& name, const std::string& objectId) const {
  const std::shared_ptr<QVModelWrapper> wrapper = Wrapper();
  return wrapper ? wrapper->UInt64ValueWithPropertyName(name, objectId, std::string()) : 0;
}

int QVEntryBase::propertyIntValueWithName(const std::string& name, const std::string& objectId) const {
  const std::shared_ptr<QVModelWrapper> wrapper = Wrapper();
  return wrapper ? wrapper->intValueWithPropertyName(name, objectId, std::string()) : -1;
}

// Absent is not the same as an empty list: check before dereferencing.
std::optional<std::vector<std::string>> QVEntryBase::propertyStringArrayValueWithName(
    const std::string& name, const std::string& objectId) const {
  const std::shared_ptr<QVModelWrapper> wrapper = Wrapper();
  return wrapper ? wrapper->stringArrayValueWithPropertyName(name, objectId, std::string()) : std::nullopt;
}
