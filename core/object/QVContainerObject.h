// The base of the business objects that hold items and queue their server
// requests: the signed-in user, boards (inner, temporary and meeting boards
// too), groups and the placeholder of stored offline requests.
//
// Server requests go one at a time, in the order queued. Each queued request
// is also stored: its JSON request in the offline request table, and a
// LocalRequest in the offline object of the container's cache holder, which
// the disk cache writes to the user's "offline" folder; so a change survives a
// lost connection and a restart, where InitOfflineData replays it.
//
// The answer callbacks of derived objects keep this contract: on
// RESPONSE_ERROR_DISCONNECTED (3000) they call RollbackRequestFromQueue and
// stop (the head goes again when the connection returns); on any other answer
// they remove the request's offline change and offline request, call
// RemoveRequestFromQueue, answer the JSON request and SendNextRequestFromQueue.
// qvkit::AnswerQueuedChange does all of that.
//
// Main thread only. Requests reach the server through QVCoreServices::Sender(),
// uploads the resource manager through QVCoreServices::Uploader(), and
// replayed requests the dispatcher through QVCoreServices::Dispatcher().
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/object/QVItemObject.h"
#include "core/object/QVObject.h"
#include "core/request/QVRequestQueue.h"
#include "core/request/RequestQueueItem.h"

class Board;
class QVAnswerRelay;
class PBObject;
using PBObjectPtr = std::shared_ptr<PBObject>;
enum ClientRequestType : int;
enum ClientRequestParameter : int;

// (parameter name, text value; an empty text sends no value), in order.
using QVClientParams = std::vector<std::pair<ClientRequestParameter, std::string>>;
// LocalRequestItem key -> item id.
using QVLocalRequestItems = std::map<std::string, std::string>;

class QVContainerObject : public QVObject {
 public:
  QVContainerObject() = default;
  // Its items let go of each other (QVItemObject::ReleaseLinks).
  ~QVContainerObject() override;

  // Revision of the container's cached data.
  virtual uint64_t GetRevision() = 0;
  // Appends the LocalRequest of a queued request to the holder's offline
  // object; nothing without a holder.
  virtual void SaveOfflineRequest(const JsonValuePtr& request, const ClientRequest& client_request,
                                  const QVLocalRequestItems* items);
  // Removes the oldest stored request when it is the request id's.
  virtual void DeleteOfflineRequest(const std::string& request_id);
  // Removes the first stored request of the request id; stored texts that are
  // no JSON are passed over.
  virtual void DeleteAnyOfflineRequest(const std::string& request_id);
  // Nothing for an index outside the stored list.
  virtual void DeleteOfflineRequestAt(int index);
  // The container's cache holder; the default is a null holder, so a container
  // without one stores nothing.
  virtual PBObjectPtr& GetPBObject();
  // Rebuilds the container's items from its cached data.
  virtual void Reset() = 0;
  virtual const std::string& GetObjectId() = 0;
  virtual bool IsBoard() { return false; }
  virtual bool IsUser() { return false; }
  virtual bool IsGroup() { return false; }
  // A local-only container exists only on this client: it never queues,
  // sends or stores requests. False when the flag has that value already;
  // otherwise the offline changes are dropped and the current view is
  // recomputed.
  virtual bool SetLocalOnly(bool local_only);

  // Every change of the container and of its items is stored and queued
  // here under its request id: an id that waits in the table or is stored
  // already (but the stored request being replayed) is refused.
  bool AdmitsChange(QVReply& reply) const override;
  // Its own waiting requests and those of its items.
  void FailWaitingRequests(int detail_code, const std::string& description) override;
  // The items by id, for the checks that nothing waits or stays behind.
  const std::unordered_map<std::string, QVItemObjectPtr>& GetItemObjects() const { return m_ItemObjects; }
  size_t OfflineRequestCount() const { return m_OfflineRequests.size(); }

  bool IsLocalOnly() const { return m_bLocalOnly; }
  // Set while the container's subscription is being established: the queue
  // holds back until the subscribed data has been applied.
  void SetSubscribing(bool subscribing) { m_bSubscribing = subscribing; }
  bool IsSubscribing() const { return m_bSubscribing; }

  // ---- Item table ----
  // The item table, through which requests that name an item id reach the
  // item. Null for an empty or unknown id.
  QVItemObjectPtr GetItemObject(const std::string& id) const;
  // The item stored under the sequence's object id, else under the client
  // uuid; null when neither names one.
  QVItemObjectPtr FindItemObject(uint64_t sequence, const std::string& client_uuid) const;
  // SaveItemObject under the item's current id.
  void AddItemObject(const QVItemObjectPtr& item);
  // Stores the item under the id, replacing an item stored there (whose
  // subscriptions the item takes over), and writes the id into the item. An empty id is chosen: the sequence object id when
  // the item has a sequence, else its client uuid, else a random UUID (logged).
  // Nothing for a null item.
  void SaveItemObject(const QVItemObjectPtr& item, const std::string& id);
  // Nothing for a null item or one without id.
  void RemoveItemObject(const QVItemObjectPtr& item);
  // Nothing for an empty id.
  void RemoveItemObjectById(const std::string& id);
  // Holds an item made inside a local-only container for the container's
  // lifetime; an empty id or a null item is logged and not stored.
  void SetLocalItemObject(const std::string& id, const QVItemObjectPtr& item);

  // ---- Request queue ----
  // Builds the request of a board change (type, a new sequence, the board as
  // its object, the JSON request as its note), stores it as an offline
  // request, queues it with the item's tag and delegates and starts the queue.
  // The request must not be null: its request id keys the offline table.
  // Returns the new request; a local-only container only builds it.
  ClientRequestPtr QueueBoardRequest(ClientRequestType type, const Board& board, JsonValuePtr& request,
                                     JsonValuePtr& response, RequestQueueItem& item);
  // The same with parameters; a request whose data asks to suppress the feed
  // gets BOARD_REQUEST_SUPPRESS_FEED unless the parameters name it already.
  ClientRequestPtr QueueBoardRequestWithParams(ClientRequestType type, const Board& board,
                                               const QVClientParams& params, JsonValuePtr& request,
                                               JsonValuePtr& response, RequestQueueItem& item);
  // The same for any part of the cached object (the user's own changes);
  // null params: no parameters and no suppress-feed rule.
  ClientRequestPtr QueueObjectRequest(ClientRequestType type, const CacheObject& object,
                                      const QVClientParams* params, JsonValuePtr& request,
                                      JsonValuePtr& response, RequestQueueItem& item);
  // Appends a copy of the item unless the container is local only.
  void AddRequestToQueue(const RequestQueueItem& item);
  // Sends the head unless the queue is held back (local only, subscribing,
  // a request in flight) or empty, which return QV_RESULT_PENDING. Otherwise
  // the result of the send: QV_RESULT_PENDING (taken), QV_RESULT_FAILED (the
  // item's delegate has been told with a failure answer made here: for the
  // server way one marked made on this client (QVClientFailure.h), which a
  // stored change outlives), QV_RESULT_DISCONNECTED (rolled back: the head
  // goes again on the next call). A refused head whose delegate is gone is
  // dropped and the next one sent.
  long SendNextRequestFromQueue();
  // The head's answer was the server's own: it leaves the queue.
  void RemoveRequestFromQueue(const std::string& sequence);
  void RemoveAnyRequestFromQueue(const std::string& sequence);
  void RollbackRequestFromQueue(const std::string& sequence) { m_RequestQueue.Rollback(sequence); }
  const QVRequestQueue& GetRequestQueue() const { return m_RequestQueue; }
  // Hands what this container holds for the server to the successor, a new
  // holder of the same stored requests that has replayed them into its own
  // queue, its queue held back. The request in flight stays in flight: its
  // outcome reaches the successor's item of the same request (which is then
  // not sent again), or, when the successor holds no such item, stays here
  // and is answered here. Nothing else is sent from here again; each
  // caller still waiting here for a replayed request is answered by the
  // successor in place of the replay's own reply. What waits here for
  // anything else (a request sent at once) stays, and is answered here.
  // Derived objects hand over their own subscriptions too.
  virtual void HandOver(QVContainerObject& successor);
  // The replies that wait here and in the items.
  size_t WaitingRequestCount() const;
  // The subscriptions held here (the container's own lists and events, and
  // those of its items); none by default.
  virtual size_t SubscriptionCount() const { return 0; }
  // When the server never decided on the queued request (qvkit::LeftUndecided)
  // it stays what it was: stored, its change shown, its reply waiting, at the
  // head of the queue, which it holds. It goes again with the next send of the
  // queue: when the connection is back (a board's subscription, the user's
  // sign-in) or another request is queued; after a failure made here (an
  // exchange that timed out, a stalled upload) also on its own after a pause
  // that doubles with each such failure in a row, up to kLongestResendPause,
  // so that no request holds the queue for good. True when the request is
  // kept so; false for any other answer (the caller ends the request) and for
  // a null request.
  bool KeepsUndecided(const ClientResponse* response, const ClientRequest* request);
  static constexpr std::chrono::milliseconds kFirstResendPause{2000};
  static constexpr std::chrono::milliseconds kLongestResendPause{300000};

  // ---- Offline requests ----
  // Keeps the request in the offline table and stores it; false (logged,
  // nothing stored) when its request id is there already. A local-only
  // container stores nothing and returns true.
  bool AddOfflineRequest(JsonValuePtr& request, JsonValuePtr& response, const ClientRequest& client_request,
                         const QVLocalRequestItems* items);
  // Takes the request out of the table and the store; false (logged) when
  // the table does not hold it. True for a local-only container.
  bool RemoveOfflineRequest(const std::string& request_id);
  // Replays the stored requests through the dispatcher, oldest first: each
  // goes into the offline table and is queued again by its handler. A stored
  // text that is no JSON, and a request its handler does not queue (any
  // result but QV_RESULT_PENDING), leaves the store.
  void InitOfflineData();

 protected:
  QVJsonRequestMap m_OfflineRequests;
  std::unordered_map<std::string, QVItemObjectPtr> m_ItemObjects;
  QVRequestQueue m_RequestQueue;
  bool m_bSubscribing = false;
  bool m_bLocalOnly = false;
  std::unordered_map<std::string, QVItemObjectPtr> m_LocalItemObjects;
  // The stored request InitOfflineData hands to its handler right now.
  std::string m_ReplayingRequestId;

 private:
  // Failures made here in a row of the head, and whether its resend waits.
  int m_UndecidedFailures = 0;
  bool m_bResendWaiting = false;
  // Carries the outcome of the head in flight to whoever holds it
  // (QVAnswerRelay); null before the first send.
  std::shared_ptr<QVAnswerRelay> m_pInFlight;
  // Expires with the container: a resend posted for later finds it gone.
  std::shared_ptr<QVContainerObject*> m_pAlive = std::make_shared<QVContainerObject*>(this);

 private:
  // Hands the head to the server or the resource manager; tells its delegate
  // of a refusal. "told" is false when a refused head's delegate is gone.
  long SendHead(const RequestQueueItem& head, bool& told);
  // Takes over the predecessor's request in flight, carried by its relay:
  // when the head of the queue is the request id's and nothing is in
  // flight, the head becomes that request (QVRequestQueue::AdoptHead) and
  // the relay carries its outcome here. False when the head is another.
  bool AdoptInFlight(const ClientRequestPtr& request, const std::string& request_id,
                     const std::shared_ptr<QVAnswerRelay>& relay);
  // Tells the sender when the last queued request has left.
  void NoteIfQueueEmptied();
  // The table where the request id's reply waits, here or in an item; null
  // when none waits.
  QVPendingReplies* FindWaitingReplies(const std::string& request_id);
};

using QVContainerObjectPtr = std::shared_ptr<QVContainerObject>;
