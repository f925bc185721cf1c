/*
 * Picks the one number that a failed answer reports out of a server response that may hold two, a
 * code and a finer detail code. A failure made on this client is sorted out before the policy is
 * looked at.
 */
#include "core/request/QVFailurePolicy.h"

#include "boarddef.pb.h"
#include "core/request/QVClientFailure.h"
#include "core/request/QVDetailCodes.h"

namespace qvkit {

int FailureDetailCode(const ClientResponse& response, QVFailurePolicy policy) {
  // Whatever the policy: the caller can tell that the server never decided.
  if (IsMadeOnClient(response)) return QVDetailCode::kMadeOnClient;
  switch (policy) {
    case QVFailurePolicy::kDetailElseCode:
      if (response.has_detail_code()) return response.detail_code();
      break;
    case QVFailurePolicy::kUploadDetailElseCode:
      // Another detail code, say 404, is passed over here, and the response's code is reported
      // instead.
      if (response.has_detail_code() && (response.detail_code() == ERROR_VIRUS_DETECTED ||
                                         response.detail_code() == ERROR_FILE_TYPE_NOT_SUPPORTED)) {
        return response.detail_code();
      }
      break;
    case QVFailurePolicy::kCodeOnly:
      break;
  }
  // Reached by each policy that found no detail code to use.
  return response.code();
}

long FailFromResponse(QVReply& reply, const ClientResponse& response, QVFailurePolicy policy) {
  return reply.Fail(FailureDetailCode(response, policy), response.message());
}

bool IsSuccess(const ClientResponse& response) { return response.code() == RESPONSE_SUCCESS; }

}  // namespace qvkit
