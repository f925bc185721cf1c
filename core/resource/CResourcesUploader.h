// The business objects' way to the resource manager's uploads: each route
// goes to its upload builder of the resource manager current at the call
// (a log-out makes a new one). The core installs it while its managers live.
// Main thread only.
#pragma once

#include "core/interfaces/IQVResourceUploader.h"

namespace quorvel::internal_sdk_core {

class CResourcesUploader final : public IQVResourceUploader {
 public:
  // QV_RESULT_FAILED for kServer and while there is no resource manager.
  long Upload(QVUploadRoute route, CQVResponseTagPtr tag, ClientRequestPtr request,
              IResourcesManagerDelegateWeakPtr delegate) override;
  // QV_RESULT_ANSWERED while there is no resource manager.
  long CancelUpload(const std::string& item_id) override;

  static CResourcesUploader& Instance();
};

}  // namespace quorvel::internal_sdk_core
