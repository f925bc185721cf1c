// The transfer callbacks of the resource manager with empty bodies, for the
// objects that take them as a base and override only the ones they act on
// (the uploads they start).
#pragma once

#include <cstdint>
#include <string>

#include "core/interfaces/IResourcesMgrDelegate.h"

class CQVResourcesMgrDelegateBase : public quorvel::internal_sdk_core::IResourcesMgrDelegate {
 public:
  void OnResourceDownloadProgress(const std::string&, long, long, const std::string&) override {}
  void OnResourceDownloadReady(const std::string&, const std::string&, const std::string&) override {}
  void OnResourceDownloadError(const std::string&, int, uint32_t, const std::string&, const std::string&) override {}
  void OnResourceUploadProgress(const std::string&, long, long, ClientRequestPtr, ClientResponsePtr,
                                CQVResponseTagPtr) override {}
  void OnResourceUploadReady(const std::string&, const std::string&, ClientRequestPtr, ClientResponsePtr,
                             CQVResponseTagPtr) override {}
  void OnResourceUploadError(const std::string&, int, uint32_t, const std::string&, ClientRequestPtr,
                             ClientResponsePtr, CQVResponseTagPtr) override {}
};
