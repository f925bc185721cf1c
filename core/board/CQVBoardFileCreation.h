// What the handlers that make files here share: showing the new file with its
// local feed, and the tag its queued request is answered by. Main thread only.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "core/json/PageEvent.h"

class Board;
class CQVBoard;
class CQVFile;
class CQVFolder;
class CQVResponseTag;

namespace qvboard {

// Keeps the file among the board's items under file_id (and among the
// folder's local files), tells the subscribers of its list, then the page
// events, and, unless no_feed, makes the local feed of the change keyed by
// key and tells the feed subscribers. Answers the feed's id, "" without one.
std::string ShowNewFile(CQVBoard& board, const std::shared_ptr<CQVFile>& file, const std::string& file_id,
                        const std::shared_ptr<CQVFolder>& folder, const Board& change, const std::string& key,
                        bool no_feed, const std::list<PageEvent>& page_events);

// The tag of a new file's queued request: answered with the file id and the
// feed id (when there is one) under "file_id", undone as a local creation,
// and found by the resource manager's cancel under "item".
std::shared_ptr<CQVResponseTag> NewFileTag(const std::string& type, const std::string& file_id,
                                           const std::string& feed_id);

}  // namespace qvboard
