// Failed answers made on this client rather than by the server: an exchange
// that timed out, a network error, an answer that could not be read, a
// stalled or cancelled upload. The server never decided on such a request,
// so a change stored for later (an offline request) stays stored; only the
// server's own refusal ends it.
//
// They carry RESPONSE_ERROR_FAILED and the detail code
// QVDetailCode::kMadeOnClient. The schema's detail codes do not list it:
// protobuf keeps it among the response's unknown fields, as it keeps any
// unlisted value of that field that arrives on the wire, so copies of the
// response keep it too.
#pragma once

#include <string>

#include "core/interfaces/IClientResponseDelegate.h"

namespace qvkit {

// A new failed answer made here, under the sequence (none when empty).
ClientResponsePtr MakeClientFailure(const std::string& sequence);
// Gives a failed answer made here the client's detail code.
void MarkMadeOnClient(ClientResponse& response);
bool IsMadeOnClient(const ClientResponse& response);
// Whether the server never decided on the request: the connection was lost
// (RESPONSE_ERROR_DISCONNECTED) or the failure was made here. False without
// an answer.
bool LeftUndecided(const ClientResponse* response);

}  // namespace qvkit
