// The duty to answer one JSON request of the model layer, exactly once.
//
// A handler receives a reply made from the request and the response document of
// the call. While the handler runs, an answer is written into that response
// document, which the caller hands back when the handler returns. Once the reply
// is deferred (Pending or Defer), a later answer is written into a new document
// and posted through the poster. A reply destroyed or overwritten while it still
// owes an answer answers a failure itself and logs it, so a request can never be
// left waiting silently.
//
// Move-only. Main thread only. The poster must outlive every reply made with it.
#pragma once

#include <functional>
#include <list>
#include <string>

#include "core/interfaces/IQVResponsePoster.h"
#include "core/json/JsonValuePtr.h"
#include "core/request/QVHandlerResult.h"
#include "core/request/QVStatus.h"

class QVReply {
 public:
  // Fills the response document: one of QVJsonUtility's builders.
  using Builder = std::function<void(const JsonValuePtr& request, const JsonValuePtr& response)>;

  // An empty reply owes nothing.
  QVReply() = default;
  QVReply(JsonValuePtr request, JsonValuePtr response, IQVResponsePoster* poster);
  ~QVReply();
  QVReply(QVReply&& other) noexcept;
  QVReply& operator=(QVReply&& other) noexcept;
  QVReply(const QVReply&) = delete;
  QVReply& operator=(const QVReply&) = delete;

  // Each final answer returns the handler result that goes with it. A second
  // final answer is refused (logged, nothing written) and returns QV_RESULT_FAILED.
  long Succeed();
  long Fail(int detail_code, const std::string& description);
  long Fail(const QVStatus& status) { return Fail(status.detail_code(), status.description()); }
  // The connection is down: detail code 3000, QV_RESULT_DISCONNECTED.
  long FailNoConnection();
  // A final answer written by a builder; "result" is what the handler returns.
  long Answer(const Builder& build, long result = QV_RESULT_ANSWERED);
  // A success whose "data" holds the ids as a list of {"id": …} under "list".
  long AnswerIds(const char* list, const std::list<std::string>& ids);

  // The documented pending answer ("RESPONSE_PENDING", or what the builder
  // writes): not final, the reply stays open and its final answer is posted
  // later. Returns QV_RESULT_PENDING.
  long Pending(const Builder& build = {});
  // Answers later without a pending answer now. Returns QV_RESULT_PENDING.
  long Defer();
  // A progress answer (a builder that writes "RESPONSE_PENDING" with values),
  // posted at once; only after the reply was deferred. Not final.
  void Progress(const Builder& build);

  // Another reply of the same request, made earlier, takes this one's place:
  // this one owes nothing any more and becomes that one, which answers the
  // request once (a stored change replayed by a new holder while its caller
  // still waits at the old one).
  void Adopt(QVReply&& earlier);

  // True while the reply owes a final answer.
  bool IsOpen() const { return open_; }
  bool IsDeferred() const { return deferred_; }
  const JsonValuePtr& request() const { return request_; }
  const std::string& request_id() const { return request_id_; }
  const std::string& type() const { return type_; }

 private:
  // Writes one final answer; false when the reply owes none.
  bool Finish(const Builder& build);
  JsonValuePtr Target();
  void AnswerLost();

  JsonValuePtr request_;
  JsonValuePtr response_;
  IQVResponsePoster* poster_ = nullptr;
  std::string request_id_;
  std::string type_;
  bool open_ = false;
  bool deferred_ = false;
};
