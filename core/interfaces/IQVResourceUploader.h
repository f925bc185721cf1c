// Starts the upload of a queued request through the resource manager, which
// implements it.
#pragma once

#include <string>

#include "core/interfaces/IClientResponseDelegate.h"
#include "core/interfaces/IResourcesMgrDelegate.h"
#include "core/request/QVUploadRoute.h"

class IQVResourceUploader {
 public:
  // route is never kServer. QV_RESULT_PENDING when the upload is queued (its
  // outcome later reaches the delegate while it lives), QV_RESULT_FAILED when
  // it is refused. Main thread only.
  virtual long Upload(QVUploadRoute route, CQVResponseTagPtr tag, ClientRequestPtr request,
                      quorvel::internal_sdk_core::IResourcesManagerDelegateWeakPtr delegate) = 0;
  // Stops the upload whose tag holds the item id under "item": QV_RESULT_PENDING
  // when a running transfer is being stopped (its delegate hears the end
  // later), else QV_RESULT_ANSWERED (a waiting upload's delegate has heard
  // the failure already, or no upload holds the id).
  virtual long CancelUpload(const std::string& item_id) = 0;

 protected:
  ~IQVResourceUploader() = default;
};
