// One request in a container's queue: the server request (its sequence names
// the item in the queue), its context, and who hears its answer. Whoever
// queues a request fills the tag and both delegates; the queue builders fill
// the request.
#pragma once

#include <memory>

#include "core/interfaces/IClientResponseDelegate.h"
#include "core/interfaces/IResourcesMgrDelegate.h"

struct RequestQueueItem {
  ClientRequestPtr request;
  CQVResponseTagPtr tag;
  // The server's answer.
  std::weak_ptr<IClientResponseDelegate> delegate;
  // The outcome of an upload.
  quorvel::internal_sdk_core::IResourcesManagerDelegateWeakPtr resources_delegate;
};

namespace qvkit {
// An item whose answers go to the object itself, held weakly: T derives from
// IClientResponseDelegate, IResourcesMgrDelegate and std::enable_shared_from_this.
// A new empty tag when none is given.
template <class T>
RequestQueueItem MakeQueueItem(T& self, CQVResponseTagPtr tag = nullptr) {
  auto weak = self.weak_from_this();
  if (!tag) tag = std::make_shared<CQVResponseTag>();
  return RequestQueueItem{nullptr, std::move(tag), weak, weak};
}
}  // namespace qvkit
