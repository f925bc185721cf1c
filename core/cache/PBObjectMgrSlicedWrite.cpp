// A holder written whole over several turns of the main loop: the object
// without its user's boards first, then the boards in slices, each slice
// encoded as a user part holding only those boards. Parsing concatenated
// encodings merges them, and repeated fields append in order, so the file
// parses back into the holder's object.
#include <chrono>

#include "base/QvTracerClient.h"
#include "core/cache/PBMessageFile.h"
#include "core/cache/PBObjectMgr.h"

namespace {

// The time one turn may spend encoding and writing boards.
constexpr std::chrono::milliseconds kSliceTime{8};

void AppendVarint(std::string* out, uint64_t value) {
  while (value >= 0x80) {
    out->push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

void AppendLengthDelimited(std::string* out, int field, const std::string& bytes) {
  constexpr uint64_t kLengthDelimited = 2;
  AppendVarint(out, (static_cast<uint64_t>(field) << 3) | kLengthDelimited);
  AppendVarint(out, bytes.size());
  out->append(bytes);
}

}  // namespace

struct PBObjectMgr::SlicedWrite {
  SlicedWrite(const std::string& key, const std::string& path, const PBObjectPtr& holder,
              const std::set<int>& filtered)
      : key(key), file(path), holder(holder), generation(holder->GetGeneration()), filtered(filtered) {}

  std::string key;
  PBMessageFile::Parts file;
  std::weak_ptr<PBObject> holder;
  uint64_t generation;
  std::set<int> filtered;
  int nextBoard = 0;
};

void PBObjectMgr::SaveObjectToDiskInSlices(const std::string& key, const std::set<int>& filtered) {
  std::string path;
  const auto found = m_Objects.find(key);
  if (found == m_Objects.end() || !found->second || !KeyPath(key, ".pb", false, path)) return;
  const PBObjectPtr& holder = found->second;
  auto write = std::make_shared<SlicedWrite>(key, path, holder, filtered);
  std::string head;
  if (!holder->SerializeWithoutUserBoards(&head) || !write->file.Append(head)) {
    QV_LOG_ERROR("object [%s] not written", key.c_str());
    return;
  }
  m_SlicedWrites[key] = write;
  WriteSlices(write);
}

bool PBObjectMgr::IsWrittenInSlices(const PBObjectPtr& holder) const {
  const auto found = m_SlicedWrites.find(holder->GetKey());
  return found != m_SlicedWrites.end() && found->second->holder.lock() == holder &&
         found->second->generation == holder->GetGeneration();
}

void PBObjectMgr::WriteSlices(const std::shared_ptr<SlicedWrite>& write) {
  const PBObjectPtr holder = write->holder.lock();
  const auto running = m_SlicedWrites.find(write->key);
  const bool current = running != m_SlicedWrites.end() && running->second == write;
  const auto found = holder ? m_Objects.find(holder->GetKey()) : m_Objects.end();
  if (!current || found == m_Objects.end() || found->second != holder ||
      holder->GetGeneration() != write->generation) {
    // Dropped with its temporary file: the holder is changed since, gone with
    // its user folder, or written by another write, and what it holds now is
    // written by the next save.
    QV_LOG_INFO("object written in slices changed before its last slice: left to the next save");
    if (current) m_SlicedWrites.erase(running);
    return;
  }
  const std::string& key = holder->GetKey();
  const auto& boards = holder->GetObject().user().boards();
  auto until = std::chrono::steady_clock::now() + kSliceTime;
  while (write->nextBoard < boards.size()) {
    if (std::chrono::steady_clock::now() >= until) {
      if (PostTask([this, write] { WriteSlices(write); })) return;
      until = std::chrono::steady_clock::time_point::max();
    }
    std::string slice;
    do {
      const int index = write->nextBoard++;
      if (write->filtered.count(index) == 0) {
        AppendLengthDelimited(&slice, User::kBoardsFieldNumber, boards.Get(index).SerializeAsString());
        continue;
      }
      UserBoard filter = boards.Get(index);
      filter.set_is_filter(true);
      AppendLengthDelimited(&slice, User::kBoardsFieldNumber, filter.SerializeAsString());
    } while (write->nextBoard < boards.size() && std::chrono::steady_clock::now() < until);
    std::string part;
    AppendLengthDelimited(&part, CacheObject::kUserFieldNumber, slice);
    if (!write->file.Append(part)) {
      QV_LOG_ERROR("object [%s] not written", key.c_str());
      m_SlicedWrites.erase(write->key);
      return;
    }
  }
  m_SlicedWrites.erase(write->key);
  if (!write->file.Commit()) {
    QV_LOG_ERROR("object [%s] not written", key.c_str());
    return;
  }
  // The file holds what the holder holds, as after a whole write.
  RemoveLatestCacheFile(key);
  holder->SetFull(false);
  holder->SetChanged(false);
  if (!holder->IsOfflineChanged()) m_ChangedObjects.erase(key);
  OnWrittenWhole(key);
}
