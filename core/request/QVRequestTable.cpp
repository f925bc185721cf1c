/*
 * Logs and answers, as failures, the requests that no row serves and those that a handler left
 * open.
 */
#include "core/request/QVRequestTable.h"

#include "base/QvTracerClient.h"
#include "core/request/QVDetailCodes.h"

namespace qvkit {

long AnswerUnsupported(const char* log_format, int detail_code, const char* description, const std::string& type,
                       QVReply& reply) {
  std::string line = log_format;
  const std::string::size_type at = line.find("%s");
  // The type is put in as text and the finished line is logged through "%s", so a percent sign
  // inside a type is not read as a format. A log format without "%s" is logged as it stands.
  if (at != std::string::npos) line.replace(at, 2, type);
  QV_SLOG_ERROR("%s", line.c_str());
  return reply.Fail(detail_code, description);
}

long AnswerUnanswered(QVReply& reply) {
  QV_SLOG_ERROR("handler of %s returned without an answer", reply.type().c_str());
  return reply.Fail(QVDetailCode::kInternal, "request not answered");
}

}  // namespace qvkit
