/*
 * Final answers funnel through Finish, which closes the reply, lets a builder fill a document and
 * posts that document only if the reply was deferred. Two flags steer this: open_ says an answer
 * is still owed, and deferred_ decides whether Target hands out the call's response document or a
 * new one. Pending and Defer set deferred_ and leave open_ alone, so a final answer can follow.
 * Destruction and move assignment go through AnswerLost, which turns an answer still owed into a
 * failure.
 */
#include "core/request/QVReply.h"

#include <utility>

#include "base/QvTracerClient.h"
#include "core/json/QVJsonUtility.h"
#include "core/request/QVDetailCodes.h"

// The id and type are read from the member request_, not the parameter, which has been moved from
// by then. This relies on request_ being declared before them in the class.
QVReply::QVReply(JsonValuePtr request, JsonValuePtr response, IQVResponsePoster* poster)
    : request_(std::move(request)),
      response_(std::move(response)),
      poster_(poster),
      request_id_(QVJsonUtility::GetRequestId(request_)),
      type_(QVJsonUtility::GetRequestType(request_)),
      open_(true) {}

QVReply::~QVReply() { AnswerLost(); }

QVReply::QVReply(QVReply&& other) noexcept
    : request_(std::move(other.request_)),
      response_(std::move(other.response_)),
      poster_(other.poster_),
      request_id_(std::move(other.request_id_)),
      type_(std::move(other.type_)),
      open_(std::exchange(other.open_, false)),
      deferred_(other.deferred_) {}

QVReply& QVReply::operator=(QVReply&& other) noexcept {
  if (this != &other) {
    // Must run before the members are replaced, because the failure needs the old request,
    // response and poster.
    AnswerLost();
    request_ = std::move(other.request_);
    response_ = std::move(other.response_);
    poster_ = other.poster_;
    request_id_ = std::move(other.request_id_);
    type_ = std::move(other.type_);
    open_ = std::exchange(other.open_, false);
    deferred_ = other.deferred_;
  }
  return *this;
}

void QVReply::Adopt(QVReply&& earlier) {
  if (this == &earlier) return;
  // With the flag cleared, AnswerLost inside the move assignment returns early and no failure goes
  // out for this reply.
  open_ = false;
  *this = std::move(earlier);
}

long QVReply::Succeed() {
  return Finish(QVJsonUtility::SetSuccessResponse) ? QV_RESULT_ANSWERED : QV_RESULT_FAILED;
}

long QVReply::Fail(int detail_code, const std::string& description) {
  Finish([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetFailedResponse(request, response, detail_code, description);
  });
  return QV_RESULT_FAILED;
}

long QVReply::FailNoConnection() {
  Fail(QVDetailCode::kNoConnection, "no connection");
  return QV_RESULT_DISCONNECTED;
}

long QVReply::Answer(const Builder& build, long result) {
  return Finish(build) ? result : QV_RESULT_FAILED;
}

long QVReply::AnswerIds(const char* list, const std::list<std::string>& ids) {
  return Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetIdListResponse(request, response, list, "RESPONSE_SUCCESS", ids);
  });
}

long QVReply::Pending(const Builder& build) {
  if (!open_) return QV_RESULT_FAILED;
  // Once deferred, a repeated Pending writes nothing and build is not called.
  if (!deferred_) {
    if (!response_) response_ = std::make_shared<Json::Value>();
    if (build) {
      build(request_, response_);
    } else {
      QVJsonUtility::SetPendingResponse(request_, response_);
    }
  }
  deferred_ = true;
  return QV_RESULT_PENDING;
}

long QVReply::Defer() {
  if (!open_) return QV_RESULT_FAILED;
  deferred_ = true;
  return QV_RESULT_PENDING;
}

void QVReply::Progress(const Builder& build) {
  if (!open_ || !deferred_ || !poster_) return;
  JsonValuePtr response = std::make_shared<Json::Value>();
  build(request_, response);
  poster_->PostSdkResponse(response);
}

JsonValuePtr QVReply::Target() {
  if (!deferred_) {
    if (!response_) response_ = std::make_shared<Json::Value>();
    return response_;
  }
  return std::make_shared<Json::Value>();
}

bool QVReply::Finish(const Builder& build) {
  if (!open_) {
    QV_SLOG_ERROR("request %s (%s) answered twice; the second answer is dropped", request_id_.c_str(),
                  type_.c_str());
    return false;
  }
  // Closed before build and the poster run, so a call back into this reply from either is refused.
  open_ = false;
  JsonValuePtr target = Target();
  build(request_, target);
  if (deferred_) {
    if (poster_) {
      poster_->PostSdkResponse(target);
    } else {
      QV_SLOG_ERROR("request %s (%s): no poster for its answer", request_id_.c_str(), type_.c_str());
    }
  }
  return true;
}

void QVReply::AnswerLost() {
  if (!open_) return;
  QV_SLOG_ERROR("request %s (%s) dropped without an answer", request_id_.c_str(), type_.c_str());
  Fail(QVDetailCode::kInternal, "request dropped without an answer");
}
