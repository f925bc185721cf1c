/*
 * Turns the state of a running or failed download into JSON answers on the waiting reply. Both
 * functions hand the reply a callback that fills in the response.
 */
#include "core/request/QVDownloadAnswers.h"

#include <algorithm>

#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"

void QVDownloadAnswers::Progress(QVReply& reply, const std::string& property, long bytes, long total) {
  // Without the option the reply is not touched at all.
  if (!QVJsonUtility::GetBool(JsonRequestParameters(reply.request()).options, "report_progress")) return;
  reply.Progress([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    // Negative counts become 0 first: cast directly, -1 would turn into 18446744073709551615.
    QVJsonUtility::SetPropertyValueProgressResponse(request, response, "RESPONSE_PENDING", property.c_str(),
                                                    std::string(), static_cast<uint64_t>(std::max(bytes, 0L)),
                                                    static_cast<uint64_t>(std::max(total, 0L)));
  });
}

void QVDownloadAnswers::Failure(QVReply& reply, int error, uint32_t code_type) {
  reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetFailedResponse(request, response, error, "");
    (*response)["tp_error_type"] = code_type;
  });
}
