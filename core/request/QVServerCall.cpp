#include "core/request/QVServerCall.h"

#include <optional>
#include <utility>

#include "boarddef.pb.h"
#include "core/request/QVDetailCodes.h"

namespace qvkit {

long SendDirect(IQVRequestSender* sender, std::weak_ptr<IClientResponseDelegate> delegate,
                ClientRequestPtr request, CQVResponseTagPtr tag, QVReply& reply, QVPendingReplies& pending,
                bool answer_pending) {
  if (!pending.Admit(reply)) return QV_RESULT_FAILED;
  // No object manager (the core is going away): no connection either.
  if (!sender) return reply.FailNoConnection();
  if (!tag) tag = std::make_shared<CQVResponseTag>();
  tag->request_id = reply.request_id();
  // Responses arrive later on the main thread, never inside the send, so the
  // reply can wait to be filed until the connection took the request; a send
  // that fails is then answered in the caller's own response.
  const int sent = sender->SendInternalClientRequest(request, std::move(delegate), tag);
  if (sent == QV_RESULT_DISCONNECTED) return reply.FailNoConnection();
  if (sent != QV_RESULT_PENDING) return reply.Fail(QVDetailCode::kInternal, "send request failed");
  const long result = answer_pending ? reply.Pending() : reply.Defer();
  pending.Add(std::move(reply));
  return result;
}

bool AnswerDirect(QVPendingReplies& pending, const CQVResponseTag& tag, const ClientResponse& response,
                  QVFailurePolicy policy, const SuccessAnswer& on_success) {
  std::optional<QVReply> reply = pending.Take(tag.request_id);
  if (!reply) return false;
  if (IsSuccess(response)) {
    on_success(*reply, response);
  } else {
    FailFromResponse(*reply, response, policy);
  }
  return true;
}

void SendFollowUp(IQVRequestSender* sender, std::weak_ptr<IClientResponseDelegate> delegate,
                  ClientRequestPtr request, CQVResponseTagPtr tag, QVPendingReplies& pending,
                  const char* failure) {
  int sent = QV_RESULT_DISCONNECTED;
  if (sender) sent = sender->SendInternalClientRequest(request, std::move(delegate), tag);
  if (sent == QV_RESULT_PENDING) return;
  std::optional<QVReply> reply = pending.Take(tag->request_id);
  if (!reply) return;
  if (sent == QV_RESULT_DISCONNECTED) {
    reply->FailNoConnection();
  } else {
    reply->Fail(QVDetailCode::kInternal, failure);
  }
}

}  // namespace qvkit
