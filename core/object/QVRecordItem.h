// The base of item objects whose data is one record of their container's
// cached content (a file, a page, a to-do ...): sequence, revision and client
// uuid are read from that record by field name, so an item class only says how
// to find its record.
//
// An item never keeps a pointer into the content: a merge replaces the
// message. GetRecord looks the record up anew on each call, and what it
// returns is valid only until the container's content changes next.
#pragma once

#include <string>

#include "core/object/QVItemObject.h"

namespace google::protobuf {
class Message;
}

class QVRecordItem : public QVItemObject {
 public:
  // The item's record in the container's current content; null when the
  // container or the record is gone.
  virtual const google::protobuf::Message* GetRecord() = 0;

  // 0 / empty when the record is gone or has no such field.
  uint64_t GetSequence() override;
  uint64_t GetRevision() override;
  const std::string& GetClientUuid() override;

 private:
  std::string client_uuid_;  // the last value read, so a reference can be returned
};
