// The bookkeeping fields of one message type, found by name once per type and
// thread: the revision merge, the comparison and the reads since a revision
// look them up on every call, so the look-up is kept instead of repeated.
//
// A field counts only when it is singular and has the type the engine reads it
// with (uint64 numbers, bool flags, string assignment texts; the identity
// fields, which are only copied and compared, may have any type); a field of
// another type is as absent.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

struct CCacheProtoFields {
  using FieldDescriptor = google::protobuf::FieldDescriptor;

  // The entry of the message type; valid for the life of the thread.
  static const CCacheProtoFields& Of(const google::protobuf::Descriptor* type);

  const FieldDescriptor* revision = nullptr;
  const FieldDescriptor* previous_revision = nullptr;
  const FieldDescriptor* local_revision = nullptr;
  const FieldDescriptor* last_deletion_revision = nullptr;
  const FieldDescriptor* sequence = nullptr;
  const FieldDescriptor* created_time = nullptr;
  const FieldDescriptor* updated_time = nullptr;
  const FieldDescriptor* update_if_revision_match = nullptr;
  const FieldDescriptor* is_deleted = nullptr;
  const FieldDescriptor* keep_deleted = nullptr;
  const FieldDescriptor* id = nullptr;
  const FieldDescriptor* session_key = nullptr;
  const FieldDescriptor* client_uuid = nullptr;
  const FieldDescriptor* board_id = nullptr;
  const FieldDescriptor* assign_sequence_to_parent_field = nullptr;
  const FieldDescriptor* assignments = nullptr;

  // The remaining fields in declaration order, for each walk: the merge and the
  // reads since a revision skip eleven bookkeeping names, the comparison
  // fifteen, its two-way form fourteen (whatever their types).
  std::vector<const FieldDescriptor*> merge_fields;
  std::vector<const FieldDescriptor*> compare_fields;
  std::vector<const FieldDescriptor*> two_way_fields;

  // The merge's fields by how the merge takes them, for a merge that redoes
  // only the part of an object a push named: singular sub-objects merged into
  // field by field (their type has a `local_revision`), singular revisioned
  // records replaced when newer, lists of revisioned records matched by
  // `sequence`, and everything else, taken as it stands (`own_fields`: the
  // bookkeeping, plain values and lists, and the lists the merge leaves alone).
  std::vector<const FieldDescriptor*> nested_fields;
  std::vector<const FieldDescriptor*> record_fields;
  std::vector<const FieldDescriptor*> keyed_lists;
  std::vector<const FieldDescriptor*> own_fields;
};

// The engine's reads and writes of fields by reflection, shared by its two
// source files: CCacheProto.cpp, with what the program runs, and
// CCacheProtoChanges.cpp, with what only the tests reach.
namespace qvcacheproto {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

const std::string& TypeName(const Message& message);
const CCacheProtoFields& FieldsOf(const Message& message);
// The bookkeeping fields of a list's or a sub-message's element type; null for
// a field that holds no message.
const CCacheProtoFields* ElementFields(const FieldDescriptor* field);
bool Has(const Message& message, const FieldDescriptor* field);
uint64_t U64(const Message& message, const FieldDescriptor* field);
void SetU64(Message* message, const FieldDescriptor* field, uint64_t value);
bool Flag(const Message& message, const FieldDescriptor* field);
int Size(const Message& message, const FieldDescriptor* list);
const Message& Element(const Message& message, const FieldDescriptor* list, int index);
// The index of the element with that sequence among the acknowledged elements
// of the list (those before the trailing elements of sequence 0), or -1.
int FindBySequence(const Message& message, const FieldDescriptor* list, const FieldDescriptor* sequence,
                   uint64_t wanted);
// Appends a copy of element `index` of src's list to dst's list.
void AppendElement(const Message& src, Message* dst, const FieldDescriptor* field, int index);

// One component of a dotted path: "name", "name[3]" or "name[]".
struct PathComponent {
  explicit PathComponent(std::string text) : name(std::move(text)) {
    size_t bracket = name.find('[');
    if (bracket == std::string::npos) return;
    indexed = true;
    append = name.compare(bracket + 1, std::string::npos, "]") == 0;
    index = std::atoi(name.c_str() + bracket + 1);
    name.resize(bracket);
  }
  std::string name;
  bool indexed = false;
  bool append = false;  // "[]"
  int index = 0;
};

}  // namespace qvcacheproto
