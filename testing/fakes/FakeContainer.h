// A small board-like container for tests of the container base and the kit
// shapes on it: server data with the offline changes merged over it, an
// optional cache holder, two request types, and a record of every answer its
// delegates receive. "RENAME_BOARD" (data.name) is a queued optimistic change
// of the board's name; "RENAME_UNCHECKED" the same on a row that leaves the
// request id to the helper; "REFUSE_ME" is answered 404 at once. Header-only;
// owned by a shared pointer; main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/interfaces/CQVResourcesMgrDelegateBase.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/object/QVContainerObject.h"
#include "core/object/QVContentKit.h"
#include "core/request/QVClientFailure.h"
#include "core/request/QVQueuedChange.h"
#include "core/request/QVRequestTable.h"

namespace qvtest {

class FakeContainer : public QVContainerObject,
                      public CQVResourcesMgrDelegateBase,
                      public std::enable_shared_from_this<FakeContainer> {
 public:
  explicit FakeContainer(PBObjectPtr holder = nullptr) : holder_(std::move(holder)) {
    server.mutable_board()->set_id("B1");
    server.mutable_board()->set_name("plan");
    UpdateCurrentObject();
  }

  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request,
                        JsonValuePtr& response) override {
    static const QVRequestTable<FakeContainer> table("unsupported request, type = [%s]",
                                                     {
                                                         {"RENAME_BOARD", &FakeContainer::HandleRename, qvkit::kChange},
                                                         {"RENAME_UNCHECKED", &FakeContainer::HandleRename},
                                                         {"REFUSE_ME", &FakeContainer::HandleRefuse},
                                                     });
    return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
  }
  long HandleRetrieveObjectListRequest(JsonRequestParameters, JsonValuePtr&, JsonValuePtr&) override {
    return 0;
  }
  CQVVariant GetProperty(const std::string&, const std::string&, const std::string&, const std::string&,
                         long&) override {
    return CQVVariant();
  }
  void UpdateCurrentObject() override { qvkit::MergeOfflineChanges(server, m_OfflineChanges, &current); }
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request,
                        CQVResponseTagPtr& tag) override {
    codes.push_back(response ? response->code() : -1);
    made_here.push_back(response && qvkit::IsMadeOnClient(*response));
    if (answer_queued_changes) {
      qvkit::AnswerQueuedChange(*this, m_PendingRequests, response, request, tag, QVFailurePolicy::kCodeOnly);
    }
  }
  uint64_t GetRevision() override { return 0; }
  PBObjectPtr& GetPBObject() override { return holder_ ? holder_ : QVContainerObject::GetPBObject(); }
  void Reset() override { ++resets; }
  const std::string& GetObjectId() override { return id_; }

  void OnResourceUploadError(const std::string&, int error, uint32_t code_type, const std::string&,
                             ClientRequestPtr, ClientResponsePtr, CQVResponseTagPtr) override {
    upload_errors.push_back({error, code_type});
  }

  const std::string& Name() const { return current.board().name(); }
  size_t OfflineChangeCount() const { return m_OfflineChanges.size(); }
  size_t OfflineRequestCount() const { return m_OfflineRequests.size(); }
  size_t PendingCount() const { return m_PendingRequests.size(); }

  CacheObject server;
  CacheObject current;
  // The code of every answer its response delegate received, in order, and
  // whether each was a failure made on this client.
  std::vector<int> codes;
  std::vector<bool> made_here;
  std::vector<std::pair<int, uint32_t>> upload_errors;
  bool answer_queued_changes = true;
  int resets = 0;

 private:
  long HandleRename(const JsonRequestParameters& params, QVReply& reply) {
    auto change = std::make_shared<CacheObject>();
    change->mutable_board()->set_name(params.data ? (*params.data)["name"].asString() : "");
    return qvkit::QueueChange(*this, m_PendingRequests, {BOARD_REQUEST_UPDATE, change}, reply);
  }
  long HandleRefuse(const JsonRequestParameters&, QVReply& reply) { return reply.Fail(404, "refused"); }

  PBObjectPtr holder_;
  std::string id_ = "B1";
};

}  // namespace qvtest
