// Detail codes of failed answers that the core makes itself (the server's own
// come in its responses).
#pragma once

namespace QVDetailCode {
inline constexpr int kBadRequest = 400;  // unsupported request type, item object not found
inline constexpr int kForbidden = 403;  // insufficient privilege
inline constexpr int kNotFound = 404;
inline constexpr int kInvalidProperty = 406;
inline constexpr int kInternal = 500;  // also: a request dropped without an answer
inline constexpr int kNoConnection = 3000;
// A failure made on this client (time-out, network error, unreadable answer,
// stalled or cancelled upload), never the server's: see QVClientFailure.h.
inline constexpr int kMadeOnClient = 3001;
}  // namespace QVDetailCode
