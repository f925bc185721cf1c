// A direct server request on behalf of one JSON request: the reply waits in
// the object's pending table under its request id, the request goes out
// through the object manager, and the answer is given when the response
// arrives. Requests that bypass this path (board and group subscriptions, the
// queued requests of a container) are sent by their owners directly.
#pragma once

#include <functional>
#include <memory>

#include "core/interfaces/IQVRequestSender.h"
#include "core/request/QVFailurePolicy.h"
#include "core/request/QVPendingReplies.h"

namespace qvkit {

// Sends the request; the tag takes the reply's request id. QV_RESULT_PENDING
// when the connection took it: the reply then waits, deferred, in "pending".
// Otherwise the reply is answered at once in the call's own response and never
// filed, so no later response can answer it again: 3000 and
// QV_RESULT_DISCONNECTED when the connection is down or there is no sender, a
// failure and QV_RESULT_FAILED when the send was refused or the request id is
// empty or waits already. With "answer_pending" a request the connection took
// is answered "RESPONSE_PENDING" in the call's own response.
long SendDirect(IQVRequestSender* sender, std::weak_ptr<IClientResponseDelegate> delegate,
                ClientRequestPtr request, CQVResponseTagPtr tag, QVReply& reply, QVPendingReplies& pending,
                bool answer_pending = false);

// On the response of a direct request: takes the waiting reply named by the
// tag and answers it, through "on_success" when the response's code is
// success, else by the failure policy. False when no reply waited (logged).
using SuccessAnswer = std::function<void(QVReply& reply, const ClientResponse& response)>;
bool AnswerDirect(QVPendingReplies& pending, const CQVResponseTag& tag, const ClientResponse& response,
                  QVFailurePolicy policy, const SuccessAnswer& on_success);

// Sends a request that continues the one whose reply waits in "pending"
// under the tag's request id; the response goes to "delegate". When it
// cannot go, nothing else would answer that reply: it is answered at once,
// 3000 without a connection, else a failure with the description.
void SendFollowUp(IQVRequestSender* sender, std::weak_ptr<IClientResponseDelegate> delegate,
                  ClientRequestPtr request, CQVResponseTagPtr tag, QVPendingReplies& pending,
                  const char* failure);

}  // namespace qvkit
