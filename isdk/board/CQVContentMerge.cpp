/*
 * Merges a change into a message through protobuf reflection, so it needs no code for particular
 * message types. MergeByKey walks the fields set in the change and calls itself for submessages;
 * repeated messages go to MergeRecords, which pairs records by key and comes back to MergeByKey
 * for each pair, and repeated plain values go to MergeValues. No record or listed value is removed
 * from the target, and a field missing from the change stays as it was.
 */
#include "board/CQVContentMerge.h"

#include <string>
#include <vector>

#include "cache/CCacheProto.h"

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

namespace {

// The record's key fields: a uint64 `sequence` and a string `client_uuid`,
// each null when the type has none.
struct KeyFields {
  explicit KeyFields(const google::protobuf::Descriptor* type) {
    sequence = type->FindFieldByName("sequence");
    // A field of the right name but another type counts as no key, since a reflection getter must
    // match the field's own type.
    if (sequence && (sequence->is_repeated() || sequence->cpp_type() != FieldDescriptor::CPPTYPE_UINT64)) {
      sequence = nullptr;
    }
    client_uuid = type->FindFieldByName("client_uuid");
    if (client_uuid && (client_uuid->is_repeated() || client_uuid->cpp_type() != FieldDescriptor::CPPTYPE_STRING)) {
      client_uuid = nullptr;
    }
  }
  bool Keyed() const { return sequence || client_uuid; }
  uint64_t Sequence(const Message& record) const {
    return sequence ? record.GetReflection()->GetUInt64(record, sequence) : 0;
  }
  std::string ClientUuid(const Message& record) const {
    return client_uuid ? record.GetReflection()->GetString(record, client_uuid) : std::string();
  }

  const FieldDescriptor* sequence;
  const FieldDescriptor* client_uuid;
};

// The target's record of the change record's key: by sequence when the
// change names one, else (or when no record has that sequence) by client uuid.
Message* FindByKey(const KeyFields& keys, const Message& record, Message* target, const FieldDescriptor* field) {
  const Reflection* reflection = target->GetReflection();
  const int size = reflection->FieldSize(*target, field);
  const uint64_t sequence = keys.Sequence(record);
  // Sequence 0 means the change names none; without this test it would match the first record that
  // has no number yet.
  if (sequence != 0) {
    for (int i = 0; i < size; ++i) {
      Message* candidate = reflection->MutableRepeatedMessage(target, field, i);
      if (keys.Sequence(*candidate) == sequence) return candidate;
    }
  }
  // A record with client uuid "a" and sequence 0 is found here by a change with sequence 7 and
  // uuid "a".
  const std::string client_uuid = keys.ClientUuid(record);
  if (client_uuid.empty()) return nullptr;
  for (int i = 0; i < size; ++i) {
    Message* candidate = reflection->MutableRepeatedMessage(target, field, i);
    if (keys.ClientUuid(*candidate) == client_uuid) return candidate;
  }
  return nullptr;
}

void MergeRecords(const Message& change, Message* target, const FieldDescriptor* field) {
  const Reflection* from = change.GetReflection();
  const Reflection* to = target->GetReflection();
  const KeyFields keys(field->message_type());
  for (int i = 0; i < from->FieldSize(change, field); ++i) {
    const Message& record = from->GetRepeatedMessage(change, field, i);
    // Records of a type without key fields are never matched, so merging the same change twice
    // adds them twice.
    Message* match = keys.Keyed() ? FindByKey(keys, record, target, field) : nullptr;
    if (match) {
      CQVContentMerge::MergeByKey(record, match);
    } else {
      // The copy is whole, including a `revision` that a merge would skip. A later record of the
      // same key in this change finds it and merges into it.
      to->AddMessage(target, field)->CopyFrom(record);
    }
  }
}

// Repeated plain values (ids of elements) gain the values they lack; a value
// already listed is not listed twice.
void MergeValues(const Message& change, Message* target, const FieldDescriptor* field) {
  const Reflection* from = change.GetReflection();
  const Reflection* to = target->GetReflection();
  auto append_missing = [&](auto get, auto add) {
    for (int i = 0; i < from->FieldSize(change, field); ++i) {
      const auto value = (from->*get)(change, field, i);
      bool listed = false;
      // The target's size is read anew each time, so repeats within the change are dropped too:
      // [3, 5] with [5, 7, 7] gives [3, 5, 7].
      for (int j = 0; j < to->FieldSize(*target, field) && !listed; ++j) listed = (to->*get)(*target, field, j) == value;
      if (!listed) (to->*add)(target, field, value);
    }
  };
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: return append_missing(&Reflection::GetRepeatedInt32, &Reflection::AddInt32);
    case FieldDescriptor::CPPTYPE_INT64: return append_missing(&Reflection::GetRepeatedInt64, &Reflection::AddInt64);
    case FieldDescriptor::CPPTYPE_UINT32: return append_missing(&Reflection::GetRepeatedUInt32, &Reflection::AddUInt32);
    case FieldDescriptor::CPPTYPE_UINT64: return append_missing(&Reflection::GetRepeatedUInt64, &Reflection::AddUInt64);
    case FieldDescriptor::CPPTYPE_DOUBLE: return append_missing(&Reflection::GetRepeatedDouble, &Reflection::AddDouble);
    case FieldDescriptor::CPPTYPE_FLOAT: return append_missing(&Reflection::GetRepeatedFloat, &Reflection::AddFloat);
    case FieldDescriptor::CPPTYPE_BOOL: return append_missing(&Reflection::GetRepeatedBool, &Reflection::AddBool);
    case FieldDescriptor::CPPTYPE_ENUM:
      return append_missing(&Reflection::GetRepeatedEnumValue, &Reflection::AddEnumValue);
    case FieldDescriptor::CPPTYPE_STRING:
      return append_missing(&Reflection::GetRepeatedString, &Reflection::AddString);
    case FieldDescriptor::CPPTYPE_MESSAGE: return;
  }
}

}  // namespace

void CQVContentMerge::MergeByKey(const Message& change, Message* target) {
  // Reflection works only on the type it belongs to, so with two different types, or no target,
  // nothing is changed.
  if (!target || change.GetDescriptor() != target->GetDescriptor()) return;
  const Reflection* from = change.GetReflection();
  const Reflection* to = target->GetReflection();
  std::vector<const FieldDescriptor*> fields;
  // Lists only set fields and non-empty repeated ones, so an empty list in the change cannot clear
  // the target's.
  from->ListFields(change, &fields);
  for (const FieldDescriptor* field : fields) {
    // Skipped at every level the merge walks, so the target keeps its own revision.
    if (field->name() == "revision") continue;
    if (field->is_repeated()) {
      if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        MergeRecords(change, target, field);
      } else {
        MergeValues(change, target, field);
      }
    } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      // MutableMessage creates the submessage when the target has none, so it becomes present even
      // if the change's is empty.
      MergeByKey(from->GetMessage(change, field), to->MutableMessage(target, field));
    } else {
      CCacheProto::CopyField(change, target, field);
    }
  }
}
