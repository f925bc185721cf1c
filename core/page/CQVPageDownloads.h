// Property reads of a page's files, of its elements' resources and of its
// comments' media that wait for a download, by download key: each read that
// asked for progress hears it while the transfer runs, and each is answered
// once when it ends, with the file or with the transfer's failure. And the
// links under which such files are opened. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "core/request/QVPendingReplies.h"

class CQVPageDownloads {
 public:
  // The path a waiting read is answered with, from its property and the
  // downloaded file; empty fails the read. Null answers the file itself.
  using Resolve = std::function<std::string(const std::string& property, const std::string& path)>;

  // The read of `property` under `request_id` waits for the key.
  void Wait(const std::string& key, const std::string& request_id, const std::string& property);
  // The key's transfer goes on: every read waiting in `pending` whose
  // request asked for it ("report_progress") hears the bytes so far.
  void Progress(const std::string& key, long bytes, long total, QVPendingReplies& pending) const;
  // The key's file arrived: every read that waited for it is taken from
  // `pending` and answered with the resolved path.
  void Ready(const std::string& key, const std::string& path, QVPendingReplies& pending,
             const Resolve& resolve = nullptr);
  // The key's transfer failed: every read that waited for it is taken from
  // `pending` and fails with the transfer's error code and its transport
  // error type.
  void Failed(const std::string& key, int error, uint32_t code_type, QVPendingReplies& pending);

  // Makes `link` another name of the cached file, in the signed-in user's
  // temporary folder below the cache folder; the name is chosen once (a new
  // UUID with the extension) and anew when the extension changes. Answers
  // the link, or empty when it could not be made.
  static std::string LinkCachedFile(const std::string& cached, const std::string& extension, std::string& link);

 private:
  // The reads that waited for the key, taken out.
  std::map<std::string, std::string> Take(const std::string& key);

  std::map<std::string, std::map<std::string, std::string>> m_waiting;  // key -> request id -> property
};
