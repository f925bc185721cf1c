// The to-do's attachments: references to files and pages of its board, added
// and removed in one request each. A reference reads its record through the
// to-do, so the to-do shows the change at once; each new reference also gets
// a local attachment activity until the server's push brings the real one.
#include "core/board/CQVBoardMessage.h"
#include "core/board/IQVBoardHost.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/object/CQVObjectUtility.h"
#include "core/page/CQVPage.h"
#include "core/request/QVDetailCodes.h"
#include "core/util/CCacheUtil.h"
#include "core/workflow/CQVReference.h"
#include "core/workflow/CQVTodoChange.h"

namespace {

// The texts of the array; other elements are passed over.
std::vector<std::string> StringsOf(const JsonValuePtr& data, const char* name) {
  std::vector<std::string> texts;
  // Member access is only valid on a JSON object, so the type is tested first. Missing data,
  // another type or a member that is no array all give an empty list.
  if (!data || !data->isObject() || !(*data)[name].isArray()) return texts;
  for (const Json::Value& value : (*data)[name]) {
    if (value.isString()) texts.push_back(value.asString());
  }
  return texts;
}

// Top-level files have no folder and give an empty text, so two of them compare as being in the
// same place.
std::string FolderId(const CQVFolderPtr& folder) {
  return folder ? folder->GetId() : std::string();
}

template <class Record>
void NameByKey(Record* record, const QVItemObjectPtr& item) {
  // The sequence is used once the item has one; until then the client uuid is its only key.
  if (item->GetSequence() != 0) {
    record->set_sequence(item->GetSequence());
  } else {
    record->set_client_uuid(item->GetClientUuid());
  }
}

// The target of a reference: a top-level file, a file in the reference
// folder (through the folder chain), or a page.
void NameTarget(const std::string& board_id, const CQVFolderPtr& folder, const QVItemObjectPtr& target,
                BoardReference* reference) {
  Board* board = reference->mutable_board();
  board->set_id(board_id);
  // Pages are tested first because a page is named directly, whatever the folder.
  if (std::dynamic_pointer_cast<CQVPage>(target)) {
    NameByKey(board->add_pages(), target);
  } else if (folder) {
    BoardFolder* innermost = nullptr;
    // Writes the chain of folders into the message and hands back its last link, to which the file
    // is then added.
    CQVBoardMessage::BuildFolderPath(folder, &innermost, board);
    if (innermost) NameByKey(innermost->add_files(), target);
  } else {
    NameByKey(board->add_page_groups(), target);
  }
}

}  // namespace

long CQVTodo::HandleTodoReferenceCreateRequest(const JsonRequestParameters& params, QVReply& reply) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");
  const std::vector<std::string> file_ids = StringsOf(params.data, "files");
  const std::vector<std::string> page_ids = StringsOf(params.data, "pages");
  if (file_ids.empty() && page_ids.empty())
    return reply.Fail(QVDetailCode::kBadRequest, "files or pages required");
  std::vector<CQVFilePtr> files;
  std::vector<QVItemObjectPtr> pages;
  for (const std::string& id : file_ids) {
    // Ids that are unknown or name something other than a file are dropped; the request fails only
    // if no target remains at all.
    if (auto file = std::dynamic_pointer_cast<CQVFile>(board->GetItemObject(id))) files.push_back(file);
  }
  for (const std::string& id : page_ids) {
    if (auto page = std::dynamic_pointer_cast<CQVPage>(board->GetItemObject(id))) pages.push_back(page);
  }
  // Files are referenced from one folder only: that of the first file.
  const CQVFolderPtr folder = files.empty() ? nullptr : files.front()->GetParent();
  std::vector<QVItemObjectPtr> targets;
  for (const CQVFilePtr& file : files) {
    // A single-page file is referenced through its page, so the folder rule does not apply to it.
    // With A in folder F1, B in F2 and a single-page C in F2, in that order, the targets are A and
    // C's page, and B is left out.
    if (file->IsSinglePageFile()) {
      if (CQVPagePtr page = file->GetSinglePage()) pages.push_back(page);
    } else if (FolderId(file->GetParent()) == FolderId(folder)) {
      targets.push_back(file);
    }
  }
  // Files come first, then the requested pages, then the pages of single-page files.
  targets.insert(targets.end(), pages.begin(), pages.end());
  if (targets.empty()) return reply.Fail(QVDetailCode::kBadRequest, "no valid file or page found");

  TodoChange change;
  BoardTodo* todo = NewTodoChange(change.board, false);
  CQVObjectUpdateItem<CQVReferencePtr> listed;
  std::vector<std::string> ids;
  for (const QVItemObjectPtr& target : targets) {
    const std::string uuid = CCacheUtil::NewUUIDString();
    BoardReference* reference = todo->add_references();
    reference->set_client_uuid(uuid);
    NameTarget(m_boardId, std::dynamic_pointer_cast<CQVPage>(target) ? nullptr : folder, target, reference);
    // Each activity gets a message holding its own reference only, whereas `change.board` gathers
    // the references of all targets for the one request.
    Board local;
    *NewTodoChange(local, false)->add_references() = *reference;
    // The reference gets a weak pointer to the to-do, since m_references owns the reference and a
    // strong one back would keep both alive.
    auto created = std::make_shared<CQVReference>(board, weak_from_this(), 0, uuid);
    m_references[uuid] = created;
    board->AddItemObject(created);
    listed.newItems.push_back(created);
    CQVFeedPtr feed = board->CreateLocalFeed(local, FEED_TODO_ATTACHMENT, uuid);
    // Every target adds two ids, the reference's and then its activity's, so three targets give
    // six.
    ids.push_back(created->GetId());
    ids.push_back(feed->GetId());
  }
  // Called after the loop because it copies both the message and the ids; a reference added later
  // would be missing from the offline change and the answer.
  change.OfReferences(shared_from_this(), ids);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "todo_references", listed,
                                       m_listSubscribers.Of("todo_references"), change.events);
  return QueueTodoChange(board, change, reply);
}

long CQVTodo::HandleTodoReferenceDeleteRequest(const JsonRequestParameters& params, QVReply& reply) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");
  const std::vector<std::string> requested = StringsOf(params.data, "todo_references");
  if (requested.empty()) return reply.Fail(QVDetailCode::kBadRequest, "references required");
  std::vector<CQVReferencePtr> references;
  for (const std::string& id : requested) {
    auto reference = std::dynamic_pointer_cast<CQVReference>(board->GetItemObject(id));
    // Only this to-do's own references: another's would be deleted through
    // this to-do's message.
    if (!reference) continue;
    // Compares the objects themselves and not the keys.
    for (const auto& [key, own] : m_references) {
      if (own == reference) {
        references.push_back(reference);
        break;
      }
    }
  }
  // Ids that match nothing are passed over as long as at least one valid reference is left.
  if (references.empty()) return reply.Fail(QVDetailCode::kBadRequest, "no valid references found");

  TodoChange change;
  BoardTodo* todo = NewTodoChange(change.board, false);
  CQVObjectUpdateItem<CQVReferencePtr> listed;
  std::vector<std::string> ids;
  for (const CQVReferencePtr& reference : references) {
    BoardReference* deleted = todo->add_references();
    NameByKey(deleted, reference);
    // Adding and removing travel as the same request type; this mark is what makes it a removal.
    deleted->set_is_deleted(true);
    // The reference is announced as deleted, but its entry in m_references is not erased here.
    listed.deletedItems.push_back(reference);
    ids.push_back(reference->GetId());
  }
  change.OfReferences(shared_from_this(), ids);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "todo_references", listed,
                                       m_listSubscribers.Of("todo_references"), change.events);
  return QueueTodoChange(board, change, reply);
}
