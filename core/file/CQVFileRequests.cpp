// The requests a file serves itself: the rename, which waits in the board's
// queue, and the password of its original document, sent at once.
#include <string>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/file/CQVBoardResource.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUtility.h"
#include "core/page/CQVPage.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVServerCall.h"

bool CQVFile::AdmitsChange(QVReply& reply) const {
  return IQVBoardHost::AdmitsItemChange(m_board, *this, reply);
}

// Builds a change that names just this file, with its folders above it, and queues it on the
// board. The reply is answered later unless queueing gives something other than QV_RESULT_PENDING.
long CQVFile::HandleFilePageRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!params.data) return reply.Fail(QVDetailCode::kBadRequest, "can't find data");
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");
  Board change;
  change.set_id(m_boardId);
  // The record hangs under the file's chain of folders, or in the board's page_groups when
  // m_parent is null. Passing false leaves the folders' client uuids out, so each level is named
  // by its sequence alone.
  BoardPageGroup* group = CQVFolder::AddFileRecord(m_parent, &change, false);
  if (!group) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");
  // A zero sequence or an empty uuid stays unset, so the record carries just the keys the file
  // has.
  if (GetSequence() != 0) group->set_sequence(GetSequence());
  if (!GetClientUuid().empty()) group->set_client_uuid(GetClientUuid());
  if (CQVPagePtr page = GetSinglePage()) {
    BoardPage* record = change.add_pages();
    if (page->GetSequence() != 0) record->set_sequence(page->GetSequence());
    if (!page->GetClientUuid().empty()) record->set_client_uuid(page->GetClientUuid());
    // The page refers to its file by the file's client uuid, not by its sequence.
    record->set_page_group(GetClientUuid());
  }
  // An empty string still counts as a name and is set; a missing or non-string value leaves the
  // field unset.
  if (const Json::Value* name = QVJsonUtility::FindMember(*params.data, "new_name"); name && name->isString()) {
    group->set_name(name->asString());
  }
  auto tag = std::make_shared<CQVResponseTag>();
  tag->SetVariant("item_id", CQVVariant(GetId()));
  tag->SetVariant("property", CQVVariant("item_id"));
  long result = board->QueueItemChange(reply, BOARD_REQUEST_UPDATE_PAGE_GROUP, change, shared_from_this(), tag);
  // Subscribers hear of the change once it is queued, ahead of the server's answer; any other
  // result returns without an event.
  if (result != QV_RESULT_PENDING) return result;
  std::vector<JsonValuePtr> responses;
  NotifyListUpdated(responses);
  QVCoreServices::PostAll(responses);
  return result;
}

// Appends to events and posts nothing, so the caller must post them. With the board gone, events
// stays as it was.
void CQVFile::NotifyListUpdated(std::vector<JsonValuePtr>& events) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return;
  CQVObjectUpdateItem<CQVFilePtr> update;
  update.updatedItems.push_back(shared_from_this());
  CQVObjectUtility::NotifyObjectUpdate(board->GetBoardId(), "files", update, board->GetFileSubscribers(m_parent),
                                       events);
}

long CQVFile::HandleUpdateResourceRequest(const JsonRequestParameters& params, QVReply& reply) {
  // Missing data and a missing password both end as an empty string, so one check refuses both.
  const std::string password = params.data ? QVJsonUtility::GetString(params.data, "hashed_password") : std::string();
  if (password.empty()) return reply.Fail(QVDetailCode::kBadRequest, "can't find password");
  CQVBoardResourcePtr original = GetOriginalResource();
  if (!original) return reply.Fail(QVDetailCode::kInvalidProperty, "can't find original resource");
  Board change;
  change.set_id(m_boardId);
  BoardResource* resource = change.add_resources();
  resource->set_sequence(original->GetSequence());
  resource->set_password(password);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, reply.request(), BOARD_REQUEST_UPDATE_RESOURCE, change);
  // The request's note would otherwise carry the password in the clear.
  request->clear_note();
  auto tag = std::make_shared<CQVResponseTag>();
  // OnClientResponse compares this exact text and ignores a tag with another, which would leave
  // the reply waiting in m_PendingRequests.
  tag->request_type = "BOARD_REQUEST_UPDATE_RESOURCE";
  return qvkit::SendDirect(QVCoreServices::Sender(), shared_from_this(), request, tag, reply,
                           m_PendingRequests);
}

void CQVFile::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr&, CQVResponseTagPtr& tag) {
  if (!tag || tag->request_type != "BOARD_REQUEST_UPDATE_RESOURCE") return;
  if (!response) {
    // Take gives nothing when no reply is held under this id, and then nothing is answered.
    if (std::optional<QVReply> reply = m_PendingRequests.Take(tag->request_id)) {
      reply->Fail(QVDetailCode::kInternal, "no response");
    }
    return;
  }
  qvkit::AnswerDirect(m_PendingRequests, *tag, *response, QVFailurePolicy::kCodeOnly,
                      [](QVReply& reply, const ClientResponse&) { reply.Succeed(); });
}
