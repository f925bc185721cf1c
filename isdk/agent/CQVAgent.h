// One file agent of the signed-in user (another computer, or this one):
// through it the model layer browses the agent's folders, imports its files
// into binders and sets the access code that signs these requests. It owns the
// entry objects made from its listings.
//
// Held by CQVAgentPtr. Main thread only. The access code is never logged.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "base/QVRecordItem.h"

class CQVAgentEntry;
class UserAgent;

class CQVAgent : public QVRecordItem, public std::enable_shared_from_this<CQVAgent> {
 public:
  explicit CQVAgent(const UserAgent& record);
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  ~CQVAgent() override;

  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  // Any name is read from the agent record's field of that name.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  void UpdateCurrentObject() override {}
  // Its own copy of the record: sequence, revision and client uuid come from it.
  const google::protobuf::Message* GetRecord() override;
  const char* GetClassName() override { return "CQVAgent"; }
  void UpdateReferences() override {}
  void ClearReferences() override {}
  void OnReferencedObjectUpdated(QVItemObjectPtr, bool) override {}

  // The user's updated record for this agent: the object keeps its own copy,
  // so a merge of the user's cache never leaves it pointing at freed data.
  void SetUserAgent(const UserAgent& record);

 private:
  std::unique_ptr<UserAgent> m_record;  // never null
  std::string m_accessCode;
  std::list<std::shared_ptr<CQVAgentEntry>> m_entries;  // of the last root listing
};

using CQVAgentPtr = std::shared_ptr<CQVAgent>;
