/*
 * Resolves assignment texts in one left-to-right pass per call. The table passed in carries
 * variables between calls, so a use in one message can wait for a definition that comes later from
 * another.
 */
#include "core/reflection/CCacheProtoAssignments.h"

#include "core/reflection/CCacheProto.h"

namespace {

// The exception's text is fixed, so the item and message type are logged before throwing.
[[noreturn]] void SyntaxError(const std::string& item, const google::protobuf::Message& message) {
  CCacheProto::Log("CCacheProtoAssignments::parseAssignments, syntax error:" + item + " in " +
                   message.GetDescriptor()->name());
  throw compare_revisioned_data_conflict();
}

}  // namespace

bool CCacheProtoAssignments::parseAssignments(CCacheProtoAssignments& table,
                                              google::protobuf::Message* message, const std::string& text) {
  bool used = false;
  size_t start = 0;
  // For "a=$x" end is 4 and start becomes 5, past the size, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    const size_t equals = item.find('=');
    if (equals == std::string::npos) SyntaxError(item, *message);
    const std::string left = item.substr(0, equals);
    const std::string right = item.substr(equals + 1);
    const bool definition = !left.empty() && left[0] == '$';
    if (!definition && (right.empty() || right[0] != '$')) SyntaxError(item, *message);
    const std::string& path = definition ? right : left;
    // The first mention creates the entry undefined, so an early use has a queue to wait in.
    Variable& variable = table.m_Variables[definition ? left : right];
    if (definition) {
      if (!CCacheProto::IsUInt64Path(*message, path, true)) SyntaxError(item, *message);
      variable.value = CCacheProto::GetUInt64Field(*message, path);
      variable.defined = true;
      // Each queued write runs once; a later redefinition affects only uses handled after it.
      while (!variable.pending.empty()) {
        PendingWrite write = std::move(variable.pending.front());
        variable.pending.pop_front();
        CCacheProto::SetField(write.message, variable.value, write.path);
      }
    } else {
      // Set even when the write is only queued.
      used = true;
      if (variable.defined) {
        CCacheProto::SetField(message, variable.value, path);
      } else {
        variable.pending.push_back({message, path});
      }
    }
  }
  return used;
}
