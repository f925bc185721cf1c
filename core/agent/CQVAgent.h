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

#include "core/object/QVRecordItem.h"

class CQVAgentEntry;
class Entry;
class UserAgent;

class CQVAgent : public QVRecordItem, public std::enable_shared_from_this<CQVAgent> {
 public:
  static constexpr const char* kListFolder = "AGENT_REQUEST_LIST_FOLDER";

  explicit CQVAgent(const UserAgent& record);
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  ~CQVAgent() override;

  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  // "os_type", "is_online", "has_passcode", "name" and "agent_id" of the
  // agent's user; any other name is read from the agent record's field.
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

  // Stamps created_time and the Base64 authorisation for the kind (a request
  // type's enum name) when the agent asks for an access code and one is set;
  // otherwise leaves the entry unsigned.
  void SignEntry(Entry& entry, const std::string& kind) const;
  // The same whenever an access code is set (the listings and previews of
  // entries: the agent may protect itself later than its record says).
  void SignWithAccessCode(Entry& entry, const std::string& kind) const;
  const std::string& GetAgentId() const;
  const std::string& GetAccessCode() const { return m_accessCode; }

 private:
  long HandleRetrieveList(const JsonRequestParameters& params, QVReply& reply);
  long HandleRetrieveProperty(const JsonRequestParameters& params, QVReply& reply);
  long HandleListFolder(const JsonRequestParameters& params, QVReply& reply);
  long HandleSetPasscode(const JsonRequestParameters& params, QVReply& reply);
  long HandleImport(const JsonRequestParameters& params, QVReply& reply);
  long HandleQueryProgress(const JsonRequestParameters& params, QVReply& reply);
  long Send(ClientRequestPtr request, const char* tag_type, QVReply& reply);
  CQVVariant GetOsType();
  CQVVariant GetIsOnline();
  CQVVariant GetHasPasscode();
  CQVVariant GetName();
  CQVVariant GetAgentIdProperty();

  std::unique_ptr<UserAgent> m_record;  // never null
  std::string m_accessCode;
  std::list<std::shared_ptr<CQVAgentEntry>> m_entries;  // of the last root listing
};

using CQVAgentPtr = std::shared_ptr<CQVAgent>;
