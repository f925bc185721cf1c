// Small operations of the board on its files that other objects build on.
#include <set>

#include "board/CQVBoard.h"
#include "board/CQVBoardMessage.h"
#include "board/CQVFile.h"
#include "boarddef.pb.h"

// Appends to out in the order of the content's links, not of the given sequences; the set drops
// repeats. Links that are deleted, hold no file or name a file this board cannot find are skipped.
void CQVBoard::GetReferenceLinkFiles(const std::vector<uint64_t>& sequences, std::list<CQVFilePtr>& out) {
  const std::set<uint64_t> wanted(sequences.begin(), sequences.end());
  if (wanted.empty()) return;
  for (const BoardReferenceLink& link : GetContent().reference_links()) {
    if (link.is_deleted() || wanted.count(link.sequence()) == 0) continue;
    const BoardPageGroup* file = nullptr;
    CQVBoardMessage::GetFirstFile(link.board(), &file);
    if (!file) continue;
    if (CQVFilePtr found = GetFile(file->sequence(), file->client_uuid())) out.push_back(found);
  }
}
