/*
 * Lays waiting offline changes over server data to give an object's current view, from scratch or
 * only where a push touched it, and builds the nested folders that place a new item.
 */
#include "core/object/QVContentKit.h"

#include "boarddef.pb.h"
#include "core/reflection/CCacheProto.h"

namespace qvkit {

void MergeOfflineChanges(const CacheObject& server, const std::vector<std::shared_ptr<CacheObject>>& changes,
                         CacheObject* current) {
  if (!current) return;
  // CopyFrom clears the old view first, so a change no longer in the list leaves no trace.
  current->CopyFrom(server);
  for (const std::shared_ptr<CacheObject>& change : changes) {
    if (change) CCacheProto::ForceMergeRevisionedData(change.get(), current);
  }
}

void RemergeOfflineChanges(const CacheObject& server, const CacheObject& push,
                           const std::vector<std::shared_ptr<CacheObject>>& changes, CacheObject* current) {
  if (!current) return;
  std::vector<const google::protobuf::Message*> present;
  for (const std::shared_ptr<CacheObject>& change : changes) {
    // Null entries are skipped here, and the order is kept.
    if (change) present.push_back(change.get());
  }
  CCacheProto::RemergeChangesAfterPush(server, push, present, current);
}

BoardFolder* BuildFolderPath(const std::vector<uint64_t>& chain, Board* board) {
  if (!board || chain.empty()) return nullptr;
  BoardFolder* current = board->add_folders();
  current->set_sequence(chain.front());
  for (std::size_t i = 1; i < chain.size(); ++i) {
    // Each folder goes inside the one before.
    current = current->add_folders();
    current->set_sequence(chain[i]);
  }
  return current;
}

}  // namespace qvkit
