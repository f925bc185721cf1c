/*
 * Keeps the index as a map in memory and copies it to and from a protobuf file. Changes set one of
 * two flags under m_mutex and then call the handler; Save reads the flags to decide whether to
 * write. Save takes m_saving first and m_mutex second, and holds only m_saving during the disk
 * write, so lookups go on meanwhile.
 */
#include "core/resource/ResourceCacheIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "base/QvTracerClient.h"
#include "core/util/CCacheUtil.h"

namespace {

// Writes the bytes to path through path + ".tmp", mode 0600.
bool WritePrivateFile(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The mode given to open counts only when the file is created; a leftover temporary file would
  // keep its old mode without this.
  bool written = ::fchmod(fd, 0600) == 0;
  for (size_t done = 0; written && done < bytes.size();) {
    // write may take fewer bytes than asked: of 100 bytes it may take 60, and the next round sends
    // the other 40.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  // close stands first so that the descriptor is closed even after a failed write.
  written = ::close(fd) == 0 && written;
  if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  std::remove(temporary.c_str());
  return false;
}

}  // namespace

ResourceCacheIndex::ItemPtr ResourceCacheIndex::Get(const std::string& key) const {
  std::lock_guard<std::mutex> hold(m_mutex);
  auto found = m_items.find(key);
  return found == m_items.end() ? nullptr : found->second;
}

void ResourceCacheIndex::Add(ItemPtr item) {
  if (!item) return;
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_items[item->hash()] = std::move(item);
    m_bChanged = true;
  }
  Changed();
}

void ResourceCacheIndex::Remove(const ItemPtr& item) {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    // The entry is found by hash, not by pointer, so another item with the same hash removes it
    // too.
    if (!item || !m_items.erase(item->hash())) return;
    m_bChanged = true;
  }
  Changed();
}

void ResourceCacheIndex::UpdateAccessedTime(const ItemPtr& item) {
  if (!item) return;
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    item->set_accessed_time(CCacheUtil::GetCurrentTimeMillis());
    m_bAccessChanged = true;
  }
  Changed();
}

// Called with m_mutex released: a handler that asks HasUnsaved would otherwise lock it twice and
// hang.
void ResourceCacheIndex::Changed() const {
  if (m_changed) m_changed();
}

void ResourceCacheIndex::SetChangeHandler(std::function<void()> changed) { m_changed = std::move(changed); }

bool ResourceCacheIndex::HasUnsaved() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return !m_path.empty() && (m_bChanged || m_bAccessChanged);
}

size_t ResourceCacheIndex::Size() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_items.size();
}

std::string ResourceCacheIndex::FilePath() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_path;
}

void ResourceCacheIndex::Load(const std::string& path) {
  Resources stored;
  std::ifstream in(path, std::ios::binary);
  if (in && !stored.ParseFromIstream(&in)) {
    QV_LOG_ERROR("can't load resource from disk,path=%s,erro=%d", path.c_str(), 0);
    stored.Clear();
  }
  std::lock_guard<std::mutex> hold(m_mutex);
  m_items.clear();
  for (const ResourceItem& item : stored.resources()) m_items[item.hash()] = std::make_shared<ResourceItem>(item);
  m_path = path;
  m_bChanged = m_bAccessChanged = false;
  // The wait for access times starts anew at the load.
  m_lastSave = std::chrono::steady_clock::now();
}

bool ResourceCacheIndex::Save(bool force) {
  std::lock_guard<std::mutex> saving(m_saving);
  std::string bytes, path;
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    // An access time noted 20 seconds after the last write waits; at 60 seconds it is due. When
    // m_bChanged is set, access times go out with it, since the whole index is written.
    const bool access_due =
        m_bAccessChanged && (force || std::chrono::steady_clock::now() - m_lastSave >= kAccessSaveInterval);
    if (m_path.empty() || !(m_bChanged || access_due)) return true;
    Resources stored;
    for (const auto& [key, item] : m_items) *stored.add_resources() = *item;
    bytes = stored.SerializeAsString();
    path = m_path;
    // Cleared under the same lock as the copy, so a change made during the write sets its flag
    // again and is not lost.
    m_bChanged = m_bAccessChanged = false;
    m_lastSave = std::chrono::steady_clock::now();
  }
  if (WritePrivateFile(path, bytes)) return true;
  QV_LOG_ERROR("can't save resource to disk,path=%s,erro=%d", path.c_str(), errno);
  // Marked as a full change even if only access times were due, so the next Save tries again
  // without the 60-second wait.
  std::lock_guard<std::mutex> hold(m_mutex);
  // A load in between chose another file: its index is not what failed here.
  if (m_path == path) m_bChanged = true;
  return false;
}
