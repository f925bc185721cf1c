/*
 * Sends a container's server requests one at a time and keeps each one recorded until it is
 * answered. A new request goes into the offline table and the cache holder's stored list, then
 * into the queue, whose head is sent through a relay to the server or the uploader. An answer
 * takes the head out, while a lost connection or an undecided failure rolls it back to be sent
 * again. InitOfflineData feeds the stored requests through the dispatcher so that they are queued
 * anew, and HandOver passes the open work to a successor. The item tables serve lookups by id and
 * the search for replies that still wait in items.
 */
#include "core/object/QVContainerObject.h"

#include "base/QvTracerClient.h"
#include <algorithm>
#include <optional>

#include "boarddef.pb.h"
#include "core/interfaces/IQVRequestDispatcher.h"
#include "core/interfaces/IQVRequestSender.h"
#include "core/interfaces/IQVResourceUploader.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/PBObject.h"
#include "core/request/QVAnswerRelay.h"
#include "core/request/QVClientFailure.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVLocalRequests.h"
#include "core/util/CCacheUtil.h"
#include "platform/MainLoop.h"

namespace {

// What the resource manager's refusal tells an upload's delegate.
constexpr int kUploadRefusedCodeType = 10;

}  // namespace

// Runs before the members are destroyed, so the items are all still there while they let go of
// each other.
QVContainerObject::~QVContainerObject() {
  for (const auto& [id, item] : m_ItemObjects) {
    if (item) item->ReleaseLinks();
  }
}

// The one static pointer serves every container that does not override this. Resetting it on each
// call drops whatever a caller put into it, so callers here see null and store nothing.
PBObjectPtr& QVContainerObject::GetPBObject() {
  // Handed out by reference; nobody may store a holder in it.
  static PBObjectPtr none;
  none.reset();
  return none;
}

// The offline changes go before UpdateCurrentObject runs, so that the recomputed view no longer
// shows them. This happens when the flag is switched off as well as on.
bool QVContainerObject::SetLocalOnly(bool local_only) {
  if (m_bLocalOnly == local_only) return false;
  m_bLocalOnly = local_only;
  m_OfflineChanges.clear();
  UpdateCurrentObject();
  return true;
}

// InitOfflineData puts a stored request into the table before its handler runs, so without the
// exception for m_ReplayingRequestId each replay would be refused as a duplicate of itself. An
// empty id skips this check and is left to the base class.
bool QVContainerObject::AdmitsChange(QVReply& reply) const {
  const std::string& id = reply.request_id();
  if (!id.empty() && id != m_ReplayingRequestId && m_OfflineRequests.count(id) != 0) {
    QV_SLOG_ERROR("request id [%s] is stored already", id.c_str());
    reply.Fail(QVDetailCode::kBadRequest, "duplicate request id");
    return false;
  }
  return QVObject::AdmitsChange(reply);
}

// The container's own replies fail first, then those in the items. The copied tables share
// ownership, so an item that an answer removes stays alive until the loop is done.
void QVContainerObject::FailWaitingRequests(int detail_code, const std::string& description) {
  QVObject::FailWaitingRequests(detail_code, description);
  // Copies: an answer may change the tables.
  for (auto items : {m_ItemObjects, m_LocalItemObjects}) {
    for (const auto& [id, item] : items) {
      if (item) item->FailWaitingRequests(detail_code, description);
    }
  }
}

// ---- Item table ----

QVItemObjectPtr QVContainerObject::GetItemObject(const std::string& id) const {
  // Uses find, since operator[] would leave a null entry behind for every unknown id.
  auto it = m_ItemObjects.find(id);
  return it == m_ItemObjects.end() ? nullptr : it->second;
}

// An item saved before it had a sequence is stored under its client uuid, and stays there until it
// is saved again. The uuid is therefore tried even when a sequence is given but finds nothing.
QVItemObjectPtr QVContainerObject::FindItemObject(uint64_t sequence, const std::string& client_uuid) const {
  QVItemObjectPtr found;
  if (sequence != 0) found = GetItemObject(CCacheUtil::MakeSequenceObjectId(sequence, 0));
  if (!found && !client_uuid.empty()) found = GetItemObject(client_uuid);
  return found;
}

void QVContainerObject::AddItemObject(const QVItemObjectPtr& item) {
  if (item) SaveItemObject(item, item->GetId());
}

void QVContainerObject::SaveItemObject(const QVItemObjectPtr& item, const std::string& id) {
  if (!item) return;
  std::string chosen = id;
  if (chosen.empty() && item->GetSequence() != 0)
    chosen = CCacheUtil::MakeSequenceObjectId(item->GetSequence(), 0);
  if (chosen.empty()) chosen = item->GetClientUuid();
  if (chosen.empty()) {
    QV_SLOG_ERROR("random item id generated");
    chosen = CCacheUtil::NewUUIDString();
  }
  // The id in the item and its key in the table must agree, because RemoveItemObject erases by the
  // item's id. An entry under an earlier id is not touched here and has to be removed by that id.
  item->SetId(chosen);
  // For a new id this creates a null entry, hence the null test before the subscriptions are
  // handed over.
  QVItemObjectPtr& stored = m_ItemObjects[chosen];
  // An item made anew for the same id (after the container's content was
  // rebuilt) keeps hearing for the subscribers of the one it replaces.
  if (stored && stored != item) stored->HandOverSubscriptions(*item);
  stored = item;
}

void QVContainerObject::RemoveItemObject(const QVItemObjectPtr& item) {
  if (item) RemoveItemObjectById(item->GetId());
}

// Erases whichever item is stored under the id now, which after a replacement may be another
// object than the one the caller holds.
void QVContainerObject::RemoveItemObjectById(const std::string& id) {
  if (!id.empty()) m_ItemObjects.erase(id);
}

void QVContainerObject::SetLocalItemObject(const std::string& id, const QVItemObjectPtr& item) {
  if (id.empty() || !item) {
    QV_LOG_ERROR("empty item id or object");
    return;
  }
  // GetItemObject does not look in this table; failing, counting and finding waiting replies do.
  m_LocalItemObjects[id] = item;
}

// ---- Request queue ----

ClientRequestPtr QVContainerObject::QueueBoardRequest(ClientRequestType type, const Board& board,
                                                      JsonValuePtr& request, JsonValuePtr& response,
                                                      RequestQueueItem& item) {
  CacheObject object;
  *object.mutable_board() = board;
  return QueueObjectRequest(type, object, nullptr, request, response, item);
}

ClientRequestPtr QVContainerObject::QueueBoardRequestWithParams(ClientRequestType type, const Board& board,
                                                                const QVClientParams& params,
                                                                JsonValuePtr& request, JsonValuePtr& response,
                                                                RequestQueueItem& item) {
  CacheObject object;
  *object.mutable_board() = board;
  return QueueObjectRequest(type, object, &params, request, response, item);
}

ClientRequestPtr QVContainerObject::QueueObjectRequest(ClientRequestType type, const CacheObject& object,
                                                       const QVClientParams* params, JsonValuePtr& request,
                                                       JsonValuePtr& response, RequestQueueItem& item) {
  auto built = std::make_shared<ClientRequest>();
  if (ClientRequestType_IsValid(type)) {
    built->set_type(type);
  } else {
    QV_LOG_ERROR("invalid request type %d", static_cast<int>(type));
  }
  // The sequence is what the queue finds a request by, for removal and for rollback. It is new for
  // each build, so a replayed request has another sequence but keeps its request id.
  built->set_sequence(CCacheUtil::NewUUIDString());
  *built->mutable_object() = object;
  if (request) built->set_note(QVJsonUtility::WriteJson(*request));
  if (params) {
    // Naming the parameter is enough, even with an empty value, to keep the rule below from adding
    // it a second time. An empty list still gets it when the request data asks for it; null params
    // never do.
    bool suppress_named = false;
    for (const auto& [name, value] : *params) {
      if (!ClientRequestParameter_IsValid(name)) {
        QV_LOG_ERROR("invalid request parameter %d", static_cast<int>(name));
        continue;
      }
      ClientParam* param = built->add_params();
      param->set_name(name);
      if (!value.empty()) param->set_string_value(value);
      suppress_named = suppress_named || name == BOARD_REQUEST_SUPPRESS_FEED;
    }
    if (!suppress_named && QVJsonUtility::IsSuppressFeed(request)) {
      built->add_params()->set_name(BOARD_REQUEST_SUPPRESS_FEED);
    }
  }
  // "item" is the caller's own object, so the caller sees the built request in it too.
  item.request = built;
  // Stored before it is sent, because a refusal can reach the delegate inside
  // SendNextRequestFromQueue, and the delegate then expects a stored request to deal with. The
  // result is not checked: in a replay it is false, as the table already holds the id, and the
  // request must be queued all the same.
  AddOfflineRequest(request, response, *built, nullptr);
  AddRequestToQueue(item);
  SendNextRequestFromQueue();
  return built;
}

void QVContainerObject::AddRequestToQueue(const RequestQueueItem& item) {
  if (m_bLocalOnly) return;
  // The copy keeps a tag made here out of the caller's item. SendHead dereferences the tag, so no
  // item may enter the queue without one.
  RequestQueueItem queued = item;
  // The send chooses its way by the tag.
  if (!queued.tag) queued.tag = std::make_shared<CQVResponseTag>();
  m_RequestQueue.Append(queued);
}

// For the head only. The count of undecided failures starts again at zero, so the next head begins
// with the shortest pause.
void QVContainerObject::RemoveRequestFromQueue(const std::string& sequence) {
  m_RequestQueue.RemoveHead(sequence);
  m_UndecidedFailures = 0;
  NoteIfQueueEmptied();
}

// Leaves the count of undecided failures alone, since the request taken out need not be the head
// that is failing.
void QVContainerObject::RemoveAnyRequestFromQueue(const std::string& sequence) {
  m_RequestQueue.RemoveAny(sequence);
  NoteIfQueueEmptied();
}

void QVContainerObject::NoteIfQueueEmptied() {
  if (!m_RequestQueue.empty()) return;
  if (IQVRequestSender* sender = QVCoreServices::Sender()) sender->OnQueueEmptied(GetObjectId());
}

// Returns true once the request has been rolled back, whether or not a resend is posted; the
// caller must then leave the stored request and its waiting reply alone.
bool QVContainerObject::KeepsUndecided(const ClientResponse* response, const ClientRequest* request) {
  if (!request || !qvkit::LeftUndecided(response)) return false;
  QV_LOG_WARN("request kept for a later send, sequence=%s", request->sequence().c_str());
  RollbackRequestFromQueue(request->sequence());
  // No timer here: the queue is started again when the connection returns.
  if (response->code() == RESPONSE_ERROR_DISCONNECTED) return true;
  std::shared_ptr<MainLoop> loop = MainLoop::Current();
  // At most one resend waits at a time, so failures that come meanwhile neither post another nor
  // lengthen the pause.
  if (!loop || m_bResendWaiting) return true;
  // The pauses run 2000, 4000, 8000 ms and so on; the eighth is 256000 and the ninth, 512000, is
  // cut to 300000. The limit of 16 doublings keeps the shift and the product small however long
  // the failures go on.
  const int doublings = std::min(m_UndecidedFailures, 16);
  ++m_UndecidedFailures;
  m_bResendWaiting = true;
  loop->PostDelayed(std::min(kLongestResendPause, kFirstResendPause * (1 << doublings)),
                    [alive = std::weak_ptr<QVContainerObject*>(m_pAlive)] {
                      // The lock fails once the container is gone. Otherwise the waiting flag is
                      // cleared before the send, so that a new failure can post the next resend.
                      // Whatever is then at the head goes, and nothing does if a request is
                      // already in flight.
                      std::shared_ptr<QVContainerObject*> self = alive.lock();
                      if (!self) return;
                      (*self)->m_bResendWaiting = false;
                      (*self)->SendNextRequestFromQueue();
                    });
  return true;
}

bool QVContainerObject::AdoptInFlight(const ClientRequestPtr& request, const std::string& request_id,
                                      const std::shared_ptr<QVAnswerRelay>& relay) {
  // Compares request ids, not sequences, since the replay built its request with a sequence of its
  // own. AdoptHead comes last because it changes the queue, and the relay is turned only after it
  // succeeded.
  const RequestQueueItem* head = m_RequestQueue.Head();
  if (!relay || !head || !head->tag || head->tag->request_id != request_id || !m_RequestQueue.AdoptHead(request)) {
    return false;
  }
  // The head is read again, as it now carries the adopted request.
  relay->Retarget(*m_RequestQueue.Head());
  m_pInFlight = relay;
  return true;
}

// The result points into the container or one of its items, so it must not be kept beyond the life
// of that item.
QVPendingReplies* QVContainerObject::FindWaitingReplies(const std::string& request_id) {
  if (m_PendingRequests.Contains(request_id)) return &m_PendingRequests;
  for (auto* items : {&m_ItemObjects, &m_LocalItemObjects}) {
    for (const auto& [id, item] : *items) {
      if (item && item->PendingRequests().Contains(request_id)) return &item->PendingRequests();
    }
  }
  return nullptr;
}

size_t QVContainerObject::WaitingRequestCount() const {
  size_t count = m_PendingRequests.size();
  for (const auto* items : {&m_ItemObjects, &m_LocalItemObjects}) {
    for (const auto& [id, item] : *items) count += item ? item->PendingRequests().size() : 0;
  }
  return count;
}

void QVContainerObject::HandOver(QVContainerObject& successor) {
  const RequestQueueItem* head = m_RequestQueue.Head();
  std::optional<RequestQueueItem> kept;
  if (head && m_RequestQueue.InFlight()) {
    const std::string request_id = head->tag ? head->tag->request_id : std::string();
    if (successor.AdoptInFlight(head->request, request_id, m_pInFlight)) {
      QV_LOG_INFO("request in flight handed over, object=%s", GetObjectId().c_str());
    } else {
      // Not one the successor replayed: it stays here, in flight, and is
      // answered here; nothing behind it is sent from here again.
      QV_LOG_WARN("request in flight kept, request id=%s", request_id.c_str());
      // A copy, because the head lies inside the queue that is replaced just below.
      kept = *head;
    }
  }
  // Everything behind the head is dropped here: the successor has replayed the same stored
  // requests into its own queue.
  m_RequestQueue = QVRequestQueue();
  if (kept) {
    // The kept request is alone in the new queue and marked in flight, which stops
    // SendNextRequestFromQueue here until its answer takes it out.
    m_RequestQueue.Append(*kept);
    m_RequestQueue.SetInFlight();
  } else {
    m_pInFlight.reset();
  }
  for (const auto& [request_id, stored] : successor.m_OfflineRequests) {
    QVPendingReplies* mine = FindWaitingReplies(request_id);
    QVPendingReplies* theirs = successor.FindWaitingReplies(request_id);
    // A reply is taken out only when the successor has one to replace; otherwise it would be lost
    // from both sides.
    if (!mine || !theirs) continue;
    std::optional<QVReply> waiting = mine->Take(request_id);
    if (waiting) theirs->Replace(*waiting);
  }
}

long QVContainerObject::SendNextRequestFromQueue() {
  while (!m_bLocalOnly && !m_bSubscribing && !m_RequestQueue.InFlight() && !m_RequestQueue.empty()) {
    // Marked before the send, so that a call of this method from inside it cannot send the same
    // head twice.
    m_RequestQueue.SetInFlight();
    // A copy: the delegate told of a refusal changes the queue.
    const RequestQueueItem head = *m_RequestQueue.Head();
    bool told = true;
    const long result = SendHead(head, told);
    if (result == QV_RESULT_DISCONNECTED) {
      RollbackRequestFromQueue(head.request->sequence());
    } else if (result == QV_RESULT_FAILED && !told) {
      // Nobody would ever take the refused head out: drop it and go on.
      QV_LOG_ERROR("refused request without delegate dropped, sequence=%s", head.request->sequence().c_str());
      // Only the queue forgets the request; its stored copy stays for InitOfflineData. With A and
      // B queued and nobody left to hear of A's refusal, A is dropped and the loop sends B in the
      // same call.
      RemoveRequestFromQueue(head.request->sequence());
      continue;
    }
    return result;
  }
  return QV_RESULT_PENDING;
}

// m_pInFlight has to own the relay, because the uploader and the sender are given weak pointers
// only. A refusal goes straight to the head's own delegate instead of through the relay.
long QVContainerObject::SendHead(const RequestQueueItem& head, bool& told) {
  ClientRequestPtr request = head.request;
  CQVResponseTagPtr tag = head.tag;
  // The outcome goes through a relay, so that a successor can take the
  // request over while it is in flight.
  m_pInFlight = std::make_shared<QVAnswerRelay>(head);
  const QVUploadRoute route = qvkit::ChooseQueueRoute(*tag);
  if (route != QVUploadRoute::kServer) {
    // Without an uploader the upload counts as refused and its delegate is told, whereas below a
    // missing sender counts as disconnected and the request goes back to the head of the queue.
    long result = QV_RESULT_FAILED;
    if (IQVResourceUploader* uploader = QVCoreServices::Uploader()) {
      result = uploader->Upload(route, tag, request,
                                quorvel::internal_sdk_core::IResourcesManagerDelegateWeakPtr(m_pInFlight));
    } else {
      QV_LOG_ERROR("no resource manager for upload %s", tag->request_type.c_str());
    }
    if (result != QV_RESULT_FAILED) return result;
    auto delegate = head.resources_delegate.lock();
    told = delegate != nullptr;
    if (delegate) {
      delegate->OnResourceUploadError("", QV_RESULT_FAILED, kUploadRefusedCodeType, "", request,
                                      std::make_shared<ClientResponse>(), tag);
    }
    return result;
  }
  long result = QV_RESULT_DISCONNECTED;
  if (IQVRequestSender* sender = QVCoreServices::Sender()) {
    result = sender->SendInternalClientRequest(request, std::weak_ptr<IClientResponseDelegate>(m_pInFlight), tag);
  }
  if (result != QV_RESULT_FAILED) return result;
  auto delegate = head.delegate.lock();
  told = delegate != nullptr;
  if (delegate) {
    // The transport refused it before it went out: the server never saw it,
    // so it is a failure made here, which keeps a stored change.
    ClientResponsePtr refused = qvkit::MakeClientFailure(request->sequence());
    delegate->OnClientResponse(refused, request, tag);
  }
  return result;
}

// ---- Offline requests ----

bool QVContainerObject::AddOfflineRequest(JsonValuePtr& request, JsonValuePtr& response,
                                          const ClientRequest& client_request,
                                          const QVLocalRequestItems* items) {
  if (m_bLocalOnly) return true;
  // Only a request id that is new to the table is stored, so a handler that replays a request does
  // not append it to the stored list again.
  if (!AddJsonRequest(m_OfflineRequests, request, response)) {
    QV_LOG_WARN("offline request already exists, id=%s", QVJsonUtility::GetRequestId(request).c_str());
    return false;
  }
  SaveOfflineRequest(request, client_request, items);
  return true;
}

bool QVContainerObject::RemoveOfflineRequest(const std::string& request_id) {
  if (m_bLocalOnly) return true;
  if (!RemoveJsonRequest(m_OfflineRequests, request_id)) {
    QV_LOG_ERROR("offline request non-exists, id=%s", request_id.c_str());
    return false;
  }
  DeleteOfflineRequest(request_id);
  return true;
}

void QVContainerObject::SaveOfflineRequest(const JsonValuePtr& request, const ClientRequest& client_request,
                                           const QVLocalRequestItems* items) {
  if (PBObjectPtr& holder = GetPBObject())
    holder->AddLocalRequest(qvkit::MakeLocalRequest(request, client_request, items));
}

// Looks at the oldest entry only, which fits answers that come in queue order. With r1 and r2
// stored, r1 removes the first entry, while r2 changes nothing; DeleteAnyOfflineRequest is the one
// that searches the whole list.
void QVContainerObject::DeleteOfflineRequest(const std::string& request_id) {
  PBObjectPtr& holder = GetPBObject();
  if (!holder || holder->GetOfflineObject().local_requests_size() == 0) return;
  JsonValuePtr oldest;
  if (qvkit::ParseLocalRequest(holder->GetOfflineObject().local_requests(0), oldest) &&
      QVJsonUtility::GetRequestId(oldest) == request_id) {
    holder->RemoveFirstLocalRequest();
  }
}

void QVContainerObject::DeleteAnyOfflineRequest(const std::string& request_id) {
  PBObjectPtr& holder = GetPBObject();
  if (!holder) return;
  const int index = qvkit::FindLocalRequest(holder->GetOfflineObject(), request_id);
  if (index >= 0) holder->RemoveLocalRequestAt(index);
}

void QVContainerObject::DeleteOfflineRequestAt(int index) {
  if (PBObjectPtr& holder = GetPBObject()) holder->RemoveLocalRequestAt(index);
}

void QVContainerObject::InitOfflineData() {
  QV_LOG_INFO("begin");
  // Comes first, so that the handlers find the items of the cached data in the table.
  Reset();
  // Each visit may change the holder's list: its size is read again each time.
  for (int i = 0;;) {
    PBObjectPtr& holder = GetPBObject();
    if (!holder || i >= holder->GetOfflineObject().local_requests_size()) break;
    // The text is copied, since the handler may change the list; it later shows whether the same
    // entry still sits at i.
    const std::string visited = holder->GetOfflineObject().local_requests(i).request();
    JsonValuePtr request;
    if (!qvkit::ParseLocalRequest(holder->GetOfflineObject().local_requests(i), request)) {
      QV_LOG_ERROR("offline request parse failed, object=%s", GetObjectId().c_str());
      DeleteOfflineRequestAt(i);
      continue;
    }
    JsonValuePtr response = std::make_shared<Json::Value>();
    const std::string type = QVJsonUtility::GetRequestType(request);
    const std::string id = QVJsonUtility::GetRequestId(request);
    // In the table first: the handler's own AddOfflineRequest then finds it
    // there and stores nothing twice.
    AddJsonRequest(m_OfflineRequests, request, response);
    // Without a dispatcher the result stays failed, and the entry leaves the store like one its
    // handler did not queue.
    long result = QV_RESULT_FAILED;
    if (IQVRequestDispatcher* dispatcher = QVCoreServices::Dispatcher()) {
      // Set only around the handler call, so that AdmitsChange lets this one id through and
      // afterwards refuses it as a duplicate again.
      m_ReplayingRequestId = id;
      result = dispatcher->HandleSdkRequest(request, response);
      m_ReplayingRequestId.clear();
    }
    // An answer that came back inside the handler may have taken the entry
    // out already; then the next one sits at i.
    const bool kept = holder && i < holder->GetOfflineObject().local_requests_size() &&
                      holder->GetOfflineObject().local_requests(i).request() == visited;
    if (result != QV_RESULT_PENDING) {
      QV_LOG_ERROR("offline request handle failed, type=%s, id=%s", type.c_str(), id.c_str());
      // When the entry has already gone, position i belongs to the next request, which must not be
      // deleted in its place.
      if (kept) DeleteOfflineRequestAt(i);
      continue;
    }
    if (kept) ++i;
  }
  QV_LOG_INFO("end");
}
