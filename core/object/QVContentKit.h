// Small builders that many business objects share.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class Board;
class BoardFolder;
class CacheObject;

namespace qvkit {

// The current view of an object: the server data with every waiting offline
// change merged over it, oldest first, by the cache's merge (lists by sequence
// or client uuid, no revision guard).
void MergeOfflineChanges(const CacheObject& server, const std::vector<std::shared_ptr<CacheObject>>& changes,
                         CacheObject* current);

// The same view brought up to date after the server data took `push` (and
// nothing else) since `current` was made by the function above from the same
// changes: only what the push names is merged again.
void RemergeOfflineChanges(const CacheObject& server, const CacheObject& push,
                           const std::vector<std::shared_ptr<CacheObject>>& changes, CacheObject* current);

// Appends to the board the nested folders of one path, outermost first, each
// carrying only its sequence, and returns the innermost (where the caller adds
// the file or sub-folder); null for an empty chain or a null board.
BoardFolder* BuildFolderPath(const std::vector<uint64_t>& chain, Board* board);

}  // namespace qvkit
