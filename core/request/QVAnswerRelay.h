// Carries the outcome of a queued request in flight (a server answer or an
// upload's reports) to whoever holds the request now: the queue item that
// sent it, or the item of another container that took the request over
// (QVContainerObject::HandOver) while it was in flight. The connection and
// the resource manager hold the relay weakly; the container whose queue
// holds the request holds it strongly, so it lives as long as the request is
// someone's. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "core/interfaces/CQVResourcesMgrDelegateBase.h"
#include "core/request/RequestQueueItem.h"

class QVAnswerRelay : public IClientResponseDelegate,
                      public CQVResourcesMgrDelegateBase,
                      public std::enable_shared_from_this<QVAnswerRelay> {
 public:
  explicit QVAnswerRelay(RequestQueueItem target) : target_(std::move(target)) {}
  // From now on the outcome reaches this item's delegates with its tag.
  void Retarget(RequestQueueItem target) { target_ = std::move(target); }

  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  void OnResourceUploadProgress(const std::string& uuid, long current, long total, ClientRequestPtr request,
                                ClientResponsePtr response, CQVResponseTagPtr tag) override;
  void OnResourceUploadReady(const std::string& uuid, const std::string& file_path, ClientRequestPtr request,
                             ClientResponsePtr response, CQVResponseTagPtr tag) override;
  void OnResourceUploadError(const std::string& uuid, int error, uint32_t code_type, const std::string& body,
                             ClientRequestPtr request, ClientResponsePtr response, CQVResponseTagPtr tag) override;

 private:
  RequestQueueItem target_;
};
