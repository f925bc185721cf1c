/*
 * Forwards a client response or an upload report to the delegate of the current target, passing
 * the target's tag in place of the one received. Delegates are locked anew in each call, so an
 * earlier Retarget decides who gets the outcome, and an expired delegate means the outcome is
 * dropped silently.
 */
#include "core/request/QVAnswerRelay.h"

#include <utility>

// Each call keeps the relay alive: the answer may end the request, and with
// it the container's hold on the relay.

void QVAnswerRelay::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr&) {
  // Requires that a shared_ptr already owns the relay; shared_from_this can't be used on a relay
  // created on the stack.
  const std::shared_ptr<QVAnswerRelay> keep = shared_from_this();
  // A local copy, because the delegate receives the tag by reference: a Retarget during the call
  // would otherwise overwrite the tag it is working with.
  CQVResponseTagPtr tag = target_.tag;
  if (auto delegate = target_.delegate.lock()) delegate->OnClientResponse(response, request, tag);
}

void QVAnswerRelay::OnResourceUploadProgress(const std::string& uuid, long current, long total,
                                             ClientRequestPtr request, ClientResponsePtr response,
                                             CQVResponseTagPtr) {
  const std::shared_ptr<QVAnswerRelay> keep = shared_from_this();
  // Upload reports go to resources_delegate, which is locked separately from the delegate for
  // client responses, so one may be gone while the other still answers.
  if (auto delegate = target_.resources_delegate.lock()) {
    delegate->OnResourceUploadProgress(uuid, current, total, std::move(request), std::move(response), target_.tag);
  }
}

void QVAnswerRelay::OnResourceUploadReady(const std::string& uuid, const std::string& file_path,
                                          ClientRequestPtr request, ClientResponsePtr response, CQVResponseTagPtr) {
  const std::shared_ptr<QVAnswerRelay> keep = shared_from_this();
  if (auto delegate = target_.resources_delegate.lock()) {
    delegate->OnResourceUploadReady(uuid, file_path, std::move(request), std::move(response), target_.tag);
  }
}

void QVAnswerRelay::OnResourceUploadError(const std::string& uuid, int error, uint32_t code_type,
                                          const std::string& body, ClientRequestPtr request,
                                          ClientResponsePtr response, CQVResponseTagPtr) {
  const std::shared_ptr<QVAnswerRelay> keep = shared_from_this();
  if (auto delegate = target_.resources_delegate.lock()) {
    delegate->OnResourceUploadError(uuid, error, code_type, body, std::move(request), std::move(response),
                                    target_.tag);
  }
}
