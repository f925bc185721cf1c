/*
 * Sends a request through the wrapper and turns whatever comes back into a single completion.
 * send() shares a Command with the handler it registers: the immediate answer is judged in send(),
 * later ones in OnLaterAnswer, and both ways meet in Finish and then End. A pending answer keeps
 * the command open, and the later ones of that kind go to progress.
 */
#include "model/bridge/QVCommandSender.h"

#include <string>
#include <utility>

#include "core/request/QVHandlerResult.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/records/QVString.h"

namespace {

// One command's duty to answer once.
struct Command {
  // Weak, because the wrapper's handler holds the command: a strong pointer back would close a
  // circle.
  std::weak_ptr<QVModelWrapper> wrapper;
  std::string requestId;
  QVCommandSender::Completion completion;
  QVCommandSender::Progress progress;
  bool ended = false;
  // The handler under requestId is this command's; another request's (the
  // wrapper then refuses this one) stays.
  bool ownsHandler = true;

  // ended is set before anything is called, so an answer that arrives during the cancelling or the
  // completion is dropped.
  void End(const QVErrorOpt& error, const QVISDKResponsePtr& response) {
    ended = true;
    const std::shared_ptr<QVModelWrapper> owner = wrapper.lock();
    if (owner && ownsHandler) owner->cancelUpdatesWithRequestId(requestId);
    // Whatever the callbacks hold (the entity of an open command, for one)
    // goes with the call.
    QVCommandSender::Completion done = std::move(completion);
    // A moved-from function has no specified content, so it is emptied explicitly.
    completion = nullptr;
    progress = nullptr;
    if (done) done(error, response);
  }

  // Ends with answer: its error, none on success, 500 for anything else.
  void Finish(const QVISDKResponsePtr& answer) {
    // An answer without content counts as none and takes the last branch, as does a pending one
    // that reaches this point.
    const int code = answer && answer->content() ? answer->code() : QVISDKResponse::kCodeNone;
    if (code == QVISDKResponse::kCodeSuccess) return End(std::nullopt, answer);
    if (code == QVISDKResponse::kCodeFailed) {
      const std::string description = answer->errorDescription().value_or(std::string());
      QVMODEL_LOG_FAILED("failed, error=%llu, msg=%s", static_cast<unsigned long long>(answer->errorCode()),
                         description.c_str());
      return End(QVError::errorWithCode(answer->errorCode(), answer->errorDescription()), answer);
    }
    QVMODEL_LOG_FAILED("request %s ended without a readable answer", requestId.c_str());
    End(QVError::networkError(), answer);
  }

  // Only a pending answer leaves the command open; a text that cannot be parsed ends it with the
  // network error.
  void OnLaterAnswer(const std::optional<std::string>& text) {
    if (ended) return;
    const QVISDKResponsePtr answer = QVISDKResponse::parsed(text);
    if (answer && answer->code() == QVISDKResponse::kCodePending) {
      if (progress) progress(answer);
      return;
    }
    Finish(answer);
  }
};

bool IsFinal(const QVISDKResponsePtr& answer) {
  if (!answer || !answer->content()) return false;
  const int code = answer->code();
  return code == QVISDKResponse::kCodeSuccess || code == QVISDKResponse::kCodeFailed;
}

}  // namespace

// request is taken by reference, so a caller that left the id empty finds the generated one in it.
QVCommandSender::Result QVCommandSender::send(const std::shared_ptr<QVModelWrapper>& wrapper, QVISDKRequest& request,
                                              Completion completion, Progress progress) {
  if (request.requestId().empty()) request.setRequestId(QVString::GUID());
  auto command = std::make_shared<Command>();
  command->wrapper = wrapper;
  command->requestId = request.requestId();
  command->completion = std::move(completion);
  command->progress = std::move(progress);

  Result result;
  std::string text;
  if (wrapper) {
    // Must be asked before sending: afterwards the handler found could be this command's own.
    command->ownsHandler = !wrapper->hasUpdatesHandler(command->requestId);
    result.code = wrapper->sendRequest(request.serializeAsString().value_or(std::string()), request.requestId(),
                                       &text, [command](const std::optional<std::string>& answer) {
                                         command->OnLaterAnswer(answer);
                                       });
  }
  if (!text.empty()) {
    result.immediate = std::make_shared<QVISDKResponse>();
    result.immediate->parseFromString(text);
  }
  // Pending answers wait for the later ones; any other result is final now.
  if (!command->ended && (IsFinal(result.immediate) || result.code != QV_RESULT_PENDING)) {
    // A handler that already ran during sendRequest has set ended and is not answered twice. A
    // final text ends the command even under QV_RESULT_PENDING, and a pending text under any other
    // result ends it as an error.
    command->Finish(result.immediate);
  }
  // True tells the caller that the completion has already run.
  result.ended = command->ended;
  return result;
}
