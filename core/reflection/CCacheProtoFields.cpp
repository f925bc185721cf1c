/*
 * Builds, for one protobuf message type, the table of field descriptors that revision handling
 * needs, and keeps it per thread. Of looks the type up in a thread-local map and calls Build on
 * the first request. Build resolves the named fields through Find, then walks the declared fields
 * once: Listed decides which walks take a field, and FileMergePart sorts the mergeable ones by the
 * shape of their element type.
 */
#include "core/reflection/CCacheProtoFields.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

constexpr std::array<std::string_view, 11> kMergeSkipped = {"local_revision", "previous_revision",
                                                            "revision",       "updated_time",
                                                            "created_time",   "last_deletion_revision",
                                                            "is_deleted",     "client_uuid",
                                                            "sequence",       "id",
                                                            "session_key"};
constexpr std::array<std::string_view, 4> kCompareSkipped = {
    "update_if_revision_match", "assignments", "assign_sequence_to_parent_field", "keep_deleted"};

bool Listed(std::string_view name, bool compare, bool two_way) {
  auto in = [name](const auto& names) { return std::find(names.begin(), names.end(), name) != names.end(); };
  // Must come before the list look-up: kMergeSkipped holds this name too, and the two-way walk
  // would lose it.
  if (two_way && name == "last_deletion_revision") return false;
  return in(kMergeSkipped) || ((compare || two_way) && in(kCompareSkipped));
}

// A singular field of that name, of the given type (any type when none is given).
const FieldDescriptor* Find(const Descriptor* type, const char* name, int cpp_type = 0) {
  const FieldDescriptor* field = type->FindFieldByName(name);
  if (!field || field->is_repeated()) return nullptr;
  // A field of the wrong type gives null just like a missing name, so callers need a single test.
  // Zero can stand for any type because protobuf numbers its C++ types from 1.
  return cpp_type == 0 || field->cpp_type() == cpp_type ? field : nullptr;
}

// Files a merged field under the part of the merge that takes it; the element
// type's bookkeeping fields are found as Of finds them (Of itself would recurse
// into types that hold themselves).
void FileMergePart(const FieldDescriptor* field, CCacheProtoFields& fields) {
  // Null when the field holds no message, which is why each Find below is guarded by it.
  const Descriptor* element = field->message_type();
  const auto u64 = FieldDescriptor::CPPTYPE_UINT64;
  const bool container = element && Find(element, "local_revision", u64);
  const bool revisioned = element && (container || Find(element, "revision", u64));
  if (!revisioned) {
    fields.own_fields.push_back(field);
  } else if (!field->is_repeated()) {
    (container ? fields.nested_fields : fields.record_fields).push_back(field);
  } else {
    (Find(element, "sequence", u64) ? fields.keyed_lists : fields.own_fields).push_back(field);
  }
}

std::unique_ptr<CCacheProtoFields> Build(const Descriptor* type) {
  auto fields = std::make_unique<CCacheProtoFields>();
  const auto u64 = FieldDescriptor::CPPTYPE_UINT64;
  const auto flag = FieldDescriptor::CPPTYPE_BOOL;
  const auto text = FieldDescriptor::CPPTYPE_STRING;
  fields->revision = Find(type, "revision", u64);
  fields->previous_revision = Find(type, "previous_revision", u64);
  fields->local_revision = Find(type, "local_revision", u64);
  fields->last_deletion_revision = Find(type, "last_deletion_revision", u64);
  fields->sequence = Find(type, "sequence", u64);
  fields->created_time = Find(type, "created_time", u64);
  fields->updated_time = Find(type, "updated_time", u64);
  fields->update_if_revision_match = Find(type, "update_if_revision_match", u64);
  fields->is_deleted = Find(type, "is_deleted", flag);
  fields->keep_deleted = Find(type, "keep_deleted", flag);
  fields->id = Find(type, "id");
  fields->session_key = Find(type, "session_key");
  fields->client_uuid = Find(type, "client_uuid");
  fields->board_id = Find(type, "board_id");
  fields->assign_sequence_to_parent_field = Find(type, "assign_sequence_to_parent_field", text);
  fields->assignments = Find(type, "assignments", text);
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    if (!Listed(field->name(), false, false)) {
      fields->merge_fields.push_back(field);
      FileMergePart(field, *fields);
    } else {
      // Skipped fields still get a part, so the four part lists together hold each declared field
      // exactly once.
      fields->own_fields.push_back(field);
    }
    // The walk lists overlap: `name` enters all three, `keep_deleted` only merge_fields,
    // `last_deletion_revision` only two_way_fields.
    if (!Listed(field->name(), true, false)) fields->compare_fields.push_back(field);
    if (!Listed(field->name(), false, true)) fields->two_way_fields.push_back(field);
  }
  return fields;
}

}  // namespace

const CCacheProtoFields& CCacheProtoFields::Of(const Descriptor* type) {
  thread_local std::unordered_map<const Descriptor*, std::unique_ptr<CCacheProtoFields>> cache;
  // This reference into the map stays good while Build runs because Build never calls Of. The
  // table itself lives on the heap, so later insertions do not move what callers hold.
  std::unique_ptr<CCacheProtoFields>& entry = cache[type];
  if (!entry) entry = Build(type);
  return *entry;
}
