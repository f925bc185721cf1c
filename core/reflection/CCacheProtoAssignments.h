// The variable table of one comparison: `assignments` texts bind variables
// ("$name") to uint64 fields of the change being built and copy their values
// into other fields, also across objects of the same comparison.
//
// Syntax: items separated by ";"; "$var=path" defines the variable from a set
// uint64 field of the message, "path=$var" writes its value into a field, at
// once or, while the variable is undefined, when it is defined.
//
// The messages of pending writes must live as long as the table.
#pragma once

#include <google/protobuf/message.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>

class CCacheProtoAssignments {
 public:
  struct PendingWrite {
    google::protobuf::Message* message;
    std::string path;
  };
  struct Variable {
    bool defined = false;
    uint64_t value = 0;
    std::deque<PendingWrite> pending;
  };

  // Handles the items of text for message; true when it held a use item.
  // Throws compare_revisioned_data_conflict on a syntax error (items before it
  // keep their effect).
  static bool parseAssignments(CCacheProtoAssignments& table, google::protobuf::Message* message,
                               const std::string& text);

 private:
  std::map<std::string, Variable> m_Variables;
};
