// One upload of the resource manager, from the builder that makes it until
// the server's answer has been handled. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/interfaces/IClientResponseDelegate.h"
#include "core/interfaces/IResourcesMgrDelegate.h"

namespace quorvel::internal_sdk_core {

struct ResourceUploadItem {
  // The body is the file itself; a multipart body written by a builder; a
  // file given by a generic caller.
  enum Kind : uint16_t { kRaw = 0, kMultipart = 1, kGeneric = 2 };

  ClientRequestPtr request;  // handed back in every callback, like tag
  CQVResponseTagPtr tag;
  IResourcesManagerDelegateWeakPtr delegate;
  std::string url;
  // Request id of the exchange and key of the in-flight map; for raw and
  // generic uploads the lower-case hex MD5 of the file, known once hashed.
  std::string uuid;
  uint16_t kind = kRaw;
  // Multipart: local path of each file inside the body -> its hex MD5.
  std::map<std::string, std::string> part_files;
  std::string file;  // what is sent as the body
  // Non-zero: the files were made for this upload and go after it.
  int32_t delete_after_success = 0;

  // Filled while the upload is prepared off the main thread.
  std::string content_md5;                                 // raw and generic: Base64 MD5 of the file
  std::string request_bytes;                               // multipart: the serialised request
  std::vector<std::pair<std::string, std::string>> parts;  // multipart: part name, local file
};

using ResourceUploadItemPtr = std::shared_ptr<ResourceUploadItem>;

}  // namespace quorvel::internal_sdk_core
