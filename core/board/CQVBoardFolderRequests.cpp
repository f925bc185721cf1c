// Folders are made, renamed and deleted on the server at once: the request
// names the folder by its path from the board's top level and changes
// nothing here; the folder objects follow when the server's update arrives.
#include <string>
#include <vector>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/board/CQVBoardMessage.h"
#include "core/file/CQVFolder.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVFailurePolicy.h"
#include "core/request/QVServerCall.h"
#include "core/util/CCacheUtil.h"

namespace {

// OnFolderRequestAnswer claims an answer by these names. A new folder request type has to be added
// here too, or its answer is passed over and its reply stays pending.
bool IsFolderRequest(const std::string& type) {
  return type == "CREATE_FOLDER" || type == "UPDATE_FOLDER" || type == "DELETE_FOLDER";
}

}  // namespace

// Walks from the given folder up to the top level; one ancestor without a server number is enough
// to refuse. With C (9) inside B (0) inside A (7), C passes and B ends the walk with false. A null
// folder means the top level and passes at once.
bool CQVBoard::IsFolderOnServer(CQVFolderPtr folder) {
  for (; folder; folder = folder->GetParent()) {
    if (folder->GetSequence() == 0) {
      QV_SLOG_ERROR("%s", kParentNotOnServer);
      return false;
    }
  }
  return true;
}

// Every refusal is answered (400), so no request waits for ever.
long CQVBoard::HandleFolderCreateRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!params.data) return reply.Fail(QVDetailCode::kBadRequest, "can't find data");
  const std::string name = QVJsonUtility::GetString(params.data, "name");
  if (name.empty()) return reply.Fail(QVDetailCode::kBadRequest, "folder name is empty");
  // An empty item id leaves the parent null, which stands for the board's top level in the check
  // and in the path below.
  auto parent = std::dynamic_pointer_cast<CQVFolder>(params.item_id.empty() ? nullptr : GetItemObject(params.item_id));
  if (!IsFolderOnServer(parent)) return reply.Fail(QVDetailCode::kBadRequest, kParentNotOnServer);
  Board message;
  message.set_id(m_boardId);
  // The message is a skeleton of nested folders. The new record goes into the innermost one, or
  // straight into the message when there is no parent.
  BoardFolder* innermost = CQVFolder::BuildPath(parent, &message, true);
  BoardFolder* folder = innermost ? innermost->add_folders() : message.add_folders();
  folder->set_name(name);
  // The folder has no server number yet, so the request identifies it by a fresh uuid.
  folder->set_client_uuid(CCacheUtil::NewUUIDString());
  // No folder object exists yet, so null is passed and the tag carries no id; the answer handler
  // takes the id from the server's record.
  return SendFolderRequest(reply, BOARD_REQUEST_CREATE_FOLDER, message, false, nullptr);
}

long CQVBoard::HandleFolderUpdateRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!params.data) return reply.Fail(QVDetailCode::kBadRequest, "can't find data");
  const std::string name = QVJsonUtility::GetString(params.data, "name");
  if (name.empty()) return reply.Fail(QVDetailCode::kBadRequest, "folder name is empty");
  auto folder = std::dynamic_pointer_cast<CQVFolder>(params.item_id.empty() ? nullptr : GetItemObject(params.item_id));
  if (!folder) return reply.Fail(QVDetailCode::kBadRequest, "folder not found");
  if (!IsFolderOnServer(folder->GetParent())) return reply.Fail(QVDetailCode::kBadRequest, kParentNotOnServer);
  Board message;
  message.set_id(m_boardId);
  BoardFolder* innermost = CQVFolder::BuildPath(folder->GetParent(), &message, true);
  BoardFolder* record = innermost ? innermost->add_folders() : message.add_folders();
  // The record holds just the new name and the number that says which folder gets it; the folder
  // object here keeps its old name for now.
  record->set_name(name);
  record->set_sequence(folder->GetSequence());
  return SendFolderRequest(reply, BOARD_REQUEST_UPDATE_FOLDER, message, false, folder);
}

long CQVBoard::HandleFolderDeleteRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!params.data) return reply.Fail(QVDetailCode::kBadRequest, "can't find data");
  const std::string folder_id = QVJsonUtility::GetString(params.data, "folder_id");
  if (folder_id.empty()) return reply.Fail(QVDetailCode::kBadRequest, "folder id is empty");
  auto folder = std::dynamic_pointer_cast<CQVFolder>(GetItemObject(folder_id));
  if (!folder) return reply.Fail(QVDetailCode::kBadRequest, "folder not found");
  // The object can still be found after its record was marked deleted, so the record is checked as
  // well. A null record does not stop the request.
  const BoardFolder* current = folder->GetBoardFolder();
  if (current && current->is_deleted()) return reply.Fail(QVDetailCode::kBadRequest, "folder is deleted");
  if (!IsFolderOnServer(folder->GetParent())) return reply.Fail(QVDetailCode::kBadRequest, kParentNotOnServer);
  // The member is optional; when it is absent the request goes out as not recursive.
  const Json::Value* recursively = QVJsonUtility::FindMember(*params.data, "recursively");
  Board message;
  message.set_id(m_boardId);
  BoardFolder* innermost = CQVFolder::BuildPath(folder->GetParent(), &message, true);
  BoardFolder* record = innermost ? innermost->add_folders() : message.add_folders();
  record->set_is_deleted(true);
  record->set_sequence(folder->GetSequence());
  return SendFolderRequest(reply, BOARD_REQUEST_DELETE_FOLDER, message,
                           recursively && QVJsonUtility::ParseBool(*recursively), folder);
}

// Common end of the three requests. The tag carries what the answer handler needs later: the
// request type by which it claims the answer, and the folder's id, which update and delete give
// back on success.
long CQVBoard::SendFolderRequest(QVReply& reply, int type, const Board& message, bool recursively,
                                 const CQVFolderPtr& folder) {
  std::vector<ClientParam> params;
  // The parameter has a name and no value: its presence alone asks for the recursive delete.
  if (recursively) params.emplace_back().set_name(BOARD_REQUEST_DELETE_FOLDER_RECURSIVELY);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoardAndParams(request, reply.request(), static_cast<ClientRequestType>(type),
                                                       message, params);
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = reply.type();
  if (folder) {
    tag->object_id = folder->GetId();
    tag->item_id = folder->GetId();
  }
  // The board goes along as a weak pointer, so a request under way does not keep it alive. The
  // pending map is passed too, and the answer handler takes the reply from there by the tag's
  // request id.
  return qvkit::SendDirect(QVCoreServices::Sender(),
                           std::weak_ptr<IClientResponseDelegate>(shared_from_this()), request, tag, reply,
                           m_PendingRequests);
}

// The result says whether the answer belonged to a folder request, not whether it succeeded: a
// failed one, or one with no reply waiting, still returns true.
bool CQVBoard::OnFolderRequestAnswer(const ClientResponsePtr& response, const CQVResponseTagPtr& tag) {
  if (!tag || !IsFolderRequest(tag->request_type)) return false;
  std::optional<QVReply> reply = m_PendingRequests.Take(tag->request_id);
  if (!reply) {
    QV_SLOG_WARN("SdkRequest not found, id=%s", tag->request_id.c_str());
    return true;
  }
  if (!response) {
    reply->Fail(QVDetailCode::kInternal, "no response");
    return true;
  }
  if (!qvkit::IsSuccess(*response)) {
    qvkit::FailFromResponse(*reply, *response, QVFailurePolicy::kCodeOnly);
    return true;
  }
  // For update and delete this is the id stored when the request was sent. For create it starts
  // empty and is filled from the record in the answer.
  std::string folder_id = tag->item_id;
  if (tag->request_type == "CREATE_FOLDER") {
    const BoardFolder* created = nullptr;
    if (response->has_object() && response->object().has_board()) {
      CQVBoardMessage::GetInnermostFolder(response->object().board(), &created);
    }
    if (created) {
      // The lookup goes by sequence if the record has one, so it finds the folder when the update
      // came first. If not, a folder numbered 15 is answered as MakeSequenceObjectId(15, 0).
      CQVFolderPtr folder = GetItemObjMgr()->GetFolder(created->sequence(), created->client_uuid());
      // An answer before the server's update: the id the folder will get.
      folder_id = folder ? folder->GetId() : CCacheUtil::MakeSequenceObjectId(created->sequence(), 0);
    }
  }
  reply->Answer([&](const JsonValuePtr& request, const JsonValuePtr& answer) {
    QVJsonUtility::SetFolderIdResponse(request, answer, "RESPONSE_SUCCESS", folder_id, std::string());
  });
  return true;
}
