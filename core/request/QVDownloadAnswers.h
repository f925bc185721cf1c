// The answers of a property read that waits for a resource's download, the
// same for every object that reads through the resource manager: the bytes
// so far while the transfer runs (only to a request that asked for them with
// "report_progress"), and the transfer's failure with its error code and its
// transport error type ("tp_error_type").
#pragma once

#include <cstdint>
#include <string>

#include "core/request/QVReply.h"

namespace QVDownloadAnswers {

// "RESPONSE_PENDING" with "bytes", "total_bytes" and the property, when the
// read's request asked for progress; nothing otherwise. The read waits on.
void Progress(QVReply& reply, const std::string& property, long bytes, long total);
// "RESPONSE_FAILED" with the error as its detail code; the read's final answer.
void Failure(QVReply& reply, int error, uint32_t code_type);

}  // namespace QVDownloadAnswers
