// Copies of a board resource (the attachment of an activity, or a resource
// named by id) into another board, and deletions of an activity's resource or
// of a resource the core drops on its own. Each is one server request sent at
// once; the change reaches the cache through the server's updates.
#include <string>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVBoardResource.h"
#include "core/file/CQVFile.h"
#include "core/interfaces/IQVRequestSender.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardActor.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVServerCall.h"
#include "core/user/IQVSignedInUser.h"
#include "core/util/CCacheUtil.h"

namespace {

const char kNothingNamed[] = "no feed or resource found in parameters";
const char kNoFeedResource[] = "no feed resource found";

// The record that deletes the resource from the board.
Board DeletionOf(const std::string& board_id, CQVBoardResource& resource) {
  Board deletion;
  deletion.set_id(board_id);
  BoardResource* record = deletion.add_resources();
  record->set_sequence(resource.GetSequence());
  record->set_is_deleted(true);
  return deletion;
}

}  // namespace

long CQVBoard::HandleCopyResourceRequest(const JsonRequestParameters& params, QVReply& reply) {
  const JsonValuePtr& data = params.data;
  auto feed = std::dynamic_pointer_cast<CQVFeed>(GetItemObject(QVJsonUtility::GetString(data, "feed_id")));
  const std::string resource_id = QVJsonUtility::GetString(data, "resource_id");
  CQVBoardResourcePtr resource;
  // The board that holds the resource at the server.
  std::string source_board = m_boardId;
  if (QVItemObjectPtr item = GetItemObject(resource_id)) {
    resource = std::dynamic_pointer_cast<CQVBoardResource>(item);
  } else if (!resource_id.empty()) {
    const std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
    resource = me ? std::dynamic_pointer_cast<CQVBoardResource>(me->GetItemObject(resource_id)) : nullptr;
    if (resource) source_board = resource->GetOwnerBoardId();
  }
  if (!feed && !resource) return reply.Fail(QVDetailCode::kInvalidProperty, kNothingNamed);
  if (QVJsonUtility::GetString(data, "to_board_id").empty() &&
      QVJsonUtility::GetString(data, "to_new_board_name").empty()) {
    return reply.Fail(QVDetailCode::kInvalidProperty, "no destination board found in parameters");
  }
  Board destination;
  // A folder this board cannot find goes to the destination's top level.
  if (!BuildCopyDestination(data, destination)) destination.clear_folders();
  destination.set_isconversation(false);
  if (feed) {
    const ObjectFeed* record = feed->GetObjectFeed();
    resource = record ? CQVFeed::FindSnapshotResource(this, *record) : nullptr;
    source_board = m_boardId;
  }
  if (!resource) return reply.Fail(QVDetailCode::kInvalidProperty, kNoFeedResource);
  // A resource of no known board would name another board's resource.
  if (source_board.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, kNothingNamed);
  User source;
  Board* selection = source.add_boards()->mutable_board();
  selection->set_id(source_board);
  selection->add_resources()->set_sequence(resource->GetSequence());
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoardAndUser(request, reply.request(), BOARD_REQUEST_COPY_RESOURCES,
                                                     destination, source);
  return SendClientRequestOf(reply, request);
}

long CQVBoard::HandleDeleteResourceRequest(const JsonRequestParameters& params, QVReply& reply) {
  auto feed = std::dynamic_pointer_cast<CQVFeed>(GetItemObject(QVJsonUtility::GetString(params.data, "feed_id")));
  if (!feed) return reply.Fail(QVDetailCode::kInvalidProperty, kNothingNamed);
  const ObjectFeed* record = feed->GetObjectFeed();
  CQVBoardResourcePtr resource = record ? CQVFeed::FindSnapshotResource(this, *record) : nullptr;
  if (!resource) return reply.Fail(QVDetailCode::kInvalidProperty, kNoFeedResource);
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = "BOARD_DELETE_RESOURCE";
  // The audit of the deletion names the file the activity concerns.
  if (CQVFilePtr file = feed->GetFile()) {
    const BoardResource* deleted = resource->GetBoardResource();
    tag->SetVariant("file_name", file->GetName());
    tag->SetVariant("file_hash", deleted ? deleted->hash() : std::string());
    if (std::shared_ptr<CQVBoardActor> creator = file->GetCreator()) {
      tag->SetVariant("creator_user_id", creator->GetUserId());
      tag->SetVariant("creator_org_id", creator->GetUserGroupId());
      tag->SetVariant("creator_unique_id", creator->GetUniqueId());
    }
  }
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, reply.request(), BOARD_REQUEST_DELETE_RESOURCE,
                                              DeletionOf(m_boardId, *resource));
  return qvkit::SendDirect(QVCoreServices::Sender(),
                           std::weak_ptr<IClientResponseDelegate>(shared_from_this()), request, tag, reply,
                           m_PendingRequests);
}

int CQVBoard::DeleteBoardResource(const CQVBoardResourcePtr& resource) {
  if (!resource || resource->GetSequence() == 0) {
    QV_SLOG_ERROR("no resource to be deleted");
    return QV_RESULT_FAILED;
  }
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = "BOARD_DELETE_RESOURCE";
  // Nobody waits under this id: the answer only ends the request.
  tag->request_id = CCacheUtil::NewUUIDString();
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, nullptr, BOARD_REQUEST_DELETE_RESOURCE,
                                              DeletionOf(m_boardId, *resource));
  IQVRequestSender* sender = QVCoreServices::Sender();
  if (!sender) return QV_RESULT_DISCONNECTED;
  return sender->SendInternalClientRequest(request, std::weak_ptr<IClientResponseDelegate>(shared_from_this()), tag);
}
