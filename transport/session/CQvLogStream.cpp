/*
 * Forwards log lines as an argument of "%s", so percent signs stay literal.
 */
#include "transport/session/CQvLogStream.h"

#include "base/QvTracerClient.h"

void CQvLogStream::OnLogMessage(const std::string& line) {
  QV_LOG_INFO("%s", line.c_str());
}
