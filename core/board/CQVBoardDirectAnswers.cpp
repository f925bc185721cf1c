// Answers the board posts at once, outside any request handler: one property
// value, or a failure with only its detail code.
#include "core/board/CQVBoard.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"

void CQVBoard::PostPropertyValueResponse(const std::string& name, const std::string& value, const JsonValuePtr& request,
                                         const JsonValuePtr& response) {
  if (!response) return;
  QVJsonUtility::SetPropertyValueResponse(request, response, "RESPONSE_SUCCESS", name.c_str(), value);
  if (IQVResponsePoster* poster = QVCoreServices::Poster()) poster->PostSdkResponse(response);
}

void CQVBoard::PostFailedCodeResponse(int detail_code, const JsonValuePtr& request, const JsonValuePtr& response) {
  if (!response) return;
  QVJsonUtility::SetFailedResponse(request, response, detail_code, std::string());
  if (IQVResponsePoster* poster = QVCoreServices::Poster()) poster->PostSdkResponse(response);
}
