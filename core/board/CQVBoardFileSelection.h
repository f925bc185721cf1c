// Naming files and pages of a board in the messages that copy, move or delete them.
// No state; main thread only.
#pragma once

#include <memory>

class Board;
class BoardPageGroup;
class BoardPage;
class CQVFile;
class CQVPage;

namespace qvboard {

// Adds the file at its own folder path (each level by its sequence only),
// named by its sequence, else by its client uuid; returns its new record.
BoardPageGroup* AddFileAtItsFolderPath(CQVFile& file, Board& message);
// Adds the page named by its sequence, else by its client uuid when it has
// one (else by nothing); returns its new record.
BoardPage* AddPageByKey(CQVPage& page, Board& message);

}  // namespace qvboard
