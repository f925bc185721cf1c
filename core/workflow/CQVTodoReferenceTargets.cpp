/*
 * Turns the names inside a reference's Board message into the board's own item objects, by
 * sequence and client uuid. Top-level files come first, then files found by walking the folders
 * depth first, then pages.
 */
#include "core/workflow/CQVTodoReferenceTargets.h"

#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/file/CQVFile.h"
#include "core/page/CQVPage.h"

namespace {

// The file named at the end of the folder chain.
void AddFolderFiles(const std::shared_ptr<IQVBoardHost>& board, const BoardFolder& folder,
                    std::vector<QVItemObjectPtr>& found) {
  for (const BoardPageGroup& file : folder.files()) {
    // A file the board does not hold is skipped, so the result can be shorter than the list of
    // names.
    if (CQVFilePtr item = board->GetFile(file.sequence(), file.client_uuid())) found.push_back(item);
  }
  // A folder's own files precede those of its inner folders: f1 in the outer and f2 in the inner
  // folder give f1, f2.
  for (const BoardFolder& inner : folder.folders()) AddFolderFiles(board, inner, found);
}

}  // namespace

std::vector<QVItemObjectPtr> CQVTodoReferenceTargets::Resolve(const std::shared_ptr<IQVBoardHost>& board,
                                                              const BoardReference& reference) {
  std::vector<QVItemObjectPtr> found;
  if (!board) return found;
  const Board& target = reference.board();
  for (const BoardPageGroup& file : target.page_groups()) {
    if (CQVFilePtr item = board->GetFile(file.sequence(), file.client_uuid())) found.push_back(item);
  }
  for (const BoardFolder& folder : target.folders()) AddFolderFiles(board, folder, found);
  for (const BoardPage& page : target.pages()) {
    if (CQVPagePtr item = board->GetPage(page.sequence(), page.client_uuid())) found.push_back(item);
  }
  return found;
}
