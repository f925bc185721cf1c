// Stands in for the object manager in tests of business objects: records
// every server request sent (decoded, comparable as text) and every JSON
// answer given, the synchronous ones of Call and the posted ones alike, and
// tells which requests were answered twice or never. It plays the connection
// too: it takes requests, answers them, and drops the waiting ones with 3000
// when it goes down; and the resource manager, recording uploads; and the
// dispatcher, handing requests to one object. While it lives it is what
// QVCoreServices hands out.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/interfaces/IQVRequestDispatcher.h"
#include "core/interfaces/IQVRequestSender.h"
#include "core/interfaces/IQVResourceUploader.h"
#include "core/interfaces/IQVResponsePoster.h"
#include "core/json/JsonValuePtr.h"
#include "core/object/QVObject.h"

namespace qvtest {

class FakeObjectMgr : public IQVRequestSender,
                      public IQVResponsePoster,
                      public IQVRequestDispatcher,
                      public IQVResourceUploader {
 public:
  struct SentRequest {
    ClientRequestPtr request;
    std::weak_ptr<IClientResponseDelegate> delegate;
    CQVResponseTagPtr tag;
    bool answered = false;
  };
  struct UploadCall {
    QVUploadRoute route;
    ClientRequestPtr request;
    CQVResponseTagPtr tag;
  };

  FakeObjectMgr();
  ~FakeObjectMgr();
  FakeObjectMgr(const FakeObjectMgr&) = delete;
  FakeObjectMgr& operator=(const FakeObjectMgr&) = delete;

  int SendInternalClientRequest(ClientRequestPtr& request, std::weak_ptr<IClientResponseDelegate> delegate,
                                CQVResponseTagPtr& tag) override;
  void PostSdkResponse(JsonValuePtr response) override;
  // To dispatch_to; QV_RESULT_FAILED, nothing written, without one.
  long HandleSdkRequest(JsonValuePtr& request, JsonValuePtr& response) override;
  // Recorded; returns upload_result.
  long Upload(QVUploadRoute route, CQVResponseTagPtr tag, ClientRequestPtr request,
              quorvel::internal_sdk_core::IResourcesManagerDelegateWeakPtr delegate) override;
  // Recorded; QV_RESULT_PENDING for an id in running, else QV_RESULT_ANSWERED.
  long CancelUpload(const std::string& item_id) override;

  // Runs one JSON request through the object, records the response that the
  // call filled (if any) and returns the handler's result.
  long Call(QVObject& object, const std::string& request_json);
  // Delivers a server response (text format of ClientResponse) to the
  // delegate of the index-th sent request, with its request and tag.
  void Respond(std::size_t index, const std::string& response_text);
  // The connection is lost: every sent request not answered yet is answered
  // RESPONSE_ERROR_DISCONNECTED with its sequence, oldest first, and later
  // sends find no connection until send_result is set again.
  void Disconnect();

  // What the next sends return: QV_RESULT_PENDING (connection took it),
  // QV_RESULT_FAILED or QV_RESULT_DISCONNECTED.
  int send_result = QV_RESULT_PENDING;
  long upload_result = QV_RESULT_PENDING;
  // The item ids whose uploads CancelUpload finds running.
  std::set<std::string> running;
  // Where HandleSdkRequest sends requests; not owned.
  QVObject* dispatch_to = nullptr;

  const std::vector<SentRequest>& sent() const { return sent_; }
  const std::vector<UploadCall>& uploads() const { return uploads_; }
  // The item ids of CancelUpload, in order.
  const std::vector<std::string>& cancels() const { return cancels_; }
  // The "type" of every dispatched request, in order.
  const std::vector<std::string>& dispatched() const { return dispatched_; }
  // The index-th sent request in protobuf text format.
  std::string SentText(std::size_t index) const;
  // Every answer, in order (synchronous ones from Call, then as posted).
  const std::vector<JsonValuePtr>& answers() const { return answers_; }
  // The answers carrying this request id.
  std::vector<JsonValuePtr> AnswersOf(const std::string& request_id) const;

  // Request ids of Call that did not get exactly one final answer
  // ("RESPONSE_SUCCESS" or "RESPONSE_FAILED"), each with the count found:
  // "id: 0 final answers", "id: 2 final answers". Empty when all is well.
  std::vector<std::string> AnswerProblems() const;

 private:
  std::vector<SentRequest> sent_;
  std::vector<UploadCall> uploads_;
  std::vector<std::string> cancels_;
  std::vector<std::string> dispatched_;
  std::vector<JsonValuePtr> answers_;
  std::vector<std::string> called_ids_;
};

}  // namespace qvtest
