// Look-ups of an activity's objects in board content: by sequence when there
// is one, else by client uuid, as the board keys its elements.
#pragma once

#include <cstdint>
#include <string>

#include "core/reflection/CProtoBase.h"

namespace feedlookup {

// The element of that key: by bisection for a non-zero sequence, else the last
// element with that client uuid; null for neither.
template <class T>
const T* FindKeyed(const google::protobuf::RepeatedPtrField<T>& records, uint64_t sequence,
                   const std::string& client_uuid) {
  if (sequence != 0) return CProtoBase::GetObjectFromRepeatedObjects(records, sequence);
  return CProtoBase::GetObjectFromRepeatedObjectsByKey(records, client_uuid, &T::client_uuid);
}

// The element with the sequence of "wanted" (none for sequence 0).
template <class T>
const T* FindBySequence(const google::protobuf::RepeatedPtrField<T>& records, const T& wanted) {
  return CProtoBase::GetObjectFromRepeatedObjects(records, wanted.sequence());
}

// Deleted when there is no such element or it is marked deleted.
template <class T>
bool IsGoneFrom(const google::protobuf::RepeatedPtrField<T>& records, uint64_t sequence) {
  const T* found = CProtoBase::GetObjectFromRepeatedObjects(records, sequence);
  return !found || found->is_deleted();
}

}  // namespace feedlookup
