/*
 * Reads a record's field by name, combines the results of several reads into one, and answers a
 * property request, keeping the reply in the pending table when the result is not final.
 */
#include "core/object/QVPropertyTable.h"

#include <google/protobuf/message.h>

#include "core/object/QVObject.h"
#include "core/reflection/CCacheProto.h"

namespace qvkit {

CQVVariant ReadRecordField(const google::protobuf::Message* record, const std::string& name) {
  CQVVariant value;
  if (record) CCacheProto::GetFieldValue(name, value, *record);
  return value;
}

// Failed outranks pending, and pending outranks answered: starting from answered, the results
// pending, answered, failed give pending, pending, failed in turn.
void MergeReadResult(long& read_result, long getter_result) {
  if (read_result == QV_RESULT_FAILED) return;
  if (getter_result == QV_RESULT_ANSWERED && read_result == QV_RESULT_PENDING) return;
  read_result = getter_result;
}

long AnswerPropertyRequest(QVObject& object, const JsonRequestParameters& params, QVReply& reply,
                           QVPendingReplies& pending) {
  JsonValuePtr request = reply.request();
  JsonValuePtr response = std::make_shared<Json::Value>();
  const long result = object.HandleRetrieveObjectPropertiesRequest(params, request, response);
  const auto copy = [&response](const JsonValuePtr&, const JsonValuePtr& out) { *out = *response; };
  if (result != QV_RESULT_PENDING) return reply.Answer(copy, result);
  reply.Pending(copy);
  // Comes after the pending answer, since the reply must not be used here once it has been moved
  // into the table.
  pending.Add(std::move(reply));
  return QV_RESULT_PENDING;
}

}  // namespace qvkit
