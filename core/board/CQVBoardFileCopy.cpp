// Copies of files into another board, a folder or a new board, and moves of
// files inside the board or to another one. Each is one server request sent
// at once; the copies and moved files reach the cache through the server's
// updates. A move to another board is a copy, then a deletion of exactly the
// files copied, and its request is answered once, by that deletion. The
// pages of a page move leave this board the same way once the server moved
// them, and their file goes when it is left without pages.
#include <optional>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardFileSelection.h"
#include "core/board/CQVBoardMessage.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/page/CQVPage.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVFailurePolicy.h"
#include "core/request/QVServerCall.h"
#include "core/util/CCacheUtil.h"

namespace {

const char kCrossBoardMove[] = "TAG_IS_MOVE_CROSS_BOARD";
const char kMovedFiles[] = "TAG_MOVED_FILES";
const char kPageMove[] = "BOARD_MOVE_PAEG";
const char kDeleteAfterPageMove[] = "TAG_DELETE_PAGE_AFTER_MOVED";

// The files the request names, in its order: the string entries of "files"
// that are files of the board, split into files of pages and single-page files.
struct NamedFiles {
  std::vector<CQVFilePtr> groups;
  std::vector<CQVFilePtr> singles;
};

NamedFiles FilesOf(CQVBoard& board, const JsonValuePtr& data) {
  NamedFiles named;
  for (const CQVVariant& entry : QVJsonUtility::GetVariantList(data, "files")) {
    if (entry != CQVVariant(entry.StringValue())) continue;
    auto file = std::dynamic_pointer_cast<CQVFile>(board.GetItemObject(entry.StringValue()));
    if (!file) continue;
    (file->IsSinglePageFile() ? named.singles : named.groups).push_back(file);
  }
  return named;
}

void AddSinglePages(const std::vector<CQVFilePtr>& files, Board& source) {
  for (const CQVFilePtr& file : files) {
    if (CQVPagePtr page = file->GetSinglePage()) qvboard::AddPageByKey(*page, source);
  }
}

void AddFilesAtTheirPaths(const std::vector<CQVFilePtr>& files, Board& source) {
  for (const CQVFilePtr& file : files) qvboard::AddFileAtItsFolderPath(*file, source);
}

void AddParam(ClientRequest& request, ClientRequestParameter name) { request.add_params()->set_name(name); }

// Present and not null.
bool Has(const JsonValuePtr& data, const char* name) {
  return data && QVJsonUtility::FindMember(*data, name) != nullptr;
}

}  // namespace

bool CQVBoard::BuildCopyDestination(const JsonValuePtr& data, Board& destination) {
  const std::string to_board = QVJsonUtility::GetString(data, "to_board_id");
  const std::string to_folder = QVJsonUtility::GetString(data, "to_folder_id");
  if (to_board.empty()) {
    destination.set_name(QVJsonUtility::GetString(data, "to_new_board_name"));
    destination.set_client_uuid(CCacheUtil::NewUUIDString());
    destination.set_isconversation(false);
    return true;
  }
  destination.set_id(to_board);
  if (to_folder.empty()) return true;
  CQVBoardPtr target = shared_from_this();
  if (to_board != m_boardId) {
    IQVObjectHost* manager = IQVObjectHost::Current();
    target = manager ? std::dynamic_pointer_cast<CQVBoard>(manager->GetObjectById(to_board)) : nullptr;
  }
  // A board not loaded here: its top level, the server knows the folder.
  if (!target) return true;
  QVItemObjectPtr item = target->GetItemObject(to_folder);
  if (!item) return false;
  if (auto folder = std::dynamic_pointer_cast<CQVFolder>(item)) {
    BoardFolder* innermost = nullptr;
    CQVBoardMessage::BuildFolderPath(folder, &innermost, &destination);
  }
  return true;
}

long CQVBoard::HandleCopyFileRequest(const JsonRequestParameters& params, QVReply& reply) {
  const JsonValuePtr& data = params.data;
  if (QVJsonUtility::GetVariantList(data, "files").empty()) {
    return reply.Fail(QVDetailCode::kInvalidProperty, "files required");
  }
  if (QVJsonUtility::GetString(data, "to_board_id").empty() &&
      QVJsonUtility::GetString(data, "to_new_board_name").empty()) {
    return reply.Fail(QVDetailCode::kInvalidProperty, "destination board required");
  }
  Board destination;
  if (!BuildCopyDestination(data, destination)) {
    return reply.Fail(QVDetailCode::kInvalidProperty, "destination folder not found");
  }
  const NamedFiles files = FilesOf(*this, data);
  if (files.groups.empty() && files.singles.empty()) {
    return reply.Fail(QVDetailCode::kInvalidProperty, "no valid file found");
  }
  User source;
  Board* selection = source.add_boards()->mutable_board();
  selection->set_id(m_boardId);
  AddFilesAtTheirPaths(files.groups, *selection);
  AddSinglePages(files.singles, *selection);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoardAndUser(request, reply.request(), BOARD_REQUEST_COPY_PAGE_GROUP,
                                                     destination, source);
  if (QVJsonUtility::GetBool(params.options, "supress_feed")) AddParam(*request, BOARD_REQUEST_SUPPRESS_FEED);
  if (Has(data, "copy_comments") && QVJsonUtility::GetBool(data, "copy_comments")) {
    AddParam(*request, BOARD_REQUEST_COPY_PAGES_WITH_COMMENTS);
  }
  if (Has(data, "copy_annotations") && !QVJsonUtility::GetBool(data, "copy_annotations")) {
    AddParam(*request, BOARD_REQUEST_COPY_PAGES_WITHOUT_ANNOTATIONS);
  }
  return SendClientRequestOf(reply, request);
}

long CQVBoard::HandleMoveFileRequest(const JsonRequestParameters& params, QVReply& reply) {
  const JsonValuePtr& data = params.data;
  if (QVJsonUtility::GetVariantList(data, "files").empty()) {
    return reply.Fail(QVDetailCode::kInvalidProperty, "files required");
  }
  const std::string to_board = QVJsonUtility::GetString(data, "to_board_id");
  if (to_board.empty() && QVJsonUtility::GetString(data, "to_new_board_name").empty()) {
    return reply.Fail(QVDetailCode::kInvalidProperty, "destination board required");
  }
  Board destination;
  if (!BuildCopyDestination(data, destination)) {
    return reply.Fail(QVDetailCode::kInvalidProperty, "destination folder not found");
  }
  // Single-page files are not moved.
  const NamedFiles files = FilesOf(*this, data);
  if (files.groups.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "no valid file found");
  User source;
  Board* selection = source.add_boards()->mutable_board();
  selection->set_id(m_boardId);
  AddFilesAtTheirPaths(files.groups, *selection);
  ClientRequestPtr request;
  if (to_board == m_boardId) {
    QVClientRequests::NewClientRequestWithBoardAndUser(request, reply.request(), BOARD_REQUEST_MOVE_PAGE_GROUP,
                                                       destination, source);
    return SendClientRequestOf(reply, request);
  }
  // Another board: a copy, then the deletion of exactly the files it carried.
  QVClientRequests::NewClientRequestWithBoardAndUser(request, reply.request(), BOARD_REQUEST_COPY_PAGE_GROUP,
                                                     destination, source);
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = kCrossBoardMove;
  tag->SetVariant(kCrossBoardMove, true);
  std::vector<CQVVariant> moved;
  for (const CQVFilePtr& file : files.groups) moved.emplace_back(file->GetId());
  tag->SetVariantList(kMovedFiles, moved);
  return qvkit::SendDirect(QVCoreServices::Sender(),
                           std::weak_ptr<IClientResponseDelegate>(shared_from_this()), request, tag, reply,
                           m_PendingRequests);
}

bool CQVBoard::OnMoveCrossBoardAnswer(const ClientResponsePtr& response, const CQVResponseTag& tag) {
  if (tag.request_type != kCrossBoardMove || !response) return false;
  // A refused copy copied nothing, so nothing is deleted.
  qvkit::AnswerDirect(m_PendingRequests, tag, *response, QVFailurePolicy::kDetailElseCode,
                      [&](QVReply& reply, const ClientResponse&) {
                        std::vector<CQVFilePtr> copied;
                        for (const CQVVariant& id : tag.GetVariantList(kMovedFiles)) {
                          auto file = std::dynamic_pointer_cast<CQVFile>(GetItemObject(id.StringValue()));
                          if (file) copied.push_back(file);
                        }
                        // The deletion answers the request, a failure at once included.
                        DeleteFiles(reply, copied, false);
                      });
  return true;
}

bool CQVBoard::OnMovePageAnswer(const ClientResponse& response, const CQVResponseTag& tag) {
  if (tag.request_type != kPageMove && tag.request_type != kDeleteAfterPageMove) return false;
  if (!qvkit::IsSuccess(response)) {
    if (std::optional<QVReply> reply = m_PendingRequests.Take(tag.request_id)) {
      qvkit::FailFromResponse(*reply, response, QVFailurePolicy::kDetailElseCode);
    }
    return true;
  }
  if (tag.request_type == kPageMove) {
    OnMovePageCallback(tag);
  } else {
    OnDeletePageAfterMovedCallback(tag);
  }
  return true;
}

void CQVBoard::OnMovePageCallback(const CQVResponseTag& tag) {
  Board deletion;
  deletion.set_id(m_boardId);
  for (const CQVVariant& id : tag.GetVariantList("item_id")) {
    auto page = std::dynamic_pointer_cast<CQVPage>(GetItemObject(id.StringValue()));
    if (!page) continue;
    BoardPage* record = deletion.add_pages();
    if (page->GetSequence() != 0) record->set_sequence(page->GetSequence());
    record->set_client_uuid(page->GetClientUuid());
    record->set_is_deleted(true);
  }
  auto next = std::make_shared<CQVResponseTag>();
  next->request_type = kDeleteAfterPageMove;
  next->request_id = tag.request_id;
  next->SetVariant("file_id", tag.GetVariant("file_id").StringValue());
  QVReply* waiting = m_PendingRequests.Find(tag.request_id);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, waiting ? waiting->request() : nullptr, BOARD_REQUEST_UPDATE,
                                              deletion);
  // Pages moved inside this board leave no activity of their deletion.
  const std::string to_board = tag.GetVariant("to_board_id").StringValue();
  if (!to_board.empty() && to_board == m_boardId) request->add_params()->set_name(BOARD_REQUEST_SUPPRESS_FEED);
  qvkit::SendFollowUp(QVCoreServices::Sender(), std::weak_ptr<IClientResponseDelegate>(shared_from_this()), request,
                      next, m_PendingRequests, "the moved pages could not be deleted");
}

void CQVBoard::OnDeletePageAfterMovedCallback(const CQVResponseTag& tag) {
  std::optional<QVReply> reply = m_PendingRequests.Take(tag.request_id);
  if (!reply) return;
  auto file = std::dynamic_pointer_cast<CQVFile>(GetItemObject(tag.GetVariant("file_id").StringValue()));
  // A file left without pages goes too; that deletion gives the answer.
  if (file && file->GetPageCount() == 0) {
    DeleteFiles(*reply, {file}, true);
    return;
  }
  reply->Succeed();
}
