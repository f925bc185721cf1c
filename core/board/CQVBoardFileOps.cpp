// Small operations of the board on its files: look-ups by original resource,
// the files feeds keep, the files of reference links,
// and a new empty file that shows at once and waits in the board's queue.
#include <set>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/board/CQVBoardMessage.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/json/QVJsonUtility.h"
#include "core/request/CQVResponseTag.h"
#include "core/util/CCacheUtil.h"

CQVFilePtr CQVBoard::GetFileBySequence(uint64_t original_sequence) {
  return GetItemObjMgr()->GetFileBySequence(original_sequence, true);
}

void CQVBoard::AddFeedFile(const CQVFilePtr& file) { GetItemObjMgr()->AddFeedFile(file); }

// Files come out in the order of the links in the content, not in the order of `sequences`. A
// sequence given twice counts once, but two links to the same file add it twice. `out` is added to
// and not cleared.
void CQVBoard::GetReferenceLinkFiles(const std::vector<uint64_t>& sequences, std::list<CQVFilePtr>& out) {
  const std::set<uint64_t> wanted(sequences.begin(), sequences.end());
  if (wanted.empty()) return;
  for (const BoardReferenceLink& link : GetContent().reference_links()) {
    if (link.is_deleted() || wanted.count(link.sequence()) == 0) continue;
    const BoardPageGroup* file = nullptr;
    CQVBoardMessage::GetFirstFile(link.board(), &file);
    if (!file) continue;
    // The link's record merely identifies the file. The object comes from this board, and a link
    // whose file is not found is passed over, so the result can be shorter than the request.
    if (CQVFilePtr found = GetFile(file->sequence(), file->client_uuid())) out.push_back(found);
  }
}

// Writes the record of a new file into `change`, below the path of its folder or at the top level
// when there is none. It touches no file object.
void CQVBoard::AddNewPageGroup(const std::string& name, const std::string& client_uuid, const CQVFolderPtr& folder,
                               Board* change, BoardPageGroup** group) {
  // The record gets a uuid even if the caller brings none. CreateEmptyFile relies on this: it
  // reads the uuid back from the record to build the matching object.
  const std::string uuid = client_uuid.empty() ? CCacheUtil::NewUUIDString() : client_uuid;
  BoardFolder* innermost = nullptr;
  CQVBoardMessage::BuildFolderPath(folder, &innermost, change);
  BoardPageGroup* added = innermost ? innermost->add_files() : change->add_page_groups();
  added->set_client_uuid(uuid);
  // An empty name is left out of the message and not written as an empty text.
  if (!name.empty()) added->set_name(name);
  // The record belongs to `change`, so the pointer must not be used once that message is gone.
  if (group) *group = added;
}

long CQVBoard::CreateEmptyFile(QVReply& reply, const std::string& name, const std::string& client_uuid,
                               const CQVFolderPtr& folder, CQVFilePtr& file) {
  const std::string request_id = reply.request_id();
  Board change;
  change.set_id(m_boardId);
  BoardPageGroup* group = nullptr;
  AddNewPageGroup(name, client_uuid, folder, &change, &group);
  // Sequence 0 marks a file the server has not numbered yet. Until then the client uuid, the same
  // in the object and in the request, identifies it.
  file = std::make_shared<CQVFile>(shared_from_this(), 0, group->client_uuid(), folder, m_boardId);
  std::vector<JsonValuePtr> events;
  ApplyLocalItemChange(request_id, std::string(), "files", kLocalItemAdded, change, file, GetFileSubscribers(folder),
                       false, 0, events);
  // The events made above are held until the file is registered and its folder lists it. Posted
  // earlier, they could send a subscriber looking for a file that cannot be found yet.
  GetItemObjMgr()->AddFile(file, true);
  if (folder) folder->AddLocalFile(file->GetClientUuid(), file);
  PostEvents(events);
  auto tag = std::make_shared<CQVResponseTag>();
  // The tag travels with the queued request and names the file and the property the later answer
  // is about.
  tag->SetVariant("item_id", file->GetId());
  tag->SetVariant("property", "file_id");
  // Refused: the file leaves again.
  tag->SetVariant("local_change", "created_file");
  const std::string file_id = file->GetId();
  // The caller is answered with the file's id and a pending state, so it can use the file before
  // the server has confirmed it.
  return QueueBoardChange(reply, BOARD_REQUEST_CREATE_PAGE_GROUP, change, {}, tag,
                          [&](const JsonValuePtr& request, const JsonValuePtr& response) {
                            QVJsonUtility::SetFileIdResponse(request, response, "RESPONSE_PENDING", file_id, "");
                          });
}

long CQVBoard::HandleCreateEmptyFileRequest(const JsonRequestParameters& params, QVReply& reply) {
  // The item id names the parent folder; none, or anything else, is the top level.
  auto folder = std::dynamic_pointer_cast<CQVFolder>(GetItemObject(params.item_id));
  // CreateEmptyFile hands the object back for callers that go on working with it. Here the reply
  // already carries the id, so the object is not used further.
  CQVFilePtr file;
  return CreateEmptyFile(reply, QVJsonUtility::GetString(params.data, "name"),
                         QVJsonUtility::GetString(params.data, "client_uuid"), folder, file);
}
