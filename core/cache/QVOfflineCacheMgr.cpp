/*
 * Keeps two ordered text maps, one from object id to local file and one from board id to request
 * id. Both setters go through SetEntry, so neither map holds an empty key or value and the getters
 * can use empty text to mean that nothing is recorded. No lock guards the maps.
 */
#include "core/cache/QVOfflineCacheMgr.h"

namespace {

// An empty value leaves an existing entry as it was and does not clear it; clearing takes a Remove
// call.
void SetEntry(std::map<std::string, std::string>& map, const std::string& key, const std::string& value) {
  if (key.empty() || value.empty()) return;
  map[key] = value;
}

}  // namespace

std::string QVOfflineCacheMgr::GetLocalResourcePath(const std::string& object_id) const {
  const auto found = m_localResourcePaths.find(object_id);
  return found == m_localResourcePaths.end() ? std::string() : found->second;
}

void QVOfflineCacheMgr::SetLocalResourcePath(const std::string& object_id, const std::string& path) {
  SetEntry(m_localResourcePaths, object_id, path);
}

void QVOfflineCacheMgr::RemoveLocalResourcePath(const std::string& object_id, const std::string& path) {
  const auto found = m_localResourcePaths.find(object_id);
  if (found != m_localResourcePaths.end() && found->second == path) m_localResourcePaths.erase(found);
}

void QVOfflineCacheMgr::SetClearedUnreadBadge(const std::string& board_id, const std::string& request_id) {
  SetEntry(m_clearedUnreadBadges, board_id, request_id);
}

void QVOfflineCacheMgr::RemoveClearedUnreadBadge(const std::string& board_id) {
  m_clearedUnreadBadges.erase(board_id);
}

bool QVOfflineCacheMgr::IsUnreadBadgeCleared(const std::string& board_id) const {
  return m_clearedUnreadBadges.count(board_id) != 0;
}

std::pair<std::string, std::string> QVOfflineCacheMgr::GetFirstClearedUnreadBadge() const {
  // begin() of an empty map must not be dereferenced, so this case returns first.
  if (m_clearedUnreadBadges.empty()) return {};
  return *m_clearedUnreadBadges.begin();
}
