/*
 * Plays the server side and the answer sink for business objects under test: requests and uploads
 * end in lists instead of leaving the process, and the JSON answers of Call and PostSdkResponse
 * meet in one list. Respond and Disconnect then answer the stored requests by index, while
 * AnswerProblems compares the answer list with the ids Call noted. The constructor registers the
 * instance with QVCoreServices, so it has to exist before the tested object sends or posts.
 */
#include "testing/fakes/FakeObjectMgr.h"

#include <google/protobuf/text_format.h>

#include "boarddef.pb.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"

namespace qvtest {

FakeObjectMgr::FakeObjectMgr() {
  QVCoreServices::Install(this, this);
  QVCoreServices::InstallDispatcher(this);
  QVCoreServices::InstallUploader(this);
}

// Clears the registrations whoever holds them, so the lifetimes of two fakes must not overlap: the
// end of one would unregister the other.
FakeObjectMgr::~FakeObjectMgr() {
  QVCoreServices::Install(nullptr, nullptr);
  QVCoreServices::InstallDispatcher(nullptr);
  QVCoreServices::InstallUploader(nullptr);
}

int FakeObjectMgr::SendInternalClientRequest(ClientRequestPtr& request, std::weak_ptr<IClientResponseDelegate> delegate,
                                             CQVResponseTagPtr& tag) {
  // A refused request is not recorded, so the indexes of sent() and Respond count only the
  // accepted ones.
  if (send_result != QV_RESULT_PENDING) return send_result;
  // The request is copied, so SentText still shows what was sent if the sender changes its object
  // afterwards.
  sent_.push_back({std::make_shared<ClientRequest>(*request), std::move(delegate), tag});
  return QV_RESULT_PENDING;
}

void FakeObjectMgr::PostSdkResponse(JsonValuePtr response) { answers_.push_back(std::move(response)); }

long FakeObjectMgr::HandleSdkRequest(JsonValuePtr& request, JsonValuePtr& response) {
  // Noted before the target check, so dispatched() also lists requests that fail for want of a
  // target.
  dispatched_.push_back(QVJsonUtility::GetRequestType(request));
  if (!dispatch_to) return QV_RESULT_FAILED;
  return dispatch_to->HandleSdkRequest(JsonRequestParameters(request), request, response);
}

long FakeObjectMgr::Upload(QVUploadRoute route, CQVResponseTagPtr tag, ClientRequestPtr request,
                           quorvel::internal_sdk_core::IResourcesManagerDelegateWeakPtr /*delegate*/) {
  uploads_.push_back({route, std::move(request), std::move(tag)});
  return upload_result;
}

long FakeObjectMgr::CancelUpload(const std::string& item_id) {
  cancels_.push_back(item_id);
  return running.count(item_id) ? QV_RESULT_PENDING : QV_RESULT_ANSWERED;
}

long FakeObjectMgr::Call(QVObject& object, const std::string& request_json) {
  JsonValuePtr request = std::make_shared<Json::Value>();
  QVJsonUtility::ParseJson(request_json, *request);
  JsonValuePtr response = std::make_shared<Json::Value>();
  // Noted before the handler runs, so a request that gets no answer still turns up in
  // AnswerProblems.
  called_ids_.push_back(QVJsonUtility::GetRequestId(request));
  const long result = object.HandleSdkRequest(JsonRequestParameters(request), request, response);
  // Answers the handler posted while it ran are already in the list, so the synchronous one
  // follows them.
  if (response && !response->isNull()) answers_.push_back(response);
  return result;
}

void FakeObjectMgr::Respond(std::size_t index, const std::string& response_text) {
  // Marked before the delegate runs, so a Disconnect from inside it does not answer this request
  // again.
  sent_.at(index).answered = true;
  // Copies: the delegate may send more, which moves the list.
  SentRequest sent = sent_.at(index);
  ClientResponsePtr response = std::make_shared<ClientResponse>();
  google::protobuf::TextFormat::ParseFromString(response_text, response.get());
  if (std::shared_ptr<IClientResponseDelegate> delegate = sent.delegate.lock()) {
    delegate->OnClientResponse(response, sent.request, sent.tag);
  }
}

void FakeObjectMgr::Disconnect() {
  // Set before the loop, so what a delegate resends on hearing the loss is refused and does not
  // lengthen the list.
  send_result = QV_RESULT_DISCONNECTED;
  for (std::size_t i = 0; i < sent_.size(); ++i) {
    if (sent_[i].answered) continue;
    Respond(i, "code: RESPONSE_ERROR_DISCONNECTED sequence: \"" + sent_[i].request->sequence() + "\"");
  }
}

std::string FakeObjectMgr::SentText(std::size_t index) const {
  std::string text;
  google::protobuf::TextFormat::PrintToString(*sent_.at(index).request, &text);
  return text;
}

std::vector<JsonValuePtr> FakeObjectMgr::AnswersOf(const std::string& request_id) const {
  std::vector<JsonValuePtr> found;
  for (const JsonValuePtr& answer : answers_) {
    if (QVJsonUtility::GetRequestId(answer) == request_id) found.push_back(answer);
  }
  return found;
}

std::vector<std::string> FakeObjectMgr::AnswerProblems() const {
  std::vector<std::string> problems;
  // Ids should be unique per Call: two calls sharing one id, each answered once, are both reported
  // with 2.
  for (const std::string& id : called_ids_) {
    int finals = 0;
    for (const JsonValuePtr& answer : AnswersOf(id)) {
      const std::string code = QVJsonUtility::GetString(answer, "code");
      if (code == "RESPONSE_SUCCESS" || code == "RESPONSE_FAILED") ++finals;
    }
    if (finals != 1) problems.push_back(id + ": " + std::to_string(finals) + " final answers");
  }
  return problems;
}

}  // namespace qvtest
