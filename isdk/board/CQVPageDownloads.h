// Property reads of a page's files and of its comments' media that wait for
// a download, by download key; each is answered once when the download
// ends. And the links under which such files are opened. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "base/QVPendingReplies.h"

class CQVPageDownloads {
 public:
  // The path a waiting read is answered with, from its property and the
  // downloaded file; empty fails the read.
  using Resolve = std::function<std::string(const std::string& property, const std::string& path)>;

  // The read of `property` under `request_id` waits for the key.
  void Wait(const std::string& key, const std::string& request_id, const std::string& property);
  // The download of the key ended: every read that waited for it is taken
  // from `pending` and answered with the resolved path, or failed when the
  // download failed or nothing resolves.
  void Answer(const std::string& key, const std::string& path, bool succeeded, QVPendingReplies& pending,
              const Resolve& resolve);

  // Makes `link` another name of the cached file, in the signed-in user's
  // temporary folder below the cache folder; the name is chosen once (a new
  // UUID with the extension) and anew when the extension changes. Answers
  // the link, or empty when it could not be made.
  static std::string LinkCachedFile(const std::string& cached, const std::string& extension, std::string& link);

 private:
  std::map<std::string, std::map<std::string, std::string>> m_waiting;  // key -> request id -> property
};
