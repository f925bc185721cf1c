#include "core/request/QVQueuedChange.h"

#include <utility>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/request/QVDetailCodes.h"

namespace qvkit {

long QueueChange(QVContainerObject& container, QVPendingReplies& pending, QueuedChange change,
                 RequestQueueItem item, QVReply& reply) {
  const std::string id = reply.request_id();
  if (!change.change) return reply.Fail(QVDetailCode::kInternal, "no change");
  if (!item.tag) item.tag = std::make_shared<CQVResponseTag>();
  item.tag->request_type = reply.type();
  item.tag->request_id = id;
  JsonValuePtr request = reply.request();
  // Filed before anything shows or is queued, and deferred only after: an id
  // that is empty or waits already changes nothing, and a refusal inside the
  // send is answered in the call's own response, never after a pending answer.
  if (!pending.Add(std::move(reply))) return QV_RESULT_FAILED;
  // The request carries the change as it is now, before the offline list
  // tags it with the request id.
  const CacheObject object = *change.change;
  container.AddOfflineChange(change.change, id);
  container.UpdateCurrentObject();
  if (container.IsLocalOnly()) return pending.Take(id)->Succeed();

  JsonValuePtr response = std::make_shared<Json::Value>();
  container.QueueObjectRequest(change.type, object, change.params ? &*change.params : nullptr, request,
                               response, item);
  QVReply* waiting = pending.Find(id);
  return waiting ? waiting->Pending() : QV_RESULT_FAILED;
}

bool AnswerQueuedChange(QVContainerObject& container, QVPendingReplies& pending,
                        const ClientResponsePtr& response, const ClientRequestPtr& request,
                        const CQVResponseTagPtr& tag, QVFailurePolicy policy,
                        const SuccessAnswer& on_success) {
  if (!response || !request || !tag) {
    QV_LOG_ERROR("queued change answer without response, request or tag");
    return false;
  }
  if (container.KeepsUndecided(response.get(), request.get())) return true;
  container.RemoveOfflineChange(tag->request_id);
  container.RemoveOfflineRequest(tag->request_id);
  container.RemoveRequestFromQueue(request->sequence());
  // Recomputed after every end, not only a refusal: the view kept the change
  // merged over the data of its time, so a success would otherwise go on
  // showing that stale snapshot (and anything merged since under it) until
  // some other change recomputes it; and a change already taken out (an
  // upload drops its change early) still leaves such a snapshot behind.
  container.UpdateCurrentObject();
  AnswerDirect(pending, *tag, *response, policy, [&](QVReply& reply, const ClientResponse& answer) {
    if (on_success) {
      on_success(reply, answer);
    } else {
      reply.Succeed();
    }
  });
  container.SendNextRequestFromQueue();
  return true;
}

}  // namespace qvkit
