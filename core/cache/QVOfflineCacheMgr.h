// Local changes the server has not confirmed yet, kept for the life of the
// process so that readers can show the local state meanwhile: the local file
// of an object whose resource is being uploaded, and the boards whose unread
// badge the user cleared (with the request id of the pending clear).
//
// One per process, kept in quorvel::Singleton<QVOfflineCacheMgr>; nothing is
// written to disk. Main thread only.
#pragma once

#include <map>
#include <string>
#include <utility>

class QVOfflineCacheMgr {
 public:
  // Empty when none is recorded.
  std::string GetLocalResourcePath(const std::string& object_id) const;
  // Ignored unless both are non-empty; replaces an earlier path.
  void SetLocalResourcePath(const std::string& object_id, const std::string& path);
  // Only while the recorded path is that one: an upload's end leaves the
  // path of a later upload of the object.
  void RemoveLocalResourcePath(const std::string& object_id, const std::string& path);

  // Ignored unless both are non-empty; replaces an earlier entry.
  void SetClearedUnreadBadge(const std::string& board_id, const std::string& request_id);
  void RemoveClearedUnreadBadge(const std::string& board_id);
  bool IsUnreadBadgeCleared(const std::string& board_id) const;
  // The board whose id sorts first and its request id; two empty texts when
  // no clear is pending.
  std::pair<std::string, std::string> GetFirstClearedUnreadBadge() const;

 private:
  std::map<std::string, std::string> m_localResourcePaths;   // object id -> local file
  std::map<std::string, std::string> m_clearedUnreadBadges;  // board id -> request id
};
