// One entry of a file agent kept as an item so that the model layer can
// address it: a drive, folder or file from a listing, or one request pushed
// to this computer's agent.
//
// Held by CQVAgentEntryPtr. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "base/QVRecordItem.h"

class CQVAgent;
class Entry;

class CQVAgentEntry : public QVRecordItem, public std::enable_shared_from_this<CQVAgentEntry> {
 public:
  // Copies the entry; the owner is held weakly.
  CQVAgentEntry(const Entry& entry, const std::shared_ptr<CQVAgent>& owner);
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  ~CQVAgentEntry() override;

  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  // Any name is read from the entry's field of that name.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  void UpdateCurrentObject() override {}
  // Its own copy of the record: sequence, revision and client uuid come from it.
  const google::protobuf::Message* GetRecord() override;
  const char* GetClassName() override { return "CQVAgentEntry"; }
  void UpdateReferences() override {}
  void ClearReferences() override {}
  void OnReferencedObjectUpdated(QVItemObjectPtr, bool) override {}

  // "parent_path\name", or the name alone at the top.
  std::string GetPath() const;
  const Entry& GetEntry() const { return *m_entry; }
  std::shared_ptr<CQVAgent> GetOwner() const { return m_owner.lock(); }

 private:
  std::shared_ptr<Entry> m_entry;  // never null
  std::list<std::shared_ptr<CQVAgentEntry>> m_children;  // of the last listing of this folder
  std::weak_ptr<CQVAgent> m_owner;
};

using CQVAgentEntryPtr = std::shared_ptr<CQVAgentEntry>;
