// The queued optimistic change: a handler states the change and the request
// that carries it; the change shows at once (an offline change under the
// request id, the current view recomputed), the request is queued and stored,
// and the JSON request is answered "RESPONSE_PENDING" now and finally when
// the server answers. A refusal takes the change out again; a lost connection
// keeps it, with its request at the head of the queue and its reply waiting.
//
//   long CQVBoard::HandleUpdateTodo(const JsonRequestParameters& params, QVReply& reply) {
//     auto change = std::make_shared<CacheObject>();
//     ... the to-do as it is to become, in change->mutable_board()
//     return qvkit::QueueChange(*this, m_PendingRequests, {BOARD_REQUEST_UPDATE, change}, reply);
//   }
//   // in OnClientResponse, for the request types queued this way:
//   qvkit::AnswerQueuedChange(*this, m_PendingRequests, response, request, tag,
//                             QVFailurePolicy::kDetailElseCode);
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "core/object/QVContainerObject.h"
#include "core/request/QVFailurePolicy.h"
#include "core/request/QVPendingReplies.h"
#include "core/request/QVServerCall.h"
#include "core/request/RequestQueueItem.h"

namespace qvkit {

struct QueuedChange {
  ClientRequestType type;
  // The partial object: merged over the container's data now, and the
  // request's object (without its request id). Must not be null.
  CacheObjectPtr change;
  // Present: the request carries them, and the suppress-feed rule applies.
  std::optional<QVClientParams> params = std::nullopt;
  // Further context for the answer; request_type and request_id are filled.
  CQVResponseTagPtr tag = nullptr;
};

// With the item that names who hears the answer (qvkit::MakeQueueItem).
// QV_RESULT_PENDING: the reply waits, deferred, in "pending". A request the
// connection refused at once is answered in the call's own response
// (QV_RESULT_FAILED), its change undone. A request id that is empty or waits
// already is answered 400 at once and nothing changes. A local-only container
// keeps the change and answers success at once.
long QueueChange(QVContainerObject& container, QVPendingReplies& pending, QueuedChange change,
                 RequestQueueItem item, QVReply& reply);

// The container answers for itself (T as for MakeQueueItem).
template <class T>
long QueueChange(T& container, QVPendingReplies& pending, QueuedChange change, QVReply& reply) {
  RequestQueueItem item = MakeQueueItem(container, change.tag);
  return QueueChange(container, pending, std::move(change), std::move(item), reply);
}

// The server's answer to a queued change. An answer the server never decided
// (a lost connection, a failure made here) keeps everything as it is
// (QVContainerObject::KeepsUndecided). Any other answer takes
// the change and the stored request out, recomputes the current view (after
// a failure that undoes the change, after success the server's data shows
// alone; also when the change had gone already), removes the queue head,
// answers the waiting reply (success through on_success, failure by the
// policy) and sends the next request.
// False when an argument is null.
bool AnswerQueuedChange(QVContainerObject& container, QVPendingReplies& pending,
                        const ClientResponsePtr& response, const ClientRequestPtr& request,
                        const CQVResponseTagPtr& tag, QVFailurePolicy policy,
                        const SuccessAnswer& on_success = {});

}  // namespace qvkit
