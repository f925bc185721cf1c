// The base of the item objects whose data is one record of a board's content
// (a file, a folder, a page, a comment ...). The item keeps the record's key,
// its sequence and its client uuid, never a pointer into the content: a class
// finds its record anew on every read (FindRecord), so a merge that replaces
// the content cannot leave an item pointing into freed data. A record made on
// this client has sequence 0 and is found by its client uuid until the server
// numbers it.
//
// The item-object operations that a class does not build itself have neutral
// defaults here: no server responses, no references, the current content is
// the record, properties are the record's fields by name, and no request type
// or list is served (answered 400 "unsupported request type").
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "core/object/QVRecordItem.h"
#include "core/reflection/CProtoBase.h"

class CQVBoardRecordItem : public QVRecordItem {
 public:
  CQVBoardRecordItem(uint64_t sequence, std::string client_uuid);

  // The record's client uuid; the key's while the record has none (a record
  // not in the content yet).
  const std::string& GetClientUuid() override;
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  // The record's field of that name; the result code is left as it is.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  void UpdateCurrentObject() override;
  void UpdateReferences() override;
  void ClearReferences() override;
  void OnReferencedObjectUpdated(QVItemObjectPtr item, bool flag) override;

  // The key the record is found by; the server's sequence once it numbered it.
  uint64_t GetRecordSequence() const { return record_sequence_; }
  const std::string& GetRecordClientUuid() const { return record_client_uuid_; }
  void SetRecordKey(uint64_t sequence, const std::string& client_uuid);

 protected:
  // The element of the key among the records: by sequence, else by client
  // uuid; null when neither matches.
  template <class T>
  const T* FindRecord(const google::protobuf::RepeatedPtrField<T>& records) const {
    const T* found = record_sequence_ ? CProtoBase::GetObjectFromRepeatedObjects(records, record_sequence_) : nullptr;
    return found ? found : CProtoBase::GetObjectFromRepeatedObjectsByKey(records, record_client_uuid_, &T::client_uuid);
  }

 private:
  uint64_t record_sequence_;
  std::string record_client_uuid_;
};
