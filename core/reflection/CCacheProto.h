// The reflection engine of the cache: merges, compares and reads revisioned
// schema messages field by field, recognising the bookkeeping fields
// (`revision`, `local_revision`, `sequence`, `is_deleted`, ...) by name, and
// reads any schema field by name into a CQVVariant.
//
// Static functions without shared state, on the caller's thread (the core's
// main thread). Source and destination must not be changed by anyone else
// during a call. Diagnostics are single lines on the standard error stream.
//
// Lists of repeated sub-messages of cached messages hold the elements the
// server acknowledged in ascending order of `sequence`, followed by elements
// created locally whose sequence is still 0. Elements are found by binary
// search over the acknowledged part, and the merge keeps that order.
#pragma once

#include <google/protobuf/message.h>

#include <cstdint>
#include <deque>
#include <exception>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "core/json/CQVVariant.h"

class CacheObject;
class CCacheProtoAssignments;
class User;

// Ends a comparison: an optimistic-lock or sequence-assignment conflict, or a
// syntax error of an assignment text. The change message is then unusable.
class compare_revisioned_data_conflict : public std::exception {
 public:
  const char* what() const noexcept override { return "conflict in compare revisioned data"; }
};

// The sequence just given to a new child and the fields of the parent (the
// child's `assign_sequence_to_parent_field`) that are to receive it.
struct ParentSequenceAssignment {
  uint64_t sequence = 0;
  std::string fields;
};
using ParentSequenceQueue = std::deque<ParentSequenceAssignment>;

class CCacheProto {
 public:
  using Message = google::protobuf::Message;
  using FieldDescriptor = google::protobuf::FieldDescriptor;

  // ---- Reads by name ----
  // Fills value from the singular field of that name (its default when unset);
  // leaves value as it was when there is no such singular field.
  static void GetFieldValue(const std::string& name, CQVVariant& value, const Message& message);
  // One value per name; a name already in the map keeps its value.
  static void GetFieldValues(const std::list<std::string>& names, std::map<std::string, CQVVariant>& values,
                             const Message& message);

  // ---- Merge ----
  // Merges src into dst (same type) when src's `revision` is newer.
  static void MergeRevisionedData(const Message* src, Message* dst);
  // The same merge without any revision guard, also in nested objects.
  static void ForceMergeRevisionedData(const Message* src, Message* dst);
  // The index of the acknowledged element of that sequence in the list (whose
  // acknowledged elements are in ascending order of `sequence`), or -1.
  static int IndexBySequence(const Message& message, const FieldDescriptor* list, uint64_t sequence);
  // Brings `current` up to date after a push. `current` was the server object
  // with `changes` force-merged over it, oldest first; the server object has
  // since taken `push` by the revisioned merge, and nothing else. Only what
  // the push names is taken anew from `server` and has the changes' share of
  // it merged over it again, so the cost follows the push, not the object;
  // the result is the one the full merge of every change over `server` gives.
  static void RemergeChangesAfterPush(const Message& server, const Message& push,
                                      const std::vector<const Message*>& changes, Message* current);

  // ---- Change sets ----
  // Short form: a fresh revision counter and assignment table.
  static bool CompareRevisionedData(const Message* src, const Message* dst, Message* changes, uint64_t now);
  // The edited message src against the cached dst (null for a new object);
  // changes (empty, same type) receives the change. Nested objects share the
  // counter, so a change set carries strictly increasing local revisions; a
  // null counter starts a fresh one. True when the change is not empty. Throws
  // compare_revisioned_data_conflict.
  static bool CompareRevisionedData(const Message* src, const Message* dst, Message* changes,
                                    ParentSequenceQueue* parent_queue, uint64_t now,
                                    uint64_t* revision_counter, CCacheProtoAssignments& assignments);
  // What newer adds to older (changes) and what older had that newer dropped
  // (reverse_changes).
  static bool CompareRevisionedData(const Message* older, const Message* newer, Message* changes,
                                    Message* reverse_changes);

  // ---- Field paths ("a.b[2].c", "list[].field") ----
  // Writes a singular uint64 field; "[]" appends an element, a repeated
  // component without index writes into every element. True when written.
  static bool SetField(Message* message, uint64_t value, const std::string& path);
  static uint64_t GetUInt64Field(const Message& message, const std::string& path);
  static std::string GetStringField(const Message& message, const std::string& path);
  // Whether the path names a singular uint64 field; require_set tests the
  // presence of a top-level field only. Silent, and changes nothing.
  static bool IsUInt64Path(const Message& message, const std::string& path, bool require_set);
  // The `sequence` in decimal when not 0, else the `client_uuid`.
  static std::string GetObjectKey(const Message& message);

  // ---- Reads since a revision ----
  // Fills the empty dst with the part of src newer than since; false when
  // nothing is newer or the call is invalid.
  static bool ReadDataSinceRevision(const Message* src, Message* dst, uint64_t since);
  // The same for a user; the delta never carries passwords or tokens.
  static bool ReadDataSinceRevision(const User* src, User* dst, uint64_t since);
  // out := base, then the standard protobuf merge of changes.
  static void MergeMessages(const Message& base, const Message& changes, Message* out);
  // The message's `revision`; 0 when its type has none.
  static uint64_t GetRevision(const Message& message);
  // The cache object's `revision` := the highest revision of its parts and of
  // the elements of its lists.
  static void SetCacheObjectRevision(CacheObject* object);

  // ---- Field copies and equality ----
  // Copies a set field (sub-messages whole); an unset source field leaves the
  // destination alone. Group fields are not copied.
  static void CopyField(const Message& src, Message* dst, const FieldDescriptor* field);
  // The destination list becomes a copy of the source list (also when empty).
  static void CopyRepeatedField(const Message& src, Message* dst, const FieldDescriptor* field);
  // True when a leaves the field unset (nothing to change); sub-messages are
  // compared by their serialised bytes.
  static bool FieldEquals(const Message* a, const Message* b, const FieldDescriptor* field);
  // True when a's list is empty.
  static bool RepeatedFieldEquals(const Message* a, const Message* b, const FieldDescriptor* field);
  // The same, the field found by name in the first message's type.
  static bool FieldEqualsByName(const Message* a, const Message* b, const std::string& name);
  static void CopyFieldByName(const Message& src, Message* dst, const std::string& name);
  static void CopyRepeatedFieldByName(const Message& src, Message* dst, const std::string& name);

  // Writes one diagnostic line to the standard error stream.
  static void Log(const std::string& text);
};
