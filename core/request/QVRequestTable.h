// Dispatch of a JSON request by its "type" through a table of handlers.
//
// Rows are compared in the order given, byte for byte, and the first match
// runs. A type that no row serves is logged with the class's own text (a
// format with one %s for the type) and answered 400 "unsupported request type"
// (or the class's own answer).
// A handler that returns while its reply still owes an answer, neither given
// nor deferred nor handed on, is a fault: the table answers a failure for it.
//
// A change row (qvkit::kChange) is a request that shows a change at once and
// queues it: its request id keys the change, its stored request and its
// waiting reply. The table refuses an empty request id, or one that waits
// already in the object, with 400 "duplicate request id" before the handler
// runs, so no handler can show a change it then cannot keep apart.
//
// Build one table per class, once (a function-local static).
#pragma once

#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "core/json/JsonRequestParameters.h"
#include "core/object/QVObject.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVReply.h"

namespace qvkit {
enum RowKind { kPlain, kChange };
// The unsupported-type line of most tables.
inline constexpr char kUnsupportedRequestLog[] = "unsupported request, type = [%s]";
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
    qvkit::RowKind kind = qvkit::kPlain;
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
    if (row->kind == qvkit::kChange && !AdmitsChange(self, reply)) return QV_RESULT_FAILED;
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
  static bool AdmitsChange(T& self, QVReply& reply) {
    if constexpr (std::is_base_of_v<QVObject, T>) {
      return self.AdmitsChange(reply);
    } else {
      // A class without waiting requests cannot keep a change apart.
      reply.Fail(QVDetailCode::kInternal, "change row without waiting requests");
      return false;
    }
  }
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
