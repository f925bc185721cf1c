// Property reads by name: a class's reserved names are computed by its own
// getters; any other name is read from the object's schema record by field
// name (a missing field, or no record, gives the empty variant).
//
// Build one table per class, once (a function-local static).
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <unordered_map>

#include "core/json/CQVVariant.h"

namespace google::protobuf {
class Message;
}

class QVObject;
class QVPendingReplies;
class QVReply;
struct JsonRequestParameters;

namespace qvkit {
// The field "name" of the record by reflection; empty for a null record.
CQVVariant ReadRecordField(const google::protobuf::Message* record, const std::string& name);
// "RETRIEVE_PROPERTY": one GetProperty of the object per requested name. When
// a value follows later (a getter set QV_RESULT_PENDING) the pending answer
// carries what is known and the reply waits in "pending" for its final one.
long AnswerPropertyRequest(QVObject& object, const JsonRequestParameters& params, QVReply& reply,
                           QVPendingReplies& pending);
// Folds one getter's result into the result of a read of several names: a
// failure stays, a wait replaces a success, so a read that still waits for a
// download never answers as final.
void MergeReadResult(long& read_result, long getter_result);
}  // namespace qvkit

// What a getter may need besides the object: the request it answers, and the
// handler result, which a getter sets when the value follows later (a download).
struct QVPropertyRead {
  const std::string& request_id;
  long& result;
};

template <class T>
class QVPropertyTable {
 public:
  using Getter = std::function<CQVVariant(T& self, QVPropertyRead& read)>;
  struct Row {
    Row(const char* name, CQVVariant (T::*plain)()) : name(name), get([plain](T& self, QVPropertyRead&) {
      return (self.*plain)();
    }) {}
    Row(const char* name, CQVVariant (T::*full)(QVPropertyRead&)) : name(name), get([full](T& self, QVPropertyRead& read) {
      return (self.*full)(read);
    }) {}
    // A plain function of the object (a captureless lambda with a leading +).
    Row(const char* name, CQVVariant (*free)(T&)) : name(name), get([free](T& self, QVPropertyRead&) {
      return free(self);
    }) {}
    // A getter of the class's own (a lambda of a member function, which sees
    // the class's private members).
    Row(const char* name, Getter getter) : name(name), get(std::move(getter)) {}
    const char* name;
    Getter get;
  };

  QVPropertyTable(std::initializer_list<Row> rows) {
    for (const Row& row : rows) getters_.emplace(row.name, row.get);
  }

  bool IsReserved(const std::string& name) const { return getters_.count(name) != 0; }

  CQVVariant Get(T& self, const std::string& name, const google::protobuf::Message* record,
                 QVPropertyRead& read) const {
    auto it = getters_.find(name);
    if (it != getters_.end()) return it->second(self, read);
    return qvkit::ReadRecordField(record, name);
  }

 private:
  std::unordered_map<std::string, Getter> getters_;
};
