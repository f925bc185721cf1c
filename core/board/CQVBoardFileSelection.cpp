/*
 * Names a file or a page in a board message by adding a fresh record that holds just its key, a
 * non-zero sequence being preferred to the client uuid; the message owns the record returned,
 * which the caller may fill further.
 */
#include "core/board/CQVBoardFileSelection.h"

#include "boarddef.pb.h"
#include "core/board/CQVBoardMessage.h"
#include "core/file/CQVFile.h"
#include "core/page/CQVPage.h"

BoardPageGroup* qvboard::AddFileAtItsFolderPath(CQVFile& file, Board& message) {
  BoardFolder* innermost = nullptr;
  CQVBoardMessage::BuildFolderPath(file.GetParent(), &innermost, &message);
  // With no innermost folder the file goes among the message's top-level page groups.
  BoardPageGroup* group = innermost ? innermost->add_files() : message.add_page_groups();
  if (file.GetSequence() != 0) {
    group->set_sequence(file.GetSequence());
  } else {
    group->set_client_uuid(file.GetClientUuid());
  }
  return group;
}

BoardPage* qvboard::AddPageByKey(CQVPage& page, Board& message) {
  BoardPage* record = message.add_pages();
  if (page.GetSequence() != 0) {
    record->set_sequence(page.GetSequence());
  } else if (!page.GetClientUuid().empty()) {
    record->set_client_uuid(page.GetClientUuid());
  }
  return record;
}
