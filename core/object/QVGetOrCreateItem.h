// Get-or-create of an item object by server sequence or client uuid: the
// container's item table is asked first (the sequence's object id, then the
// client uuid); a miss is built by the caller's factory and stored under the
// id its data gives. An item class only says how to build one:
//
//   CQVTodoPtr CQVBoard::GetTodo(uint64_t sequence, const std::string& client_uuid) {
//     return qvkit::GetOrCreateItem<CQVTodo>(*this, sequence, client_uuid, [&] {
//       return HasTodo(sequence) ? std::make_shared<CQVTodo>(weak_from_this(), sequence) : nullptr;
//     });
//   }
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/QvTracerClient.h"
#include "core/object/QVContainerObject.h"

namespace qvkit {

// Null when both keys are empty, when the factory builds nothing (no such
// record), or when the table holds an item of another class under the key
// (logged; it is left alone).
template <class T, class Factory>
std::shared_ptr<T> GetOrCreateItem(QVContainerObject& container, uint64_t sequence,
                                   const std::string& client_uuid, Factory&& create) {
  if (sequence == 0 && client_uuid.empty()) return nullptr;
  if (QVItemObjectPtr found = container.FindItemObject(sequence, client_uuid)) {
    std::shared_ptr<T> item = std::dynamic_pointer_cast<T>(found);
    if (!item) QV_LOG_ERROR("item %s is a %s", found->GetId().c_str(), found->GetClassName());
    return item;
  }
  std::shared_ptr<T> item = create();
  if (item) container.SaveItemObject(item, std::string());
  return item;
}

}  // namespace qvkit
