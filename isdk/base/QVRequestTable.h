// Dispatch of a JSON request by its "type" through a table of handlers.
//
// Rows are compared in the order given, byte for byte, and the first match
// runs. A type that no row serves is logged with the class's own text (a
// format with one %s for the type) and answered 400 "unsupported request type"
// (or the class's own answer).
// A handler that returns while its reply still owes an answer, neither given
// nor deferred nor handed on, is a fault: the table answers a failure for it.
//
// Build one table per class, once (a function-local static).
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "base/QVDetailCodes.h"
#include "base/QVReply.h"
#include "json/JsonRequestParameters.h"

namespace qvkit {
// Logs the unsupported-type line and answers it; shared by every table.
long AnswerUnsupported(const char* log_format, int detail_code, const char* description, const std::string& type,
                       QVReply& reply);
// The usual answer: 400 "unsupported request type".
inline long AnswerUnsupported(const char* log_format, const std::string& type, QVReply& reply) {
  return AnswerUnsupported(log_format, QVDetailCode::kBadRequest, "unsupported request type", type, reply);
}
// Answers a reply that its handler left without an answer.
long AnswerUnanswered(QVReply& reply);
}  // namespace qvkit

template <class T>
class QVRequestTable {
 public:
  using Handler = long (T::*)(const JsonRequestParameters& params, QVReply& reply);
  struct Row {
    const char* type;
    Handler handler;
  };

  QVRequestTable(const char* unsupported_log_format, std::initializer_list<Row> rows)
      : unsupported_log_format_(unsupported_log_format), rows_(rows) {}
  // A class whose unknown types get another answer than 400 "unsupported
  // request type".
  QVRequestTable(const char* unsupported_log_format, int unsupported_detail_code,
                 const char* unsupported_description, std::initializer_list<Row> rows)
      : unsupported_log_format_(unsupported_log_format),
        unsupported_detail_code_(unsupported_detail_code),
        unsupported_description_(unsupported_description),
        rows_(rows) {}

  bool Serves(const std::string& type) const { return Find(type) != nullptr; }

  long Dispatch(T& self, const JsonRequestParameters& params, QVReply& reply) const {
    const Row* row = Find(params.type);
    if (!row) {
      return qvkit::AnswerUnsupported(unsupported_log_format_, unsupported_detail_code_, unsupported_description_,
                                      params.type, reply);
    }
    const long result = (self.*(row->handler))(params, reply);
    if (reply.IsOpen() && !reply.IsDeferred()) return qvkit::AnswerUnanswered(reply);
    return result;
  }

  // The whole request: makes the reply for the call's documents.
  long Dispatch(T& self, const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response,
                IQVResponsePoster* poster) const {
    QVReply reply(request, response, poster);
    return Dispatch(self, params, reply);
  }

 private:
  const Row* Find(const std::string& type) const {
    for (const Row& row : rows_) {
      if (type == row.type) return &row;
    }
    return nullptr;
  }

  const char* unsupported_log_format_;
  int unsupported_detail_code_ = QVDetailCode::kBadRequest;
  const char* unsupported_description_ = "unsupported request type";
  std::vector<Row> rows_;
};
