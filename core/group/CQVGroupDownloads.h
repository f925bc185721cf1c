// The property reads that wait for downloaded files (pictures, branding
// images): by resource key, the reads of each key, each answered once with
// the file's path or the download's failure when its transfer ends.
//
// Only a download that runs keeps a read waiting: a file at hand or a
// download that cannot start is answered by the read itself, and a later
// transfer of the same key must not answer it again. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/interfaces/IResourcesMgrDelegate.h"
#include "core/request/QVReply.h"

class CQVGroupDownloads {
 public:
  // Where the reply of a read waits: it hands over the reply of a request id
  // (none when it no longer waits).
  using ReplySource = std::function<std::optional<QVReply>(const std::string& request_id)>;

  // The resource manager's download of "key" (through the object manager):
  // QV_RESULT_ANSWERED with "path" filled when the file is cached,
  // QV_RESULT_PENDING when its transfer runs (the read of "request_id" then
  // waits, its reply in "source"), QV_RESULT_FAILED when it cannot start.
  long Download(const std::string& key, const std::string& server_path, const std::string& request_id,
                const std::string& property, std::string& path, ReplySource source,
                quorvel::internal_sdk_core::IResourcesManagerDelegateWeakPtr delegate);
  size_t Waiting(const std::string& key) const;
  // The end of the key's transfer: every read waiting for it is answered.
  void Ready(const std::string& key, const std::string& path);
  void Failed(const std::string& key, int error, uint32_t code_type);

 private:
  struct WaitingRead {
    std::string property;
    ReplySource source;
  };
  void Answer(const std::string& key, const std::function<void(const std::string& property, QVReply& reply)>& answer);

  // Resource key -> request id -> the read waiting.
  std::map<std::string, std::map<std::string, WaitingRead>> waiting_;
};
