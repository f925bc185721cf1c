// The one road of a command through the model wrapper's send path: a request
// that ends with exactly one final answer. The completion is called once, with
// the first of:
// - an answer "RESPONSE_SUCCESS" (no error) or "RESPONSE_FAILED" (its error),
//   immediate or later, whatever the core's result;
// - for a result other than pending (10000, 10002), an immediate answer
//   without either: error 500;
// - without a core (or a wrapper): error 500 at once;
// - a later answer that is absent, no JSON or of no known code: error 500.
// Later "RESPONSE_PENDING" answers go to progress and keep the command open.
// The handler leaves the wrapper with the final answer; anything after it
// under the same id, such as the immediate answer of a result whose final
// answer the core already gave from inside the send, is ignored. A request id
// that has another request's handler is refused by the wrapper unsent: the
// completion hears its 400, and the other request's handler stays.
#pragma once

#include <functional>
#include <memory>

#include "model/records/QVError.h"
#include "model/records/QVISDKRequest.h"
#include "model/records/QVISDKResponse.h"

class QVModelWrapper;

class QVCommandSender {
 public:
  // The error (none on success) and the final answer (null when there was no
  // readable one).
  using Completion = std::function<void(const QVErrorOpt& error, const QVISDKResponsePtr& response)>;
  using Progress = std::function<void(const QVISDKResponsePtr& pending)>;

  struct Result {
    long code = -1;  // the core's result; -1 without a core
    bool ended = false;  // the completion has been called
    // The immediate answer as parsed (also when it did not parse); null when
    // the core gave no text.
    QVISDKResponsePtr immediate;
  };

  // Sends under the request's id, or under a new one set into request.
  static Result send(const std::shared_ptr<QVModelWrapper>& wrapper, QVISDKRequest& request, Completion completion,
                     Progress progress = {});
};
