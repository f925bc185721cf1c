/*
 * Queues the stored requests of one object and sends them one after another, a decided answer
 * setting off the next send. Control runs from SendOfflineRequests through SendNext to the base
 * class's queue and comes back through OnClientResponse, where upload outcomes arrive as well. An
 * answered request leaves the queue by its sequence and m_offlineData by its request id before the
 * remainder is saved; an undecided one stays in both and ends the chain until ResumeSending.
 */
#include "core/objects/CQVEmptyContainerObject.h"

#include <utility>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/cache/PBObjectMgr.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/request/QVClientFailure.h"
#include "core/request/QVLocalRequests.h"
#include "core/request/QVRequestTable.h"

namespace {

bool HasParam(const ClientRequest& request, ClientRequestParameter name) {
  for (const ClientParam& param : request.params()) {
    if (param.name() == name) return true;
  }
  return false;
}

}  // namespace

CQVEmptyContainerObject::CQVEmptyContainerObject(const std::string& object_id, PBObjectMgr* store,
                                                 SentHandler on_sent)
    : m_objectId(object_id),
      m_offlineData(std::make_unique<CacheObject>()),
      m_pStore(store),
      m_onSent(std::move(on_sent)) {}

CQVEmptyContainerObject::~CQVEmptyContainerObject() = default;

void CQVEmptyContainerObject::SendOfflineRequests(const CacheObject& offline) {
  const int count = offline.local_requests_size();
  if (count == 0) return;
  QV_LOG_INFO("SendOfflineRequests: %s %d", m_objectId.c_str(), count);
  *m_offlineData = offline;
  // Every usable request is handed to the queue, in stored order, before the first send. A skipped
  // one does not hold up those after it, and stays in m_offlineData, which was copied whole.
  for (const LocalRequest& stored : offline.local_requests()) {
    JsonValuePtr request;
    if (!qvkit::ParseLocalRequest(stored, request)) {
      QV_LOG_ERROR("offline request parse failed, skip it");
      continue;
    }
    auto tag = std::make_shared<CQVResponseTag>();
    // The request id read from the stored text is what OnClientResponse later uses to find this
    // entry in m_offlineData.
    tag->request_type = QVJsonUtility::GetRequestType(request);
    tag->request_id = QVJsonUtility::GetRequestId(request);
    auto client_request = std::make_shared<ClientRequest>(stored.client_request());
    // A new file carries its page: the resource manager uploads it.
    if (tag->request_type == "CREATE_FILE" && HasParam(*client_request, BOARD_REQUEST_CREATE_NEW_FILE)) {
      tag->request_type = "UPLOAD_FILE";
    }
    RequestQueueItem item = qvkit::MakeQueueItem(*this, tag);
    item.request = std::move(client_request);
    AddRequestToQueue(item);
  }
  SendNext();
}

void CQVEmptyContainerObject::ResumeSending() {
  if (SendNext() == QV_RESULT_DISCONNECTED) QV_LOG_WARN("SendOfflineRequests disconnected");
}

void CQVEmptyContainerObject::HandOver(QVContainerObject& successor, SentHandler released) {
  // Both are cleared before the base class hands over, so an answer that still reaches this object
  // neither saves its old list nor reports it as sent.
  m_pStore = nullptr;
  m_onSent = nullptr;
  QVContainerObject::HandOver(successor);
  // May drop the last owner of this placeholder: nothing follows.
  if (released) released(m_objectId);
}

long CQVEmptyContainerObject::SendNext() {
  // The former value is put back, rather than false, so that a nested send would not clear the
  // flag while the outer one still runs.
  const bool outer = std::exchange(m_bSending, true);
  const long result = SendNextRequestFromQueue();
  m_bSending = outer;
  return result;
}

void CQVEmptyContainerObject::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request,
                                               CQVResponseTagPtr& tag) {
  const std::string sequence = request ? request->sequence() : std::string();
  if (m_bSending || qvkit::LeftUndecided(response.get())) {
    // The server never decided on it: it waits, queued and stored, for the
    // next connection.
    QV_LOG_WARN("offline request kept for the next connection, sequence=%s", sequence.c_str());
    RollbackRequestFromQueue(sequence);
    // Returning without SendNext keeps the same head from being tried again at once, over and
    // over, while sending fails.
    return;
  }
  if (request) {
    RemoveRequestFromQueue(sequence);
    // Looked up anew for each answer, because deletion shifts the entries: of a and b, removing a
    // at 0 moves b from 1 to 0. A negative index means no entry, and nothing is written.
    const int index = qvkit::FindLocalRequest(*m_offlineData, tag ? tag->request_id : std::string());
    if (index >= 0) {
      m_offlineData->mutable_local_requests()->DeleteSubrange(index, 1);
      if (m_pStore && !m_pStore->SaveOfflineRequests(m_objectId, *m_offlineData)) {
        QV_LOG_ERROR("offline requests of %s not written", m_objectId.c_str());
      }
    }
  }
  QV_LOG_INFO("On Offline request callback: %d", static_cast<int>(m_RequestQueue.size()));
  if (!m_RequestQueue.empty()) {
    if (SendNext() == QV_RESULT_DISCONNECTED) QV_LOG_WARN("SendOfflineRequests disconnected");
    return;
  }
  // May drop the last owner of this placeholder: nothing follows.
  if (m_onSent) m_onSent(m_objectId);
}

long CQVEmptyContainerObject::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request,
                                               JsonValuePtr& response) {
  static const QVRequestTable<CQVEmptyContainerObject> table("unsupported request, type = [%s]", {});
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVEmptyContainerObject::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                                              JsonValuePtr& response) {
  return HandleSdkRequest(params, request, response);
}

// The name is not looked at, and result stays as the caller set it.
CQVVariant CQVEmptyContainerObject::GetProperty(const std::string&, const std::string&, const std::string&,
                                                const std::string&, long&) {
  return CQVVariant();
}

void CQVEmptyContainerObject::OnResourceUploadReady(const std::string&, const std::string&, ClientRequestPtr request,
                                                    ClientResponsePtr response, CQVResponseTagPtr tag) {
  OnClientResponse(response, request, tag);
}

// The error number and the body are ignored. Outside a send the response alone decides whether the
// request stays queued or is removed and lets the next one go.
void CQVEmptyContainerObject::OnResourceUploadError(const std::string&, int, uint32_t, const std::string&,
                                                    ClientRequestPtr request, ClientResponsePtr response,
                                                    CQVResponseTagPtr tag) {
  OnClientResponse(response, request, tag);
}
