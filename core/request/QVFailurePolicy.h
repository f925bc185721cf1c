// How a failed server response becomes the detail code of a failed answer.
// The description is always the response's message. A failure made on this
// client answers QVDetailCode::kMadeOnClient under every policy.
#pragma once

#include "core/request/QVReply.h"

class ClientResponse;

enum class QVFailurePolicy {
  kDetailElseCode,        // the response's detail_code when present, else its code
  kUploadDetailElseCode,  // detail codes 2040 (virus) and 2050 (file type) only, else the code
  kCodeOnly,              // the response's code
};

namespace qvkit {
int FailureDetailCode(const ClientResponse& response, QVFailurePolicy policy);
// Answers the reply with the failure that the response carries.
long FailFromResponse(QVReply& reply, const ClientResponse& response, QVFailurePolicy policy);
// The response's code is RESPONSE_SUCCESS.
bool IsSuccess(const ClientResponse& response);
}  // namespace qvkit
