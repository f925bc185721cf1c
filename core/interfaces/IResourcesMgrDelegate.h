// Receives the outcome of an upload or download through the resource
// manager, on the main thread. The manager holds requesters weakly and calls
// them only while they live.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/interfaces/IClientResponseDelegate.h"

namespace quorvel::internal_sdk_core {

class IResourcesMgrDelegate {
 public:
  // key and context: what the requester gave to the download.
  virtual void OnResourceDownloadProgress(const std::string& key, long current, long total,
                                          const std::string& context) = 0;
  virtual void OnResourceDownloadReady(const std::string& key, const std::string& file_path,
                                       const std::string& context) = 0;
  virtual void OnResourceDownloadError(const std::string& key, int error, uint32_t code_type,
                                       const std::string& body, const std::string& context) = 0;
  // uuid, request and tag: those of the upload. response is null in progress
  // reports.
  virtual void OnResourceUploadProgress(const std::string& uuid, long current, long total, ClientRequestPtr request,
                                        ClientResponsePtr response, CQVResponseTagPtr tag) = 0;
  virtual void OnResourceUploadReady(const std::string& uuid, const std::string& file_path, ClientRequestPtr request,
                                     ClientResponsePtr response, CQVResponseTagPtr tag) = 0;
  virtual void OnResourceUploadError(const std::string& uuid, int error, uint32_t code_type, const std::string& body,
                                     ClientRequestPtr request, ClientResponsePtr response, CQVResponseTagPtr tag) = 0;
  virtual ~IResourcesMgrDelegate() = default;
};

using IResourcesManagerDelegateWeakPtr = std::weak_ptr<IResourcesMgrDelegate>;

}  // namespace quorvel::internal_sdk_core
